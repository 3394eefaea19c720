/*
 * Runs the interactive graph of the current job: a first simulated pass measures the path, the
 * view is fitted, and a key loop then redraws by running the job again. graph_screen drives that
 * loop; its handlers change graph_state (view, angles, pan, scale, range) and choose how much of
 * the work to repeat. The drawing pass calls back through graph_pass_screen, which
 * graph_prepare_area fills before the first run. Crosshair and mouse share file-level flags and
 * meet through the key queue.
 */
#include "zph10/graph/graph_screen.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zph10/base/clock.h"
#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/card/dual_port.h"
#include "zph10/executive/job_run.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/graph/graph_status.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

namespace {

// Set only while the key loop of graph_screen runs.
bool mouse_on = false;
// Set while graph_crosshair_cursor owns the keys; a click clears it, which tells the crosshair to
// end.
bool crosshair_on = false;
bool mouse_redraw = false;

// The F2 caption follows bp_current_view, so this runs again after a switch to or from the
// isometric view.
void show_soft_keys() {
    const char* captions[9] = {
        "@D2_D3_BUTTON",     graph_state.bp_current_view == 6 ? "@ROTATE_BUTTON" : "@VIEW_LABEL",
        "@SET_RANGE_BUTTON", "@PART_TIME_EST_BUTTON",
        "@REDRAW_BUTTON",    "@PAN_BUTTON",
        "@ZOOM_IN_BUTTON",   "@ZOOM_OUT_BUTTON",
        "@ZOOM_ALL_BUTTON"};
    const char* names[9] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
    softkey_clear_all();
    const char* translated[9];
    for (int i = 0; i < 9; ++i)
        translated[i] = tr(captions[i]);
    softkey_set_by_name(translated, names, 9);
}

void graph_viewport() {
    gr_set_viewport(region_graph.left, region_graph.top, region_graph.right, region_graph.bottom);
}

void full_viewport() {
    gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
}

void draw_tripod_corner() {
    // A small axis tripod in the corner window of the isometric view.
    const scr_region_t& r = region_graph_corner;
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // Half the smaller side, less 12 pixels for the letters: a corner 100 by 80 gives 40 - 12 =
    // 28.
    const int len = std::min(r.right - r.left, r.bottom - r.top) / 2 - 12;
    full_viewport();
    SetFillColor(graph_colour(GC_AREA_BACK));
    gr_clear_rect(r.left, r.top, r.right, r.bottom);
    SetDrawColor(graph_colour(GC_STATUS_TEXT));
    // graph_project reads the shared view, so scale 1 with zero pan, centre and area size is put
    // in briefly to get bare axis directions. The real values must be back before returning, or
    // the path would be drawn with the tripod's view.
    const double save_scale = graph_state.graph_scale;
    double centre[5];
    std::memcpy(centre, graph_state.graph_centre, sizeof centre);
    const double pan0 = graph_state.backplot_pan_pos[0], pan1 = graph_state.backplot_pan_pos[1];
    const int w = graph_state.graph_area_width, h = graph_state.graph_area_height;
    graph_state.graph_scale = 1,
    graph_state.backplot_pan_pos[0] = graph_state.backplot_pan_pos[1] = 0,
    graph_state.graph_area_width = 0, graph_state.graph_area_height = 0;
    std::memset(graph_state.graph_centre, 0, sizeof graph_state.graph_centre);
    const char* letters[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a) {
        double p[5] = {}, xy[2];
        p[a] = 1;
        graph_project(p, xy);
        const int ex = cx + static_cast<int>(xy[0] * len), ey = cy + static_cast<int>(xy[1] * len);
        // The line runs to both sides of the middle, but the letter marks the positive end, a
        // quarter further out: 28 pixels along the line puts it at 35.
        gr_line(cx - static_cast<int>(xy[0] * len), cy - static_cast<int>(xy[1] * len), ex, ey);
        mlgt_set_text_justify(0, 0);
        mlgt_set_colors(graph_colour(GC_STATUS_TEXT), graph_colour(GC_AREA_BACK));
        mlgt_draw_text(letters[a], ex + (ex - cx) / 4, ey + (ey - cy) / 4, 1);
    }
    graph_state.graph_scale = save_scale, graph_state.backplot_pan_pos[0] = pan0,
    graph_state.backplot_pan_pos[1] = pan1;
    graph_state.graph_area_width = w, graph_state.graph_area_height = h;
    std::memcpy(graph_state.graph_centre, centre, sizeof centre);
}

// Called during the drawing pass, so it leaves the graph viewport set for the path lines that
// follow.
void status_update(int action) {
    draw_graph_status_line(action);
    graph_draw_rulers(action);
    graph_viewport();
    UpdateScreen();
}

void invalid_key() {
    show_message(tr("@ERR_INVALID_KEY"), 300);
}

// Turns the view with the arrow keys, redrawing just the tripod; the path follows when the caller
// redraws. Esc and F6 bring back the starting angles. key_out gets 0 for Esc, otherwise the ending
// key for the caller to act on.
void rotate_3d(int* key_out) {
    const int az0 = graph_state.graph_azimuth, el0 = graph_state.graph_elevation;
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        if (key == KEY_UP)
            graph_state.graph_elevation -= 5;
        else if (key == KEY_DOWN)
            graph_state.graph_elevation += 5;
        else if (key == KEY_RIGHT)
            graph_state.graph_azimuth -= 5;
        else if (key == KEY_LEFT)
            graph_state.graph_azimuth += 5;
        // Keeps both angles within -359 to 359: a step from 355 gives 360, which becomes 0.
        if (std::abs(graph_state.graph_azimuth) > 359) graph_state.graph_azimuth %= 360;
        if (std::abs(graph_state.graph_elevation) > 359) graph_state.graph_elevation %= 360;
        // Must come before the tripod, which is projected with the sines recomputed here.
        graph_set_view(7);
        draw_tripod_corner();
        UpdateScreen();
        if (key == KEY_ENTER || key == KEY_ESC || (key >= KEY_F1 && key <= KEY_F9)) {
            if (key == KEY_ESC || key == KEY_F6) {
                graph_state.graph_azimuth = az0, graph_state.graph_elevation = el0;
                graph_set_view(7);
            }
            *key_out = key == KEY_ESC ? 0 : key;
            return;
        }
    }
}

} // namespace

