#include "zph10/graph/backplot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"

short runtime_backplot = 0;
short backplot_active = 0;

namespace {

struct picture_rec {
    gr_image_t image;
    bool made = false;
    double scale = 1;
    double centre[5] = {};
    double box_min[5] = {}, box_max[5] = {};
    std::string job;
    int wcs = -1;
    int scheme = -1;
} picture;

int keep_picture = 0;
int trail = 1;
bool marker_reset = true;
int marker_pos[2] = {9999, 9999};
int marker_size = 0;
bool marker_xor = false;
scr_region_t saved_graph_region;
std::string line1_text, line2_text;

// The text settings and the viewport of whoever called, kept across a
// backplot drawing: the readout's update runs inside other screens' passes.
struct drawing_state_guard {
    int size = mlgt_get_font_size();
    int justify[2] = {};
    TColor colours[2] = {};
    int viewport[4] = {};
    drawing_state_guard() {
        mlgt_get_text_justify(&justify[0], &justify[1]);
        mlgt_get_colors(&colours[0], &colours[1]);
        gr_get_viewport(&viewport[0], &viewport[1], &viewport[2], &viewport[3]);
    }
    ~drawing_state_guard() {
        mlgt_set_font_size(size);
        mlgt_set_text_justify(justify[0], justify[1]);
        mlgt_set_colors(colours[0], colours[1]);
        gr_set_viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
};

int current_wcs() {
    return current_state_ipmodal ? current_state_ipmodal->WCS_number : 1;
}

int scheme_number() {
    return machine_info ? parm_int(std::round(machine_info->p[7])) : 0;
}

void full_viewport() {
    gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
}

// Readout rows: the axis of each row, its top, and the text last shown.
struct readout_row {
    int axis;
    int top;
    std::string shown;
};
std::vector<readout_row> rows;
int readout_label_wcs = -2;

// "%+9.4f" in inch units, three decimals in millimetres or beyond 999.9999,
// two beyond 9999.9999.
std::string readout_value(double v) {
    const bool inch = control_info.display_units_of_measure == 20;
    const int decimals = std::fabs(v) > 9999.9999 ? 2 : (!inch || std::fabs(v) > 999.9999) ? 3 : 4;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%+9.*f", decimals, v);
    return buf;
}

bool machine_mode() {
    return dro_coordinate_mode == 22;
}

// The drive-load bar of an axis in the row under its value.
void drive_load_bar(const readout_row& r, int h) {
    const int frame = parm_masked_bits(143, 2) ? 2 : 0;
    const int x = 14, width = region_graph.left - 4 - 6 - x;
    draw_percent_meter(x, r.top + h + 1, width, 4, frame, axis_drive_percent(r.axis), r.axis);
}

void readout_values(bool layout) {
    if (!current_state_info || !current_state_ipmodal) return;
    full_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(mlgt_font_size(12));
    const TColor ink = graph_colour(GC_RULER), back = graph_colour(GC_SCREEN_BACK);
    mlgt_set_colors(ink, back);
    SetFillColor(back);
    const int h = mlgt_text_height();
    const int right = region_graph.left - 4;
    if (layout) {
        rows.clear();
        gr_clear_rect(0, region_graph.top, region_graph.left - 1, region_graph.top + 6 * (h + 15));
        int top = region_graph.top + h / 2 + h;
        for (int a = 0; a < 5; ++a) {
            if (axis_info[a].label == 'N' || axis_info[a].label == 0) continue;
            rows.push_back({a, top, ""});
            char letter[2] = {axis_info[a].label, 0};
            mlgt_set_text_justify(-1, -1);
            mlgt_draw_text(letter, 2, top, 0);
            top += h + 5 + 10;
        }
        readout_label_wcs = -2;
    }
    double pos[5];
    const bool machine = machine_mode();
    if (machine)
        std::memcpy(pos, current_state_info->position, sizeof pos);
    else
        machine_to_part(current_state_info->position, pos, 5, current_state_ipmodal);
    const int wcs = machine ? -1 : current_wcs();
    if (wcs != readout_label_wcs) {
        readout_label_wcs = wcs;
        char label[80];
        if (machine)
            std::snprintf(label, sizeof label, "%s", tr("@MACHINE_LABEL"));
        else
            format_wcs_label(wcs, label, sizeof label);
        gr_clear_rect(0, region_graph.top, region_graph.left - 1, region_graph.top + h + 2);
        mlgt_set_text_justify(-1, -1);
        mlgt_draw_text(label, 2, region_graph.top + 1, 0);
    }
    const bool bars = parm_masked_bits(143, 1) != 0;
    for (readout_row& r : rows) {
        if (bars && axis_is_driven(r.axis)) drive_load_bar(r, h);
        const std::string text = readout_value(pos[r.axis] * default_to_machine_units_factor());
        if (text == r.shown) continue;
        r.shown = text;
        SetFillColor(back);
        gr_clear_rect(12, r.top, region_graph.left - 1, r.top + h);
        mlgt_set_text_justify(1, -1);
        mlgt_draw_text(text.c_str(), right, r.top, 0);
    }
}

void soft_keys() {
    const char* captions[4] = {tr("Clear"), tr("G-Code"), trail ? "\\Trail\\Off" : "\\Trail\\On",
                               tr("@EDIT_BUTTON")};
    const char* names[4] = {"F7", "F8", "F9", "F10"};
    softkey_clear_all();
    softkey_set_by_name(captions, names, 4);
}

void put_picture_back() {
    if (!picture.made) return;
    full_viewport();
    gr_image_put(&picture.image, region_graph.left, region_graph.top);
    marker_reset = true;
}

void build_picture(int suppress, int search_mode, int view) {
    if (!picture.made) {
        gr_image_alloc(&picture.image, region_graph.right - region_graph.left + 1,
                       region_graph.bottom - region_graph.top + 1);
        picture.made = true;
    }
    trail = 1;
    graph_state.graph_show_rulers = 0;
    graph_state.graph_show_rapids = 0;
    picture.wcs = current_wcs();
    picture.scheme = scheme_number();
    picture.job = job_data.current_job_path;
    // The whole path in grey: cutting moves, programmed segments and
    // searched moves, whatever colour the program selects.
    const TColor saved_path = graph_state.graph_path_color;
    const TColor saved_scheme[3] = {scr_colors[13], scr_colors[14], scr_colors[15]};
    scr_colors[13] = scr_colors[14] = scr_colors[15] = 0x7F7F7F;
    graph_state.graph_path_color = 0x7F7F7F;
    graph_prepare_area();
    graph_pass_screen().status_update = nullptr;
    graph_state.part_time_enabled = 0;
    graph_state.graph_range_type = 0, graph_state.graph_range_start = -1,
    graph_state.graph_range_end = 2147483647;
    graph_state.graph_stop_key = 0;
    graph_run_job(3, search_mode);
    graph_state.graph_move_message_shown = suppress;
    graph_state.graph_modal_message_shown = 0;
    graph_set_view(view);
    for (int round = 0; round < 4; ++round) {
        graph_fit_box();
        graph_state.backplot_pan_pos[0] = graph_state.backplot_pan_pos[1] = 0;
        const double margin =
            ((graph_state.graph_box_max[0] - graph_state.graph_box_min[0]) < 0.5 ||
                     (graph_state.graph_box_max[1] - graph_state.graph_box_min[1]) < 0.5
                 ? 0.25
                 : 0.5) *
            machine_to_default_units_factor();
        for (int a = 0; a < 2; ++a)
            graph_state.graph_box_min[a] -= margin, graph_state.graph_box_max[a] += margin;
        graph_zoom_all_scale();
        full_viewport();
        SetFillColor(graph_colour(GC_AREA_BACK));
        gr_clear_rect(region_graph.left, region_graph.top, region_graph.right + 1,
                      region_graph.bottom + 1);
        gr_set_viewport(region_graph.left, region_graph.top, region_graph.right,
                        region_graph.bottom);
        graph_run_job(2, search_mode);
        full_viewport();
        gr_image_get(&picture.image, region_graph.left, region_graph.top);
        const graph_extents_rec& e = graph_state.graph_cutting_extents.started
                                         ? graph_state.graph_cutting_extents
                                         : graph_state.graph_extents;
        bool outside = false;
        for (int a = 0; a < 3; ++a)
            outside = outside || e.min[a] < graph_state.graph_box_min[a] - 1e-9 ||
                      e.max[a] > graph_state.graph_box_max[a] + 1e-9;
        if (!outside) break;
    }
    picture.scale = graph_state.graph_scale;
    std::memcpy(picture.centre, graph_state.graph_centre, sizeof picture.centre);
    std::memcpy(picture.box_min, graph_state.graph_box_min, sizeof picture.box_min);
    std::memcpy(picture.box_max, graph_state.graph_box_max, sizeof picture.box_max);
    graph_state.graph_path_color = saved_path;
    scr_colors[13] = saved_scheme[0], scr_colors[14] = saved_scheme[1],
    scr_colors[15] = saved_scheme[2];
    graph_state.graph_show_rulers = 1;
    graph_state.graph_show_rapids = 1;
    keep_picture = 1;
}

// The Z depth bar left of the picture: a scale from the picture's lowest to
// its highest Z, with the spindle reaching down to the tool's Z.
double zbar_low = 0, zbar_high = 1;
int zbar_last = -2147483647;
int zbar_level = -1;

bool spindle_turns() {
    return current_state_ipmodal &&
           (current_state_ipmodal->spindle_mode == 3 || current_state_ipmodal->spindle_mode == 4);
}

void z_bar(double z, bool layout) {
    const int bottom = region_graph.bottom;
    const int bar_top = bottom - 200, bar_bottom = bottom - 20;
    const int scale_top = bottom - 190;
    full_viewport();
    const TColor ink = graph_colour(GC_RULER), back = graph_colour(GC_SCREEN_BACK);
    SetFillColor(back);
    if (layout) {
        gr_clear_rect(0, bar_top - 20, region_graph.left - 1, bottom + 1);
        mlgt_set_font("Helvetica");
        mlgt_set_font_size(mlgt_font_size(12));
        mlgt_set_colors(ink, back);
        mlgt_set_text_justify(-1, -1);
        mlgt_draw_text(tr("Z Depth"), 2, bar_top - 18, 0);
        // The picture is in work coordinates (the engine draws every point
        // less the offsets in force): the machine readout adds them back.
        const double offset =
            machine_mode() && current_state_ipmodal ? current_state_ipmodal->total_offset[2] : 0.0;
        const double f = default_to_machine_units_factor();
        zbar_low = std::floor((std::floor(picture.box_min[2]) + offset) * f);
        zbar_high = std::ceil((std::ceil(picture.box_max[2]) + offset) * f);
        if (zbar_high <= zbar_low) zbar_high = zbar_low + 1;
        mlgt_set_font_size(mlgt_font_size(10));
        SetDrawColor(ink);
        for (int i = 0; i < 5; ++i) {
            const double v = zbar_high - (zbar_high - zbar_low) * i / 4;
            const int y = scale_top + (bar_bottom - scale_top) * i / 4;
            char label[32];
            if (std::fabs(v) < 1e-5)
                std::snprintf(label, sizeof label, "         0");
            else
                std::snprintf(label, sizeof label, "%+11.2f", v);
            gr_line(21, y, 26, y);
            mlgt_set_text_justify(-1, 0);
            mlgt_draw_text(label, 27, y, 0);
        }
        gr_line(21, scale_top, 21, bar_bottom);
        gr_line(8, bar_bottom + 1, 22, bar_bottom + 1);
        zbar_last = -2147483647;
        zbar_level = -1;
    }
    const int thousandths = static_cast<int>(std::trunc(std::clamp(z, -1e6, 1e6) * 1000));
    if (!layout && thousandths == zbar_last && !spindle_turns()) return;
    zbar_last = thousandths;
    int level;
    if (z < zbar_low - 1e-5)
        level = bar_bottom;
    else if (z > zbar_high + 1e-5)
        level = scale_top - 3;
    else
        level = scale_top + static_cast<int>((zbar_high - z) * (bar_bottom - scale_top) /
                                             (zbar_high - zbar_low));
    // When Z rose the bar under the spindle is emptied.
    if (zbar_level < 0 || level < zbar_level) {
        SetFillColor(back);
        gr_clear_rect(10, level + 1, 21, bar_bottom + 1);
    }
    zbar_level = level;
    backplot_spindle_bar(bar_top, level,
                         current_state_ipmodal ? current_state_ipmodal->spindle_mode : 5);
}

int marker_radius(int size) {
    return static_cast<int>(size / 2.0 + 0.5);
}

// Whether a marker of radius r at (x, y) lies wholly inside a w by h area:
// only such a marker is drawn.
bool marker_fits(int x, int y, int r, int w, int h) {
    return x - r >= 0 && y - r >= 0 && x + r < w && y + r < h;
}

// The modal canned cycle lives in the parse state, which runs ahead of the
// machine by the look-ahead; a run in which no cycle has been active yet
// counts as one where none was ever set (255): it leaves no trail dots.
bool cycle_seen = false;

int modal_cycle_code() {
    if (!parse_info) return 255;
    if (parse_info->cycle_code != 80) cycle_seen = true;
    return cycle_seen ? parse_info->cycle_code : 255;
}

bool is_drilling_cycle(int code) {
    switch (code) {
    case 73:
    case 74:
    case 81:
    case 82:
    case 83:
    case 84:
    case 85:
    case 89:
        return true;
    default:
        return false;
    }
}

void draw_marker() {
    if (!picture.made || !current_state_info || !current_state_ipmodal) return;
    const ipmodal* m = current_state_ipmodal;
    double part[5];
    for (int a = 0; a < 5; ++a)
        part[a] = current_state_info->position[a] - m->total_offset[a];
    const int w = graph_state.graph_area_width, h = graph_state.graph_area_height;
    const int x = static_cast<int>(w / 2 + (part[0] - picture.centre[0]) * picture.scale + 0.5);
    const int y = static_cast<int>(h / 2 - (part[1] - picture.centre[1]) * picture.scale + 0.5);
    // With a tool changer that reports it, the tool in the spindle.
    const int tool = parm_masked_bits(160, -1) == 2 ? job_tool_in_spindle() : m->tool_number;
    double dia = 0;
    if (tool_library && tool >= 1 && tool <= 200) {
        tool_diameter_offset_value(tool_library->tools[tool].d_number, &dia);
    } else {
        return;
    }
    int size = static_cast<int>(picture.scale * dia);
    if (size <= 2) size = 2;
    const int cycle = modal_cycle_code();
    const bool drilling = is_drilling_cycle(cycle);
    const bool moved = x != marker_pos[0] || y != marker_pos[1];
    const bool stayed_drilling = !moved && drilling;
    if (!moved && !marker_reset && !drilling && size == marker_size) return;
    const int r = marker_radius(size);
    gr_set_viewport(region_graph.left, region_graph.top, region_graph.right, region_graph.bottom);
    const TColor colour = graph_colour(GC_MARKER);
    if (marker_xor && !marker_reset && marker_pos[0] != 9999) {
        // Drawn again in XOR with the same pen and radius, the marker goes.
        SetDrawColor(colour);
        gr_set_write_mode(4);
        gr_circle_dev(marker_pos[0], marker_pos[1], marker_radius(marker_size), 1);
        gr_set_write_mode(0);
    } else if (trail && marker_pos[0] != 9999 && !marker_reset &&
               marker_fits(marker_pos[0], marker_pos[1], marker_radius(marker_size), w, h)) {
        // A trail dot stays where the tool was (where a marker was shown:
        // one that did not fit the area left nothing to keep).
        SetDrawColor(colour);
        gr_circle_dev(marker_pos[0], marker_pos[1], marker_radius(marker_size), 1);
    }
    marker_xor = false;
    // Feed moves and each hole leave a dot; rapids and the moves between
    // holes only show the passing marker.
    const bool dot = trail && cycle != 255 && !(moved && drilling) &&
                     (m->motion_mode != 0 || stayed_drilling);
    if (marker_fits(x, y, r, w, h)) {
        if (dot) {
            SetDrawColor(graph_colour(GC_AREA_BACK));
            SetFillColor(colour);
            gr_circle_dev(x, y, r, 0);
        } else {
            SetDrawColor(colour);
            gr_set_write_mode(4);
            gr_circle_dev(x, y, r, 1);
            gr_set_write_mode(0);
            marker_xor = true;
        }
    }
    marker_pos[0] = x, marker_pos[1] = y;
    marker_size = size;
    marker_reset = false;
    full_viewport();
}

} // namespace

static int spindle_stripe_phase = 0;

void backplot_spindle_bar(int top, int bottom, int spindle_code) {
    full_viewport();
    SetFillColor(0xFFFFFF);
    gr_clear_rect(10, top, 21, bottom + 1);
    SetDrawColor(0x000000);
    gr_rect(10, top, 20, bottom, 0);
    // Pairs of diagonal stripes in the lowest 80 units inside the outline,
    // shifted by the phase: down for M3, up for M4.
    const int left = 11, right = 19;
    const int zone_bottom = bottom - 1, zone_top = std::max(top + 1, bottom - 80);
    if (zone_top > zone_bottom) return;
    const int shift = spindle_code == 4 ? -spindle_stripe_phase : spindle_stripe_phase;
    // Row by row, so that a phase step moves every stripe pixel alike.
    SetFillColor(0x000000);
    for (int y = zone_top; y <= zone_bottom; ++y) {
        for (int pair = -1; pair <= 2; ++pair) {
            for (int second = 0; second < 2; ++second) {
                // A stripe rises 40 units from its start at the left edge to the right edge.
                const int rise = zone_bottom + shift - 40 * pair - 8 * second - y;
                if (rise < 0 || rise > 40) continue;
                const int x = left + (rise * (right - left) + 20) / 40;
                gr_clear_rect(x, y, x + 1, y + 1);
            }
        }
    }
    spindle_stripe_phase = (spindle_stripe_phase + 3) % 40;
}

void backplot_free_picture() {
    if (picture.made) gr_image_free(&picture.image);
    picture.made = false;
}

void backplot_screen(int suppress, int search_mode, int view) {
    const drawing_state_guard kept;
    // The readouts, the status window and the operator window give way.
    dro_update(0);
    second_dro_refresh(0);
    if (installed_graph_ports().hide_status_windows) installed_graph_ports().hide_status_windows();
    full_viewport();
    SetFillColor(graph_colour(GC_SCREEN_BACK));
    gr_clear_rect(region_work.left, region_work.top, region_work.right + 1, region_work.bottom + 1);
    graph_state.bp_current_view = view;
    // The graph region narrows: room for the Z bar on the left.
    if (!backplot_active) saved_graph_region = region_graph;
    region_graph.left = saved_graph_region.left + 30;
    region_graph.right = region_work.right - 5;
    // A showing for a new run (not the return from the G-code view) starts
    // with no canned cycle seen.
    if (!keep_picture) cycle_seen = false;
    const bool stale = !picture.made || picture.job != job_data.current_job_path ||
                       picture.wcs != current_wcs() || picture.scheme != scheme_number();
    if (!picture.made || (!keep_picture && stale)) build_picture(suppress, search_mode, view);
    put_picture_back();
    soft_keys();
    std::memcpy(graph_state.graph_centre, picture.centre, sizeof graph_state.graph_centre);
    graph_state.graph_scale = picture.scale;
    graph_view_changed();
    marker_reset = true;
    backplot_active = 1;
    // The job's name at the right of the title strip; its left part takes
    // the current line.
    full_viewport();
    SetFillColor(graph_colour(GC_SCREEN_BACK));
    gr_clear_rect(region_graph.left, region_work.top, region_graph.right + 1, region_graph.top);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(mlgt_font_size(12));
    mlgt_set_colors(graph_colour(GC_STATUS_TEXT), graph_colour(GC_SCREEN_BACK));
    mlgt_set_text_justify(1, -1);
    const char* path = job_data.current_job_path;
    const char* cut = std::strrchr(path, '\\');
    char title[200];
    std::snprintf(title, sizeof title, "%s%s", tr("@JOB_NAME_LABEL"), cut ? cut + 1 : path);
    mlgt_draw_text(title, region_graph.right, region_work.top + 2, 0);
    mlgt_set_text_justify(-1, -1);
    backplot_message_lines(2, line1_text.c_str(), line2_text.c_str());
    dro_update(31);
    if (installed_graph_ports().listing_redraw) installed_graph_ports().listing_redraw();
    UpdateScreen();
}

void backplot_exit(int keep) {
    if (backplot_active) region_graph = saved_graph_region;
    keep_picture = keep;
    if (!backplot_active) return;
    backplot_active = 0;
    full_viewport();
    SetFillColor(graph_colour(GC_SCREEN_BACK));
    gr_clear_rect(region_work.left, region_work.top, region_work.right + 1, region_work.bottom + 1);
    // The second message line stands below the work area, behind the soft
    // keys: it would show through the gaps between them.
    gr_clear_rect(0, region_work.bottom + 1, 302, region_full.bottom + 1);
    // The operator window comes back with the last message it was sent.
    oper_op_window(1, "");
    if (!line1_text.empty()) oper_op_window(11, line1_text.c_str());
    dro_update(32);
    second_dro_refresh(1);
    oper_statwin_update(1);
    exec_status_display(2, nullptr);
    if (installed_graph_ports().listing_redraw) installed_graph_ports().listing_redraw();
    UpdateScreen();
}

int backplot_handle_key(int key) {
    const drawing_state_guard kept;
    switch (key) {
    case KEY_ALT_D:
        dro_coordinate_mode = dro_coordinate_mode == 22 ? 21 : 22;
        backplot_position_readout(2);
        return -11;
    case KEY_F7:
        put_picture_back();
        UpdateScreen();
        return -7;
    case KEY_F8:
        backplot_exit(1);
        if (installed_graph_ports().run_soft_keys) installed_graph_ports().run_soft_keys();
        return -8;
    case KEY_F9:
        trail = !trail;
        if (!trail) put_picture_back();
        soft_keys();
        return -9;
    default:
        return key;
    }
}

void backplot_position_readout(int action) {
    if (!backplot_active) return;
    const drawing_state_guard kept;
    if (action == 2) marker_reset = true;
    readout_values(action == 2);
    if (current_state_info) {
        double z = current_state_info->position[2];
        if (!machine_mode() && current_state_ipmodal) {
            double part[5];
            machine_to_part(current_state_info->position, part, 5, current_state_ipmodal);
            z = part[2];
        }
        z_bar(z * default_to_machine_units_factor(), action == 2);
    }
    draw_marker();
    UpdateScreen();
}

void backplot_message_lines(int action, const char* line1, const char* line2) {
    if (!backplot_active) return;
    const drawing_state_guard kept;
    full_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(mlgt_font_size(12));
    mlgt_set_colors(graph_colour(GC_STATUS_TEXT), graph_colour(GC_SCREEN_BACK));
    mlgt_set_text_justify(-1, -1);
    SetFillColor(graph_colour(GC_SCREEN_BACK));
    const int y1 = region_graph.bottom + 5, y2 = region_graph.bottom + 35;
    if (action == 2) {
        SetDrawColor(scr_colors[SC_FRAME]);
        gr_line(4, y1 + 22, 301, y1 + 22);
    }
    if (line1 && line1[0] && (action == 2 || line1_text != line1)) {
        line1_text = line1;
        gr_clear_rect(5, y1, region_work.right, y1 + 20);
        mlgt_draw_text(line1, 5, y1, 0);
    }
    // The second line is the operator's state line: a state that ended
    // (an empty text) takes its line away, or a prompt such as the feed
    // hold's would stay after the release.
    if (line2 && (action == 2 || line2_text != line2)) {
        line2_text = line2;
        gr_clear_rect(5, y2, 300, y2 + 15);
        if (line2[0]) mlgt_draw_text(line2, 5, y2, 0);
    }
}

void backplot_show_current_line(const char* text, int line_number) {
    if (!text || !backplot_active) return;
    const drawing_state_guard kept;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d. %s", line_number, text);
    buf[40] = '\0';
    full_viewport();
    SetFillColor(graph_colour(GC_SCREEN_BACK));
    gr_clear_rect(region_graph.left + 15, region_work.top, 415, region_graph.top - 1);
    mlgt_set_text_justify(-1, -1);
    mlgt_draw_text(buf, region_graph.left + 15, region_work.top + 2, 0);
}
