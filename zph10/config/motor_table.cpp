/*
 * Builds, edits and stores a table of motor settings with one row per axis. The cells are text in
 * the shared menu: build fills them from axis_info and keeps a copy in *motor_menu, edit_table
 * works on menu, and save_table converts the cells back into axis_info. Typed values stay in the
 * table until a save, but the compensation toggle loads or disables a table at once, so leaving
 * without saving has to undo that. If a save lowered a rate, the jog table is rebuilt last.
 */
#include "zph10/config/motor_table.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/message_log.h"
#include "zph10/card/card_commands.h"
#include "zph10/config/config_common.h"
#include "zph10/config/jog_table.h"
#include "zph10/config/machine_config.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/spindle_link.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/leadscrew_question.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

using namespace cfg;

constexpr int MOTOR_SCREEN_KIND = 5;
constexpr int TABLE_FONT_SIZE = 9;
constexpr int COLUMNS = 11;
constexpr const char* VALID_LABELS = "ABCMNSUVWXYZ@";

struct motor_limits_t {
    double pitch_min, pitch_max, lash_max;
};
// Index 0 is inches, 1 is millimetres. The pitch bounds are divided by 25.4, as in 0.01 / 25.4 =
// 0.000394, and the backlash bound is multiplied, 9.9999 x 25.4 = 253.997, cut to 253.99.
const motor_limits_t LIMITS[2] = {{0.01, 999.999, 9.9999}, {0.000394, 39.370039, 253.99}};

// Entry values of the run: the pitch, direction and compensation flags.
double g_entry_pitch[5];
int g_entry_direction[5];
int g_entry_comp[5];

char yes_letter() {
    return tr("@YES_CHARACTER")[0];
}
char no_letter() {
    return tr("@NO_CHARACTER")[0];
}
// Yes and No are held only as the first letter of their translations, so the two letters must
// differ in a language or the toggles and the save cannot tell them apart.
bool cell_is_yes(int column, int axis) {
    return menu.value[column][axis + 1][0] == yes_letter();
}
const char* pitch_format() {
    return units_index() == 1 ? "%9.6f" : "%9.5f";
}
double cell_number(int column, int axis) {
    double v = 0;
    read_number(menu.value[column][axis + 1], &v);
    return v;
}