bool graph_mouse_active() {
    return mouse_on;
}

// A false return means the scale was left alone, so the caller can skip the redraw.
// graph_view_changed has to follow a new scale, or a simulated move could reuse an end point
// projected at the old one.
bool graph_zoom_in() {
    if (graph_state.graph_scale >= 1e10) return false;
    graph_state.graph_scale *= 1.2;
    graph_view_changed();
    return true;
}

bool graph_zoom_out() {
    if (graph_state.graph_scale <= 1e-8) return false;
    // The inverse of 1.2, so a step in and a step out cancel: 100 goes to 120 and back, apart from
    // rounding.
    graph_state.graph_scale *= 0.83333333333333336;
    graph_view_changed();
    return true;
}

// Shifts the pan by the distance from the middle of the area to x, y, given in logical pixels from
// its top left corner. A point outside, or a scale that is not positive, changes nothing and
// returns false.
bool graph_pan_to_point(int x, int y) {
    const int width = region_graph.right - region_graph.left;
    const int height = region_graph.bottom - region_graph.top;
    if (x < 0 || x > width || y < 0 || y > height || !(graph_state.graph_scale > 0)) return false;
    // The screen scale turns logical into device pixels, and graph_scale turns those into path
    // units. With width 600, x 450, screen scale 1 and graph scale 100, the pan grows by 150 / 100
    // = 1.5. The vertical term has the opposite sign because screen y runs downward.
    graph_state.backplot_pan_pos[0] -= (width / 2 - x) * GetScreenScale() / graph_state.graph_scale;
    graph_state.backplot_pan_pos[1] +=
        (height / 2 - y) * GetScreenScale() / graph_state.graph_scale;
    graph_view_changed();
    return true;
}

