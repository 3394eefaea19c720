#include "zph10/tuning/tuning_ports.h"

#include "zph10/card/card_ports.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/lookahead.h"
#include "zph10/operation/handwheels.h"
#include "zph10/tuning/pid_screen.h"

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

// The collection settings shown in the PID screen's collection line, in its
// own font, while the card collects (both captures run from that screen).
void show_settings(char axis, int density, int type) {
    pid_draw_capture_settings(axis, density, type);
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
