/*
 * Moves one axis at a chosen feedrate from a one-row table, and offers a menu that leads there or
 * frees and powers axes. The menu opens the feed screen in mode 90 (absolute) or 91 (incremental).
 * One shared state record holds axis, value and feedrate; accepted cells and axis changes update
 * it, and the table's cells are refilled from it afterwards. Cycle start turns the record into a
 * five-axis machine target and runs it as a short job of its own, with the handwheels off until it
 * ends.
 */
#include "zph10/operation/power_feed.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/operation/readout.h"
#include "zph10/operation/wcs_line.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"

namespace {

// The menu's texts and messages must fit a line of the message window.
constexpr size_t MESSAGE_MAX = 81;
// The table's first column: the axis letter.
constexpr int COLUMN_AXIS = 1;

// A translated format with the letters of axes 0 and 1, cut to a message line.
std::string axes_message(const char* key, const char* builtin) {
    // The format must take exactly two characters. Text that reaches 81 characters is cut to 80,
    // which leaves room for the terminator in a message line.
    char text[256];
    std::snprintf(text, sizeof text, get_translated_format(key, builtin), axis_letter(0),
                  axis_letter(1));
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
    // Keys 5 to 10 are blanked so that labels of the screen shown before don't remain.
    for (int n = 5; n <= 10; ++n)
        softkey_set_cell(n, nullptr, t, b, f);
    second_dro_refresh(1);
}

// ---- the feed screen on the cell-table editor ---------------------------------

power_feed_state screen;

// Copies the state into row 1 of the table. The table is only a view, so this has to run after
// each change of axis, value or feedrate, or the old text stays in the cells.
void fill_cells() {
    menu.value[COLUMN_AXIS][1][0] = axis_letter(screen.axis);
    menu.value[COLUMN_AXIS][1][1] = '\0';
    std::snprintf(menu.value[PF_COLUMN_VALUE][1], CELL_TEXT_SIZE,
                  power_feed_format(screen, PF_COLUMN_VALUE), screen.value);
    std::snprintf(menu.value[PF_COLUMN_FEED][1], CELL_TEXT_SIZE,
                  power_feed_format(screen, PF_COLUMN_FEED), screen.feedrate);
}

void draw_screen() {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    const TColor t = scr_colors[SC_TEXT], b = scr_colors[SC_BACKGROUND],
                 f = scr_colors[SC_SOFTKEY_TEXT];
    // All ten labels are blanked first, then the three used here are set: 1 changes the axis, 6
    // and 7 step the work coordinate system.
    for (int n = 1; n <= 10; ++n)
        softkey_set_cell(n, nullptr, t, b, f);
    softkey_set_cell(1, tr("@NEXT_AXIS_BUTTON"), t, b, f);
    softkey_set_cell(6, tr("@PREV_WCS_BUTTON"), t, b, f);
    softkey_set_cell(7, tr("@NEXT_WCS_BUTTON"), t, b, f);
    const bool absolute = screen.mode == 90;
    // Blank title lines keep the table below the instructions.
    const char* titles[5] = {tr(absolute ? "@ABS_POWER_FEED_TITLE" : "@INC_POWER_FEED_TITLE"), "",
                             "", "", ""};
    const char* row1[3] = {tr("@AXIS_LABEL"), tr(absolute ? "@ABS_POS_LABEL1" : "@INC_DIST_LABEL1"),
                           tr("@FEEDRATE_LABEL")};
    const char* row2[3] = {"", tr(absolute ? "@POSITION_LABEL" : "@DISTANCE_LABEL"), ""};
    // The cells are filled before the table is drawn, so a full redraw shows the current state and
    // not an entry still being typed.
    fill_cells();
    cell_table_draw_header(titles, 5, row1, row2, nullptr);
    scr_set_viewport(region_body);
    mlgt_set_font("Helvetica");
    mlgt_set_colors(t, b);
    const int h = mlgt_text_height();
    mlgt_draw_text(tr("@F1_SELECT_AXIS"), 245, 30, 0);
    mlgt_draw_text(tr("@FEED_INST_LINE2_POWER"), 245, 30 + h, 0);
    mlgt_draw_text(tr("@PRESS_CYCLE_START"), 245, 30 + 2 * h, 0);
    draw_axis_move_picture(screen.axis);
    draw_wcs_csr_line(50, 165);
}

// The one-row table: the axis letter, the position or distance and the
// feedrate, in the formats of the unit.
void set_up_table() {
    // The table record is shared with the cell editor, so it is reset whole before its layout is
    // set. This also empties the cell texts, which is why fill_cells must come later.
    menu = cell_table{};
    menu.screen_kind = 9;
    menu.max_row = 1;
    menu.columns = 3;
    menu.indent = 1;
    menu.column_width[COLUMN_AXIS] = 6;
    menu.column_width[PF_COLUMN_VALUE] = 14;
    menu.column_width[PF_COLUMN_FEED] = 10;
    std::snprintf(menu.mask[COLUMN_AXIS], CELL_MASK_SIZE, "X");
    std::snprintf(menu.mask[PF_COLUMN_VALUE], CELL_MASK_SIZE, "##########");
    std::snprintf(menu.mask[PF_COLUMN_FEED], CELL_MASK_SIZE, "#####");
    menu.column_kind[COLUMN_AXIS] = CELL_DISPLAY;
    menu.column_kind[PF_COLUMN_VALUE] = CELL_TYPING;
    menu.column_kind[PF_COLUMN_FEED] = CELL_TYPING;
    // The row right under its two title lines, above the work-system line.
    menu.row_gap[0] = -30;
}

// An accepted cell: false (after the message) when its text is no number
// or lies outside the column's limits.
bool take_cell(int column, const char* text) {
    // Text that parses is checked against the limits by power_feed_accept, which stores it only
    // when it passes. NAN is handed over for unreadable text because it fails the finite test
    // there, so the refusal message gets built and nothing is stored.
    double v = 0;
    char message[MESSAGE_MAX] = "";
    bool ok = cell_text_number(text, &v);
    if (ok) {
        ok = power_feed_accept(&screen, column, v, message, sizeof message);
    } else {
        // No number: refused with the limits as an out-of-range value is.
        power_feed_accept(&screen, column, NAN, message, sizeof message);
    }
    if (!ok) show_entry_refusal(message);
    return ok;
}

} // namespace

