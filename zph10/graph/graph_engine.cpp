#include "zph10/graph/graph_engine.h"
#include "platform/ui/scenario.h"
#include "zph10/base/job_status.h"
#include "zph10/base/key_codes.h"
#include "zph10/graph/graph_screen.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "zph10/base/clock.h"
#include "zph10/base/lock_file.h"
#include "zph10/base/messages.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/plc_program.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/graph_link.h"
#include "zph10/executive/job_loop.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/units_counts.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/operation/handwheels.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/console_table.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

// The executive's graph range switch, read by its modal reset.
extern int graph_range_set;

constinit graph_state_t graph_state;

// Blue in bits 16 to 23, red in bits 0 to 7.
const TColor graph_palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x00A5FF, 0xFF0000,
                                  0x00FF00, 0xFFFF00, 0x000080, 0x800080, 0x008080, 0x808080,
                                  0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

namespace {

constexpr double PI = 3.14159265358979323846;

double sin_az = 0, cos_az = 1, sin_el = 0, cos_el = 1, sin_az_cos_el = 0, cos_az_cos_el = 1;

// Pixel clock of the pacing.
int32_t pixel_clock = -1;
int pixel_budget = 0;
int last_pixel[2] = {-1, -1};
// Dashed line state.
int dash_anchor[2] = {-100, -100};
bool dash_on = true;

uint32_t run_start_ms = 0;
uint32_t last_poll_ms = 0;
bool poll_started = false;

// Saved job globals.
double* saved_machine_info_value = nullptr;
float* saved_length_offset = nullptr;
float* saved_diameter_offset = nullptr;
int16_t saved_homed[5];

graph_pass_display g_pass_display;

bool paused_flag = false;

// How graph_position.position was converted from its counts: the axes that
// were scaled alone then (counts_are_scaled_position) and each axis's scale.
// Its only writers are graph_card_move and graph_set_position_counts.
struct held_conversion_rec {
    unsigned scaled = 0;
    double counts_per_unit[5] = {};
};
held_conversion_rec held_conversion;

// The last simulated move's end, less the offset then in force, and what is
// known of it. A move nearly always starts where the one before ended, to
// the bit: then the extents that already hold that point need not be widened
// by it again (a bound that is not beyond the point stays as it is), and its
// projection under an unchanged view is the one already worked out.
// What changes these facts clears them through forget_last_end(): the
// extents' resets and limits, the simulated position's reset, the view, the
// box and the scale (graph_view_changed() for the screens), and the key
// poll, whose keys and background pass may change any of them mid-run.
struct last_end_rec {
    double point[5] = {};
    bool in_extents = false; // graph_extents hold it
    bool in_cutting = false; // graph_cutting_extents hold it and have started
    bool projected = false;  // xy is its projection under the view in force
    double xy[2] = {};
};
last_end_rec last_end;

void forget_last_end() {
    last_end.in_extents = last_end.in_cutting = last_end.projected = false;
}

// Whether two points are the same to the bit (0.0 and -0.0 differ, a NaN
// matches its own bits), in line: a move asks it of its start.
inline bool same_point(const double p[5], const double q[5]) {
    uint64_t diff = 0;
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a)
        diff |= std::bit_cast<uint64_t>(p[a]) ^ std::bit_cast<uint64_t>(q[a]);
    return diff == 0;
}

int hole_marker_y = 0;
double hole_marker_dx = 0;

double round_off() {
    return control_info.default_units_of_measure == 20 ? 0.0001 : 0.00254;
}

bool drawing_pass() {
    return graph_state.graph_mode == 2;
}

bool skip_now(const ipmodal* m) {
    return m && m->graph_suppress;
}

bool searching(const ipmodal* m) {
    return m && m->search_mode;
}

void total_offset(double out[5]) {
    const ipmodal* m = current_state_ipmodal;
    if (m)
        std::memcpy(out, m->total_offset, 5 * sizeof(double));
    else
        std::fill(out, out + 5, 0.0);
}

// Device drawing relative to the graph area.
void put_pixel(int x, int y, TColor c) {
    gr_put_pixel_dev(x, y, c);
}

void plot_pixel_timed(int x, int y, TColor c, int* status);

void plot(int x, int y, TColor c, bool paced, int* status) {
    if (paced)
        plot_pixel_timed(x, y, c, status);
    else
        put_pixel(x, y, c);
}

uint32_t now_ms() {
    return ms_clock();
}

void set_feed_override(int percent) {
    if (installed_graph_ports().set_override)
        installed_graph_ports().set_override(percent);
    else if (dual_port_ready())
        dual_set_feed_override(percent);
}

void plot_pixel_timed(int x, int y, TColor c, int* status) {
    assert(status != 0);
    if (pixel_clock < 0) {
        pixel_budget = 0;
        pixel_clock = static_cast<int32_t>(now_ms());
    }
    double ppm = 0;
    for (;;) {
        graph_poll_keys(status);
        if (*status) return;
        ppm = graph_pixels_per_ms();
        if (ppm >= 0) break;
        pixel_clock = static_cast<int32_t>(now_ms());
    }
    if (x != last_pixel[0] || y != last_pixel[1]) {
        if (pixel_budget < 1) {
            const int period = static_cast<int>(1.0 / ppm);
            // Waits return to the key poll so the operator's keys answer.
            while (static_cast<int32_t>(now_ms() - static_cast<uint32_t>(pixel_clock)) < period) {
                graph_poll_keys(status);
                if (*status) return;
                delay_ms(1);
            }
            assert(ppm > 0.0);
            const int elapsed = static_cast<int>(now_ms() - static_cast<uint32_t>(pixel_clock));
            if (elapsed < static_cast<int>(std::lround(500.0 / ppm)))
                pixel_budget = static_cast<int>(elapsed * ppm);
            else
                pixel_budget = 500;
            pixel_clock = static_cast<int32_t>(now_ms());
        } else {
            --pixel_budget;
        }
    }
    put_pixel(x, y, c);
    last_pixel[0] = x;
    last_pixel[1] = y;
}

