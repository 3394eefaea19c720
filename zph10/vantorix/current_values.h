// Current values of the program being edited (the modal state in force at an
// operation), the master rates, the reset of both, and the three per-type
// services on them: defaults of a new operation, mode replay of one
// operation, and rewriting an operation's modal fields from the record.
#pragma once

#include <cstdint>

#include "zph10/vantorix/operation_lists.h"

struct vm_current_values_t {
    double cur_position[3];
    uint8_t cur_inc[3];
    uint8_t cur_clearance_inc;
    uint8_t cur_rapid_depth_inc;
    uint8_t cur_repeat_clearance_inc;
    double cur_surface;
    double cur_clearance;
    double cur_rapid_depth;
    double cur_depth;
    double cur_total_depth;
    double cur_depth_per_pass;
    double cur_cleanout_depth_per_pass; // read and written by the clean-out only
    double cur_peck_clearance;
    double cur_rapid_clearance;
    double cur_plunge_rate;
    double cur_feedrate;
    double cur_rough_feedrate;
    double cur_plunge_angle;
    int16_t cur_plunge_type;
    double cur_stepover;
    double cur_finish_amount;
    int16_t cur_rough_dir;
    int16_t cur_finish_dir;
    double cur_pocket_diameter;
    int16_t cur_pocket_cleanout;
    double cur_length;
    double cur_width;
    double cur_corner_radius;
    int16_t cur_frame_type;
    double cur_face_length;
    double cur_face_width;
    double cur_face_depth;
    double cur_step_increment;
    double cur_dwell;
    double cur_tap_dwell;
    int16_t cur_cycle_type;
    int16_t cur_tap_head;
    double cur_threads;
    int16_t cur_holes;
    int16_t cur_bhc_holes;
    double cur_bhc_radius;
    double cur_bhc_start_angle;
    double cur_array_increment[2];
    int32_t cur_array_count[2];
    double cur_connect_radius;
    int16_t cur_arc_type;
    int16_t cur_comp;
    int16_t cur_tool;
    double cur_tool_diameter;
    double cur_tool_length;
    double cur_tool_change_pos[2];
    double cur_spindle_speed;
    int16_t cur_spindle_dir;
    int16_t cur_coolant;
    int16_t cur_start_block;
    int16_t cur_end_block;
    int16_t cur_copies;
    int16_t cur_mirror_line;
    int16_t cur_skip_list[24];
    double cur_repeat_offset[2];
    double cur_angle;
    double cur_angle_increment;
    double cur_thread_diameter;
};
extern vm_current_values_t vm_current_values;

// Master feed, plunge and rough-feed rates with the value each had before it
// was last replaced; 0 means no master yet.
struct vm_master_rates_t {
    double feed, plunge, rough;
    double prev_feed, prev_plunge, prev_rough;
};
extern vm_master_rates_t vm_master_rates;

// 1 when the operation replayed last set a modal rate; 2 when it set a fixed
// one (each cleared by every replay first).
extern int16_t vm_rate_modal_set;
extern int16_t vm_rate_fixed_set;
// Part Z of the machine's Z home position, set by vm_init_setup_values.
extern double vm_z_home_position;
// 3 when operations program Z, 2 when Z is moved by hand.
extern int vm_axis_mode;
// Coolant of the conversational settings: 7, 8, or 1000 (the program's own).
extern int vtx_setup_coolant;
// One-shot mode and the diameter of its tool (used in place of the current
// tool's by the frame offsets and the pocket checks).
extern int oneshot_mode;
extern double vm_oneshot_diameter;
// Fourth axis driven with machine parameter 94 bit 0 set.
extern int vm_rotary_enabled;

// The tool diameter the recompute and checks work with (one-shot or current).
double vm_tool_diameter();
// Whether axis 3 is a driven rotary axis.
bool vm_rotary_axis_driven();

void vm_init_setup_values();
void vm_reset_master_rates();
void vm_op_init_params(vtx_operation* op);
void vm_op_apply_modes(vtx_operation* op);
void vm_op_fill_from_current(vtx_operation* op);