// ---- the screen's steps ---------------------------------------------------------

void next_present_axis(int* axis) {
    // Steps through at most five axes, wrapping from 4 to 0, and stops at the first driven one.
    // From axis 1 it tries 2, 3, 4, 0 and then 1 itself, so with no other axis driven it ends
    // where it began.
    for (int i = 0; i < 5; ++i) {
        *axis = *axis >= 4 ? 0 : *axis + 1;
        if (axis_is_driven(*axis)) return;
    }
}

void power_feed_init(power_feed_state* s, int mode) {
    s->mode = mode;
    // Starting from 4 makes the search wrap and begin at axis 0, so the lowest driven axis is
    // chosen.
    s->axis = 4;
    next_present_axis(&s->axis);
    assert(s->axis >= 0 && s->axis < 5);
    s->value = 0.0;
    s->feedrate = axis_info[s->axis].max_rate;
    // While this is 0 the feedrate follows each new axis's maximum; an accepted feedrate sets it
    // to 1.
    s->feed_entered = 0;
    // Units 0 stands for a machine default of 20 (inch), 1 for everything else. Limits and number
    // formats both depend on it.
    s->units = machine_default_units() == 20 ? 0 : 1;
}

// The feedrate runs from 0.1 or 1.0, by unit, up to the selected axis's maximum, so its range
// changes with the axis. Positions and distances have a symmetric range: 9999.9999 either way, or
// 253999.997, which is the same length times 25.4.
void power_feed_limits(const power_feed_state& s, int column, double* minimum, double* maximum) {
    if (column == PF_COLUMN_FEED) {
        *minimum = s.units == 0 ? 0.1 : 1.0;
        *maximum = axis_info[s.axis].max_rate;
    } else {
        *maximum = s.units == 0 ? 9999.9999 : 253999.997;
        *minimum = -*maximum;
    }
}

