// Homing: per-axis homed flags and the all-axes-homed flag, making the
// current position machine zero, the card commands that home an axis, the
// home log that catches a home that moved, the home prompt, the move to the
// G28 return point and the park move.
#pragma once

#include <cstdint>
#include <string>

// 1 when every driven axis is homed or parameter 5 bit value 1 waives homing.
extern int all_axes_homed;
// The machine homes by running the homing program (home type 1 or 2).
extern int homing_program_used;

// The home log: per axis a tolerance (percent of a motor revolution) and the
// reference distance in counts that the last accepted home measured.
constexpr const char* HOME_LOG_FILE = "homelog.txt";
struct home_log_t {
    float tolerance[5];
    int32_t reference[5];
};
void home_log_defaults(home_log_t* log);
// Reads the log; false when a token is missing or not a number. A tolerance
// outside 0..99.0001 is kept as read (check_home_against_log replaces it).
bool home_log_read(const std::string& path, home_log_t* log);
// Writes the log whole (temporary file renamed over it); false on failure.
bool home_log_write(const std::string& path, const home_log_t& log);
// 1 when the operator rejects a home `counts` away from the log's reference.
int check_home_against_log(int axis, int32_t counts);

// The home search's hook: the distance (machine units) an axis moved in its
// index search, as counts against the home log; false when the operator
// rejects the new home.
bool home_log_accepts(int axis, double distance);

// Home one axis toward end 91 (minus, M91) or 92 (plus, M92).
void queue_home_axis(int axis, int end, int* status);
void home_one_axis(int axis, int end, int* status);
// Sets (set 1) or clears (0) the machine home of an axis, -1 all; non-zero
// when the home was set.
int set_machine_home(int axis, int set);
// Makes the current position machine zero: axis 0..4, -1 every lettered axis.
void zero_machine_position(int axis, int* status);
void update_all_homed_flag();
// Rapid move of the homed, driven axes of the mask to the G28 point.
void move_to_g28_point(int axis_mask);
// The park target of every homed, driven axis not excluded by its flags
// parameter (bit value 8), from the machine positions; false when no axis
// qualifies (the others keep their positions).
bool park_targets(const double machine[5], double target[5]);
void park_axes();
void draw_home_prompt();
// Decides homing_program_used from the home type of the configuration.
void homing_refresh_mode();