// Clips [p1, p2] against [lo, hi] along axis k; false when wholly outside.
bool clip_axis(double p1[2], double p2[2], int k, double lo, double hi) {
    const int o = 1 - k;
    if ((p1[k] < lo && p2[k] < lo) || (p1[k] > hi && p2[k] > hi)) return false;
    const double d = p2[k] - p1[k];
    auto move = [&](double p[2], const double q[2], double edge) {
        if (std::fabs(d) <= 0.5)
            p[o] = q[o];
        else
            p[o] = p1[o] + (p2[o] - p1[o]) * (edge - p1[k]) / d;
        p[k] = edge;
    };
    double a[2] = {p1[0], p1[1]}, b[2] = {p2[0], p2[1]};
    if (a[k] < lo) move(a, p2, lo);
    if (a[k] > hi) move(a, p2, hi);
    if (b[k] < lo) move(b, p1, lo);
    if (b[k] > hi) move(b, p1, hi);
    p1[0] = a[0], p1[1] = a[1], p2[0] = b[0], p2[1] = b[1];
    return true;
}

// std::min and std::max keep the bound unless the point lies beyond it, as
// a comparison each way would (a NaN coordinate changes nothing).
void widen(graph_extents_rec& e, const double p[5]) {
    for (int a = 0; a < 5; ++a) {
        e.min[a] = std::min(e.min[a], p[a]);
        e.max[a] = std::max(e.max[a], p[a]);
    }
}

// By two points at once, as widen() by p and then by q; worked out in
// locals, so that the bounds need not be read again after each store.
void widen_both(graph_extents_rec& e, const double p[5], const double q[5]) {
    double lo[5], hi[5];
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a) {
        lo[a] = std::min(std::min(e.min[a], p[a]), q[a]);
        hi[a] = std::max(std::max(e.max[a], p[a]), q[a]);
    }
    std::memcpy(e.min, lo, sizeof lo);
    std::memcpy(e.max, hi, sizeof hi);
}

// Both sets by two points at once, as widen_both(e, p, q) then
// widen_both(c, p, q): the points are read once for the two.
void widen_both_sets(graph_extents_rec& e, graph_extents_rec& c, const double p[5],
                     const double q[5]) {
    double e_lo[5], e_hi[5], c_lo[5], c_hi[5];
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a) {
        e_lo[a] = std::min(std::min(e.min[a], p[a]), q[a]);
        e_hi[a] = std::max(std::max(e.max[a], p[a]), q[a]);
        c_lo[a] = std::min(std::min(c.min[a], p[a]), q[a]);
        c_hi[a] = std::max(std::max(c.max[a], p[a]), q[a]);
    }
    std::memcpy(e.min, e_lo, sizeof e_lo);
    std::memcpy(e.max, e_hi, sizeof e_hi);
    std::memcpy(c.min, c_lo, sizeof c_lo);
    std::memcpy(c.max, c_hi, sizeof c_hi);
}

// Both sets by one point, as widen(e, q) then widen(c, q).
void widen_sets(graph_extents_rec& e, graph_extents_rec& c, const double q[5]) {
    double e_lo[5], e_hi[5], c_lo[5], c_hi[5];
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a) {
        e_lo[a] = std::min(e.min[a], q[a]);
        e_hi[a] = std::max(e.max[a], q[a]);
        c_lo[a] = std::min(c.min[a], q[a]);
        c_hi[a] = std::max(c.max[a], q[a]);
    }
    std::memcpy(e.min, e_lo, sizeof e_lo);
    std::memcpy(e.max, e_hi, sizeof e_hi);
    std::memcpy(c.min, c_lo, sizeof c_lo);
    std::memcpy(c.max, c_hi, sizeof c_hi);
}

// A move's two ends at once: what graph_update_extents does for p then q.
// When `p_known` (p is the last move's end), the sets last_end marks already
// hold p: std::min(bound, p) keeps such a bound, so only q widens them.
// Records in last_end which sets hold q.
void update_extents_move(bool cutting, const double p[5], const double q[5], bool p_known) {
    if (graph_state.graph_extents_frozen) {
        last_end.in_extents = last_end.in_cutting = false;
        return;
    }
    graph_extents_rec& c = graph_state.graph_cutting_extents;
    if (cutting) {
        if (p_known && last_end.in_extents && last_end.in_cutting) {
            widen_sets(graph_state.graph_extents, c, q);
        } else {
            if (!c.started)
                for (int a = 0; a < 5; ++a)
                    c.min[a] = c.max[a] = p[a];
            widen_both_sets(graph_state.graph_extents, c, p, q);
            c.started = 1;
        }
        last_end.in_extents = last_end.in_cutting = true;
        return;
    }
    if (p_known && last_end.in_extents)
        widen(graph_state.graph_extents, q);
    else
        widen_both(graph_state.graph_extents, p, q);
    if (!c.started) {
        for (int a = 0; a < 5; ++a)
            c.min[a] = c.max[a] = q[a];
    }
    // A set not started is started afresh by the next cut.
    last_end.in_extents = true;
    last_end.in_cutting = false;
}

void subtract_offset(const double in[5], double out[5]) {
    double off[5];
    total_offset(off);
    for (int a = 0; a < 5; ++a)
        out[a] = in[a] - off[a];
}

void event_sink(int op_type, int value) {
    if (op_type == OP_GRAPH_COLOUR) set_graph_color(value);
}

void segment_hook(const op_node* node) {
    graph_draw_segment_op(node);
}

void hole_hook() {
    if (!parse_info) return;
    const ipmodal* m = parse_ipmodal ? parse_ipmodal : current_state_ipmodal;
    double dia = 0;
    const int tool = m ? m->tool_number : 0;
    // The diameter the simulated run holds: the program may have set it.
    if (tool_library && tool >= 1 && tool < TOOL_COUNT)
        tool_diameter_offset_value(tool_library->tools[tool].d_number, &dia);
    // The hole position and depth are machine coordinates, as a move's ends
    // are: the drawing takes the offsets off both alike.
    graph_draw_hole(dia, parse_info->reached_position, parse_info->z_depth);
}

void move_message_hook() {
    graph_show_move_message_once();
}

} // namespace

graph_pass_display& graph_pass_screen() {
    return g_pass_display;
}

TColor graph_colour(graph_colour_role role) {
    switch (role) {
    case GC_SCREEN_BACK:
        return scr_colors[SC_BACKGROUND];
    case GC_STATUS_TEXT:
    case GC_RULER:
        return scr_colors[17];
    case GC_AREA_BACK:
        return scr_colors[16];
    case GC_PATH:
        return scr_colors[13];
    case GC_RAPID:
        return scr_colors[12];
    case GC_SEGMENT:
        return scr_colors[14];
    case GC_SEARCH:
        return scr_colors[15];
    case GC_CROSSHAIR:
        return scr_colors[SC_XOR_CURSOR];
    case GC_MARKER:
        // The scheme has no entry of its own for the marker: the path colour
        // turned so that it stands out on the grey picture and the background.
        return scr_colors[13] ^ 0x808080;
    }
    return 0;
}