void set_cell(int column, int axis, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_cell(int column, int axis, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(menu.value[column][axis + 1], CELL_TEXT_SIZE, format, ap);
    va_end(ap);
}

void set_yes_no(int column, int axis, bool yes) {
    set_cell(column, axis, "%c", yes ? yes_letter() : no_letter());
}

// A change that invalidates a loaded compensation table needs the operator's yes.
bool confirmed(int axis) {
    // The stored record decides, not the Yes or No in column 11. Without compensation there the
    // change passes with no question.
    if (!axis_info[axis].screw_comp) return true;
    return is_yes_key(confirm_leadscrew_disable());
}

// One accepted entry or toggle; false when it is refused.
bool take_entry(int axis, int column, const char* text) {
    double v = 0;
    switch (column) {
    case 2:
        if (!motor_entry_ok(2, text, &v)) return false;
        set_cell(2, axis, "%c", char(std::toupper(static_cast<unsigned char>(text[0]))));
        return true;
    case 3:
        if (!motor_entry_ok(3, text, &v)) return false;
        // A declined question puts the pitch back to its value at the start of editing and still
        // counts as an accepted entry, so no refusal is shown.
        if (parmne(v, g_entry_pitch[axis]) && !confirmed(axis)) v = g_entry_pitch[axis];
        set_cell(3, axis, pitch_format(), v);
        return true;
    case 4:
        if (!motor_entry_ok(4, text, &v)) return false;
        // Compared with the record, not the cell: returning to the stored count asks nothing. The
        // cast cannot lose digits, since motor_entry_ok lets only whole numbers from 1 to 65535
        // through.
        if (uint16_t(v) != axis_info[axis].encoder_counts && !confirmed(axis))
            v = axis_info[axis].encoder_counts;
        set_cell(4, axis, "%5hu", uint16_t(v));
        return true;
    case 5:
        if (!motor_entry_ok(5, text, &v)) return false;
        set_cell(5, axis, "%8.5f", v);
        return true;
    case 6:
    case 7:
    case 8:
    case 9:
        if (!motor_entry_ok(column, text, &v)) return false;
        set_cell(column, axis, "%2d", int(v));
        return true;
    case 10: {
        // The new state is the opposite of the cell. With compensation on and a stored No, going
        // to Yes asks, while going back to No does not, as that only restores the record. A
        // declined question leaves the cell as it was.
        const bool reversed = !cell_is_yes(10, axis);
        if (reversed != (axis_info[axis].direction_reversed != 0) && !confirmed(axis)) return true;
        set_yes_no(10, axis, reversed);
        return true;
    }
    // Takes effect at once, before any save. Yes appears only if the table loads, so a failed load
    // leaves the cell at No.
    case 11:
        if (cell_is_yes(11, axis)) {
            set_yes_no(11, axis, false);
            leadscrew_disable_axis(axis);
        } else {
            set_yes_no(11, axis, leadscrew_load_table(axis) != 0);
        }
        return true;
    default:
        return false;
    }
}

// Stores the table into the axis records; true when a rate had to be lowered.
bool save_table() {
    // Has to run before the loop below overwrites the records, which still hold the old values it
    // compares with.
    log_motor_changes(g_entry_direction, g_entry_comp);
    bool lowered = false;
    for (int a = 0; a < SETUP_AXES; ++a) {
        axis_info_t& info = axis_info[a];
        info.label = menu.value[2][a + 1][0] ? menu.value[2][a + 1][0] : 'N';
        info.pitch = cell_number(3, a);
        info.encoder_counts = uint16_t(cell_number(4, a));
        info.direction_reversed = cell_is_yes(10, a) ? 1 : 0;
        // Needs pitch, count and direction already stored, since it multiplies the first two and
        // takes its sign from the third.
        update_counts_per_unit(a);
        info.lash = cell_number(5, a);
        info.minus_limit_input = uint8_t(cell_number(6, a));
        info.plus_limit_input = uint8_t(cell_number(7, a));
        info.minus_home_input = uint8_t(cell_number(8, a));
        info.plus_home_input = uint8_t(cell_number(9, a));
        if (cell_is_yes(11, a)) {
            info.screw_comp = 1;
            leadscrew_load_table(a);
        } else {
            leadscrew_disable_axis(a);
            info.screw_comp = 0;
        }
        // Comes after the new counts per unit, on which the card's limit depends.
        if (motor_lower_rates(a)) lowered = true;
    }
    if (lowered) show_message(tr("@RATES_CHANGED_MESSAGE"), 3000);
    save_config_file(home());
    handwheels_off();
    map_handwheel_axes();
    handwheels_rearm();
    int status = 0;
    send_machine_setup(&status);
    // A failed send is only reported: the new records stay, and the table still becomes the new
    // *motor_menu.
    if (status != 0) show_message(tr("@ERR_SEND_SETUP"), 3000);
    *motor_menu = menu;
    dro_update(2);
    return lowered;
}

void build() {
    menu = cell_table{};
    menu.font_size = TABLE_FONT_SIZE;
    menu.max_row = SETUP_AXES;
    menu.columns = COLUMNS;
    menu.screen_kind = MOTOR_SCREEN_KIND;
    static const char* const MASKS[COLUMNS + 1] = {"",   "",   "A",  "#########", "#####", "########",
                                                   "##", "##", "##", "##",        "Y",     ""};
    bool conflict = false;
    for (int a = 0; a < SETUP_AXES; ++a) {
        const axis_info_t& info = axis_info[a];
        bool c = false;
        motor_axis_marker(a, menu.value[1][a + 1], CELL_TEXT_SIZE, &c);
        conflict = conflict || c;
        set_cell(2, a, "%c", info.label ? info.label : 'N');
        set_cell(3, a, pitch_format(), info.pitch);
        set_cell(4, a, "%5hu", info.encoder_counts);
        set_cell(5, a, "%8.5f", info.lash);
        set_cell(6, a, "%2d", info.minus_limit_input);
        set_cell(7, a, "%2d", info.plus_limit_input);
        set_cell(8, a, "%2d", info.minus_home_input);
        set_cell(9, a, "%2d", info.plus_home_input);
        set_yes_no(10, a, info.direction_reversed != 0);
        set_yes_no(11, a, info.screw_comp != 0);
    }
    const bool mm = units_index() == 1;
    const char* abbrev = tr(mm ? "@MM_LABEL" : "@INCHES_ABBREV");
    const std::string pitch_label =
        mm ? format("@MM_PER_REV_FMT", "%s/rev", abbrev) : format("@REVS_PER_INCH_FMT", "revs/%s", abbrev);
    char units[40];
    std::snprintf(units, sizeof units, "(%s)", tr(mm ? "@MM_LABEL" : "@INCHES_LABEL"));
    const std::string title = tr("Motor Parameters");
    const char* titles[2] = {title.c_str(), ""};
    const char* row1[COLUMNS] = {tr("@AXIS_LABEL"), tr("@LABEL_LABEL"), tr("@MOTOR_LABEL"),
                                 tr("@ENCODER_LABEL"), tr("@LASH_COMP_LABEL"), "",
                                 tr("@LIMIT_LABEL"), "", tr("@HOME_LABEL"),
                                 tr("@DIRECTION_REVERSED_LABEL_1"), tr("@SCREW_COMP_LABEL_1")};
    const char* row2[COLUMNS] = {"", "", pitch_label.c_str(), tr("@COUNTS_REV_LABEL"), units, "- ",
                                 "+ ", "- ", "+ ", tr("@DIRECTION_REVERSED_LABEL_2"),
                                 tr("@SCREW_COMP_LABEL_2")};
    // Widths from the header texts and the masks, in letters G of the
    // table's small font (eleven columns fit the screen in it).
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(TABLE_FONT_SIZE);
    const int g = std::max(1, mlgt_text_width("G"));
    // Whole G widths plus one for the remainder: with G 8 wide, a text 50 wide gives 50 / 8 + 1 =
    // 7. An empty text still takes 3.
    auto chars = [&](const char* t) { return *t ? mlgt_text_width(t) / g + 1 : 3; };
    for (int c = 1; c <= COLUMNS; ++c) {
        menu.column_width[c] =
            std::max({chars(row1[c - 1]), chars(row2[c - 1]), chars(MASKS[c])});
        std::snprintf(menu.mask[c], CELL_MASK_SIZE, "%s", MASKS[c]);
        menu.column_kind[c] = c == 1 ? CELL_DISPLAY : c >= 10 ? CELL_TOGGLE : CELL_TYPING;
    }
    menu.column_width[11] = 9;
    // A title that spans two columns is centred over both: the first of them
    // carries an empty title.
    const char* spans1[COLUMNS] = {row1[0], row1[1], row1[2], row1[3], row1[4], "", row1[6],
                                   "", row1[8], row1[9], row1[10]};
    cell_table_draw_header(titles, 2, spans1, row2, nullptr);
    if (conflict) {
        scr_set_viewport(menu.table_rect);
        mlgt_draw_text(tr("@SETUP_CONFLICT"), 5, 175, 1);
    }
    *motor_menu = menu;
}

// Runs the table's editing at the table's tolerance; true when saving it
// had to lower a rate.
bool edit_table() {
    current_screen_id = MOTOR_SCREEN_KIND;
    for (int a = 0; a < SETUP_AXES; ++a) {
        g_entry_pitch[a] = axis_info[a].pitch;
        g_entry_direction[a] = axis_info[a].direction_reversed;
        g_entry_comp[a] = axis_info[a].screw_comp;
    }
    softkey_show_accept(1);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(TABLE_FONT_SIZE);
    // menu is shared, so the layout that build left in *motor_menu is copied back before editing.
    menu = *motor_menu;
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 2, action = 4;
    cell_table_run(text, &row, &column, &action);
    bool lowered = false, changed = false;
    // action says how the table run ended: 3 is an entry to check, 7 and 10 an entry ended by a
    // save key, 0 save and leave, 9 save and go on, 1 leave without saving. Once the entry is
    // accepted 7 becomes 0 and 10 becomes 9, so a value typed and ended with the leave key is
    // checked, stored and left in one pass.
    for (;;) {
        changed = false;
        while (action == 3 || action == 7 || action == 10 || action == KEY_REDRAW) {
            if (action == KEY_REDRAW) {
                // Nothing of the table was drawn over: go on editing.
                action = 5;
                cell_table_run(text, &row, &column, &action);
                continue;
            }
            if (!take_entry(row - 1, column, text)) {
                show_entry_refusal(tr("@ERR_INVALID_VALUE"));
                // A refused entry leaves the cell and changed as they were and the table runs
                // again, so even a save key does not save then.
                action = 8;
                cell_table_run(text, &row, &column, &action);
                continue;
            }
            changed = true;
            // machine_config_menu closes on this flag, so a request still pending when an entry is
            // accepted is dropped here.
            cycle_start_requested = 0;
            if (action == 7 || action == 10) {
                action = action == 7 ? 0 : 9;
                break;
            }
            action = 3; // resume at the current cell, redrawing the accepted one
            cell_table_run(text, &row, &column, &action);
        }
        // save_table stands first so that a rate lowered by an earlier save cannot short-circuit
        // this one. With nothing changed the save is skipped.
        if (changed && (action == 0 || action == 9)) lowered = save_table() || lowered;
        if (action != 9) break;
        action = 5;
        cell_table_run(text, &row, &column, &action);
    }
    // Undoes the immediate effect of the column 11 toggles: by the last saved Yes or No each axis'
    // table is loaded or disabled again. This has to precede build, which reads screw_comp; a
    // table that fails to load now shows No.
    if (action == 1 && changed) {
        menu = *motor_menu;
        for (int a = 0; a < SETUP_AXES; ++a) {
            if (cell_is_yes(11, a)) {
                axis_info[a].screw_comp = leadscrew_load_table(a) != 0;
            } else {
                axis_info[a].screw_comp = 0;
                leadscrew_disable_axis(a);
            }
        }
        // The table as it was built, titles and all.
        scr_set_viewport(region_body);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        build();
        show_message(tr("@MSG_CHANGES_LOST"), 750);
    }
    mlgt_set_font_size(12);
    return lowered;
}

void run() {
    bool lowered = false;
    {
        const tg_tolerance_scope tolerance(0.0001);
        lowered = edit_table();
    }
    if (lowered) jog_parameters_table(2);
}

} // namespace

