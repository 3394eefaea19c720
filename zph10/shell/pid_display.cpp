/*
 * Shows the servo loop's values for five axes in a table and keeps each axis's largest and
 * smallest error. pid_display(1) closes the displays that share the area and draws the headings
 * once; pid_display(4) then repaints the values. The errors are sampled in draw_rows, so the
 * extremes change only while the display is open and no backplot is active. A reset is a request
 * flag that the next draw_rows takes. The viewport and text justification are restored before
 * returning.
 */
#include "zph10/shell/pid_display.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/screen/drawing.h"
#include "zph10/shell/later_services.h"
#include "zph10/shell/plc_io_display.h"
#include "zph10/screen/text_layer.h"

namespace {

constexpr int AXES = 5;

bool g_closed = true;
bool g_reset = false;
int16_t g_max[AXES];
int16_t g_min[AXES];

// Parameter 143 is a bit set and 8 is the mask: 12 has it, 7 has not. The same bit selects
// region_body_right as the display's area; with no machine_info it reads as off.
bool magnitude_rule() {
    return machine_info && (parm_int(std::round(machine_info->p[143])) & 8);
}

void draw_value(const char* text, int x, int y, int justify) {
    mlgt_set_text_justify(justify, 0);
    mlgt_draw_text(text, x, y, 0);
}

std::string padded(std::string text, const char* to) {
    // Widths are compared as drawn, not as character counts, because the font is proportional; the
    // loop relies on a blank having width.
    const int want = mlgt_text_width(to);
    while (mlgt_text_width(text.c_str()) < want)
        text.insert(text.begin(), ' ');
    return text;
}

void draw_labels() {
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(-1, 0);
    const struct {
        const char* key;
        int x;
    } labels[] = {{"@AXIS_LABEL", 28},   {"@ERROR_LABEL", 100},   {"@SUM_LABEL", 170},
                  {"@DELTA_LABEL", 213}, {"@PID_OUT_LABEL", 265}, {"@ABS_POS_LABEL", 367},
                  {"Max Error", 453},    {"Min Error", 543}};
    for (const auto& l : labels)
        mlgt_draw_text(tr(l.key), l.x, 40, 1);
}

void update_extremes(int axis, int16_t error) {
    // By magnitude (parameter 143, bit value 8) the largest is the one
    // farthest from 0 on either side.
    const bool larger =
        magnitude_rule() ? std::abs(error) > std::abs(g_max[axis]) : error > g_max[axis];
    // With an old largest of 40, an error of -50 replaces it under the magnitude rule and leaves
    // it alone otherwise; the smallest becomes -50 in both cases if it was above that.
    if (larger) g_max[axis] = error;
    if (error < g_min[axis]) g_min[axis] = error;
}

void draw_rows() {
    const int card = dual_card_index;
    const int encoders = dual_port_ready() ? dual_read_encoder_flags() : 0;
    const int servo = dual_port_ready() ? dual_read_servo_on_flags() : 0;
    const char* off = tr("@CAPITAL_OFF_SYMBOL");
    // Taken before the errors are read, so this refresh already counts. Starting from 0 means the
    // smallest never rises above 0.
    if (g_reset) {
        for (int a = 0; a < AXES; ++a)
            g_max[a] = g_min[a] = 0;
        g_reset = false;
    }
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    char text[48];
    for (int a = 0; a < AXES; ++a) {
        const int y = 60 + 20 * a;
        const int16_t error = servo_axis_error(card, a);
        update_extremes(a, error);
        // A star after the letter marks an axis whose encoder flag bit is 0.
        std::snprintf(text, sizeof text, (encoders >> a) & 1 ? "%c  " : "%c*", axis_info[a].label);
        draw_value(text, 35, y, -1);
        std::snprintf(text, sizeof text, "%6d", error);
        draw_value(text, 135, y, 1);
        std::snprintf(text, sizeof text, "%6d", servo_axis_sum(card, a));
        draw_value(text, 200, y, 1);
        std::snprintf(text, sizeof text, "%4d", servo_axis_delta(card, a));
        draw_value(text, 250, y, 1);
        // The output is printed only when the axis's own bit and bit 0x80 are both set; otherwise
        // the off text takes its place. Each is padded toward the other's width so that it covers
        // what was drawn before.
        if (((servo >> a) & 1) && (servo & 0x80)) {
            std::snprintf(text, sizeof text, "%4d", servo_axis_pid_out(card, a));
            draw_value(padded(text, off).c_str(), 315, y, 1);
        } else {
            draw_value(padded(off, " 000").c_str(), 315, y, 1);
        }
        std::snprintf(text, sizeof text, "%9ld", static_cast<long>(servo_axis_position(card, a)));
        draw_value(text, 420, y, 1);
        std::snprintf(text, sizeof text, "%6d", g_max[a]);
        draw_value(text, 510, y, 1);
        std::snprintf(text, sizeof text, "%6d", g_min[a]);
        draw_value(text, 600, y, 1);
    }
}

} // namespace

bool pid_display_on() {
    return !g_closed;
}

void pid_display_reset_request() {
    g_reset = true;
}

int16_t pid_display_max_error(int axis) {
    return axis >= 0 && axis < AXES ? g_max[axis] : 0;
}
int16_t pid_display_min_error(int axis) {
    return axis >= 0 && axis < AXES ? g_min[axis] : 0;
}

void pid_display(int mode) {
    scr_region_t saved_vp;
    scr_get_viewport(&saved_vp);
    int h = 0, v = 0;
    mlgt_get_text_justify(&h, &v);
    mlgt_set_font_size(12);
    scr_set_viewport(magnitude_rule() ? region_body_right : region_body);
    const bool backplot = backplot_active != 0;
    switch (mode) {
    case 0:
        g_closed = true;
        if (!backplot) {
            SetFillColor(scr_colors[SC_BACKGROUND]);
            scr_clear_viewport();
        }
        break;
    case 1:
        g_closed = false;
        if (plc_io_display_on()) plc_io_display(0);
        if (program_listing_open()) program_listing_display(0);
        // Set again so that the labels do not depend on what the displays just closed left behind.
        scr_set_viewport(magnitude_rule() ? region_body_right : region_body);
        mlgt_set_font_size(12);
        if (!backplot) draw_labels();
        break;
    case 4:
        if (!g_closed && !backplot) draw_rows();
        break;
    default:
        break;
    }
    mlgt_set_text_justify(h, v);
    scr_set_viewport(saved_vp);
}
