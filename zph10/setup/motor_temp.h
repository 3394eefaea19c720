// Motor temperature model: each axis motor's temperature estimated from the
// servo output the card reports, kept across restarts in zph10.tem.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zph10/base/job_status.h"

constexpr size_t MOTOR_TEMP_FILE_SIZE = 172;

extern double motor_temperature[16];
extern int temperature_module_initialized;

// First call: all temperatures at ambient (P20), then the file of dir.
void motor_temp_init(const char* dir);
void load_motor_temperatures(const char* dir);
void save_motor_temperatures(const char* dir);

// One servo sample of the card's status block: |output| of an axis is added
// to its sum (output must lie in -128..127).
void motor_temp_add_sample(int axis, int servo_output);
// Counts one status block (called once per new block).
void motor_temp_count_sample();
// Marks a job active for the current ten-step window.
void motor_temp_mark_job_active();

struct motor_temp_step_inputs {
    uint32_t now_seconds; // from the millisecond clock
    bool job_running;
    bool halve_axis2;       // the executive's setting for axis 2
    bool idle_check_forced; // the control's flag that allows the idle check at P63 >= 128
};
// Runs the model step when two seconds have passed; status 120 when a motor
// passes its limit, else 0. Periodic saves go to dir.
int motor_temp_step(const motor_temp_step_inputs& in, const char* dir);

// While no job runs: the axes of status_mask to free. Every axis at or above
// P30 (text ends with "@OVERTEMP_RELEASE_MSG"), else the axes with their
// high-idle flag set, which is cleared ("@HIGH_IDLE_RELEASE_MSG"). The text
// names the axes and goes to the operator status window; the card link frees
// the returned mask. 0 when nothing is to be freed.
int motor_temp_axes_to_release(int status_mask, char* text, size_t size);
// Axes whose high-idle flag is set (bit per axis); clear_high_idle clears one.
int motor_temp_high_idle_mask();
void motor_temp_clear_high_idle(int axis);

void convert_motor_temperatures(int from, int to);
// Over the driven axes: 2 one above P30, 1 one at or above P29, else 0.
int motor_temperature_level();
// "Temps:" and each driven axis into the operator status window.
void show_motor_temperatures();
// The same text, for the window and for tests.
void format_motor_temperatures(char* out, size_t size);
