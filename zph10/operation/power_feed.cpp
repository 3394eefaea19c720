#include "zph10/operation/power_feed.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/oper_services.h"
#include "zph10/operation/pending_oper21b.h"
#include "zph10/operation/readout.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"
#include "zph10/shell/bitmap_cache.h"
#include "zph10/shell/drawing.h"
#include "zph10/shell/fkey_form.h"
#include "zph10/shell/key_queue.h"
#include "zph10/shell/menu_engine.h"
#include "zph10/shell/message_window.h"
#include "zph10/shell/shell_state.h"
#include "zph10/shell/text_layer.h"

namespace {

constexpr int KEY_ESC = 27;
constexpr int KEY_F1 = 315;
constexpr int KEY_F2 = 316;
constexpr int KEY_F3 = 317;
constexpr int KEY_F4 = 318;
constexpr int KEY_F6 = 320;
constexpr int KEY_F7 = 321;
constexpr int KEY_ALT_S = 287;
// The menu's texts and messages must fit a line of the message window.
constexpr size_t MESSAGE_MAX = 81;
// Menu engine slot of the feed screen.
constexpr int POWER_FEED_MENU_ID = 30;
constexpr int ROW_HEADING1 = 1, ROW_HEADING2 = 2, ROW_CELLS = 3;
constexpr int COLUMN_AXIS = 1;

const char* tr(const char* key) {
    return get_translated_msg(key, "power_feed", 0);
}

// A translated format with the letters of axes 0 and 1, cut to a message line.
std::string axes_message(const char* key, const char* builtin) {
    char text[256];
    std::snprintf(text, sizeof text, get_translated_format(key, builtin, "power_feed"),
                  axis_letter(0), axis_letter(1));
    std::string s = text;
    if (s.size() >= MESSAGE_MAX) s.resize(MESSAGE_MAX - 1);
    return s;
}

void draw_menu_screen() {
    scr_set_viewport(region_body);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    draw_centered_text(tr("@POWER_FEED_TITLE"), 15);
    const TColor t = scr_colors[SC_TEXT], b = scr_colors[SC_BACKGROUND],
                 f = scr_colors[SC_SOFTKEY_TEXT];
    softkey_set_cell(1, tr("@ABS_FEED_BUTTON"), t, b, f);
    softkey_set_cell(2, tr("@INC_FEED_BUTTON"), t, b, f);
    softkey_set_cell(3, tr("@FREE_BUTTON"), t, b, f);
    softkey_set_cell(4, tr("@POWER_BUTTON"), t, b, f);
    for (int n = 5; n <= 10; ++n)
        softkey_set_cell(n, nullptr, t, b, f);
    second_dro_refresh(1);
}

// ---- the feed screen on the menu engine ----------------------------------------

power_feed_state screen;
// The values the table's cells are bound to.
double cell_value = 0.0, cell_feed = 0.0;
char cell_axis[4] = "";

void fill_cells() {
    cell_value = screen.value;
    cell_feed = screen.feedrate;
    cell_axis[0] = axis_letter(screen.axis);
    cell_axis[1] = '\0';
    mb_load_cell_values();
}

void draw_screen_texts() {
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    draw_centered_text(tr(screen.mode == 90 ? "@ABS_POWER_FEED_TITLE" : "@INC_POWER_FEED_TITLE"),
                       0);
    const int h = mlgt_text_height();
    mlgt_draw_text(tr("@F1_SELECT_AXIS"), 245, 30, 0);
    mlgt_draw_text(tr("@FEED_INST_LINE2_POWER"), 245, 30 + h, 0);
    mlgt_draw_text(tr("@PRESS_CYCLE_START"), 245, 30 + 2 * h, 0);
    draw_axis_move_picture(screen.axis);
    draw_wcs_csr_line(50, 165);
}

void check_cell(int32_t cell_id, int32_t row_id) {
    char message[MESSAGE_MAX];
    const double v = mb_get_cell_double(cell_id, row_id);
    if (power_feed_accept(&screen, cell_id, v, message, sizeof message)) {
        mb_clear_edit_request();
        return;
    }
    // Refused: the previous value stays and the edit starts again.
    show_message(message, 2000);
    mb_restore_cell_value();
}

void run_move() {
    int status = 0;
    power_feed_move(screen, &status);
    fill_cells();
    mb_draw_menu(MB_MODE_FULL, 0);
}

// Every key goes to the idle hot keys first; cycle start (also from the
// console while the screen waits) runs the move.
void screen_key(int key) {
    int k = key, redraw = 0;
    if (oper_services().idle_hot_keys) oper_services().idle_hot_keys(&k, 28, &redraw);
    if (cycle_start_requested) {
        cycle_start_requested = 0;
        mb_clear_pending_key();
        run_move();
        return;
    }
    if (k == 0 || redraw) {
        mb_clear_pending_key();
        if (redraw) mb_draw_menu(MB_MODE_FULL, 0);
        return;
    }
    switch (k) {
    case KEY_F1:
        mb_clear_pending_key();
        power_feed_next_axis(&screen);
        fill_cells();
        mb_draw_menu(MB_MODE_FULL, 0);
        break;
    case KEY_F6:
    case KEY_F7:
        mb_clear_pending_key();
        step_active_wcs(k == KEY_F6 ? -1 : 1);
        draw_wcs_csr_line(50, 165);
        break;
    case KEY_REDRAW:
        mb_clear_pending_key();
        mb_draw_menu(MB_MODE_FULL, 0);
        break;
    default:
        break; // navigation, typing, Esc: the standard keys
    }
}

void screen_background() {
    // A console cycle start arrives as a flag while the key wait runs.
    if (cycle_start_requested && !key_queue_contains(KEY_CONSOLE_START))
        key_queue_unget(KEY_CONSOLE_START);
}

void add_heading(int32_t cell_id, int width, const char* text) {
    mb_add_cell(cell_id, width, 2, MB_ATTR_DISPLAY_ONLY | MB_ATTR_NO_SELECT);
    mb_bind_cell_string(const_cast<char*>(text), 0);
}

} // namespace