void graph_init_color() {
    graph_state.graph_path_color = graph_colour(GC_PATH);
}

void set_graph_color(int index) {
    graph_state.graph_path_color =
        index >= 0 && index <= 15 ? graph_palette[index] : graph_colour(GC_PATH);
}

// ---- view, projection, box ----

void graph_set_view(int view) {
    switch (view) {
    case 0:
        graph_state.ruler_axis[0] = 0, graph_state.ruler_axis[1] = 1, graph_state.graph_azimuth = 0,
        graph_state.graph_elevation = 0;
        break;
    case 1:
        graph_state.ruler_axis[0] = 0, graph_state.ruler_axis[1] = 2, graph_state.graph_azimuth = 0,
        graph_state.graph_elevation = -90;
        break;
    case 3:
        graph_state.ruler_axis[0] = 1, graph_state.ruler_axis[1] = 2,
        graph_state.graph_azimuth = 270, graph_state.graph_elevation = -90;
        break;
    case 6:
        graph_state.ruler_axis[0] = -1, graph_state.ruler_axis[1] = -1,
        graph_state.graph_azimuth = 45, graph_state.graph_elevation = -45;
        break;
    case 7:
        break;
    default:
        assert(!"graph_set_view: view");
    }
    const double az = graph_state.graph_azimuth / 360.0 * 2 * PI;
    const double el = graph_state.graph_elevation / 360.0 * 2 * PI;
    sin_az = std::sin(az), cos_az = std::cos(az);
    sin_el = std::sin(el), cos_el = std::cos(el);
    sin_az_cos_el = sin_az * cos_el;
    cos_az_cos_el = cos_az * cos_el;
    forget_last_end();
}

void graph_view_changed() {
    forget_last_end();
}

const char* graph_view_name_key(int view) {
    static const char* const NAMES[7] = {
        "@TOP_MESSAGE", "@FRONT_MESSAGE", "", "@RIGHT_MESSAGE", "", "", "@ISOMETRIC_MESSAGE"};
    return view >= 0 && view < 7 ? NAMES[view] : "";
}

namespace {

// graph_project, inline where a move projects both its ends: the view's
// values are then read once for the two.
inline void project(const double point[5], double xy[2]) {
    const double d0 = point[0] - graph_state.graph_centre[0];
    const double d1 = point[1] - graph_state.graph_centre[1];
    const double d2 = point[2] - graph_state.graph_centre[2];
    xy[0] = (graph_state.graph_area_width / 2) +
            (d0 * cos_az - d1 * sin_az - graph_state.backplot_pan_pos[0]) * graph_state.graph_scale;
    xy[1] = (graph_state.graph_area_height / 2) -
            graph_state.graph_scale * (d1 * cos_az_cos_el + d0 * sin_az_cos_el - d2 * sin_el -
                                       graph_state.backplot_pan_pos[1]);
}

} // namespace

void graph_project(const double point[5], double xy[2]) {
    project(point, xy);
}

void graph_fit_box() {
    forget_last_end();
    const double r = round_off();
    const graph_extents_rec& e = graph_state.graph_cutting_extents.started
                                     ? graph_state.graph_cutting_extents
                                     : graph_state.graph_extents;
    for (int a = 0; a < 5; ++a) {
        graph_state.graph_box_min[a] = e.min[a];
        graph_state.graph_box_max[a] = e.max[a];
        // An empty or non-finite extent (nothing drawn) centres on the start.
        if (!std::isfinite(graph_state.graph_box_min[a]) ||
            !std::isfinite(graph_state.graph_box_max[a]) ||
            graph_state.graph_box_min[a] > graph_state.graph_box_max[a])
            graph_state.graph_box_min[a] = graph_state.graph_box_max[a] =
                graph_state.graph_start_position.position[a];
        graph_state.graph_centre[a] =
            (graph_state.graph_box_min[a] + graph_state.graph_box_max[a]) / 2;
        if (graph_state.graph_box_max[a] - graph_state.graph_box_min[a] <= r) {
            graph_state.graph_box_min[a] = graph_state.graph_centre[a] - 0.001;
            graph_state.graph_box_max[a] = graph_state.graph_centre[a] + 0.001;
        }
    }
}

void graph_zoom_all_scale() {
    assert(graph_state.backplot_pan_pos[0] == 0.0 && graph_state.backplot_pan_pos[1] == 0.0);
    forget_last_end();
    graph_state.graph_scale = 100000;
    double big_x = -1e300, big_y = -1e300;
    for (int corner = 0; corner < 8; ++corner) {
        double p[5] = {};
        for (int a = 0; a < 3; ++a)
            p[a] = (corner >> a) & 1 ? graph_state.graph_box_max[a] : graph_state.graph_box_min[a];
        double xy[2];
        graph_project(p, xy);
        big_x = std::max(big_x, xy[0]);
        big_y = std::max(big_y, xy[1]);
    }
    const double hw = (graph_state.graph_area_width - 5) / 2.0;
    const double hh = (graph_state.graph_area_height - 5) / 2.0;
    // A box that projects onto a point (or an area too small to hold the
    // margin) would divide by zero: keep such an axis out of the choice.
    const double dx = big_x - hw, dy = big_y - hh;
    double fx = dx > 1e-9 && hw > 0 ? hw / dx : 1e300;
    double fy = dy > 1e-9 && hh > 0 ? hh / dy : 1e300;
    double f = std::min(fx, fy);
    if (f >= 1e300) f = 1.0;
    graph_state.graph_scale = 100000 * f;
    if (!std::isfinite(graph_state.graph_scale) || graph_state.graph_scale <= 0)
        graph_state.graph_scale = 1.0;
}

void graph_update_extents(int cutting, const double p[5]) {
    if (graph_state.graph_extents_frozen) return;
    widen(graph_state.graph_extents, p);
    if (!graph_state.graph_cutting_extents.started) {
        for (int a = 0; a < 5; ++a)
            graph_state.graph_cutting_extents.min[a] = graph_state.graph_cutting_extents.max[a] =
                p[a];
    }
    if (cutting) {
        widen(graph_state.graph_cutting_extents, p);
        graph_state.graph_cutting_extents.started = 1;
    }
}