// Pans to the clicked point, then zooms in for button 0 or out for button 1. It draws nothing
// itself: the F5 it queues makes the key loop redraw.
void graph_mouse_click(int x, int y, int button) {
    const int lx = ScaleToLogical(x) - region_graph.left;
    const int ly = ScaleToLogical(y) - region_graph.top;
    // The crosshair sits in wait_for_key, so a key is queued to wake it; it then finds the flag
    // cleared and returns without a pan of its own on top of this one.
    if (crosshair_on) {
        crosshair_on = false;
        key_queue_unget(4096);
    }
    if (!graph_pan_to_point(lx, ly)) return;
    if (button == 0) graph_zoom_in();
    if (button == 1) graph_zoom_out();
    mouse_redraw = true;
    key_queue_unget(KEY_F5);
}

// While active is set, the crosshair reads out plot values from these ranges instead of panning
// the graph.
graph_dataplot_cursor_t& graph_dataplot_cursor() {
    static graph_dataplot_cursor_t cursor;
    return cursor;
}

namespace {

// The data plot's read-out of the crosshair position.
void dataplot_cursor_readout(int x, int y, int width, int height) {
    graph_dataplot_cursor_t& c = graph_dataplot_cursor();
    // Pixel 0 is x_min and pixel width is x_max: with 0 to 1000 over 600 pixels, x 150 gives 250.
    // The test on width avoids a division by zero.
    c.cursor_x = c.x_min + long((c.x_max - c.x_min) * double(x) / (width > 0 ? width : 1));
    // Turned over, since y 0 is the top: with 0 to 10 over 400 pixels, y 100 gives 7.5.
    c.cursor_y = float(c.y_max - (c.y_max - c.y_min) * double(y) / (height > 0 ? height : 1));
    full_viewport();
    char text[40];
    std::snprintf(text, sizeof text, "(%4d,%8.2f)", int(c.cursor_x), double(c.cursor_y));
    mlgt_set_font("Helvetica");
    const int h = mlgt_text_height();
    const int middle = (region_graph.left + region_graph.right) / 2;
    SetFillColor(graph_colour(GC_AREA_BACK));
    gr_clear_rect(middle - 80, region_graph.top, middle + 80, region_graph.top + h);
    int hj, vj;
    mlgt_get_text_justify(&hj, &vj);
    mlgt_set_text_justify(0, 0);
    mlgt_set_colors(graph_colour(GC_RULER), graph_colour(GC_AREA_BACK));
    mlgt_draw_text(text, middle, region_graph.top, 1);
    mlgt_set_text_justify(hj, vj);
    if (installed_graph_ports().dataplot_cursor_values) installed_graph_ports().dataplot_cursor_values();
}

} // namespace

// Moves a cross with the arrow keys until Enter, Esc, F1 to F9 or a mouse click. Returns the
// ending key, or 0 for Esc and a click.
int graph_crosshair_cursor() {
    crosshair_on = true;
    const int width = region_graph.right - region_graph.left;
    const int height = region_graph.bottom - region_graph.top;
    int x = width / 2, y = height / 2;
    double step = 1;
    int last_key = 0;
    uint32_t last_time = ms_clock();
    // Drawing the cross again at the same place removes it, so the loop calls this once before x
    // or y changes and once after. Moving the position without the first call would leave a stale
    // cross behind.
    auto draw = [&] {
        full_viewport();
        gr_set_write_mode(4);
        SetDrawColor(graph_colour(GC_CROSSHAIR));
        gr_line(region_graph.left, region_graph.top + y, region_graph.right, region_graph.top + y);
        gr_line(region_graph.left + x, region_graph.top, region_graph.left + x,
                region_graph.bottom);
        gr_set_write_mode(0);
        UpdateScreen();
    };
    draw();
    int key = 0;
    for (;;) {
        wait_for_key(&key);
        if (!crosshair_on) return 0;
        // A key repeated within 300 ms speeds up: step goes 1, 1.3, 1.69, 2.197 and is cut to
        // whole pixels, so the moves are 1, 1, 1, 2 and so on up to 20. step is a double because a
        // whole number would never get past 1.
        if (key == last_key && ms_since(last_time) < 300)
            step = std::min(step * 1.3, 20.0);
        else
            step = 1;
        last_key = key;
        last_time = ms_clock();
        draw();
        const int s = static_cast<int>(step);
        if (key == KEY_LEFT) x -= s;
        if (key == KEY_RIGHT) x += s;
        if (key == KEY_UP) y -= s;
        if (key == KEY_DOWN) y += s;
        // The same range that graph_pan_to_point accepts, so the final pan is not refused for its
        // position.
        x = std::clamp(x, 0, width);
        y = std::clamp(y, 0, height);
        if (graph_dataplot_cursor().active) dataplot_cursor_readout(x, y, width, height);
        draw();
        if (key == KEY_ENTER || key == KEY_ESC || (key >= KEY_F1 && key <= KEY_F9)) break;
    }
    draw(); // erase
    if (key != KEY_ESC && key != KEY_F2 && !graph_dataplot_cursor().active) graph_pan_to_point(x, y);
    crosshair_on = false;
    return key == KEY_ESC ? 0 : key;
}

