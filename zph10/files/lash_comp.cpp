/*
 * Lets the operator edit a working copy of the axes' lash amounts in a menu table. The handlers
 * are registered with the menu engine: the check handler vets an amount, F10 moves the copy into
 * the axis records, the configuration file and the card, and Esc discards it. The globals hold the
 * copy and the texts bound to the cells while the menu runs.
 */
#include "zph10/files/lash_comp.h"

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/files/load_flow.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/setup_files.h"

#include <cstdio>

namespace {

constexpr int LASH_MENU_ID = 31;
constexpr int AXES = 5;

// The cells edit copies; the axis records change only on F10.
double g_amounts[AXES];
char g_title[80], g_axis_label[40], g_lash_label[40], g_units[20], g_letters[AXES][4];
char g_empty[2] = "";

void reload() {
    for (int i = 0; i < AXES; ++i)
        g_amounts[i] = axis_info[i].lash;
}

// The units setting picks the limit, with index 1 meaning metric. Clearing the edit request is
// what lets the cursor leave the cell.
void check_amount(int32_t cell_id, int32_t row_id) {
    if (lash_amount_ok(mb_get_cell_double(cell_id, row_id), units_index() == 1)) {
        mb_clear_edit_request();
        return;
    }
    // The request stays: the cell is edited again.
    mb_refuse_cell_value(tr("@ERR_INVALID_VALUE"));
}

void accept_key(int) {
    mb_clear_pending_key();
    // The records take the amounts before the save and the send run. A failed send shows a
    // message, but the menu is still left and the records keep the new amounts.
    for (int i = 0; i < AXES; ++i)
        axis_info[i].lash = g_amounts[i];
    save_config_file(load_home_directory());
    int status = 0;
    send_machine_setup(&status);
    if (status != 0) show_message(tr("@ERR_SEND_PWM"), 3000);
    mb_leave_menu();
}

void escape_key(int) {
    mb_clear_pending_key();
    reload();
    mb_leave_menu();
}

void text_cell(int32_t id, int width, char* text) {
    mb_add_cell(id, width, 1, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_string(text, 0);
}

} // namespace

bool lash_amount_ok(double value, bool metric) {
    // NaN fails the first comparison and is refused. 9.9999 inch is 253.99746 mm, so the metric
    // limit lies just below the same length.
    return value >= 0 && value <= (metric ? 253.99 : 9.9999);
}

void lash_comp_menu() {
    reload();
    mlgt_set_font("Helvetica");
    const int cw = mlgt_char_width('0');
    std::snprintf(g_title, sizeof g_title, "%s", tr("@LASH_COMP_TITLE"));
    std::snprintf(g_axis_label, sizeof g_axis_label, "%s", tr("@AXIS_LABEL"));
    std::snprintf(g_lash_label, sizeof g_lash_label, "%s", tr("@LASH_COMP_LABEL"));
    std::snprintf(g_units, sizeof g_units, "(%s)", units_index() == 1 ? "mm" : "inch");
    mb_select_menu(LASH_MENU_ID);
    mb_create_menu(region_body, 30, 10, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_key(KEY_F10, tr("@ACCEPT_BUTTON"), accept_key);
    mb_add_key(27, nullptr, escape_key);
    mb_add_row(0);
    text_cell(0, 18 * cw, g_title);
    mb_add_row(1);
    text_cell(0, 7 * cw, g_empty);
    mb_add_row(2);
    text_cell(0, 7 * cw, g_axis_label);
    text_cell(1, 11 * cw, g_lash_label);
    mb_add_row(3);
    text_cell(0, 7 * cw, g_empty);
    text_cell(1, 11 * cw, g_units);
    for (int i = 0; i < AXES; ++i) {
        std::snprintf(g_letters[i], sizeof g_letters[i], "%c", axis_info[i].label);
        // Rows 0 to 3 hold the title and headings, so axis 0 lands in row 4 and axis 4 in row 8.
        mb_add_row(4 + i);
        text_cell(0, 7 * cw, g_letters[i]);
        mb_add_cell(1, 11 * cw, 3, MB_ATTR_WRITE_THROUGH);
        mb_bind_cell_double(&g_amounts[i], 7, 5);
        mb_set_cell_check_handler(check_amount);
    }
    // Below the position readout, which user maintenance keeps shown.
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mb_draw_menu(2, 0);
    // The cursor starts on the first amount.
    mb_set_pending_key(KEY_HOME);
    mb_run_menu();
    mb_destroy_menu();
}
