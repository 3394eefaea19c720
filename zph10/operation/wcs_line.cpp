/*
 * Steps the active work coordinate system and draws its label and rotation. Both functions go by
 * the number in master_ipmodal, so a line drawn after a step shows the new system.
 */
#include "zph10/operation/wcs_line.h"

#include <cmath>
#include <cstdio>

#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/geometry.h"
#include "zph10/operation/readout.h"
#include "zph10/setup/job_file.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/text_layer.h"

void step_active_wcs(int direction) {
    ipmodal* m = master_ipmodal;
    int n = m->WCS_number + (direction < 0 ? -1 : 1);
    if (n < 1) n = WCS_COUNT;
    if (n > WCS_COUNT) n = 1;
    // The number is stored before the work offsets are updated below, which have to follow the new
    // system.
    ipm_store(m, m->WCS_number, n);
    job_data.wcs_number = static_cast<decltype(job_data.wcs_number)>(n);
    job_data_changed = 1;
    jpm_update_work_offsets();
}

void draw_wcs_csr_line(int x, int y) {
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    const int h = mlgt_text_height();
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(x, y, x + 120, y + h, 1);
    char label[64];
    format_wcs_label(master_ipmodal->WCS_number, label, sizeof label);
    mlgt_draw_text(label, x, y, 0);
    const int y2 = static_cast<int>(y + 1.2 * h);
    // The second line is cleared even without a rotation, so that the angle of the system shown
    // before does not stay.
    scr_rect(x, y2, x + 120, y2 + h, 1);
    double angle = 0.0;
    wcs_rotation_radians(master_ipmodal->WCS_number, &angle);
    if (!parmeq(angle, 0.0)) {
        char text[64];
        std::snprintf(text, sizeof text, "CSR: %10.3f°", angle * 180.0 / M_PI);
        mlgt_draw_text(text, x, y2, 0);
    }
}