void graph_reset_extents() {
    for (int a = 0; a < 5; ++a) {
        const double v = graph_state.graph_start_position.position[a];
        graph_state.graph_extents.min[a] = graph_state.graph_extents.max[a] = v;
        graph_state.graph_limits.min[a] = graph_state.graph_limits.max[a] = v;
        graph_state.graph_cutting_extents.min[a] = graph_state.graph_cutting_extents.max[a] = 0;
        graph_state.graph_box_min[a] = graph_state.graph_box_max[a] = 0;
    }
    graph_state.graph_extents.started = 1;
    graph_state.graph_cutting_extents.started = 0;
    graph_state.graph_limits.min_mask = graph_state.graph_limits.max_mask = 0;
    forget_last_end();
}

void graph_set_start_from_machine() {
    update_positions(22);
    for (int a = 0; a < 5; ++a) {
        graph_state.graph_start_position.position[a] =
            current_state_info ? current_state_info->position[a] : 0;
        graph_state.graph_start_position.counts[a] =
            current_state_info ? current_state_info->counts[a] : 0;
    }
}

void graph_set_position_counts(const int32_t counts[5]) {
    for (int a = 0; a < 5; ++a) {
        graph_state.graph_position.counts[a] = counts[a];
        graph_state.graph_position.position[a] =
            axis_info[a].counts_per_unit != 0 ? counts_to_units(counts[a], a, 1) : 0.0;
        graph_sim_counts[a] = counts[a];
        graph_sim_position[a] = graph_state.graph_position.position[a];
    }
    // The next move converts every axis afresh.
    held_conversion.scaled = 0;
    forget_last_end();
}

// ---- pace and lines ----

double graph_pixels_per_ms() {
    const graph_ports& ports = installed_graph_ports();
    int over = 100;
    if (ports.override_percent)
        over = ports.override_percent();
    else if (dual_port_ready())
        over = dual_read_feed_override();
    if (over < 1) over = 1;
    // A console whose knob pauses in its lowest 5 percent needs no pause
    // input: the knob is the pause.
    const bool pause_zone = console_info[console_row()].flags[5] != 0;
    bool pause = false;
    if (!pause_zone) {
        if (ports.pause_input)
            pause = ports.pause_input();
        else if (dual_port_ready() && control_info.plc_type != 0)
            pause = plc_get_bit(77) == 0; // the PLC holds the drawing through bit 77
    }
    if (!pause && over < 100 && pause_zone) {
        if (over <= 5)
            pause = true;
        else
            over -= 5;
    }
    paused_flag = pause;
    if (pause) return -1;
    if (over >= 100) return 1000000;
    return over * 0.015;
}

void graph_reset_pixel_clock() {
    pixel_clock = -1;
    pixel_budget = 0;
    last_pixel[0] = last_pixel[1] = -1;
}

namespace {

// A line of the plain style at full speed into the toolkit: from the first
// pixel to the last, as `p1` and `p2` lie half a pixel below the ends.
[[gnu::always_inline]] inline void put_plain_line(TColor colour, const double p1[2],
                                                  const double p2[2]) {
    const int x1 = static_cast<int>(p1[0]), y1 = static_cast<int>(p1[1]);
    const int x2 = static_cast<int>(p2[0]), y2 = static_cast<int>(p2[1]);
    // A line of at most one step sets its first pixel alone (a line
    // leaves its end out): most moves at a small scale are such steps,
    // and the pixel needs none of the line's set-up. The pixel takes the
    // draw colour itself, as the line's SetDrawColor would.
    if (std::abs(x2 - x1) <= 1 && std::abs(y2 - y1) <= 1) {
        put_pixel(x1, y1, colour);
        return;
    }
    SetDrawColor(colour);
    gr_line_dev(x1, y1, x2, y2);
}

// Whether both ends lie inside the area, away from its edges by half a pixel
// (and are finite, which the comparisons also tell): clipping would leave
// such a line as it is.
inline bool wholly_inside(const double p1[2], const double p2[2]) {
    const double right = graph_state.graph_area_width - 0.5,
                 bottom = graph_state.graph_area_height - 0.5;
    return p1[0] >= 0.5 && p1[0] <= right && p2[0] >= 0.5 && p2[0] <= right && p1[1] >= 0.5 &&
           p1[1] <= bottom && p2[1] >= 0.5 && p2[1] <= bottom;
}

// A line of the graph area, pixel by pixel at the pace when `paced`.
[[gnu::noinline]] void draw_any_line(TColor colour, int style, const double q1[2],
                                     const double q2[2], bool paced, int* status) {
    double p1[2] = {q1[0], q1[1]}, p2[2] = {q2[0], q2[1]};
    const double right = graph_state.graph_area_width - 0.5,
                 bottom = graph_state.graph_area_height - 0.5;
    if (!wholly_inside(p1, p2)) {
        if (!std::isfinite(p1[0]) || !std::isfinite(p1[1]) || !std::isfinite(p2[0]) ||
            !std::isfinite(p2[1]))
            return;
        if (!clip_axis(p1, p2, 0, 0.5, right)) return;
        if (!clip_axis(p1, p2, 1, 0.5, bottom)) return;
    }
    for (int k = 0; k < 2; ++k)
        p1[k] -= 0.5, p2[k] -= 0.5;
    if (style == 0 && !paced) {
        put_plain_line(colour, p1, p2);
        return;
    }
    const double dx = p2[0] - p1[0], dy = p2[1] - p1[1];
    const int k = std::fabs(dx) >= std::fabs(dy) ? 0 : 1;
    const double dk = k == 0 ? dx : dy, dother = k == 0 ? dy : dx;
    const double mag = std::fabs(dk);
    const double step = dk > 0.1 ? 1.0 : -1.0;
    const double other_step = mag <= 0.1 ? 0.0 : dother / mag;
    const int n = static_cast<int>(std::ceil(mag));
    double pk = k == 0 ? p1[0] : p1[1], po = k == 0 ? p1[1] : p1[0];
    for (int i = 0; i < n; ++i) {
        const int x = static_cast<int>(k == 0 ? pk : po);
        const int y = static_cast<int>(k == 0 ? po : pk);
        TColor c = colour;
        if (style == 1) {
            const int ddx = x - dash_anchor[0], ddy = y - dash_anchor[1];
            const int d2 = ddx * ddx + ddy * ddy;
            if (!dash_on && d2 > 4) {
                dash_on = true;
                dash_anchor[0] = x, dash_anchor[1] = y;
            } else if (dash_on && d2 > 9) {
                dash_on = false;
                dash_anchor[0] = x, dash_anchor[1] = y;
            }
            // An off pixel keeps what lies beneath.
            if (!dash_on) c = gr_get_pixel_dev(x, y);
        }
        plot(x, y, c, paced, status);
        if (paced && *status) return;
        pk += step;
        po += other_step;
    }
    if (paced) *status = 0;
}

// draw_any_line, with the common case of a drawing in line: a plain line at
// full speed wholly inside the area (most moves) needs no clipping and no
// copy of its ends.
[[gnu::always_inline]] inline void draw_line(TColor colour, int style, const double q1[2],
                                             const double q2[2], bool paced, int* status) {
    if (style == 0 && !paced && wholly_inside(q1, q2)) {
        const double p1[2] = {q1[0] - 0.5, q1[1] - 0.5}, p2[2] = {q2[0] - 0.5, q2[1] - 0.5};
        put_plain_line(colour, p1, p2);
        return;
    }
    draw_any_line(colour, style, q1, q2, paced, status);
}

// Whether a line is drawn at the pace of `pixels_per_ms` (at full speed
// it is not, and the pixel clock starts afresh).
bool paced_at(double pixels_per_ms) {
    if (pixels_per_ms > 999999) {
        graph_reset_pixel_clock();
        return false;
    }
    return true;
}

} // namespace