// The limits of the two ruler axes form a rectangle in the flat views; the isometric view draws
// none.
void graph_draw_program_limits() {
    if (graph_state.bp_current_view == 6) return;
    assert(graph_state.bp_current_view == 0 || graph_state.bp_current_view == 1 ||
           graph_state.bp_current_view == 3);
    const int h = graph_state.ruler_axis[0], v = graph_state.ruler_axis[1];
    // The corners go round the rectangle: (min, min), (max, min), (max, max), (min, max). Joining
    // each to the next gives the sides, and % 4 closes the last one. Axes not shown stay 0.
    double c[4][5] = {};
    const double xs[4] = {graph_state.graph_limits.min[h], graph_state.graph_limits.max[h],
                          graph_state.graph_limits.max[h], graph_state.graph_limits.min[h]};
    const double ys[4] = {graph_state.graph_limits.min[v], graph_state.graph_limits.min[v],
                          graph_state.graph_limits.max[v], graph_state.graph_limits.max[v]};
    for (int i = 0; i < 4; ++i)
        c[i][h] = xs[i], c[i][v] = ys[i];
    for (int i = 0; i < 4; ++i) {
        double a[2], b[2];
        graph_project(c[i], a);
        graph_project(c[(i + 1) % 4], b);
        // Drawn without pacing, which is also what permits the null status.
        graph_draw_line(graph_colour(GC_SEGMENT), 1, a, b, 1, nullptr);
    }
}

