/*
 * Sets the units before the axis mode, which follows the drive state of axis 2; later tests
 * override earlier ones, so a letter 'M' wins over an active waterjet.
 */
#include "zph10/vantorix/post_settings.h"

#include "zph10/executive/executive_ports.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/current_values.h"

int vtx_axis_mode_from_setup() {
    int mode = axis_is_driven(2) ? 3 : 2;
    const executive_ports& ports = installed_executive_ports();
    if (ports.waterjet_active && ports.waterjet_active()) mode = 2;
    if (axis_letter(2) == '@') mode = 2;
    if (axis_letter(2) == 'M') mode = 3;
    return mode;
}

void vtx_post_settings_from_setup() {
    units_to_geometry();
    vm_axis_mode = vtx_axis_mode_from_setup();
}
