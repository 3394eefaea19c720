/*
 * Lets the operator edit the drive settings of five axes in a table and start a commutation sync
 * move from a panel below it. A soft-key menu runs the table and the panel as nested menus, and
 * all three share one background handler that keeps the panel's readings live. Edits stay in the
 * cells until Accept, which logs, stores and saves them and then sends them once the card is
 * stopped. The panel's state in g_sync outlives each nested run, so Esc on the soft keys can
 * cancel an active sync before a second Esc leaves the screen.
 */
#include "zph10/tuning/drive_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zph10/base/clock.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/current_state.h"
#include "zph10/files/load_flow.h"
#include "zph10/geometry/geometry.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/homing.h"
#include "zph10/screen/drawing.h"
#include "zph10/base/key_codes.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/tuning/pid_screen.h"
#include "zph10/tuning/work_area.h"

namespace {

// The mb_ calls act on the menu selected last, so code that touches another of these three must
// select it first and put the former one back.
constexpr int SOFTKEY_MENU = 14, TABLE_MENU = 15, SYNC_MENU = 16;
constexpr int AXES = 5;
// Where the tighten-encoder text stands (x) and its colour.
constexpr int TIGHTEN_X = 380;
constexpr TColor TIGHTEN_COLOUR = 255;

// The move-sync panel's state.
struct sync_state {
    uint8_t axis = 0;
    // Makes the next Go set the machine home first. It is true on opening, after a change of axis
    // and after a cancelled sync.
    bool sync_needed = true;
    // True from the first accepted sync move until Esc on the soft keys cancels it; while true,
    // p[63] holds the temporary 128.
    bool sync_active = false;
    // Set per axis when its sync move is accepted, and cleared when the screen is opened again. It
    // enables the tighten-encoder text for that axis.
    bool axis_synced[AXES] = {};
    // The largest 32-bit value stands here until the background handler has read a first count.
    int32_t reading = 2147483647;
    int16_t commutation = 0;
    char axis_marker[2] = " ";
    int32_t sixth_reading = 0;
    char sixth_marker[2] = " ";
    bool tighten_shown = false;
    // Parameter 63 as it was before the first sync move, for the cancel to restore.
    double saved_p63 = 0;
    // The panel's top in full-screen coordinates; the tighten-encoder text is placed just above
    // it.
    int panel_y = 0;
};
sync_state g_sync;
// False when all five labels are 'N'. The sync menu is then never built, so it must not be
// selected, drawn or destroyed.
bool g_has_axis = false;

// Texts the menus' text cells show (they bind to these buffers).
char g_title[40], g_empty[2] = "";
// The two heading rows are indexed by cell id, and the ids differ between them because upper cells
// span several lower ones: g_head1[6] stands over g_head2[9]. g_head1[0] is not used.
char g_head1[7][40], g_head2[10][40];
char g_letters[AXES][4], g_counts[AXES][12];
char g_axis_label[40], g_reading_label[40], g_commutation_label[40], g_sixth_label[40];

// Binding applies to the cell added last, so the two calls must stay together. The buffer has to
// outlive the menu.
void text_cell(int32_t id, int width, int justification, char* text) {
    mb_add_cell(id, width, justification, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY);
    mb_bind_cell_string(text, 0);
}

void readout_cell(int32_t id, int width, int32_t* value, int len) {
    mb_add_cell(id, width, 3, MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY | MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_long(value, len, 0);
}

// A 32-bit copy of the commutation, since readout_cell binds an int32_t and the reading is kept as
// 16 bits.
int32_t g_commutation_shown = 0;

// ---- the drive table ----

void cell_check(int32_t cell_id, int32_t row_id) {
    // Poles, current and angle are shorts and the gains are doubles; both are widened to double so
    // that one range check serves all the cells.
    const double v = mb_get_cell_datatype(cell_id, row_id) == MB_TYPE_SHORT
                         ? double(mb_get_cell_short(cell_id, row_id))
                         : mb_get_cell_double(cell_id, row_id);
    if (drive_value_ok(cell_id, v)) {
        mb_clear_edit_request();
        return;
    }
    // The request stays: the cell is edited again.
    mb_refuse_cell_value(tr("@ERR_INVALID_VALUE"));
}

void table_accept(int) {
    mb_clear_pending_key();
    // Must come before the values are stored: the log compares the cells with drive_info, and
    // after storing the two would be equal.
    log_drive_changes();
    mb_store_cell_values();
    save_config_file(load_home_directory());
    // The card takes drive settings only when it is stopped; Esc while
    // waiting leaves them stored and saved but not sent.
    if (pid_wait_card_stopped()) {
        int status = 0;
        send_machine_setup(&status);
        if (status != 0) show_message(tr("@ERR_SEND_PWM"), 3000);
    }
    mb_leave_menu();
}

void table_cancel(int) {
    mb_clear_pending_key();
    // Reloads the cells from drive_info, which drops the edits not accepted.
    mb_load_cell_values();
    mb_leave_menu();
}

// ---- the move-sync panel ----

void axis_changed(int32_t, int32_t) {
    // The home set for the previous axis says nothing about the new one, so the next Go has to set
    // it again.
    g_sync.sync_needed = true;
}

void sync_go(int) {
    mb_clear_pending_key();
    const int axis = g_sync.axis;
    if (g_sync.sync_needed) {
        // Done only on the first Go for a chosen axis; repeating Go on the same axis sends just
        // the sync move.
        set_machine_home(axis, 1);
        delay_ms(150);
    }
    g_sync.sync_needed = false;
    // Class 11, command 5: the commutation sync move of the axes whose word
    // is 1.
    uint8_t rec[32] = {};
    rec[0] = 11;
    rec[1] = 5;
    // Each axis has a four-byte word after the two leading bytes, and this sets its first byte:
    // axis 0 is at byte 2, axis 4 at byte 18, within the 32 bytes. The other axes stay 0.
    rec[2 + 4 * axis] = 1;
    int status = 0;
    send_card_record(rec, &status);
    if (status != 0) {
        // The same call that cancels a sync from the soft keys. Here p[63] and the sync flags are
        // left as they were.
        post_card_function_2();
        show_message("Error", 3000);
    } else {
        g_sync.axis_synced[axis] = true;
        // Saved only for the first sync move; a second one would otherwise save the temporary 128
        // and lose the real value.
        if (!g_sync.sync_active) g_sync.saved_p63 = machine_info->p[63];
        g_sync.sync_active = true;
        machine_info->p[63] = 128.0;
    }
    // Returns to the soft keys, where the background handler refreshes the panel again and Esc can
    // cancel the move.
    mb_leave_menu();
}

void sync_escape(int) {
    mb_clear_pending_key();
    mb_leave_menu();
}

void clear_tighten_strip() {
    SetFillColor(scr_colors[SC_BACKGROUND]);
    const int h = mlgt_text_height();
    // Covers the same rows as the tighten-encoder text, from its left edge to 640, so it must
    // follow any change to where that text is drawn.
    gr_clear_rect(TIGHTEN_X, g_sync.panel_y - 5 - h, 640, g_sync.panel_y - 5);
}

// Refreshes the panel's readings; not while the panel itself is edited.
void background() {
    // Refreshing the panel's cells during its own edit would disturb the axis being chosen, and
    // without an axis there is no panel.
    if (active_MB_menu_id == SYNC_MENU || !g_has_axis) return;
    const int axis = g_sync.axis;
    g_sync.reading = axis_counts[axis];
    g_sync.commutation = int16_t(servo_axis_status(dual_card_index, axis));
    g_commutation_shown = g_sync.commutation;
    const int flags = dual_read_encoder_flags();
    // A clear bit shows the star. Axis 2 tests mask 4; the sixth encoder below is bit 5, mask
    // 0x20.
    g_sync.axis_marker[0] = flags & (1 << axis) ? ' ' : '*';
    g_sync.sixth_marker[0] = flags & 0x20 ? ' ' : '*';
    g_sync.sixth_reading = servo_axis_position(dual_card_index, 5);

    scr_region_t saved;
    scr_get_viewport(&saved);
    // The handler can run under another menu's viewport, while panel_y is a full-screen position,
    // so the viewport is switched and put back.
    scr_set_viewport(region_full);
    const bool tighten = drive_tighten_encoder(g_sync.axis_synced[axis], g_sync.reading,
                                               axis_info[axis].encoder_counts);
    if (tighten) {
        mlgt_set_colors(TIGHTEN_COLOUR, scr_colors[SC_BACKGROUND]);
        mlgt_draw_text(tr("@TIGHTEN_ENCODER_MSG"), TIGHTEN_X,
                       g_sync.panel_y - 5 - mlgt_text_height(), 0);
        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
        // Remembers that the strip needs clearing, so it is cleared once when the condition ends
        // and not on each round.
        g_sync.tighten_shown = true;
    } else if (g_sync.tighten_shown) {
        clear_tighten_strip();
        g_sync.tighten_shown = false;
    }
    scr_set_viewport(saved);

    // The handler interrupts whichever menu is running, so that menu must be selected again after
    // the panel is drawn.
    const int active = active_MB_menu_id;
    mb_select_menu(SYNC_MENU);
    mb_draw_menu(MB_MODE_REFRESH, 1);
    mb_select_menu(active);
}

// ---- the soft-key menu ----

void run_nested(int menu) {
    mb_select_menu(menu);
    // The cursor starts on the first cell.
    mb_set_pending_key(KEY_HOME);
    // Returns only when a handler of the nested menu leaves it.
    mb_run_menu();
    // The cursor's highlight goes with the menu left.
    mb_draw_cells(MB_ANY_ID, MB_ANY_ID, 0, MB_MODE_FULL);
    // The soft-key menu's own run is still in progress beneath this call and needs its menu
    // selected again.
    mb_select_menu(SOFTKEY_MENU);
    mb_draw_fkey_labels(MB_MODE_FULL);
}

void edit_table(int) {
    mb_clear_pending_key();
    run_nested(TABLE_MENU);
}

void edit_sync(int) {
    mb_clear_pending_key();
    run_nested(SYNC_MENU);
}

void softkey_escape(int) {
    mb_clear_pending_key();
    // With a sync active, Esc only cancels it and stays on the screen. Since p[63] is restored
    // here, the screen is not left by Esc with the temporary value in place.
    if (g_sync.sync_active) {
        post_card_function_2();
        show_message("Move sync cancelled", 750);
        g_sync.sync_active = false;
        g_sync.sync_needed = true;
        machine_info->p[63] = g_sync.saved_p63;
        return;
    }
    mb_leave_menu();
}

// ---- building ----

void split_heading(const char* text, char* first, char* rest) {
    mlgt_split_text_half(text, first, rest);
}

void build_table(int w) {
    std::snprintf(g_title, sizeof g_title, "%s", "Drive Configuration");
    split_heading("Motor Poles", g_head1[1], g_head2[1]);
    split_heading("Drive Curr.", g_head1[2], g_head2[2]);
    split_heading("Drive Angle", g_head1[3], g_head2[3]);
    // The second half goes to index 9 because the lower row has a cell for each gain before the
    // encoder column.
    split_heading("Encoder counts/rev", g_head1[6], g_head2[9]);
    std::snprintf(g_head1[4], sizeof g_head1[4], "%s", tr("@CURRENT_FEEDBACK"));
    std::snprintf(g_head1[5], sizeof g_head1[5], "%s", "Feed Forward");
    std::snprintf(g_head2[0], sizeof g_head2[0], "%s", "Axis");
    const char* gains[5] = {"Kp", "Ki", "Kd", "%Fixed", "%/RPM"};
    for (int i = 0; i < 5; ++i)
        std::snprintf(g_head2[4 + i], sizeof g_head2[4 + i], "%s", gains[i]);

    mb_select_menu(TABLE_MENU);
    mb_create_menu(region_work, 0, 0, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_set_background_handler(background);
    // The three heading rows have negative ids, which leaves 0 to 4 for the axes; the cell calls
    // then use the axis index as the row id.
    mb_add_row(-3);
    text_cell(0, 69 * w, 2, g_title);
    mb_add_row(-2);
    text_cell(0, 5 * w, 1, g_empty);
    // In units of w. The upper widths add up to the title's 69 with the leading 5, and 22 spans
    // Kp, Ki and Kd (7 + 8 + 7) while 16 spans the two feed-forward gains (8 + 8).
    const int widths1[7] = {0, 6, 5, 6, 22, 16, 9};
    for (int i = 1; i < 7; ++i)
        text_cell(i, widths1[i] * w, 2, g_head1[i]);
    mb_add_row(-1);
    // These also total 69, and the axis rows repeat them cell for cell; a changed width must
    // change in all the rows to keep the columns aligned.
    const int widths2[10] = {5, 6, 5, 6, 7, 8, 7, 8, 8, 9};
    for (int i = 0; i < 10; ++i)
        text_cell(i, widths2[i] * w, 2, g_head2[i]);
    for (int a = 0; a < AXES; ++a) {
        // The cells bind to the live drive_info entries through this reference, so storing the
        // cells changes the settings directly.
        drive_info_t& d = drive_info[a];
        std::snprintf(g_letters[a], sizeof g_letters[a], "%c", axis_info[a].label);
        std::snprintf(g_counts[a], sizeof g_counts[a], "(%hu)", axis_info[a].encoder_counts);
        mb_add_row(a);
        text_cell(0, 5 * w, 2, g_letters[a]);
        const auto editable = [&](int id, int width) {
            mb_add_cell(id, width * w, 3, 0);
        };
        editable(1, 6);
        mb_bind_cell_short(&d.motor_poles, 1, 0);
        // Applies to the cell just added, so each editable cell needs its own call.
        mb_set_cell_check_handler(cell_check);
        editable(2, 5);
        mb_bind_cell_short(&d.drive_current, 2, 0);
        mb_set_cell_check_handler(cell_check);
        editable(3, 6);
        mb_bind_cell_short(&d.offset_angle, 3, 0);
        mb_set_cell_check_handler(cell_check);
        // The order fixes cell ids 4 to 8, which drive_value_ok, the headings and the log texts
        // rely on.
        double* gains_of[5] = {&d.pwm_kp, &d.pwm_ki, &d.pwm_kd, &d.abrupt_kp, &d.ff_kp};
        // Each text length is one less than the cell width. The precisions go with the limits in
        // drive_value_ok: three decimals up to 15.999, five up to 0.99999.
        const int width[5] = {7, 8, 7, 8, 8}, len[5] = {6, 7, 6, 7, 7}, prec[5] = {3, 5, 3, 5, 5};
        for (int i = 0; i < 5; ++i) {
            editable(4 + i, width[i]);
            mb_bind_cell_double(gains_of[i], len[i], prec[i]);
            mb_set_cell_check_handler(cell_check);
        }
        text_cell(9, 9 * w, 2, g_counts[a]);
    }
    mb_add_standard_keys();
    mb_add_key(KEY_F10, "Accept", table_accept);
    mb_add_key(KEY_ESC, nullptr, table_cancel);
    mb_draw_menu(MB_MODE_FULL, 0);
}

void build_sync_panel(int w) {
    std::snprintf(g_axis_label, sizeof g_axis_label, "%s", tr("@AXIS_LABEL"));
    std::snprintf(g_reading_label, sizeof g_reading_label, "%s", "Encoder Reading: ");
    std::snprintf(g_commutation_label, sizeof g_commutation_label, "%s", "Commutation: ");
    std::snprintf(g_sixth_label, sizeof g_sixth_label, "%s", "6th Axis Encoder: ");
    const int height = region_work.bottom - region_work.top + 1;
    // The panel takes the lowest quarter of the work area. With top 40 and bottom 439 the height
    // is 400 and panel_y is 340, while the menu below is given the offset 300 within the region.
    g_sync.panel_y = region_work.top + 3 * height / 4;

    mb_select_menu(SYNC_MENU);
    mb_create_menu(region_work, 0, 3 * height / 4, "Helvetica", "Helvetica",
                   scr_colors[SC_BACKGROUND]);
    mb_set_background_handler(background);
    mb_add_row(0);
    text_cell(0, 25 * w, 3, g_axis_label);
    mb_add_cell(1, 3 * w, 2, MB_ATTR_WRITE_THROUGH);
    mb_bind_cell_bits_uchar(&g_sync.axis);
    // The field covers the whole byte, so the stored value is the axis index itself.
    mb_set_cell_bitfield(0, 8);
    for (int a = 0; a < AXES; ++a)
        if (axis_info[a].label != 'N') {
            // Only present axes become choices, so the toggle key cannot land on one labelled 'N'.
            char letter[2] = {axis_info[a].label, 0};
            mb_add_label_value_bits_uchar(uint8_t(a), letter);
        }
    mb_add_cell_cycle_key(KEY_F1, "\\Toggle\\Axis");
    mb_set_cell_after_edit_handler(axis_changed);
    text_cell(2, 2 * w, 2, g_sync.axis_marker);
    text_cell(3, 28 * w, 3, g_reading_label);
    readout_cell(4, 8 * w, &g_sync.reading, 8);
    mb_add_row(1);
    text_cell(0, 28 * w, 1, g_empty);
    text_cell(1, 30 * w, 3, g_commutation_label);
    readout_cell(2, 8 * w, &g_commutation_shown, 8);
    mb_add_row(2);
    text_cell(0, 8 * w, 1, g_empty);
    text_cell(1, 9 * w, 1, g_sixth_label);
    text_cell(2, 2 * w, 2, g_sync.sixth_marker);
    readout_cell(3, 10 * w, &g_sync.sixth_reading, 12);
    mb_add_standard_keys();
    mb_add_key(KEY_F10, "Go", sync_go);
    mb_add_key(KEY_ENTER, nullptr, sync_go);
    mb_add_key(KEY_CONSOLE_START, nullptr, sync_go);
    mb_add_key(KEY_ALT_S, nullptr, sync_go);
    mb_add_key(KEY_ESC, nullptr, sync_escape);
    mb_draw_menu(MB_MODE_FULL, 0);
}

} // namespace

// The cases are the table's cell ids, and the ranges include their ends. An id without a case is
// accepted.
bool drive_value_ok(int cell, double v) {
    switch (cell) {
    case 1:
        // Exact comparison is sound because this cell holds a short, which a double represents
        // exactly.
        return v == 0 || v == 4 || v == 6 || v == 8;
    case 2:
        return v >= 0 && v <= 16;
    case 3:
        return v >= -45 && v <= 45;
    case 4:
    case 6:
        return v >= 0 && v <= 15.999;
    case 5:
    case 7:
    case 8:
        return v >= 0 && v <= 0.99999;
    default:
        return true;
    }
}

bool drive_tighten_encoder(bool synced, int32_t reading, uint16_t encoder_counts) {
    // Looks for a reading within five counts of either end of a revolution: with 8000 counts that
    // is 0 to 5, or 7995 and above. An axis not yet synced never asks for tightening.
    return synced && ((reading >= 0 && reading <= 5) || int64_t(reading) >= int64_t(encoder_counts) - 5);
}

void log_drive_changes() {
    // Indexed by cell id, hence the empty first entry. Ids 1 to 3 take integers and the rest take
    // doubles, so the arguments below must match the split at 3.
    static const char* const LINES[9] = {
        nullptr,
        "444 %c # poles modified: %d -> %d",
        "444 %c Drive current modified: %d -> %d",
        "444 %c Offset angle modified: %d -> %d",
        "444 %c PWM Kp modified: %.4f -> %.4f",
        "444 %c PWM Ki modified: %.4f -> %.4f",
        "444 %c PWM Kd modified: %.4f -> %.4f",
        "444 %c Abrupt Kp modified: %.4f -> %.4f",
        "444 %c FF Kp modified: %.4f -> %.4f",
    };
    // Reading cells needs the table selected; the caller's menu is selected again at the end.
    const int active = active_MB_menu_id;
    mb_select_menu(TABLE_MENU);
    for (int a = 0; a < AXES; ++a) {
        const drive_info_t& d = drive_info[a];
        // The old values come from drive_info and the new ones from the cells, so a difference
        // exists only until the cells are stored.
        const double old_values[9] = {0,        double(d.motor_poles), double(d.drive_current),
                                      double(d.offset_angle), d.pwm_kp, d.pwm_ki, d.pwm_kd,
                                      d.abrupt_kp, d.ff_kp};
        for (int cell = 1; cell <= 8; ++cell) {
            const double now = cell <= 3 ? double(mb_get_cell_short(cell, a))
                                         : mb_get_cell_double(cell, a);
            if (!parmne(now, old_values[cell])) continue;
            char line[120];
            if (cell <= 3)
                std::snprintf(line, sizeof line, LINES[cell], axis_info[a].label,
                              int(old_values[cell]), int(now));
            else
                std::snprintf(line, sizeof line, LINES[cell], axis_info[a].label, old_values[cell],
                              now);
            log_message(line, 1, load_home_directory());
        }
    }
    mb_select_menu(active);
}

void drive_config_screen() {
    handwheels_off();
    const tuning_work_area_t area = take_work_area();
    // Drops what an earlier visit left, including which axes were synced.
    g_sync = sync_state{};
    g_has_axis = false;
    for (int a = 0; a < AXES; ++a)
        if (axis_info[a].label != 'N') {
            // Takes the first present axis as the panel's starting choice; later ones only confirm
            // that there is one.
            if (!g_has_axis) g_sync.axis = uint8_t(a);
            g_has_axis = true;
        }
    g_commutation_shown = 0;
    scr_set_viewport(region_full);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    gr_clear_rect(region_work.left, region_work.top, region_work.right + 1, region_work.bottom + 1);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    // Cell widths are multiples of the width of 'G'; a font wider than the
    // table's 69 of them across the work area takes the width that fits.
    const int work_width = region_work.right - region_work.left + 1;
    // For a work area 640 wide the limit is 640 / 69 = 9 units, so a 'G' of 11 would be cut to 9.
    const int w = std::min(mlgt_char_width('G'), work_width / 69);

    build_table(w);
    if (g_has_axis) build_sync_panel(w);

    // Built last so that it is the selected menu when mb_run_menu starts.
    mb_select_menu(SOFTKEY_MENU);
    mb_create_menu(region_work, 0, 0, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_set_background_handler(background);
    mb_add_key(KEY_F1, "\\Drive\\PID", edit_table);
    if (g_has_axis) mb_add_key(KEY_F2, "\\Move\\Sync", edit_sync);
    mb_add_key(KEY_ESC, nullptr, softkey_escape);
    mb_run_menu();

    // The soft-key menu is still the selected one here, since run_nested selects it again after
    // each nested run. The other two must be selected before they are destroyed.
    mb_destroy_menu();
    if (g_has_axis) {
        mb_select_menu(SYNC_MENU);
        mb_destroy_menu();
    }
    mb_select_menu(TABLE_MENU);
    mb_destroy_menu();
    give_back_work_area(area);
    handwheels_rearm();
}
