// The graphing engine: runs the current job through the executive in the
// simulation environment and turns the simulated motion into lines of the
// graph area in one of four views, paced by the feed-rate override, with the
// extents of the path for the zoom and an estimate of the part time. The
// graph screen and the run-time backplot drive it and share its state.
#pragma once

#include <cstdint>

#include "platform/ui/ui.h"
#include "zph10/executive/job_messages.h"

// ---- graphing state ----
struct graph_point_rec {
    double position[5];
    int32_t counts[5];
};

struct graph_extents_rec {
    double min[5];
    double max[5];
    int started; // the cutting set only
};

struct graph_limits_rec {
    double min[5];
    double max[5];
    int min_mask;
    int max_mask;
};

// Everything the graph screen, the backplot and the engine share.
struct graph_state_t {
    // 0 no pass, 1 extents pass of the graph screen, 2 drawing pass, 3 extents
    // pass of the backplot.
    int graph_mode = 0;
    // The key that ended the drawing pass early, 0 when it ran to the end.
    int graph_stop_key = 0;
    // The last pass found a job it could not open: the status line says so
    // instead of "Graphing done".
    int graph_job_not_opened = 0;
    // The message of a run the last pass refused, empty when it ran: the
    // status line keeps it instead of "Graphing done".
    char graph_refusal[JOB_MESSAGE_SIZE] = "";
    int graph_show_rapids = 1;
    int graph_show_rulers = 1;
    int graph_move_message_shown = 0;
    int graph_modal_message_shown = 0;
    // Set while a conversational program is graphed.
    int vtx_graph_preview = 0;
    // The conversational program's path while it is graphed: the status line
    // names it instead of the current job.
    char vtx_graph_preview_path[1024] = "";
    // Where every simulated run starts, and the simulated tool.
    graph_point_rec graph_start_position = {};
    graph_point_rec graph_position = {};
    double graph_axis_accel[5] = {};
    double graph_axis_end_speed[5] = {};
    double graph_spindle_factor = 1.0;
    double part_time_estimate = 0.0; // seconds
    int part_time_enabled = 0;
    graph_extents_rec graph_extents = {};
    graph_extents_rec graph_cutting_extents = {};
    int graph_extents_frozen = 0;
    graph_limits_rec graph_limits = {};
    double graph_box_min[5] = {};
    double graph_box_max[5] = {};
    double graph_centre[5] = {};
    double graph_scale = 1.0; // device pixels per unit
    double backplot_pan_pos[2] = {};
    int graph_area_width = 1; // device pixels
    int graph_area_height = 1;
    // 0 top, 1 front, 3 right, 6 isometric.
    int bp_current_view = 0;
    int ruler_axis[2] = {0, 1};
    int graph_azimuth = 0;
    int graph_elevation = 0;
    int graph_range_type = 0;         // 0 whole program, 1 lines, 2 blocks
    int graph_range_start = -1;       // -1 from the start
    int graph_range_end = 2147483647; // 2147483647 to the end
    TColor graph_path_color = 0x00F7FF;
    // Esc ended the last simulated run.
    int graph_esc_pressed = 0;
};
extern graph_state_t graph_state;

extern const TColor graph_palette[16];
// The pause input held the last pacing step.
bool graph_paused();

// The graph's colours from the screen colour scheme.
enum graph_colour_role {
    GC_SCREEN_BACK,
    GC_STATUS_TEXT,
    GC_RULER,
    GC_AREA_BACK,
    GC_PATH,
    GC_RAPID,
    GC_SEGMENT,
    GC_SEARCH,
    GC_CROSSHAIR,
    GC_MARKER
};
TColor graph_colour(graph_colour_role role);

// ---- what the screens call ----
// One simulated run of the current job in graph mode 1, 2 or 3.
void graph_run_job(int mode, int search_mode);
// View 0, 1, 3, 6, or 7 (keep the angles, recompute the sines).
void graph_set_view(int view);
const char* graph_view_name_key(int view);
void graph_fit_box();
void graph_zoom_all_scale();
// Screen position of a point (device pixels in the graph area).
void graph_project(const double point[5], double xy[2]);
// Called by whatever changes graph_centre, graph_scale, backplot_pan_pos or
// the area's size outside graph_set_view, graph_fit_box and
// graph_zoom_all_scale: a simulated move reuses the projection of the last
// move's end while these stay as they were.
void graph_view_changed();
void set_graph_color(int index);
// style 0 solid, 1 dashed; the status is required unless delay_none_flag.
void graph_draw_line(TColor colour, int style, const double p1[2], const double p2[2],
                     int delay_none_flag, int* status);
// Pixels per millisecond of the pace: -1 paused, 1000000 no pacing.
double graph_pixels_per_ms();
void graph_reset_pixel_clock();
void graph_update_extents(int cutting, const double point[5]);
// The simulated start point: every run starts there.
void graph_set_start_from_machine();
void graph_set_position_counts(const int32_t counts[5]);
// Resets extents and limits to the start point, cutting extents not started.
void graph_reset_extents();

// ---- what the executive calls through its ports (graph_executive_ports) ----
void graph_simulate_card_command(const uint8_t* command, int block_number, int* status);
void graph_card_move(const uint8_t* command, int* status);
double graph_move_time(const uint8_t* command);
void graph_draw_segment_op(const struct op_node* node);
void graph_draw_hole(double diameter, const double position[5], double bottom_z);
void graph_draw_arc(TColor colour, int style, int kind, double radius, const double start[5],
                    const double centre[5], const double end[5], int marker);
void graph_poll_keys(int* status);
void graph_apply_program_limits(int* status);
void graph_show_job_message();
void graph_show_move_message_once();
void graph_show_modal_message_once();

// What the drawing pass redraws on the screen that runs it: the status line
// and rulers, and the program limits rectangle (graph screen). Set by the
// graph screen while it is up; unset draws neither.
struct graph_pass_display {
    void (*status_update)(int action) = nullptr;
    void (*draw_program_limits)() = nullptr;
};
graph_pass_display& graph_pass_screen();

// Saved job globals (start-up allocates them once): machine parameters, tool
// offsets and homed words put back after every simulated run.
void graph_alloc_saved_globals();
void graph_save_job_globals();
void graph_restore_job_globals();
// The start-up colour.
void graph_init_color();
