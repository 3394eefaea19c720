// Handwheel axes: an axis lettered 'M' is a hand-driven encoder that, while
// the handwheels are on, the PLC driver makes its paired motor axis follow
// at a fixed ratio within that axis's soft limits. Also the jog unit's
// background task.
#pragma once

#include <cstdint>

constexpr int HANDWHEEL_ENTRIES = 8;
constexpr int HANDWHEEL_WORDS = 13;
constexpr int HANDWHEEL_TABLE_SIZE = HANDWHEEL_ENTRIES * HANDWHEEL_WORDS * 4; // 416

struct handwheel_pair_t {
    int32_t partner; // -1 none
    int32_t hidden;  // the 'M' axis is not shown on the readout
    int32_t enabled; // this 'M' axis drives its partner
    int32_t counts;  // encoder count when the records were built
};
extern handwheel_pair_t handwheel_pairs[5];
// Axis group (0..2) that shifts the partners while parameter 128 is 10..19.
extern int handwheel_axis_group;

void map_handwheel_axes();
// The table as it is written to the PLC driver (little-endian words); the
// off table has source -1 in every entry.
void handwheels_build_table(uint8_t table[HANDWHEEL_TABLE_SIZE], double step_factor);
double handwheel_step_factor();
bool handwheel_switch_on();
void handwheels_off();
void handwheels_rearm();
void handwheels_on(int* status);
void handwheels_disable();
void handwheels_enable();
// Clean-up at exit: the off table.
void handwheels_off_at_exit();
void cycle_handwheel_axes();
bool handwheels_are_on();
void jog_background_task();