// ---- the screen's steps ---------------------------------------------------------

void next_present_axis(int* axis) {
    for (int i = 0; i < 5; ++i) {
        *axis = *axis >= 4 ? 0 : *axis + 1;
        if (axis_is_driven(*axis)) return;
    }
}

void power_feed_init(power_feed_state* s, int mode) {
    s->mode = mode;
    s->axis = 4;
    next_present_axis(&s->axis);
    assert(s->axis >= 0 && s->axis < 5);
    s->value = 0.0;
    s->feedrate = axis_info[s->axis].max_rate;
    s->feed_entered = 0;
    s->units = machine_default_units() == 20 ? 0 : 1;
}

void power_feed_limits(const power_feed_state& s, int column, double* minimum, double* maximum) {
    if (column == PF_COLUMN_FEED) {
        *minimum = s.units == 0 ? 0.1 : 1.0;
        *maximum = axis_info[s.axis].max_rate;
    } else {
        *maximum = s.units == 0 ? 9999.9999 : 253999.997;
        *minimum = -*maximum;
    }
}

const char* power_feed_format(const power_feed_state& s, int column) {
    if (column == PF_COLUMN_FEED) return s.units == 0 ? "%5.1f" : "%5.0f";
    return s.units == 0 ? "%10.4f" : "%10.3f";
}

bool power_feed_accept(power_feed_state* s, int column, double value, char* message, int size) {
    double lo = 0.0, hi = 0.0;
    power_feed_limits(*s, column, &lo, &hi);
    if (std::isfinite(value) && value >= lo && value <= hi) {
        if (column == PF_COLUMN_FEED) {
            s->feedrate = value;
            s->feed_entered = 1;
        } else {
            s->value = value;
        }
        return true;
    }
    char low[40], high[40];
    const char* format = power_feed_format(*s, column);
    std::snprintf(low, sizeof low, format, lo);
    std::snprintf(high, sizeof high, format, hi);
    // Cut to the message line rather than refused.
    std::snprintf(
        message, size_t(size) < MESSAGE_MAX ? size_t(size) : MESSAGE_MAX,
        get_translated_format("@INVALID_VALUE_FMT", "Invalid value: enter %s to %s", "power_feed"),
        low, high);
    return false;
}

void power_feed_next_axis(power_feed_state* s) {
    next_present_axis(&s->axis);
    s->value = 0.0;
    const double top = axis_info[s->axis].max_rate;
    if (!s->feed_entered || s->feedrate > top) s->feedrate = top;
}

void power_feed_target(const power_feed_state& s, double target[5]) {
    double part[5];
    machine_to_part(current_state_info->position, part, 5, master_ipmodal);
    if (s.mode == 90)
        part[s.axis] = s.value;
    else
        part[s.axis] += s.value;
    part_to_machine(part, target, 5);
}

void power_feed_move(const power_feed_state& s, int* status) {
    handwheels_off();
    control_mode = 4;
    jp_start_exec(1, 1, 0, status);
    if (*status) {
        int code = *status;
        if (oper_services().status_display) oper_services().status_display(2, &code);
    } else {
        assert(master_ipmodal != 0);
        ipm_store(master_ipmodal, master_ipmodal->feedrate, s.feedrate);
        double target[5];
        power_feed_target(s, target);
        linear_move(1, target, status);
        // The short job ends here: a feed move the move-rate limit held back
        // must still run.
        if (*status == 0) flush_held_move();
        if (*status == 0) {
            jp_end_exec(status);
            *status = *status == 1 ? 0 : (*status ? *status : -1);
        }
    }
    if (*status) show_message(tr("@UNABLE_COMPLETE_MESSAGE"), 2000);
    jp_reset_to_current_state();
    control_mode = 0;
    handwheels_rearm();
}

