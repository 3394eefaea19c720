/*
 * Runs the digitize menu as a loop: draw, wait for a key, let the installed hot-key hook have it
 * first, then dispatch. Screens started from a key return into the loop, which redraws the menu
 * because they have drawn over it. Esc clears the body and the soft keys and leaves. A hook may
 * consume a key by setting it to 0, and then decides whether a redraw follows.
 */
#include "zph10/digitize/digitize_menu.h"
#include "zph10/digitize/cam_setup.h"
#include "zph10/digitize/feedrate_detect.h"
#include "zph10/digitize/radial_setup.h"

#include "zph10/base/messages.h"
#include "zph10/digitize/dig_text.h"
#include "zph10/digitize/patch_manager.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/probing/probing_screens.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

namespace {

void soft_key(int n, const char* caption) {
    softkey_set_cell(n, caption, scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                     scr_colors[SC_SOFTKEY_TEXT]);
}

// Also sets the viewport, font and colours that draw_menu relies on for its captions.
void clear_body() {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

void captions() {
    // Emptied first, so that keys without a caption here do not keep that of the screen before.
    for (int n = 1; n <= 10; ++n)
        soft_key(n, nullptr);
    soft_key(1, tr("@GRID_MENU_LABEL"));
    soft_key(2, tr("@RADIAL_MENU_LABEL"));
    soft_key(3, tr("@CONTOUR_BUTTON_LABEL"));
    soft_key(4, tr("@PROBE_BUTTON"));
    soft_key(5, "Patch\nMgr.");
    soft_key(6, tr("@DIG_TO_CAD_BUTTON"));
    // Feedrate detection answers F7: its key says so.
    soft_key(7, "Feed\nDetect");
    // Esc leaves the menu; F10 has no action here, so it keeps no caption.
}

void centred(const char* text, int x, int y) {
    mlgt_draw_text(text, x - mlgt_text_width(text) / 2, y, 0);
}

void draw_menu() {
    clear_body();
    captions();
    struct {
        const char* bmp;
        int l, r;
    } pics[] = {{"bmps/m_digm1.bmp", 10, 195},
                {"bmps/m_digm3.bmp", 205, 325},
                {"bmps/m_digm2.bmp", 335, 520},
                {"bmps/m_digm4.bmp", 530, 630}};
    for (const auto& p : pics) {
        scr_rect(p.l, 20, p.r, 155, 0);
        draw_bitmap_file(p.bmp, p.l, 20, p.r, 155, 0, 1);
    }
    // Each x is the middle of the picture above: 75 + 27 = 102 for 10 to 195, 235 + 30 = 265 for
    // 205 to 325.
    centred(tr("@GRID_MENU_LABEL"), 75 + 27, 165);
    centred(tr("@RADIAL_MENU_LABEL"), 235 + 30, 165);
    centred(tr("@CONTOUR_MENU_LABEL"), 385 + 42, 165);
    centred(tr("@PROBE_BUTTON"), 555 + 25, 165);
}

// A set-up screen runs with only the two configured aux keys live.
void restricted(void (*screen)()) {
    // The lock ends at 0, not at its earlier value, so these calls must not be nested.
    aux_key_lock = 1;
    screen();
    aux_key_lock = 0;
}

} // namespace

void digitize_menu() {
    bool redraw = true;
    for (;;) {
        // While the screen is blanked the menu is not drawn, though keys are still served.
        if (redraw && !screen_blanked) draw_menu();
        redraw = true;
        int key = 0;
        wait_for_key(&key);
        int hot_redraw = 0;
        if (auto hot = installed_operation_ports().idle_hot_keys) {
            // Without a hook the start keys are dropped here, as nothing in this menu can be
            // started with them.
            hot(&key, 28, &hot_redraw);
        } else if (key == KEY_ALT_S || key == KEY_CONSOLE_START) {
            key = 0;
        }
        // A start request made in the menu must not carry over into the screen opened next.
        cycle_start_requested = 0;
        switch (key) {
        case 0:
            redraw = hot_redraw != 0;
            break;
        case KEY_ESC:
            clear_body();
            for (int n = 1; n <= 10; ++n)
                soft_key(n, nullptr);
            return;
        case KEY_F1:
            restricted(grid_digitize_setup);
            break;
        case KEY_F1 + 1:
            restricted(radial_digitize_menu);
            break;
        case KEY_F1 + 2:
            restricted(cam_digitize_menu);
            break;
        case KEY_F1 + 3:
            probing_selection_menu(3);
            break;
        case KEY_F1 + 4:
            patch_manager();
            break;
        case KEY_F1 + 5:
            digitize_to_text();
            break;
        case KEY_F1 + 6:
            feedrate_detect_menu();
            break;
        // Leaves redraw true, so the next round draws the menu.
        case KEY_REDRAW:
            break;
        default: {
            int r = 0;
            // The override hook gets the key before it is called invalid. Either way the menu is
            // still intact and is not drawn again.
            auto over = installed_operation_ports().override_keys;
            if (!(over && over(key, &r))) show_message(tr("@ERR_INVALID_KEY"), 300);
            redraw = false;
            break;
        }
        }
    }
}
