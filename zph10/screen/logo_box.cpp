/*
 * Draws a message with its picture on the left, the pair centred across the viewport; choice 1,
 * which is also the fallback, has neither text nor picture.
 */
#include "zph10/screen/logo_box.h"

#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/text_layer.h"

#include <string>

void show_ad_box(int top, const char* root) {
    double value = 1;
    int status = 0;
    if (machine_info) parm_get(machine_info, 296, &value, &status);
    const char* message = "";
    const char* picture = nullptr;
    // Only 0 to 4 choose a box; anything outside (or NaN) must not reach the
    // integer conversion, which would be undefined for it.
    const int choice = value > -1 && value < 5 ? static_cast<int>(value) : 1;
    switch (choice) {
    case 0:
        message = tr("@TALVORO_AD_MSG");
        picture = "bmps/tlogo.bmp";
        break;
    case 2:
        message = tr("@DRAVEK_AD_MSG");
        picture = "bmps/c_draveklogo.bmp";
        break;
    case 3:
    case 4:
        message = tr("@GENERIC_AD_MSG");
        picture = "bmps/gen_ad.bmp";
        break;
    default:
        break;
    }
    // The caller's justification is saved here and restored at the end; font and colours stay
    // changed.
    int h_just = 0, v_just = 0;
    mlgt_get_text_justify(&h_just, &v_just);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    scr_region_t vp;
    scr_get_viewport(&vp);
    const int w = mlgt_text_block_width(message);
    const int c = (vp.right - vp.left) / 2;
    // Half the width of picture, gap of 10 and text: a text of 200 in a viewport of 640 puts the
    // picture at 183 and the middle of the text at 357.
    const int g = (w + 65 + 10) / 2;
    mlgt_set_text_justify(0, -1);
    mlgt_draw_lines(message, c + g - w / 2, top + 65 / 2 - mlgt_text_height() - 4 / 2, 0, 4);
    if (picture) {
        const std::string path = std::string(root ? root : "") + picture;
        // A missing picture leaves the text where it is. The root is joined without a separator,
        // so it must bring its own.
        if (osi_access(path.c_str(), 0) == 0)
            draw_bitmap_file(path.c_str(), c - g, top, c - g + 64, top + 64, 0, 0);
    }
    mlgt_set_text_justify(h_just, v_just);
}
