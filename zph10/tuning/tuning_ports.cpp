#include "zph10/tuning/tuning_ports.h"

#include <cstdio>

#include "zph10/card/card_ports.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/lookahead.h"
#include "zph10/operation/handwheels.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/text_layer.h"

namespace {

tuning_ports g_ports;

int no_stall_flag() {
    return 1;
}
void no_stall_change(int) {}

// The capture program's job: handwheels off, job processing started for
// program 10000, line 1.
void capture_begin(int* status) {
    handwheels_off();
    jp_start_exec(1, 10000, 1, status);
}

void capture_end() {
    handwheels_rearm();
}

void capture_decel_flush(int* status) {
    decel_flush(status);
}

// The collection settings drawn small on the collection line while the card
// collects.
void show_settings(char axis, int density, int type) {
    scr_region_t saved;
    scr_get_viewport(&saved);
    scr_set_viewport(region_work);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(2);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    char text[16];
    std::snprintf(text, sizeof text, "%c", axis);
    mlgt_draw_text(text, 10, 240, 0);
    std::snprintf(text, sizeof text, "%3d", density);
    mlgt_draw_text(text, 210, 240, 0);
    std::snprintf(text, sizeof text, "%d", type);
    mlgt_draw_text(text, 330, 240, 0);
    mlgt_set_font_size(12);
    scr_set_viewport(saved);
    UpdateScreen();
}

} // namespace

void install_tuning_ports(const tuning_ports& ports) {
    g_ports = ports;
    if (!g_ports.stall_detection) g_ports.stall_detection = no_stall_flag;
    if (!g_ports.set_stall_detection) g_ports.set_stall_detection = no_stall_change;
}

void tuning_fill_card_ports(card_ports& link) {
    link.capture_begin = capture_begin;
    link.capture_end = capture_end;
    link.decel_flush = capture_decel_flush;
    link.show_capture_settings = show_settings;
}

const tuning_ports& installed_tuning_ports() {
    if (!g_ports.stall_detection) g_ports.stall_detection = no_stall_flag;
    if (!g_ports.set_stall_detection) g_ports.set_stall_detection = no_stall_change;
    return g_ports;
}
