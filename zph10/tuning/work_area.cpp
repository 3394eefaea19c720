#include "zph10/tuning/work_area.h"

#include "zph10/operation/readout.h"
#include "zph10/screen/drawing.h"
#include "zph10/tuning/tuning_ports.h"

tuning_work_area_t take_work_area() {
    tuning_work_area_t area;
    area.give_back = dro_is_visible();
    dro_update(0);
    if (installed_tuning_ports().hide_status_windows) installed_tuning_ports().hide_status_windows();
    return area;
}

void give_back_work_area(const tuning_work_area_t& area) {
    if (area.give_back) {
        // The tuning screen's title line reaches between the readout and
        // the status window, where neither would draw over it.
        scr_set_viewport(region_work);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
    }
    // The port counts the screens that hid the status windows: only the
    // outermost brings them back.
    if (installed_tuning_ports().show_status_windows) installed_tuning_ports().show_status_windows();
    if (area.give_back) dro_update(1);
}
