/*
 * Paints the message strip above the graph and the two rulers along its edges, reading the shared
 * graph_state and the running job's current_state records. Action 2 lays out the strip in full and
 * forces the rulers to be drawn; action 4 refreshes just the changing fields and skips rulers
 * whose inputs match the last drawing. For the rulers, graph_ruler_span turns scale, centre and
 * pan into end values, graph_ruler_step picks one tick step from the horizontal span, and both
 * axes are then ticked with it. Each drawing routine saves the graphics state, works in
 * full-screen coordinates and restores the state at its end.
 */
#include "zph10/graph/graph_status.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zph10/base/messages.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/text_layer.h"

namespace {

// What the rulers were last drawn from, compared by graph_draw_rulers on action 4. The starting
// values match no real state: a work system number is above 0 and a drawn axis is not negative, so
// the first call draws.
struct ruler_state {
    int wcs = -1;
    int axis[2] = {-2, -2};
    double pan[2] = {0, 0};
    double scale = 0;
    double centre[2] = {0, 0};
} last_rulers;

void status_font() {
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(mlgt_font_size(static_cast<int>(12)));
}

// Both the units per pixel and the ruler centre are multiplied by this; if one of them missed it,
// ticks and labels would no longer agree with the picture.
double units_factor() {
    return default_to_machine_units_factor();
}

} // namespace

// Rounding can leave a sign on zero: -0.004 with 2 places prints as "-0.00" and becomes "0.00".
// The ruler loop adds up fractions, so its zero tick may arrive as a tiny negative value.
void graph_format_number(double value, int decimal_places, char* buffer, size_t size) {
    assert(decimal_places >= 0);
    std::snprintf(buffer, size, "%.*f", decimal_places, value);
    bool nonzero = false;
    for (const char* p = buffer; *p; ++p)
        nonzero = nonzero || (*p >= '1' && *p <= '9');
    // The length of the unshifted text equals the remaining characters plus the terminator, so the
    // end of the string moves along with them.
    if (!nonzero && buffer[0] == '-') std::memmove(buffer, buffer + 1, std::strlen(buffer));
}

// Fractions are dropped, not rounded: 3725.9 gives T=01:02:05. Negative, infinite and NaN times
// show as zero. Hours do not wrap at 24 and may take more than two digits.
void graph_part_time_text(double seconds, char* buffer, size_t size) {
    const double s = std::isfinite(seconds) && seconds > 0 ? std::trunc(seconds) : 0;
    // The cap keeps the conversion in range where unsigned long has 32 bits.
    const unsigned long t = s > 4e9 ? 4000000000UL : static_cast<unsigned long>(s);
    std::snprintf(buffer, size, "T=%02lu:%02lu:%02lu", t / 3600, t / 60 % 60, t % 60);
}

// Finds a power of ten as step, with just enough decimals to print its multiples. Bad input
// returns step 1 without labels at the halves; the caller tests its spans again before drawing
// ticks.
ruler_step_rec graph_ruler_step(double low, double high, double upp,
                                int (*text_width)(const char*)) {
    ruler_step_rec r{1.0, 0, false};
    if (!(upp > 0) || !std::isfinite(upp) || !std::isfinite(low) || !std::isfinite(high)) return r;
    // Refines while a tenth of the step would still be wider than 30 pixels. At upp 0.001, 0.03 is
    // below 0.1, so the step becomes 0.1; 0.03 is not below 0.01, so it stops there, 100 pixels
    // per step.
    for (int i = 0; i < 40 && 30 * upp < r.step / 10; ++i) {
        r.step /= 10;
        ++r.decimals;
    }
    char a[64], b[64];
    graph_format_number(std::ceil(low / r.step) * r.step, r.decimals, a, sizeof a);
    graph_format_number(std::floor(high / r.step) * r.step, r.decimals, b, sizeof b);
    // The labels at the two ends stand for the widest one, and three digit widths are added as the
    // gap between neighbours.
    const int width = std::max(text_width(a), text_width(b)) + 3 * text_width("0");
    // Coarsens until a label fits within one step. With a width of 38 pixels at upp 0.05 a label
    // needs 1.9 units, so step 1 becomes 10. Decimals stop at 0 for steps of 1 and above.
    for (int i = 0; i < 40 && r.step < width * upp; ++i) {
        r.step *= 10;
        r.decimals = std::max(0, r.decimals - 1);
    }
    // Labels at the halves need room for two labels per step, each longer by a point and a digit,
    // since half of 0.1 is 0.05 and takes one more decimal.
    if (2 * (width + text_width(".0")) * upp < r.step) {
        r.half_labels = true;
        ++r.decimals;
    }
    return r;
}