// Returns 1 when a range was accepted and a redraw is due, 0 on Esc. graph_state is written after
// both fields pass the checks, so Esc keeps the old range.
int graph_set_range() {
    // Two fields edited in the message window: the start and the end line, or
    // block numbers when a field begins with N.
    char start[16] = "", end[16] = "";
    // The open ends -1 and 2147483647 show as an empty field, and block numbers get their N back:
    // type 2 with start 40 shows N40.
    auto show_value = [](char* buf, int v) {
        if (v == -1 || v == 2147483647)
            buf[0] = '\0';
        else
            std::snprintf(buf, 16, graph_state.graph_range_type == 2 ? "N%d" : "%d", v);
    };
    show_value(start, graph_state.graph_range_start);
    show_value(end, graph_state.graph_range_end);
    // The title over both prompts; the fields stand after the wider prompt
    // in the message window, which takes them away with it.
    const char* lines[3] = {tr("@SET_GRAPH_RANGE_TITLE"), tr("@BP_RANGE_START_PROMPT"),
                            tr("@BP_RANGE_END_PROMPT")};
    softkey_show_accept(2);
    int field = 0;
    int result = 0;
    for (;;) {
        char* buf = field == 0 ? start : end;
        const char* values[2] = {start, end};
        const int key =
            MessageFormShowFields(message_form(), lines, 3, 1, values, field, "!##########", buf);
        if (key == KEY_ESC) break;
        // Enter on the start field moves to the end field; Enter there, or F10 on either field,
        // accepts.
        if (key == KEY_UP || key == KEY_DOWN || (key == KEY_ENTER && field == 0)) {
            field = 1 - field;
            continue;
        }
        if (key != KEY_ENTER && key != KEY_F10) continue;
        // The refused field is edited again at once; the key that takes the
        // refusal away keeps its meaning there.
        auto refuse = [&](const char* text) {
            if (show_refusal_new_entry(text)) (field == 0 ? start : end)[0] = '\0';
        };
        // Each field holds one whole number (after an N for block numbers)
        // or nothing.
        auto digits_of = [](const char* t) { return (t[0] == 'N' || t[0] == 'n') ? t + 1 : t; };
        auto whole = [&](const char* t) {
            const char* d = digits_of(t);
            long v = 0;
            return d[std::strspn(d, " ")] == '\0' || cell_text_integer(d, &v);
        };
        if (!whole(start) || !whole(end)) {
            // Selects the first field in error. This must come before refuse, which may empty the
            // selected field.
            field = whole(start) ? 1 : 0;
            refuse(tr("@ERR_INVALID_VALUE"));
            continue;
        }
        // An empty field takes the kind of the other one, so N10 with an empty end is a block
        // range. Empty or N0 becomes the open end, -1 or 2147483647. A plain 0 counts as a typed
        // line number, and a start of 0 is raised to 1.
        auto parse = [&](const char* t, const char* other, int* type, int* value, bool is_end) {
            const bool n =
                t[0] == 'N' || t[0] == 'n' || (!t[0] && (other[0] == 'N' || other[0] == 'n'));
            const char* digits = digits_of(t);
            *type = n ? 2 : 1;
            long v = 0;
            // A minus sign is dropped, so -5 counts as 5. LONG_MIN has no positive counterpart, so
            // it becomes LONG_MAX instead of overflowing.
            if (cell_text_integer(digits, &v) && v < 0) v = v == LONG_MIN ? LONG_MAX : -v;
            const bool typed = std::strpbrk(digits, "0123456789") != nullptr;
            // Typed numbers are cut at 2147483646, one below the value that stands for the open
            // end.
            if (v == 0 && !(typed && !n))
                *value = is_end ? 2147483647 : -1;
            else
                *value = static_cast<int>(std::min(v, 2147483646L));
            if (!is_end && *type == 1 && *value == 0) *value = 1;
        };
        int t1, v1, t2, v2;
        parse(start, end, &t1, &v1, false);
        parse(end, start, &t2, &v2, true);
        // One N is enough: N10 to 50 is read as blocks 10 to 50.
        const int type = (t1 == 2 || t2 == 2) ? 2 : 1;
        // Only line numbers are compared; N100 to N20 passes. An open start is -1 and an open end
        // the largest int, so neither can fail here.
        if (type == 1 && v1 > v2) {
            refuse(tr("@BP_RANGE_START_EXCEEDS_END_ERR"));
            continue;
        }
        if (v1 == -1 && v2 == 2147483647) {
            graph_state.graph_range_type = 0;
        } else {
            graph_state.graph_range_type = type;
        }
        graph_state.graph_range_start = v1;
        graph_state.graph_range_end = v2;
        result = 1;
        break;
    }
    // The form took over the message window and the soft keys, so both are given back, after Esc
    // as well.
    show_message("", -1);
    message_window_lines(nullptr, 0, 0);
    show_soft_keys();
    return result;
}

void graph_prepare_area() {
    // The region's bounds are inclusive, hence the + 1: 0 to 599 is 600 logical pixels, or 900
    // device pixels at a screen scale of 1.5.
    graph_state.graph_area_width =
        static_cast<int>(GetScreenScale() * (region_graph.right - region_graph.left + 1));
    graph_state.graph_area_height =
        static_cast<int>(GetScreenScale() * (region_graph.bottom - region_graph.top + 1));
    graph_set_start_from_machine();
    // Follows the start position, because the extents are reset to that point.
    graph_reset_extents();
    graph_pass_screen().status_update = status_update;
    graph_pass_screen().draw_program_limits = graph_draw_program_limits;
}

