// The executive's records, allocated once by jp_env_alloc and reached through
// the current-record pointers of jp_env.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "zph10/executive/jp_env.h"
#include "zph10/executive/op_queue.h"
#include "zph10/setup/tool_files.h"

struct cncf_stream_rec;
struct block_index_node;

constexpr int JP_STACK_LEVELS = 20;

struct current_state_info_rec {
    int32_t info_initialized;
    int32_t stack_level;
    int32_t program[JP_STACK_LEVELS];
    int32_t line[JP_STACK_LEVELS];
    int32_t block[JP_STACK_LEVELS];
    int32_t last_applied_sequence;
    int32_t last_applied_sync_id;
    double position[5];
    int16_t move_direction[5];
    int32_t sync_op_id;
    int32_t sequence;
    int32_t sequence_level;
    int32_t spindle_inputs[6];
    int32_t counts[6];
    int32_t pid_output[5];
    int32_t card_byte_1006;
    int32_t run_state;
    int32_t card_state;
    int32_t status_byte_1014;
    int32_t active_m_code;
    int32_t online_flags;
    int16_t tick_counter;
    int32_t servo_on_flags;
    // Per-axis values kept by the current-state update (#232a, #233a).
    int16_t axis_value_a[5];
    int16_t axis_value_b[5];
};

struct exec_info_rec {
    int32_t info_initialized;
    double position[5];
    int32_t counts[5];
    int16_t move_direction[5];
    int16_t last_queued_direction[5];
    int32_t op_id;
    int32_t stack_level;
    int32_t program_number;
    int32_t line_number;
    int32_t block_number;
    int32_t suppress;
    double rotary_feed_component;
};

struct decel_info_rec {
    int32_t release_index;
    int32_t decel_head;
    int32_t decel_tail;
    int32_t recent_index[3];
    double recent_length[3];
    int32_t axis_direction[5];
    double deadstart_speed[5];
    double deadstart_speed_squared[5];
    double acceleration[5];
    double speed_step[5];
    double last_speed_squared[5];
};

struct decel_entry {
    uint8_t command[32];
    int32_t block_number;
    float speed_squared[5];
    float end_speed_squared[5];
    uint8_t suspected_small_aberration;
};

struct parse_info_rec {
    int32_t info_initialized;
    int32_t move_mode;
    int32_t distance_mode;
    int32_t plane;
    int32_t cycle_code;
    int32_t path_mode;
    int32_t program_units;
    int32_t envelope_mode;
    int32_t macro_level;
    int32_t comp_number;
    int32_t cutter_comp;
    int32_t comp_cancelled;
    int32_t segment_draw_pending;
    int32_t chain_comp;
    int32_t comp_suspended;
    int32_t suspended_comp;
    int32_t cycle_state;
    double initial_level;
    double r_level;
    double peck_depth;
    double z_depth;
    double dwell_time;
    int32_t return_to_initial;
    int32_t scaling;
    double scale_factor[3];
    double scale_centre[3];
    int32_t plane_orthogonal;
    double plane_tilt[2];
    int32_t rotation;
    int32_t rotation_plane;
    double rotation_angle;
    double rotation_centre[3];
    int32_t reapply_d;
    int32_t reapply_h;
    double local_vars[JP_STACK_LEVELS][33];
    double common_vars[50];
    double comp_radius;
    int32_t comp_radius_word; // the word after the compensation value
    int32_t ref_return_done;
    double ref_intermediate[5];
    double reached_position[5];
    int32_t last_segment_mode;
    double parse_offsets[5];
    int32_t job_continue_queued;
    int32_t top;
    int32_t stack_line[JP_STACK_LEVELS];
    int32_t stack_program[JP_STACK_LEVELS];
    int32_t stack_line_offset[JP_STACK_LEVELS];
    int32_t stack_block_number[JP_STACK_LEVELS];
    block_index_node* stack_index[JP_STACK_LEVELS];
    int32_t stack_indexed_to[JP_STACK_LEVELS];
    int32_t tap_m_code;
    int32_t block_delete_word;
    int32_t loop_state;
    int32_t branch_state;
    int32_t search_level;
    int32_t tool_search_tool;
    uint8_t inverse_time;
    double inverse_time_f;
    double inverse_time_feed;
};