namespace {

// A job that could not be opened and a stop by the operator both take precedence over a stored
// refusal text.
bool graph_refused() {
    return !graph_state.graph_job_not_opened && graph_state.graph_refusal[0] &&
           !graph_state.graph_stop_key;
}

} // namespace

// The order of the tests sets the priority: open failure, refusal, interruption, normal end. The
// translated open-failure text serves as the format, so it must take exactly one string argument.
void graph_status_end_text(char* text, size_t size) {
    if (graph_state.graph_job_not_opened)
        std::snprintf(text, size, tr("@COULD_NOT_OPEN_FMT"), graph_job_file_name());
    else if (graph_refused())
        std::snprintf(text, size, "%s", graph_state.graph_refusal);
    else
        std::snprintf(text, size, "%s",
                      tr(graph_state.graph_stop_key ? "@GRAPHING_INTR_MSG" : "@GRAPHING_DONE_MSG"));
}

void draw_graph_status_line(int action) {
    assert(action == 4 || action == 2);
    const int top = region_work.top, bottom = region_graph.top - 2;
    const int left = region_graph.left, right = region_graph.right;
    const int width = right - left;
    gr_state_t saved;
    gr_save_state(&saved);
    gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
    status_font();
    mlgt_set_colors(graph_colour(GC_STATUS_TEXT), graph_colour(GC_SCREEN_BACK));
    mlgt_set_text_justify(-1, -1);
    SetFillColor(graph_colour(GC_SCREEN_BACK));
    // View and job name are painted here alone; an action 4 call leaves them on screen, except
    // when a refusal covers the job name.
    if (action == 2) {
        gr_clear_rect(0, top, region_full.right + 1, bottom + 1);
        char text[128];
        std::snprintf(text, sizeof text, "%s: %s", tr("@VIEW_LABEL"),
                      tr(graph_view_name_key(graph_state.bp_current_view)));
        mlgt_draw_text(text, left, top + 2, 0);
        char job[256];
        std::snprintf(job, sizeof job, "%s%s", tr("@JOB_NAME_LABEL"), graph_job_file_name());
        if (std::strlen(job) > 60) job[60] = '\0';
        mlgt_draw_text(job, left + width * 66 / 100, top + 2, 0);
    }
    // Column starts at 18, 37.5 and 66 percent of the graph width: part time, message, job name.
    const int x18 = left + width * 18 / 100, x37 = left + width * 375 / 1000,
              x66 = left + width * 66 / 100;
    // Cleared even when the estimate is disabled, so an old time does not stay on screen.
    gr_clear_rect(x18, top, x37, bottom + 1);
    if (graph_state.part_time_enabled) {
        char t[32];
        graph_part_time_text(graph_state.part_time_estimate, t, sizeof t);
        mlgt_draw_text(t, x18, top + 2, 0);
    }
    // Stops short of the job name's column, because an update does not repaint that name.
    gr_clear_rect(x37, top, x66 - 1, bottom + 1);
    char text[160] = "";
    // Mode 2 shows progress or the pause text. In other modes the end text appears on action 4
    // only, so a full layout leaves the message field blank.
    if (graph_state.graph_mode == 2) {
        if (graph_paused()) {
            std::snprintf(text, sizeof text, "%s", tr("@GRAPHING_PAUSED_MSG"));
        } else {
            const bool blocks = graph_state.graph_range_type == 2 || graph_state.vtx_graph_preview;
            std::snprintf(text, sizeof text, "%s",
                          tr(blocks ? "@GRAPHING_BLOCK_MSG" : "@GRAPHING_LINE_MSG"));
            const ipmodal* m = current_state_ipmodal;
            // While graph_suppress is set, the message appears without a line or block number.
            if (current_state_info && !(m && m->graph_suppress)) {
                // The clamp keeps the level a valid index into the block and line arrays.
                const int level =
                    std::clamp(current_state_info->stack_level, 0, JP_STACK_LEVELS - 1);
                const size_t n = std::strlen(text);
                if (blocks) {
                    const int b = current_state_info->block[level];
                    // A negative block number means there is none to show, so dashes take its
                    // place.
                    if (b < 0)
                        std::snprintf(text + n, sizeof text - n, " N---");
                    else
                        std::snprintf(text + n, sizeof text - n, " N%d", b);
                } else {
                    std::snprintf(text + n, sizeof text - n, " %d",
                                  current_state_info->line[level]);
                }
            }
        }
    } else if (action == 4) {
        // A refusal names the program and line itself: it takes the job
        // name's place too.
        if (graph_refused()) gr_clear_rect(x37, top, region_full.right + 1, bottom + 1);
        graph_status_end_text(text, sizeof text);
    }
    if (text[0]) mlgt_draw_text(text, x37, top + 2, 0);
    gr_restore_state(&saved);
}