// Draws the frame in the full viewport, then the path in the area's own by running the job. A key
// that stops the pass stays in graph_stop_key for the caller.
void graph_redraw() {
    full_viewport();
    SetFillColor(graph_colour(GC_AREA_BACK));
    gr_clear_rect(region_graph.left, region_graph.top, region_graph.right + 1,
                  region_graph.bottom + 1);
    graph_draw_rulers(2);
    if (graph_state.bp_current_view == 6) draw_tripod_corner();
    draw_graph_status_line(2);
    graph_viewport();
    graph_run_job(2, 0);
    full_viewport();
    draw_graph_status_line(4);
    graph_draw_rulers(4);
    UpdateScreen();
}

void graph_screen(int suppress_move_messages, int search_mode, int view) {
    graph_dataplot_cursor().active = false; // the crosshair acts for the graph
    const int previous_screen = current_screen_id;
    current_screen_id = 21;
    set_graph_color(-1);
    dro_update(0);
    if (installed_graph_ports().hide_status_windows) installed_graph_ports().hide_status_windows();
    full_viewport();
    SetFillColor(graph_colour(GC_SCREEN_BACK));
    gr_clear_rect(region_work.left, region_work.top, region_work.right + 1, region_work.bottom + 1);
    graph_state.graph_show_rulers = 1;
    graph_state.bp_current_view = view;
    show_soft_keys();
    graph_prepare_area();
    graph_state.part_time_enabled = 0;
    // Opened before the extents pass so that the whole program is measured; a range set later with
    // F3 redraws without a new fit.
    graph_state.graph_range_type = 0, graph_state.graph_range_start = -1,
    graph_state.graph_range_end = 2147483647;
    graph_state.graph_show_rapids = 1;
    graph_state.graph_stop_key = 0;
    graph_run_job(1, search_mode);
    // state says where the next turn starts: 0 sets the view, 1 fits it and clears the pan, 2
    // draws, and each runs on through the later steps; 3 goes straight to the next key. Handlers
    // pick the earliest step their change needs, because drawing runs the job again.
    int state = 0;
    int pending = 0;
    // Esc during the extents pass skips the fit and the drawing and is handled as the next key.
    if (graph_state.graph_esc_pressed) state = 3, pending = KEY_ESC;
    mouse_on = true;
    for (;;) {
        if (state <= 0) {
            graph_state.graph_move_message_shown = suppress_move_messages;
            graph_state.graph_modal_message_shown = 0;
            graph_set_view(graph_state.bp_current_view);
        }
        if (state <= 1) {
            graph_fit_box();
            graph_state.backplot_pan_pos[0] = graph_state.backplot_pan_pos[1] = 0;
            graph_zoom_all_scale();
        }
        if (state <= 2) {
            // Cleared so that a key from an earlier pass is not taken for one that stopped this
            // pass.
            graph_state.graph_stop_key = 0;
            graph_state.graph_move_message_shown = suppress_move_messages;
            graph_state.graph_modal_message_shown = 0;
            graph_redraw();
        }
        // A key passed on by a handler comes before one that stopped the drawing, and both before
        // the queue. Both are cleared so that neither acts twice.
        int key = pending ? pending : graph_state.graph_stop_key;
        pending = 0;
        graph_state.graph_stop_key = 0;
        if (!key) wait_for_key(&key);
        // Dropped before the hot keys see them, with no redraw.
        if (key >= KEY_ALT_1 && key <= KEY_ALT_EQUALS) {
            state = 3;
            continue;
        }
        if (installed_graph_ports().hot_keys) {
            installed_graph_ports().hot_keys(&key);
            if (!key) {
                state = 3;
                continue;
            }
        }
        // Handlers that change nothing on the graph keep this and just wait for the next key.
        state = 3;
        if (key == KEY_ESC) break;
        switch (key) {
        case ' ':
            feed_hold();
            break;
        case KEY_F1:
            graph_state.bp_current_view = graph_state.bp_current_view == 6 ? 0 : 6;
            show_soft_keys();
            state = 0;
            break;
        case KEY_F2:
            if (graph_state.bp_current_view == 6) {
                int k = 0;
                rotate_3d(&k);
                // State 1 rather than 0 skips graph_set_view, so the chosen angles stay. F2
                // redraws at the new angles and goes straight into another turn.
                if (k == KEY_ENTER)
                    state = 1;
                else if (k == KEY_F2)
                    pending = KEY_F2, state = 1;
                else if (k)
                    pending = k;
            } else {
                // Steps through top, right, front and back to top: 0, 3, 1, 0.
                graph_state.bp_current_view = graph_state.bp_current_view == 0   ? 3
                                              : graph_state.bp_current_view == 3 ? 1
                                                                                 : 0;
                state = 0;
            }
            break;
        case KEY_F3:
            if (graph_set_range()) state = 2;
            break;
        case KEY_F4:
            graph_state.part_time_enabled = !graph_state.part_time_enabled;
            state = 2;
            break;
        case KEY_F5:
            state = 2;
            break;
        case KEY_F6:
        case KEY_UP:
        case KEY_DOWN:
        case KEY_LEFT:
        case KEY_RIGHT: {
            // Enter redraws at the new pan, and F6 also opens the crosshair again. Another key,
            // such as F7, is handled next and its own case decides on the redraw. After a click
            // that panned, the queued F5 does the drawing.
            const int k = graph_crosshair_cursor();
            if (k == KEY_ENTER)
                state = 2;
            else if (k == KEY_F6)
                state = 2, pending = KEY_F6;
            else if (k)
                pending = k;
            break;
        }
        case KEY_F7:
            if (graph_zoom_in()) state = 2;
            break;
        case KEY_F8:
            if (graph_zoom_out()) state = 2;
            break;
        case KEY_F9:
            state = 1;
            break;
        case '+':
        case '-':
        case '<':
        case '>':
            // Applies to line ranges, not to the whole program or blocks. From 10 to 20, + gives
            // 11 to 21, - gives 9 to 19, < gives 10 to 19 and > gives 10 to 21. Moving down stops
            // at start 1, and < stops when one line is left.
            if (graph_state.graph_range_type == 1) {
                if (key == '+') ++graph_state.graph_range_start, ++graph_state.graph_range_end;
                if (key == '-' && graph_state.graph_range_start > 1)
                    --graph_state.graph_range_start, --graph_state.graph_range_end;
                if (key == '<' && graph_state.graph_range_start < graph_state.graph_range_end)
                    --graph_state.graph_range_end;
                if (key == '>') ++graph_state.graph_range_end;
                state = 2;
            }
            break;
        case KEY_REDRAW:
            state = 2;
            break;
        default:
            if (key >= '0' && key <= '9') {
                // 1 to 9 give 10 to 90 percent and 0 gives 100.
                if (dual_port_ready()) dual_set_feed_override(key == '0' ? 100 : (key - '0') * 10);
            } else if (key && key < 128 && std::strchr("!@#$%^&*()", key)) {
                // The place in the string gives the percentage: ! is 110 + 0 and ) is 110 + 90 =
                // 200. Key 0 is excluded above because strchr would match the closing null, and
                // codes from 128 because it narrows the key to a char.
                if (dual_port_ready())
                    dual_set_feed_override(
                        110 + 10 * static_cast<int>(std::strchr("!@#$%^&*()", key) - "!@#$%^&*()"));
            } else {
                invalid_key();
            }
        }
    }
    mouse_on = false;
    full_viewport();
    SetFillColor(graph_colour(GC_SCREEN_BACK));
    gr_clear_rect(region_work.left, region_work.top, region_work.right + 1, region_work.bottom + 1);
    graph_pass_screen().status_update = nullptr;
    if (installed_graph_ports().restore_status_windows)
        installed_graph_ports().restore_status_windows();
    // The work area has just been cleared, so the screen that comes back needs the redraw
    // requested here.
    current_screen_id = previous_screen;
    redraw_requested = 1;
}