void graph_draw_line(TColor colour, int style, const double q1[2], const double q2[2],
                     int delay_none_flag, int* status) {
    assert(status != 0 || delay_none_flag);
    const bool paced = !delay_none_flag && paced_at(graph_pixels_per_ms());
    draw_line(colour, style, q1, q2, paced, status);
}

// ---- simulated card ----

void graph_simulate_card_command(const uint8_t* command, int block_number, int* status) {
    assert(jp_environment == JP_ENV_SIMULATION);
    *status = 0;
    if (graph_state.graph_mode == 1 && ms_since(run_start_ms) > 1500) {
        *status = STATUS_CANCEL;
        return;
    }
    if (graph_state.graph_mode == 3 && ms_since(run_start_ms) > 2500) {
        *status = STATUS_CANCEL;
        return;
    }
    const int cls = command[0];
    if (cls != 6 && cls != 7 && !(cls == 10 && command[1] == 14)) return;
    const ipmodal* m = current_state_ipmodal;
    const bool counting = graph_state.graph_mode == 2 && graph_state.part_time_enabled &&
                          !searching(m) && !skip_now(m);
    current_state_info->sync_op_id = le::get_u16(command, 2);
    ucs_set_card_sequence(
        static_cast<int32_t>(command[8] | (command[9] << 8) | (command[10] << 16)));
    if (cls == 7) {
        if (command[1] == 4 && counting)
            graph_state.part_time_estimate += 0.01 * le::get_u16(command, 12);
        // The program stack level: the card reports it as the level its
        // sequence value belongs to.
        if (command[1] == 12) current_state_info->sequence_level = command[12];
    }
    ucs_apply_executed_ops();
    const int level = current_state_info->stack_level;
    if (level >= 0 && level < JP_STACK_LEVELS) current_state_info->block[level] = block_number;
    if (cls == 10) {
        // The move counts by the modal state its own op brought.
        const bool move_counts = graph_state.graph_mode == 2 && graph_state.part_time_enabled &&
                                 !searching(m) && !skip_now(m);
        if (move_counts) graph_state.part_time_estimate += graph_move_time(command);
        graph_card_move(command, status);
    }
}

void graph_card_move(const uint8_t* command, int* status) {
    assert(jp_environment == JP_ENV_SIMULATION);
    assert(command[0] == 10 && command[1] == 14);
    *status = 0;
    double off[5];
    total_offset(off);
    // The move is worked out in locals and stored once: the conversion of
    // counts is a call, after which the records would be read again. It
    // reads neither graph_position nor the simulated counts, so the order
    // of the axes does not matter.
    //
    // An axis scaled alone converts its count as the count over its scale
    // and nothing else (no partner, leadscrew table or tilt). One whose count
    // did not move, that is scaled alone now as it was when its held
    // position was converted, and by the same scale, would convert to the
    // same bits again: it keeps its position. One that moved takes that
    // division in line (scaled_position_axes has just answered for it, and
    // nothing runs between); any other axis takes the full conversion.
    const unsigned scaled = scaled_position_axes();
    const unsigned keep = scaled & held_conversion.scaled;
    int32_t counts[5];
    double position[5];
    // Unrolled, each axis's scale and bit are at fixed places.
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a) {
        const int16_t step = static_cast<int16_t>(le::get_u16(command, 14 + 2 * a));
        const double scale = axis_info[a].counts_per_unit;
        counts[a] = graph_state.graph_position.counts[a] + step;
        if (step == 0 && (keep & (1u << a)) && scale == held_conversion.counts_per_unit[a])
            position[a] = graph_state.graph_position.position[a];
        else if (scaled & (1u << a))
            position[a] = counts_to_units_scaled_alone(counts[a], a);
        else
            position[a] = scale != 0 ? counts_to_units(counts[a], a, 1) : 0.0;
        held_conversion.counts_per_unit[a] = scale;
    }
    held_conversion.scaled = scaled;
    double old_p[5], new_p[5];
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a) {
        old_p[a] = graph_state.graph_position.position[a] - off[a];
        new_p[a] = position[a] - off[a];
    }
    std::memcpy(graph_state.graph_position.counts, counts, sizeof counts);
    std::memcpy(graph_state.graph_position.position, position, sizeof position);
    std::memcpy(graph_sim_counts, counts, sizeof counts);
    std::memcpy(graph_sim_position, position, sizeof position);
    const bool cutting = (command[11] & 0x80) != 0;
    // The move starts where the last one ended (its position and the offset
    // as they were): what is known of that end holds for this start.
    const bool from_last_end = same_point(old_p, last_end.point);
    bool start_projected = from_last_end && last_end.projected;
    std::memcpy(last_end.point, new_p, sizeof new_p);
    last_end.projected = false;
    update_extents_move(cutting, old_p, new_p, from_last_end);
    const ipmodal* m = current_state_ipmodal;
    if (graph_state.graph_mode != 2 || skip_now(m)) return;
    // The pace is read once a move: the pause waits here, the line takes it.
    double pixels_per_ms;
    while ((pixels_per_ms = graph_pixels_per_ms()) < 0) {
        // The keys may change the view while the drawing pauses.
        start_projected = false;
        graph_poll_keys(status);
        if (*status) return;
        delay_ms(1);
    }
    if (!cutting && !graph_state.graph_show_rapids) return;
    double a[2], b[2];
    if (start_projected)
        std::memcpy(a, last_end.xy, sizeof a);
    else
        project(old_p, a);
    project(new_p, b);
    // Kept before the line: a paced line polls the keys, which may forget it.
    std::memcpy(last_end.xy, b, sizeof b);
    last_end.projected = true;
    const bool search = searching(m);
    const TColor colour = search    ? graph_colour(GC_SEARCH)
                          : cutting ? graph_state.graph_path_color
                                    : graph_colour(GC_RAPID);
    draw_line(colour, search ? 1 : 0, a, b, paced_at(pixels_per_ms), status);
}

