// The feature's Setup screen (comment generation, clearance, delays, modal
// settings, rotary axis, units, help icons).
#pragma once

#include <cstdint>

void vtx_setup_menu();
// 0 stored, -1 refused (the screen stays).
int vtx_setup_accept();

struct vtx_setup_values {
    int comments, modal_linear, modal_arc, modal_drill, rotary, help_icons;
    double clearance, delay, corner_override;
    int16_t dro_units, machine_units;
};
// The working record of the screen.
extern vtx_setup_values vtx_setup_work;
void vtx_setup_load();