// Used both for the cells and for the limits in the refusal message, so the operator sees the
// limits with the same decimals as the entry.
const char* power_feed_format(const power_feed_state& s, int column) {
    if (column == PF_COLUMN_FEED) return s.units == 0 ? "%5.1f" : "%5.0f";
    return s.units == 0 ? "%10.4f" : "%10.3f";
}

bool power_feed_accept(power_feed_state* s, int column, double value, char* message, int size) {
    double lo = 0.0, hi = 0.0;
    power_feed_limits(*s, column, &lo, &hi);
    // Both limits are themselves allowed. NaN and infinity are refused here, and a refused value
    // leaves the state as it was.
    if (std::isfinite(value) && value >= lo && value <= hi) {
        if (column == PF_COLUMN_FEED) {
            s->feedrate = value;
            // From now on a change of axis keeps this feedrate if the new axis can run it.
            s->feed_entered = 1;
        } else {
            s->value = value;
        }
        return true;
    }
    // The limits are formatted as text first, so one translated format with two %s serves both
    // columns and both units.
    char low[40], high[40];
    const char* format = power_feed_format(*s, column);
    std::snprintf(low, sizeof low, format, lo);
    std::snprintf(high, sizeof high, format, hi);
    // Cut to the message line rather than refused.
    std::snprintf(message, size_t(size) < MESSAGE_MAX ? size_t(size) : MESSAGE_MAX,
                  get_translated_format("@INVALID_VALUE_FMT", "Invalid value: enter %s to %s"), low,
                  high);
    return false;
}

void power_feed_next_axis(power_feed_state* s) {
    next_present_axis(&s->axis);
    // A position or distance meant for the old axis must not be applied to the new one, so it goes
    // back to zero.
    s->value = 0.0;
    const double top = axis_info[s->axis].max_rate;
    // An entered feedrate survives unless it exceeds the new axis's maximum. With 150 entered, an
    // axis limited to 100 lowers it to 100; going on to one limited to 200 leaves it at 100,
    // because the entered mark stays set.
    if (!s->feed_entered || s->feedrate > top) s->feedrate = top;
}

void power_feed_target(const power_feed_state& s, double target[5]) {
    double part[5];
    // The target is worked out in part coordinates, so the value is read in the active work
    // coordinate system. With the axis at part position 5 and a value of 2, mode 90 gives 2 and
    // any other mode gives 7; the other four keep their part positions. All five are then
    // converted back to machine coordinates.
    machine_to_part(current_state_info->position, part, 5, master_ipmodal);
    if (s.mode == 90)
        part[s.axis] = s.value;
    else
        part[s.axis] += s.value;
    part_to_machine(part, target, 5);
}

void power_feed_move(const power_feed_state& s, int* status) {
    // The handwheels go off before the job starts and are rearmed at the very end. Every path runs
    // through the closing steps, failed starts included, so no early return may be added between
    // them.
    handwheels_off();
    run_state.control_mode = 4;
    jp_start_exec(1, 1, 0, status);
    if (*status) {
        // A copy is passed because the display call takes a pointer; the caller's status keeps the
        // start error and also brings up the general message below.
        int code = *status;
        exec_status_display(2, &code);
    } else {
        assert(master_ipmodal != 0);
        // linear_move gets no feedrate argument, so the feedrate has to be in the modal record
        // before the call.
        ipm_store(master_ipmodal, master_ipmodal->feedrate, s.feedrate);
        double target[5];
        power_feed_target(s, target);
        linear_move(1, target, status);
        // The short job ends here: a feed move the move-rate limit held back
        // must still run.
        if (*status == 0) flush_held_move();
        if (*status == 0) {
            // Only the finished status counts as success and becomes 0. Another nonzero status is
            // kept, and a plain 0 becomes -1, since the job ended without reporting that it
            // finished.
            jp_end_exec(status);
            *status = *status == STATUS_FINISHED ? 0 : (*status ? *status : -1);
        }
    }
    if (*status) show_message(tr("@UNABLE_COMPLETE_MESSAGE"), 2000);
    jp_reset_to_current_state();
    run_state.control_mode = 0;
    handwheels_rearm();
}

