// Feedrate detection: touches the same surface straight down in Z again and
// again, each compared with a reference touch at a very low feed, lowering
// the feed by 10 % after every miss until twenty touches in a row stay
// within the allowed error; offers the slow (P15) and fast (P14) probing
// feeds so found and plots the first pass's errors into RATE.OUT.
#pragma once

constexpr int FEEDRATE_STREAK = 20;
constexpr int FEEDRATE_SLOW_TOUCHES = 120;
constexpr int FEEDRATE_FAST_TOUCHES = 80;

// One pass of the detection: the feed rule on the errors of the touches.
struct feedrate_pass {
    double feed = 0;       // F: the feed shown and plotted for the next touch
    double touch_feed = 0; // machine parameter 15 for the next touch
    double allowed = 0;
    int count = 0;         // counted touches of the pass
    int n = 0;
    int streak = 0;
    double error = 1000000;
    double previous = 1000000;
    double best = 0;
    bool found = false;
    bool ended = false;
};

void feedrate_pass_begin(feedrate_pass& p, double start_feed, double allowed, int count);
// Takes the error of the touch just made at p.touch_feed; p.ended once the
// streak is reached (p.found, p.best) or the counted touches are used up.
void feedrate_pass_touch(feedrate_pass& p, double error);

// The range of the allowed errors from the Z axis' counts per unit: five
// counts (at most 0.0005) up to 500 counts.
void feedrate_error_range(double counts_per_unit, double* lo, double* hi);

// Values of the screen: 0 slow error, 1 fast error, 2 start feed, 3 shown
// feed, 4 shown error.
constexpr int FEEDRATE_VALUES = 5;
// Defaults for the current units and Z axis.
void feedrate_defaults(double values[FEEDRATE_VALUES]);
// Whether an edited value (0..2) is accepted.
bool feedrate_value_ok(int index, double value);

// The run with the values; the found feeds are offered to the operator and
// saved on yes. Returns the run's status (1 complete).
int feedrate_detect_run(double values[FEEDRATE_VALUES]);
// The feeds the last run found (0 where a pass found none).
extern double feedrate_found_slow, feedrate_found_fast;

// The screen behind the digitize menu's F7.
void feedrate_detect_menu();
