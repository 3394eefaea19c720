// Digitizing's one way up: the shell's status window and its run progress.
// One record, installed once at start-up by the shell's top (main_window.cpp).
#pragma once

#include <cstdint>

struct digitize_ports {
    // The status window's activity (6 digitizing, 0 idle), run start and
    // percent complete; a full redraw follows.
    void (*run_progress)(int activity, int32_t run_start_ms, double percent) = nullptr;
    // The main window's repaint rate: set to fps (when above 0); returns the
    // rate before.
    int (*frame_rate)(int fps) = nullptr;
};

void install_digitize_ports(const digitize_ports& ports);
const digitize_ports& installed_digitize_ports();