double graph_move_time(const uint8_t* command) {
    assert(command[0] == 10 && command[1] == 14);
    const int m = command[11] & 7;
    const double L = std::abs(static_cast<int16_t>(le::get_u16(command, 12)));
    const double f = le::get_u16(command, 4);
    const double t = static_cast<int16_t>(le::get_u16(command, 6));
    double c[5];
    for (int a = 0; a < 5; ++a)
        c[a] = static_cast<int16_t>(le::get_u16(command, 14 + 2 * a));
    if (f == 0) {
        assert(m <= 5);
        const ipmodal* mod = current_state_ipmodal;
        const double factor =
            graph_state.graph_spindle_factor != 0 ? graph_state.graph_spindle_factor : 1.0;
        double rpm = (mod ? mod->spindle_speed : 0) / factor;
        rpm = std::clamp(rpm, control_info.spindle_min_high, control_info.spindle_max_high);
        rpm *= factor;
        const double p34 = std::fabs(machine_info ? machine_info->p[34] : 0);
        for (double& e : graph_state.graph_axis_end_speed)
            e = 0;
        if (rpm <= 0 || p34 <= 0) return 0;
        return L / p34 / rpm * 60;
    }
    assert(m < 5);
    if (L <= 0) return 0;
    double s[5], e[5];
    for (int a = 0; a < 5; ++a) {
        s[a] = std::fabs(f * (c[a] / L) * 8);
        e[a] = t != 0 ? (500 / t) * s[a] : s[a];
    }
    if (e[m] < 8 && s[m] > 0)
        for (int a = 0; a < 5; ++a)
            e[a] = (8 / s[m]) * s[a];
    const double b = graph_state.graph_axis_end_speed[m];
    const double acc = graph_state.graph_axis_accel[m] > 0 ? graph_state.graph_axis_accel[m] : 1e12;
    const double sm = s[m] > 0 ? s[m] : 1e-9;
    const double p = std::trunc(std::sqrt(e[m] * e[m] / 2 + b * b / 2 + L * acc));
    double t1, t2, t3;
    if (p <= sm) {
        t1 = (p - b) / acc, t2 = 0, t3 = (p - e[m]) / acc;
    } else {
        t1 = (sm - b) / acc, t3 = (sm - e[m]) / acc;
        t2 = (L - (b + sm) / 2 * t1 - (sm + e[m]) / 2 * t3) / sm;
    }
    for (int a = 0; a < 5; ++a)
        graph_state.graph_axis_end_speed[a] = e[a];
    const double total = t1 + t2 + t3;
    return std::isfinite(total) && total > 0 ? total : 0;
}

// ---- segments, arcs, holes ----

void graph_draw_arc(TColor colour, int style, int kind, double radius, const double start[5],
                    const double centre[5], const double end[5], int marker) {
    const double dir = kind == 2 ? -1.0 : 1.0;
    double step = 5.0 / 180 * PI;
    if (drawing_pass()) {
        const double px = radius * graph_state.graph_scale;
        step = px > 0 ? std::max(1.0 / px, 0.017453292519943295) : 0.017453292519943295;
    }
    step *= dir;
    const double a0 = std::atan2(start[1] - centre[1], start[0] - centre[0]);
    double a1 = std::atan2(end[1] - centre[1], end[0] - centre[0]);
    if (dir > 0 && a1 < a0) a1 += 2 * PI;
    if (dir < 0 && a1 > a0) a1 -= 2 * PI;
    double sweep = std::fabs(a1 - a0);
    if (sweep < 1e-8) {
        sweep = 2 * PI;
        a1 = a0 + dir * 2 * PI;
    }
    const double dz = (end[2] - start[2]) * std::fabs(step) / sweep;
    double p[5];
    std::memcpy(p, start, sizeof p);
    graph_update_extents(1, p);
    double prev[2], cxy[2];
    graph_project(p, prev);
    graph_project(centre, cxy);
    if (marker == 1) hole_marker_y = static_cast<int>(cxy[1]);
    if (marker == 2) hole_marker_dx = 0;
    double ang = a0;
    const int steps = static_cast<int>(std::ceil(sweep / std::fabs(step)));
    for (int i = 1; i <= steps; ++i) {
        ang += step;
        p[2] += dz;
        if (i == steps) {
            ang = a1;
            p[2] = end[2];
        }
        p[0] = centre[0] + radius * std::cos(ang);
        p[1] = centre[1] + radius * std::sin(ang);
        graph_update_extents(1, p);
        double xy[2];
        graph_project(p, xy);
        if (marker == 2) hole_marker_dx = std::max(hole_marker_dx, std::fabs(xy[0] - cxy[0]));
        if (drawing_pass()) graph_draw_line(colour, style, prev, xy, 1, nullptr);
        prev[0] = xy[0], prev[1] = xy[1];
    }
    if (marker == 2 && drawing_pass()) {
        const double l1[2] = {cxy[0] - hole_marker_dx, static_cast<double>(hole_marker_y)};
        const double l2[2] = {cxy[0] - hole_marker_dx, cxy[1]};
        const double r1[2] = {cxy[0] + hole_marker_dx, static_cast<double>(hole_marker_y)};
        const double r2[2] = {cxy[0] + hole_marker_dx, cxy[1]};
        graph_draw_line(colour, style, l1, l2, 1, nullptr);
        graph_draw_line(colour, style, r1, r2, 1, nullptr);
    }
}

void graph_draw_segment_op(const op_node* node) {
    const ipmodal* m = exec_ipmodal;
    if (!node || skip_now(m)) return;
    const segment_record* s = op_segment(node);
    if (!s) return;
    double a[5], b[5], c[5];
    subtract_offset(s->seg_start, a);
    subtract_offset(s->seg_end, b);
    subtract_offset(s->seg_center, c);
    const bool search = searching(m);
    const TColor colour = search ? graph_colour(GC_SEARCH) : graph_colour(GC_SEGMENT);
    const int style = search ? 1 : 0;
    int kind = s->seg_kind;
    // An arc whose start lies on its centre has no circle: it is a line.
    if ((kind == 2 || kind == 3) && std::hypot(a[0] - c[0], a[1] - c[1]) <= round_off()) kind = 1;
    if (kind == 2 || kind == 3) {
        graph_draw_arc(colour, style, kind, s->seg_radius, a, c, b, 0);
        return;
    }
    if (kind == 1 || kind == 32) {
        graph_update_extents(1, a);
        graph_update_extents(1, b);
        if (drawing_pass()) {
            double p[2], q[2];
            graph_project(a, p);
            graph_project(b, q);
            graph_draw_line(colour, style, p, q, 1, nullptr);
        }
    }
}