constexpr int PARSE_M_ARGUMENT_SIZE = 64;
constexpr int PARSE_COMMENT_SIZE = 61;

// parse_block word_flags.
constexpr int PB_F_GIVEN = 0x1;
constexpr int PB_N_GIVEN = 0x2;
constexpr int PB_O_GIVEN = 0x4;
constexpr int PB_S_GIVEN = 0x8;
constexpr int PB_QUOTE_GIVEN = 0x10;
constexpr int PB_L_GIVEN = 0x20;
constexpr int PB_ROTATION_ANGLE_GIVEN = 0x40; // R of a G68 block
constexpr int PB_GOTO_GIVEN = 0x80;
// parse_block axis_mask bits beyond the axes.
constexpr int PB_R_GIVEN = 0x100;
constexpr int PB_P_GIVEN = 0x200;
constexpr int PB_Q_GIVEN = 0x400;

constexpr int PB_NOT_GIVEN = 255;

struct parse_block_rec {
    int32_t kind; // 0 empty, 1 normal, 2 not executed
    int32_t word_flags;
    int32_t block_number;
    int32_t program_word;
    int32_t repeat_word;
    int32_t goto_target;
    double feed;
    double speed_word;
    int32_t tool_word;
    int32_t length_offset_number;
    int32_t diameter_offset_number;
    int32_t axis_mask;
    int32_t ijk_mask;
    double axis_value[5];
    double ijk_value[3];
    double r_value;
    double p_value;
    double q_value;
    double rotation_angle;
    double assign_value;
    int32_t limit_minus_mask;
    int32_t limit_plus_mask;
    double limit_minus[5];
    double limit_plus[5];
    int32_t g_nonmodal;
    int32_t g_motion;
    int32_t g_polar;
    int32_t g_plane;
    int32_t g_units;
    int32_t g_stroke_limit;
    int32_t g_cutter_comp;
    int32_t g_length_comp;
    int32_t g_scaling;
    int32_t g_work_system;
    int32_t g_path_mode;
    int32_t g_macro_call;
    int32_t g_rotation;
    int32_t g_canned_cycle;
    int32_t g_distance_mode;
    int32_t g_feed_per_rev;
    int32_t g_spindle_mode;
    int32_t g_return_level;
    int32_t m_code;
    int32_t variable_number;
    int32_t assignment_given;
    int32_t oneshot_g_code;
    // Quoted text (NUL-terminated, at most 63 characters) or the M argument.
    union {
        char text[PARSE_M_ARGUMENT_SIZE];
        int32_t axis_bits;
        int32_t plc_bit;
        double value;
        uint8_t bits[10];
    } m_argument;
    char comment[PARSE_COMMENT_SIZE];
    int32_t m_axis_mask;
    double m_axis_value[5];
    // 1 when the parsed words were only axis words, arc words (I, J, K, R),
    // F, N and at most one G code, of the motion group: such a block sets no
    // other mode.
    int32_t plain_words;
    // 1 once any of the limits, the M argument, the comment or the M-axis
    // values (and their masks) may hold something: every writer of them sets
    // it, and clearing the record zeroes them only then.
    int32_t rare_fields_written;
};

struct job_stream_rec {
    char* block_text;
    int32_t parse_column;
    cncf_stream_rec* cncf_stream;
    int32_t catch_up_pending;
    int32_t reparse_block;
    FILE* data_file;
};

// The tool offsets a simulated run's program set itself (G10 D and H, the
// offset system variables): the run reads them in place of the machine's,
// which a preview never changes. Only the simulation environment has one;
// each run's parse starts it empty.
struct simulated_offsets_rec {
    uint8_t length_set[TOOL_COUNT];
    uint8_t diameter_set[TOOL_COUNT];
    float length[TOOL_COUNT];
    float diameter[TOOL_COUNT];
};