bool motor_entry_ok(int column, const char* text, double* value) {
    const motor_limits_t& l = LIMITS[units_index() == 1 ? 1 : 0];
    if (column == 2) {
        const char c = char(std::toupper(static_cast<unsigned char>(text[0])));
        // strchr also finds the terminating zero, so an empty entry has to be refused first. Only
        // the first character counts: xy gives X.
        if (!c || !std::strchr(VALID_LABELS, c)) return false;
        *value = c;
        return true;
    }
    double v = 0;
    if (!read_number(text, &v)) return false;
    switch (column) {
    case 3:
        if (v < l.pitch_min || v > l.pitch_max) return false;
        break;
    case 4:
        if (v != std::floor(v) || v < 1 || v > 65535) return false;
        break;
    case 5:
        if (v < 0 || v > l.lash_max) return false;
        break;
    case 6:
    case 7:
    case 8:
    case 9:
        // Fractions are dropped before the range check, so 80.9 passes as 80 and -0.5 as 0, while
        // 81 is refused.
        v = std::trunc(v);
        if (v < 0 || v > 80) return false;
        break;
    default:
        return false;
    }
    *value = v;
    return true;
}

void motor_axis_marker(int axis, char* text, int size, bool* conflict) {
    const int n = axis + 1;
    const int s = parm_int(machine_info ? machine_info->p[35] : 0) & 7;
    // lround has no defined result for a NaN or infinity, so these count as 0, no pairing.
    const int w = machine_info ? int(std::lround(std::isfinite(machine_info->p[64]) ? machine_info->p[64] : 0)) : 0;
    // Two bits per axis give the partner, 0 for none and 1 to 3 for the first three axes. With w =
    // 18 the fourth axis takes 18 & 3 = 2 and the fifth (18 >> 4) & 3 = 1, so they pair with the
    // second and the first.
    const int pairing = axis == 3 ? (w & 3) : axis == 4 ? ((w >> 4) & 3) : 0;
    const bool slaved = axis_is_slave(axis);
    *conflict = false;
    // The roles are tested in twos before singly, so a clash is marked with * rather than shown as
    // one ordinary role. An axis with all three roles shows *ps.
    if (axis == s && pairing) {
        std::snprintf(text, size_t(size), "%1d*ps", n);
        *conflict = true;
    } else if (axis == s && slaved) {
        std::snprintf(text, size_t(size), "%1d*hs", n);
        *conflict = true;
    } else if (axis == s) {
        std::snprintf(text, size_t(size), "%1d  s", n);
    } else if (pairing && slaved) {
        std::snprintf(text, size_t(size), "%1d*hp", n);
        *conflict = true;
    } else if (pairing) {
        std::snprintf(text, size_t(size), "%1d p%c", n,
                      std::tolower(static_cast<unsigned char>(axis_info[pairing - 1].label)));
    } else if (slaved) {
        const int master = handwheel_pairs[axis].partner;
        const char letter = master >= 0 && master < 5 ? axis_info[master].label : '?';
        std::snprintf(text, size_t(size), "%1d h%c", n,
                      std::tolower(static_cast<unsigned char>(letter)));
    } else {
        std::snprintf(text, size_t(size), "%1d", n);
    }
}