void draw_axis_move_picture(int axis) {
    static const char* const pictures[5] = {"bmps/m_xmove.bmp", "bmps/m_ymove.bmp",
                                            "bmps/m_zmove.bmp", "bmps/m_rtable.bmp",
                                            "bmps/m_rtable.bmp"};
    // An axis outside 0 to 4 draws nothing and leaves the old picture; axes 3 and 4 share the
    // rotary table picture.
    if (axis < 0 || axis > 4) return;
    SetFillColor(scr_colors[SC_BACKGROUND]);
    // The old picture is wiped before the new bitmap is drawn over the same area.
    scr_rect(0, 20, 95, 160, 1);
    draw_bitmap_file(pictures[axis], 0, 20, 95, 160, 1, 1);
}

const power_feed_state& power_feed_screen_state() {
    // A reference to the live record: its contents change as the operator edits and start afresh
    // each time the feed screen opens.
    return screen;
}

void power_feed(int mode) {
    // The order matters: the table layout is reset after the state is ready, and drawing then
    // fills the cells from that state.
    power_feed_init(&screen, mode);
    set_up_table();
    draw_screen();
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = PF_COLUMN_VALUE, action = 4;
    for (;;) {
        // The action works both ways: it tells the editor what to do and comes back as what the
        // operator did. Paths that change the cell texts call the editor with 6 before resuming
        // with 5.
        cell_table_edit(text, &row, &column, &action);
        switch (action) {
        case 3:
        case 21: {
            const bool then_move = action == 21;
            // A refused cell also drops the cycle start that came with it, so no move runs on the
            // old value.
            if (!take_cell(column, text)) {
                action = 8; // edit the cell again, from its old value
                continue;
            }
            fill_cells();
            action = 6;
            cell_table_edit(text, &row, &column, &action);
            // This leaves the switch, not the loop, and so reaches the move below; the continue
            // statements skip it.
            if (then_move) break;
            action = 5;
            continue;
        }
        case 14:
        case 15:
            step_active_wcs(action == 14 ? -1 : 1);
            scr_set_viewport(region_body);
            draw_wcs_csr_line(50, 165);
            action = 5;
            continue;
        case 13:
            // Any text still being typed is not taken over: the cells are refilled from the state,
            // with the value at zero.
            power_feed_next_axis(&screen);
            fill_cells();
            scr_set_viewport(region_body);
            draw_axis_move_picture(screen.axis);
            action = 6;
            cell_table_edit(text, &row, &column, &action);
            action = 5;
            continue;
        case 2:
            break;
        case KEY_REDRAW:
            draw_screen();
            action = 5;
            continue;
        default:
            return; // Esc or F10
        }
        // Cycle start (action 2, or 21 after an accepted cell): the move.
        int status = 0;
        // The status needs no check here, as a failed move has already shown its message. The
        // value is kept, so in mode 91 another cycle start moves the same distance again.
        power_feed_move(screen, &status);
        fill_cells();
        action = 6;
        cell_table_edit(text, &row, &column, &action);
        action = 5;
    }
}

void power_feed_menu() {
    draw_menu_screen();
    for (;;) {
        // A pending cycle start closes the menu without being cleared here, leaving the request
        // for the caller to see.
        if (cycle_start_requested) break;
        int key = 0;
        wait_for_key(&key);
        int redraw = 0;
        // A hot key that was used comes back as 0, which the switch ignores.
        if (installed_operation_ports().idle_hot_keys)
            installed_operation_ports().idle_hot_keys(&key, 28, &redraw);
        // Tested again because the request may have come up during the wait or in the hot key
        // handler; the key is then dropped.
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
            // The message is shown only when the call returns 0; any other result shows nothing
            // here.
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
            // Console aux keys are passed over silently instead of being reported as invalid.
            if (key >= KEY_CONSOLE_AUX1 && key <= KEY_CONSOLE_AUX12) break;
            // With no override handler installed, the key falls through to the invalid key
            // message.
            if (!installed_operation_ports().override_keys ||
                !installed_operation_ports().override_keys(key, &redraw))
                show_message(tr("@ERR_INVALID_KEY"), 300);
            break;
        }
        // One redraw at the end serves the return from the feed screen, the redraw key and
        // handlers that set the flag.
        if (redraw) draw_menu_screen();
    }
}