void graph_draw_hole(double diameter, const double position[5], double bottom_z) {
    if (skip_now(parse_ipmodal)) return;
    const double d = diameter > round_off() ? diameter : 0.25;
    double top[5], bottom[5];
    subtract_offset(position, top);
    std::memcpy(bottom, position, sizeof bottom);
    bottom[2] = bottom_z;
    subtract_offset(bottom, bottom);
    const bool search = searching(parse_ipmodal);
    const TColor colour = search ? graph_colour(GC_SEARCH) : graph_colour(GC_SEGMENT);
    for (int marker = 1; marker <= 2; ++marker) {
        const double* ctr = marker == 1 ? top : bottom;
        double st[5];
        std::memcpy(st, ctr, sizeof st);
        st[0] += d / 2;
        graph_draw_arc(colour, search ? 1 : 0, 2, d / 2, st, ctr, st, marker);
    }
}

// ---- keys, limits, messages ----

void graph_poll_keys(int* status) {
    *status = 0;
    // A console without keyboard overrides sets the override with its knob.
    if (console_info[console_row()].flags[3] == 0) {
        if (installed_graph_ports().feed_knob)
            set_feed_override(installed_graph_ports().feed_knob());
        else if (dual_port_ready())
            set_feed_override(dual_read_feed_knob());
    }
    // Asked on every block: the tick clock is close enough for a 100 ms period.
    const uint32_t now = ms_clock_coarse();
    if (poll_started && now >= last_poll_ms && now - last_poll_ms < 100) return;
    poll_started = true;
    last_poll_ms = now;
    // The keys and the background pass may change the view or the extents.
    forget_last_end();
    if (installed_graph_ports().background_pass)
        installed_graph_ports().background_pass();
    else
        exec_background_pass(1, nullptr);
    int key = 0;
    if (installed_graph_ports().get_key)
        key = installed_graph_ports().get_key();
    else
        get_key_nowait(&key);
    if (key == KEY_ESC) {
        *status = STATUS_CANCEL;
        graph_state.graph_esc_pressed = 1;
        ui_scenario_note("graph cancelled");
    } else if (key == ' ') {
        feed_hold();
    } else if (key >= '0' && key <= '9') {
        set_feed_override(key == '0' ? 100 : (key - '0') * 10);
    } else if (key && std::strchr("!@#$%^&*()", key)) {
        const int over = 110 + 10 * static_cast<int>(std::strchr("!@#$%^&*()", key) - "!@#$%^&*()");
        set_feed_override(over);
    } else if (key == KEY_ALT_O || (key >= KEY_F1 && key <= KEY_F9) || key == KEY_UP ||
               key == KEY_LEFT || key == KEY_RIGHT || key == KEY_DOWN || key == KEY_CONSOLE_THIRD) {
        if (drawing_pass()) {
            *status = STATUS_CANCEL;
            graph_state.graph_stop_key = key;
        }
    } else if (key && !(key >= KEY_ALT_1 && key <= KEY_ALT_EQUALS) &&
               installed_graph_ports().hot_keys) {
        installed_graph_ports().hot_keys(&key);
    }
    if (drawing_pass() && g_pass_display.status_update) g_pass_display.status_update(4);
}

bool graph_paused() {
    return paused_flag;
}

void graph_apply_program_limits(int* status) {
    *status = 0;
    if (!parse_block || !parse_ipmodal) return;
    // The extents may be set to the limits below, and the limits drawn.
    forget_last_end();
    for (int a = 0; a < 5; ++a) {
        const double shift = 0 - parse_ipmodal->total_offset[a];
        if (parse_block->limit_minus_mask & (1 << a)) {
            graph_state.graph_limits.min[a] = parse_block->limit_minus[a] + shift;
            graph_state.graph_limits.min_mask |= 1 << a;
        }
        if (parse_block->limit_plus_mask & (1 << a)) {
            graph_state.graph_limits.max[a] = parse_block->limit_plus[a] + shift;
            graph_state.graph_limits.max_mask |= 1 << a;
        }
    }
    if ((graph_state.graph_limits.min_mask & 7) != 7 ||
        (graph_state.graph_limits.max_mask & 7) != 7)
        return;
    if (graph_state.graph_mode == 1 || graph_state.graph_mode == 3) {
        for (int a = 0; a < 5; ++a) {
            graph_state.graph_extents.min[a] = graph_state.graph_cutting_extents.min[a] =
                graph_state.graph_limits.min[a];
            graph_state.graph_extents.max[a] = graph_state.graph_cutting_extents.max[a] =
                graph_state.graph_limits.max[a];
        }
        graph_state.graph_cutting_extents.started = 1;
        *status = STATUS_CANCEL;
    } else {
        if (g_pass_display.draw_program_limits) g_pass_display.draw_program_limits();
        widen(graph_state.graph_extents, graph_state.graph_limits.min);
        widen(graph_state.graph_extents, graph_state.graph_limits.max);
        widen(graph_state.graph_cutting_extents, graph_state.graph_limits.min);
        widen(graph_state.graph_cutting_extents, graph_state.graph_limits.max);
        graph_state.graph_limits.min_mask = graph_state.graph_limits.max_mask = 0;
    }
    graph_state.graph_extents_frozen = 1;
}

void graph_show_job_message() {
    if (!drawing_pass() || !graph_message[0]) return;
    if (g_pass_display.status_update) g_pass_display.status_update(2);
    show_message(graph_message, 2000);
}

void graph_show_move_message_once() {
    if (!graph_state.graph_move_message_shown && graph_message[0]) {
        graph_show_job_message();
        graph_state.graph_move_message_shown = 1;
    }
    graph_message[0] = '\0';
}

void graph_show_modal_message_once() {
    if (!graph_state.graph_modal_message_shown && graph_message[0]) {
        graph_show_job_message();
        graph_state.graph_modal_message_shown = 1;
    }
}

// ---- saved job globals ----

