// The G-code line writers: motion, arc, feed, dwell, tool call and cutter
// compensation lines, with the posted program's modal state so that modal
// words are written only when they change, and the repeat stack applied to
// every position. A silent writer set tracks position, tool and feed only,
// for generators that look ahead for an operation's first motion.
#pragma once

#include <cstdint>

// Tolerance between writer calls, and the unit round-off (0.0001 inch,
// 0.00254 mm) the scopes are taken from.
constexpr double VM_BASE_TOLERANCE = 5e-9;
double vm_unit_roundoff();

// Whether `length` cut in steps of `step` is a count a generator can run:
// both are numbers, the step is positive and there are no more than
// VM_MAX_STEPS of them. A post without the entry checks (the tool's own)
// refuses other values instead of counting passes, rings or rows with them.
constexpr double VM_MAX_STEPS = 100000.0;
bool vm_step_count_ok(double length, double step);

extern double vm_last_position[4]; // X, Y, Z, rotary
extern int vm_motion_code;
extern int vm_last_motion_code;
extern int vm_last_plane;
extern int vm_incremental;
extern int vm_last_incremental;
extern double vm_last_feed;
extern double vm_stack_angle;
extern double vm_tracked_feed, vm_tracked_diameter, vm_tracked_length;
extern int vm_current_tool, vm_spindle_code, vm_coolant_code, vm_comp_code;
extern unsigned vm_spindle_speed;
extern char vm_line_prefix[100];
extern char vm_line_suffix[100];
extern char vm_pending_h_word[100];
extern uint8_t vm_capture_moves;
// DXF waterjet contouring: set by the contouring entry around its post; the
// rapid writer turns the water off and on with the pierce dwell around
// every rapid, the Header moves Z once to the contouring height and the
// End turns the water and abrasive off instead of going to Z home.
extern int vm_waterjet_contouring;
extern double dxf_pierce_time;
extern double dxf_z_height;
extern uint8_t dxf_abrasive;

// 0 real writers, 1 silent.
void vm_select_writers(int mode);
int vm_get_writer_mode();

// A generator that keeps walls passes its clearance guard (post_clearance.h):
// each move is handed to it, in the program's own coordinates, as it is
// written (not by the silent writers, nor while outlines are captured).
struct vm_guard_state;
int vm_rapid(double x, double y, double z, vm_guard_state* guard = nullptr);
int vm_feed_move(double x, double y, double z, vm_guard_state* guard = nullptr);
int vm_arc(const double centre[3], const double end[3], int direction, int plane, vm_guard_state* guard = nullptr);
void vm_feed(double rate);
int vm_dwell(double seconds);
int vm_tool_call(int tool, int d_number, int h_number, char change_flag);
int vm_call_tool(int tool);
void vm_cutter_comp(int code);
void vm_flush_h_word();

// The value at the output's decimals, printed with "%g" and ".0" when it
// has no point.
const char* vm_format_number(double value, char out[40]);
// Dwell word: "P%.2f" seconds, or "P%.0f" milliseconds with parameter 2
// bit 2 set.
void vm_format_dwell(double seconds, char out[40]);