bool motor_lower_rates(int axis) {
    const double limit = card_rate_limit(axis);
    axis_info_t& a = axis_info[axis];
    bool lowered = false;
    // A rate equal to the limit stays. With a limit of 2880, a fast jog of 3000 becomes 2880 and a
    // slow jog of 100 is kept.
    for (double* rate : {&a.slow_jog, &a.fast_jog, &a.max_rate, &a.deadstart, &a.delta_vmax}) {
        if (*rate > limit) {
            *rate = limit;
            lowered = true;
        }
    }
    return lowered;
}

void update_counts_per_unit(int axis) {
    axis_info_t& a = axis_info[axis];
    a.counts_per_unit = double(a.encoder_counts) * a.pitch;
    // 2000 counts at pitch 5 give 10000, or -10000 reversed. Only exactly 1 counts as reversed,
    // which is what the save stores.
    if (a.direction_reversed == 1) a.counts_per_unit = -a.counts_per_unit;
}

void log_motor_changes(const int old_direction[5], const int old_screw_comp[5]) {
    for (int a = 0; a < SETUP_AXES; ++a) {
        const axis_info_t& info = axis_info[a];
        // The label as stored, so a line for a relabelled axis still carries the old letter.
        const char l = info.label;
        char line[96];
        auto log = [&] { log_message(line, 1, home()); };
        const double pitch = cell_number(3, a);
        if (parmne(info.pitch, pitch)) {
            std::snprintf(line, sizeof line, "777 %c Pitch modified: %9.4f -> %9.4f", l, info.pitch, pitch);
            log();
        }
        const int counts = uint16_t(cell_number(4, a));
        if (counts != info.encoder_counts) {
            std::snprintf(line, sizeof line, "777 %c Encoder Counts modified: %5d -> %5d", l,
                          int(info.encoder_counts), counts);
            log();
        }
        // Direction and compensation are compared with the caller's arrays, the other values with
        // the records.
        const int direction = cell_is_yes(10, a) ? 1 : 0;
        if (direction != old_direction[a]) {
            std::snprintf(line, sizeof line, "777 %c Dir Rev modified: %d -> %d", l, old_direction[a], direction);
            log();
        }
        const double lash = cell_number(5, a);
        if (parmne(info.lash, lash)) {
            std::snprintf(line, sizeof line, "777 %c Lash modified: %9.4f -> %9.4f", l, info.lash, lash);
            log();
        }
        static const char* const SWITCHES[4] = {"777 %c - lim SW modified: %d -> %d",
                                                "777 %c + lim SW modified: %d -> %d",
                                                "777 %c - home SW modified: %d -> %d",
                                                "777 %c + Home SW modified: %d -> %d"};
        const int stored[4] = {info.minus_limit_input, info.plus_limit_input, info.minus_home_input,
                               info.plus_home_input};
        for (int i = 0; i < 4; ++i) {
            const int v = int(cell_number(6 + i, a)) & 0xFF;
            if (v == stored[i]) continue;
            std::snprintf(line, sizeof line, SWITCHES[i], l, stored[i], v);
            log();
        }
        const int comp = cell_is_yes(11, a) ? 1 : 0;
        if (comp != old_screw_comp[a]) {
            std::snprintf(line, sizeof line, "777 %c Laser Tables : %d -> %d", l, old_screw_comp[a], comp);
            log();
        }
    }
}

void motor_parameters_table(int mode) {
    // The pointer is null outside machine_config_menu, so neither mode may be called without that
    // screen open.
    assert(motor_menu != nullptr && "motor_menu!=0");
    if (mode == 2)
        build();
    else
        run();
}