void graph_alloc_saved_globals() {
    if (saved_machine_info_value) return;
    saved_machine_info_value = new (std::nothrow) double[200];
    saved_length_offset = new (std::nothrow) float[201];
    saved_diameter_offset = new (std::nothrow) float[201];
    if (!saved_machine_info_value || !saved_length_offset || !saved_diameter_offset) {
        std::printf("Out of memory initializing backplot saved job globals\n");
        std::exit(63);
    }
}

void graph_save_job_globals() {
    assert(saved_machine_info_value != 0);
    assert(saved_length_offset != 0);
    assert(saved_diameter_offset != 0);
    for (int a = 0; a < 5; ++a)
        saved_homed[a] = job_data.homed[a];
    if (machine_info) std::memcpy(saved_machine_info_value, machine_info->p, 200 * sizeof(double));
    if (tool_library) {
        std::memcpy(saved_length_offset, tool_library->length_offsets, 201 * sizeof(float));
        std::memcpy(saved_diameter_offset, tool_library->diameter_offsets, 201 * sizeof(float));
    }
}

void graph_restore_job_globals() {
    assert(saved_machine_info_value != 0);
    for (int a = 0; a < 5; ++a)
        job_data.homed[a] = saved_homed[a];
    if (machine_info) std::memcpy(machine_info->p, saved_machine_info_value, 200 * sizeof(double));
    if (tool_library) {
        std::memcpy(tool_library->length_offsets, saved_length_offset, 201 * sizeof(float));
        std::memcpy(tool_library->diameter_offsets, saved_diameter_offset, 201 * sizeof(float));
        tool_library->sett_struct_ptr.tool_library_state = 0;
        tool_library->sett_struct_ptr.offset_library_state = 0;
    }
    // Nothing a simulated program did is kept or saved.
    job_data_changed = 0;
    parameters_changed = 0;
    wcs_data.wcs_file_resave = 0;
}

// ---- the run ----

namespace {

// The current job through the executive's job loop, as a job run in the
// simulation environment; the job message it left is shown.
void run_simulated_job(int search_mode) {
    job_loop_watch watch;
    if (installed_graph_ports().register_job_program)
        watch.register_program = installed_graph_ports().register_job_program;
    // The job is marked in use while it runs, as on the machine; a lock the
    // running job already holds (the run-time backplot) stays its own.
    const std::string job = conversational_preview_active ? "" : job_data.current_job_path;
    const bool locked = !job.empty() && !lock_file_exists(job) && create_lock_file(job);
    const int status = job_run_program(search_mode, &watch);
    graph_state.graph_job_not_opened = status == STATUS_OPEN_ERROR;
    if (locked) remove_lock_file(job);
    if (status == 0 && graph_range.kind != 0 && !graph_range.started)
        job_message(EXEC_PHASE, "@BP_RANGE_INVALID_ERR");
    // A run the executive refused ends the pass with its message, which the
    // status line keeps; the graph screen's first pass also gives it to the
    // operator's message list, which logs it.
    const bool refused = status != 0 && status != STATUS_CANCEL && status != STATUS_OPEN_ERROR;
    if (!refused) {
        graph_state.graph_refusal[0] = '\0';
    } else {
        if (graph_message[0])
            std::snprintf(graph_state.graph_refusal, sizeof graph_state.graph_refusal, "%s",
                          graph_message);
        else
            std::snprintf(graph_state.graph_refusal, sizeof graph_state.graph_refusal,
                          tr("Graphing stopped: status %d"), status);
        if (graph_state.graph_mode == 1 && installed_executive_ports().job_message_display)
            installed_executive_ports().job_message_display(graph_state.graph_refusal);
    }
    if ((status != 0 && status != STATUS_CANCEL) || (status == 0 && graph_message[0]))
        graph_show_job_message();
    jpm_reset_master_ipmodal();
}

} // namespace

void graph_executive_ports(executive_ports& ports) {
    ports.graph_simulate_command = graph_simulate_card_command;
    ports.graph_event = event_sink;
    ports.graph_segment = segment_hook;
    ports.graph_move_message = move_message_hook;
    ports.graph_modal_message = graph_show_modal_message_once;
    ports.graph_apply_program_limits = graph_apply_program_limits;
    ports.graph_poll_keys = graph_poll_keys;
    ports.graph_draw_hole = hole_hook;
}

void graph_run_job(int mode, int search_mode) {
    handwheels_off();
    graph_state.graph_mode = mode;
    graph_set_position_counts(graph_state.graph_start_position.counts);
    run_start_ms = now_ms();
    poll_started = false;
    graph_state.graph_esc_pressed = 0;
    // A scenario running the control may press keys while the graph draws.
    ui_scenario_note("graph");
    graph_state.part_time_estimate = 0;
    for (int a = 0; a < 5; ++a) {
        graph_state.graph_axis_end_speed[a] = 0;
        // Counts per second squared: the axis reaches its rate (units per
        // minute) in the machine's acceleration time, as the look-ahead has it.
        const double tf = max_accel_time > 0 ? max_accel_time : 1.0;
        graph_state.graph_axis_accel[a] =
            std::fabs(axis_info[a].counts_per_unit) * axis_info[a].max_rate / 60.0 / tf;
    }
    graph_message[0] = '\0';
    graph_reset_pixel_clock();
    dash_anchor[0] = dash_anchor[1] = -100;
    dash_on = true;
    assert(jp_environment == JP_ENV_ACTUAL);
    jp_copy_environment(JP_ENV_SIMULATION);
    jp_set_environment(JP_ENV_SIMULATION);
    graph_save_job_globals();
    graph_range = {};
    graph_range.kind = graph_state.graph_range_type;
    graph_range.first = graph_state.graph_range_start;
    graph_range.last = graph_state.graph_range_end;
    graph_range_set = graph_state.graph_range_type != 0;
    graph_state.graph_extents_frozen = 0;
    graph_state.graph_limits.min_mask = graph_state.graph_limits.max_mask = 0;
    const int saved_lookahead = graph_lookahead_wanted;
    graph_lookahead_wanted = graph_state.part_time_enabled && mode == 2;
    // The preview is a job run, whatever ran last (an MDI run leaves its
    // mode, under which inline program definitions are not taken out).
    const int saved_run_mode = run_state.run_mode;
    run_state.run_mode = 1;
    run_simulated_job(search_mode);
    run_state.run_mode = saved_run_mode;
    graph_lookahead_wanted = saved_lookahead;
    graph_restore_job_globals();
    graph_range_set = 0;
    jp_set_environment(JP_ENV_ACTUAL);
    key_queue_flush();
    graph_state.graph_mode = 0;
    handwheels_rearm();
}
