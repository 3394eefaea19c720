// Power feed: one axis fed at a chosen feedrate to an absolute position in
// the work coordinates (G90) or by a distance (G91), as a short job; its menu
// also frees and powers the motors of axes 0 and 1.
#pragma once

// The feed screen's state: the axis, the entered position or distance, the
// feedrate (an entered one is remembered) and the unit index (0 inch, 1 mm).
struct power_feed_state {
    int mode = 90;
    int axis = 0;
    double value = 0.0;
    double feedrate = 0.0;
    int feed_entered = 0;
    int units = 0;
};

// Table columns that take values.
constexpr int PF_COLUMN_VALUE = 2;
constexpr int PF_COLUMN_FEED = 3;

void power_feed_menu();
void power_feed(int mode);
// Advances to the next driven axis, wrapping from 4 to 0.
void next_present_axis(int* axis);
void draw_axis_move_picture(int axis);
// The feed screen's state, as the last screen left it (tests, diagnostics).
const power_feed_state& power_feed_screen_state();

// The screen's steps, apart from the drawing.
void power_feed_init(power_feed_state* s, int mode);
void power_feed_limits(const power_feed_state& s, int column, double* minimum, double* maximum);
// The column's printf format ("%10.4f" / "%10.3f", "%5.1f" / "%5.0f").
const char* power_feed_format(const power_feed_state& s, int column);
// Stores a value of a column; false, with the operator's message in
// `message`, when it is outside the column's limits.
bool power_feed_accept(power_feed_state* s, int column, double value, char* message, int size);
// F1: the next driven axis; its maximum rate becomes the feedrate unless an
// entered feedrate is not above it.
void power_feed_next_axis(power_feed_state* s);
// The machine target: the current position in part coordinates with the
// axis set to the position (or moved by the distance), converted back.
void power_feed_target(const power_feed_state& s, double target[5]);
// Runs the move as a short job; status 0 on success. The failure is shown.
void power_feed_move(const power_feed_state& s, int* status);