void draw_axis_move_picture(int axis) {
    static const char* const pictures[5] = {"bmps/m_xmove.bmp", "bmps/m_ymove.bmp",
                                            "bmps/m_zmove.bmp", "bmps/m_rtable.bmp",
                                            "bmps/m_rtable.bmp"};
    if (axis < 0 || axis > 4) return;
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(0, 20, 95, 160, 1);
    draw_bitmap_file(pictures[axis], 0, 20, 95, 160, 1, 1);
}

const power_feed_state& power_feed_screen_state() {
    return screen;
}

void power_feed(int mode) {
    power_feed_init(&screen, mode);
    mb_select_menu(POWER_FEED_MENU_ID);
    mb_create_menu(region_body, 100, 60, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    mb_add_standard_keys();
    mb_add_key(KEY_F1, tr("@NEXT_AXIS_BUTTON"), screen_key);
    mb_add_key(KEY_F6, tr("@PREV_WCS_BUTTON"), screen_key);
    mb_add_key(KEY_F7, tr("@NEXT_WCS_BUTTON"), screen_key);
    mb_add_key(KEY_ALT_S, nullptr, screen_key);
    mb_add_key(KEY_CONSOLE_START, nullptr, screen_key);
    mb_add_key(0, nullptr, screen_key); // the head: sees every key first
    mb_set_draw_handler(draw_screen_texts);
    mb_set_background_handler(screen_background);
    const bool absolute = mode == 90;
    mb_add_row(ROW_HEADING1);
    add_heading(COLUMN_AXIS, 60, "");
    add_heading(PF_COLUMN_VALUE, 140, tr(absolute ? "@ABS_POS_LABEL1" : "@INC_DIST_LABEL1"));
    add_heading(PF_COLUMN_FEED, 100, "");
    mb_add_row(ROW_HEADING2);
    add_heading(COLUMN_AXIS, 60, tr("@AXIS_LABEL"));
    add_heading(PF_COLUMN_VALUE, 140, tr(absolute ? "@POSITION_LABEL" : "@DISTANCE_LABEL"));
    add_heading(PF_COLUMN_FEED, 100, tr("@FEEDRATE_LABEL"));
    mb_add_row(ROW_CELLS);
    mb_add_cell(COLUMN_AXIS, 60, 2, MB_ATTR_DISPLAY_ONLY | MB_ATTR_NO_SELECT);
    mb_bind_cell_string(cell_axis, 1);
    mb_add_cell(PF_COLUMN_VALUE, 140, 3, 0);
    mb_bind_cell_double(&cell_value, 10, screen.units == 0 ? 4 : 3);
    mb_set_cell_check_handler(check_cell);
    mb_add_cell(PF_COLUMN_FEED, 100, 3, 0);
    mb_bind_cell_double(&cell_feed, 5, screen.units == 0 ? 1 : 0);
    mb_set_cell_check_handler(check_cell);
    fill_cells();
    mb_set_current_cell(PF_COLUMN_VALUE, ROW_CELLS);
    scr_set_viewport(region_body);
    scr_clear_viewport();
    mb_run_menu();
    mb_destroy_menu();
}

void power_feed_menu() {
    draw_menu_screen();
    for (;;) {
        if (cycle_start_requested) break;
        int key = 0;
        wait_for_key(&key);
        int redraw = 0;
        if (oper_services().idle_hot_keys) oper_services().idle_hot_keys(&key, 28, &redraw);
        if (cycle_start_requested) break;
        switch (key) {
        case 0:
            break;
        case KEY_ESC:
            return;
        case KEY_F1:
        case KEY_F2:
            power_feed(key == KEY_F1 ? 90 : 91);
            redraw = 1;
            break;
        case KEY_F3:
            if (release_axes(3) == 0)
                show_message(axes_message("@AXES_FREED_FMT", "Axes %c and %c freed"), 2000);
            break;
        case KEY_F4:
            if (engage_axes(3) == 0)
                show_message(axes_message("@AXES_POWERED_FMT", "Axes %c and %c powered"), 2000);
            break;
        case KEY_REDRAW:
            redraw = 1;
            break;
        default:
            if (key >= 561 && key <= 572) break;
            if (!oper_services().override_keys || !oper_services().override_keys(key, &redraw))
                show_message(tr("@ERR_INVALID_KEY"), 300);
            break;
        }
        if (redraw) draw_menu_screen();
    }
}