// The axis entry for k must already be a valid index; graph_draw_rulers returns early when no axes
// are set. For a length of 600 pixels, 0.01 units per pixel and a centre of 2, the span runs from
// -1 to 5.
void graph_ruler_span(int k, double* low, double* high) {
    assert(k == 0 || k == 1);
    const scr_region_t g = region_graph;
    const double length = k == 0 ? g.right - g.left : g.bottom - g.top;
    const double upp = GetScreenScale() / graph_state.graph_scale * units_factor();
    // The engine draws every point less the offsets in force when it was
    // reached, so the picture is in work coordinates already, as the
    // readout shows them: the ruler takes its values as drawn.
    const double centre =
        (graph_state.graph_centre[graph_state.ruler_axis[k]] + graph_state.backplot_pan_pos[k]) *
        units_factor();
    *low = centre - length / 2 * upp;
    *high = centre + length / 2 * upp;
}

void graph_draw_rulers(int action) {
    assert(action == 4 || action == 2);
    if (!graph_state.graph_show_rulers) return;
    if (graph_state.ruler_axis[0] < 0) {
        assert(graph_state.ruler_axis[1] == -1);
        return;
    }
    const ipmodal* m = current_state_ipmodal;
    const int wcs = m ? m->WCS_number : 1;
    assert(!m || m->WCS_number > 0);
    const double pan[2] = {graph_state.backplot_pan_pos[0], graph_state.backplot_pan_pos[1]};
    // Units factor, screen scale and region size are not compared, so after a change in those the
    // rulers need an action 2 call.
    if (action == 4 && last_rulers.wcs == wcs && last_rulers.axis[0] == graph_state.ruler_axis[0] &&
        last_rulers.axis[1] == graph_state.ruler_axis[1] && last_rulers.pan[0] == pan[0] &&
        last_rulers.pan[1] == pan[1] && last_rulers.scale == graph_state.graph_scale &&
        last_rulers.centre[0] == graph_state.graph_centre[graph_state.ruler_axis[0]] &&
        last_rulers.centre[1] == graph_state.graph_centre[graph_state.ruler_axis[1]])
        return;
    last_rulers = {wcs,
                   {graph_state.ruler_axis[0], graph_state.ruler_axis[1]},
                   {pan[0], pan[1]},
                   graph_state.graph_scale,
                   {graph_state.graph_centre[graph_state.ruler_axis[0]],
                    graph_state.graph_centre[graph_state.ruler_axis[1]]}};
    gr_state_t saved;
    gr_save_state(&saved);
    gr_set_viewport(region_full.left, region_full.top, region_full.right, region_full.bottom);
    const TColor ink = graph_colour(GC_RULER), back = graph_colour(GC_SCREEN_BACK);
    SetFillColor(back);
    const scr_region_t g = region_graph;
    const int hx1 = g.left, hx2 = g.right, hy = g.bottom + 2;
    const int vx = g.left - 2, vy1 = g.top, vy2 = g.bottom;
    // The horizontal strip reaches past the ruler's end: the letter there
    // changes with the view and is drawn without a background.
    gr_clear_rect(g.left - 20, g.bottom + 1, region_work.right + 1, g.bottom + 22);
    gr_clear_rect(g.left - 70, g.top, g.left - 1, g.bottom + 1);
    const double upp =
        GetScreenScale() / graph_state.graph_scale * units_factor(); // units per logical pixel
    double lo[2], hi[2];
    for (int k = 0; k < 2; ++k)
        graph_ruler_span(k, &lo[k], &hi[k]);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(mlgt_font_size(10));
    mlgt_set_colors(ink, back);
    // The step comes from the horizontal span alone and serves both axes, which keeps their tick
    // spacing equal.
    const ruler_step_rec st = graph_ruler_step(lo[0], hi[0], upp, mlgt_text_width);
    SetDrawColor(ink);
    for (int k = 0; k < 2; ++k) {
        // A zero scale or a non-finite position ends up here, and that axis gets no ticks.
        if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]) || !(upp > 0)) continue;
        const double minor = st.step / 10;
        // Starts on a multiple of the step at or below the low end, so that i % 10 marks the
        // majors. With low 0.37 and step 1, the ticks 0 to 0.3 are counted but not drawn, 0.4 is
        // the first drawn, 0.5 is the half and 1.0 the next major.
        double v = std::floor(lo[k] / st.step) * st.step;
        long i = 0;
        // The guard ends the loop even if minor is too small to change v. Counting in i keeps
        // major and half ticks exact while v gathers rounding error.
        for (int guard = 0; guard < 2000 && v <= hi[k]; ++guard, ++i, v += minor) {
            if (v < lo[k]) continue;
            const int minor_tick_count = static_cast<int>(i % 10);
            assert(minor_tick_count <= 10);
            const bool major = minor_tick_count == 0;
            const bool half = minor_tick_count == 5;
            const int len = major ? 7 : half ? 5 : 3;
            const double off = (v - lo[k]) / upp;
            char label[64] = "";
            if (major || (half && st.half_labels)) {
                graph_format_number(v, st.decimals, label, sizeof label);
            }
            if (k == 0) {
                // Horizontal values grow from the left edge; vertical ones grow upward from the
                // bottom, hence the subtraction below.
                const int x = hx1 + static_cast<int>(off);
                gr_line(x, hy, x, hy + len);
                if (label[0]) {
                    mlgt_set_text_justify(0, -1);
                    // The offset of 8, like the 9 on the vertical ruler, puts the label beyond the
                    // longest tick of 7.
                    mlgt_draw_text(label, x, hy + 8, 1);
                }
            } else {
                const int y = vy2 - static_cast<int>(off);
                gr_line(vx - len, y, vx, y);
                if (label[0]) {
                    mlgt_set_text_justify(1, 0);
                    mlgt_draw_text(label, vx - 9, y, 1);
                }
            }
        }
    }
    // The axis letters at the ruler ends and the work system below.
    mlgt_set_font_size(mlgt_font_size(12));
    // Indexed by axis number, so a drawn axis must lie in 0 to 4.
    const char letters[] = "XYZAB";
    char s[2] = {letters[graph_state.ruler_axis[0]], 0};
    mlgt_set_text_justify(-1, -1);
    mlgt_draw_text(s, hx2 + 3, hy, 1);
    s[0] = letters[graph_state.ruler_axis[1]];
    mlgt_set_text_justify(0, 1);
    mlgt_draw_text(s, vx - 25, vy1 + 14, 1);
    char label[32];
    // Systems 1 to 6 show as G54 to G59; from 7 on they count as G54 P1, P2 and so on.
    if (wcs >= 1 && wcs <= 6)
        std::snprintf(label, sizeof label, "(G%d)", 53 + wcs);
    else
        std::snprintf(label, sizeof label, "(G54 P%d)", wcs - 6);
    mlgt_set_font_size(mlgt_font_size(10));
    mlgt_set_text_justify(0, -1);
    mlgt_draw_text(label, g.left - 35, g.bottom + 5, 1);
    gr_restore_state(&saved);
}

// The result points into the stored path, so it is not the caller's to free and changes with that
// path. A path without a backslash is returned whole.
const char* graph_job_file_name() {
    const char* path = graph_state.vtx_graph_preview ? graph_state.vtx_graph_preview_path
                                                     : job_data.current_job_path;
    const char* cut = std::strrchr(path, '\\');
    return cut ? cut + 1 : path;
}
