/*
 * Edits the jog rates, dead start, delta Vmax and travel limits of the axes in a table of text
 * cells. Mode 2 builds the table from the stored records, draws it and keeps a copy in jog_menu;
 * any other mode edits starting from that copy, so building has to come first. Each typed value is
 * checked against a range made of the unit limits and what the card can follow. Accepting logs the
 * differences, writes the records and files, sends the setup and may suggest new accelerations,
 * while leaving otherwise restores the copy.
 */
#include "zph10/config/jog_table.h"

#include "zph10/base/os_file.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zph10/base/message_log.h"
#include "zph10/card/card_commands.h"
#include "zph10/config/config_common.h"
#include "zph10/config/machine_config.h"
#include "zph10/executive/units_counts.h"
#include "zph10/geometry/geometry.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

using namespace cfg;

constexpr double CARD_COUNTS_PER_MINUTE = 28800000.0;
constexpr int JOG_SCREEN_KIND = 4;
constexpr int TABLE_FONT_SIZE = 11;

struct unit_limits_t {
    double rate_min, rate_max, minus_min, plus_max;
};
// Entry 0 is in inches, entry 1 in millimetres, and they describe the same limits: 39370.0787 x
// 25.4 is about 999999.999, and 9999.9999 x 25.4 about 253999.997.
const unit_limits_t LIMITS[2] = {
    {0.0001, 39370.0787, -9999.9999, 9999.9999},
    {0.003, 999999.999, -253999.997, 253999.997},
};

const char* decimal_format() {
    return units_index() == 1 ? "%10.3f" : "%10.4f";
}

// Any units index other than 1 counts as inches, which keeps the index within LIMITS.
int limits_index() {
    return units_index() == 1 ? 1 : 0;
}

// Ties table columns to records: 2 to 6 are axis fields, 7 the minus travel limit and 8 the plus
// one. jog_column_range, save_table and the log formats use the same numbering.
double stored_value(int axis, int column) {
    const axis_info_t& a = axis_info[axis];
    switch (column) {
    case 2: return a.slow_jog;
    case 3: return a.fast_jog;
    case 4: return a.max_rate;
    case 5: return a.deadstart;
    case 6: return a.delta_vmax;
    case 7: return wcs_data.travel_limits[0][axis];
    default: return wcs_data.travel_limits[1][axis];
    }
}

void format_cell(int column, double v, char* out) {
    if (column <= 4)
        std::snprintf(out, CELL_TEXT_SIZE, "%6d", int(std::trunc(v)));
    else
        std::snprintf(out, CELL_TEXT_SIZE, decimal_format(), v);
}

// The cell texts are the working values. The first index is the column, the second the row, and
// axis 0 sits in row 1.
double cell_value(int axis, int column) {
    double v = 0;
    read_number(menu.value[column][axis + 1], &v);
    return v;
}

// Checks an entered text for a cell; the refusal message when it is not taken.
bool take_entry(int axis, int column, const char* text, std::string* refusal) {
    double lo = 0, hi = 0, v = 0;
    jog_column_range(axis, column, &lo, &hi);
    // Both ends of the range are allowed; text that is not a number is refused in the same way as
    // a value outside it.
    if (read_number(text, &v) && v >= lo && v <= hi) {
        char cell[CELL_TEXT_SIZE];
        // Columns 2 to 4 hold whole numbers: a typed 12.6 goes in as 13, while format_cell cuts a
        // stored 12.6 to 12.
        if (column <= 4)
            std::snprintf(cell, sizeof cell, "%6.0f", v);
        else
            std::snprintf(cell, sizeof cell, decimal_format(), v);
        std::snprintf(menu.value[column][axis + 1], CELL_TEXT_SIZE, "%s", cell);
        return true;
    }
    // The range is empty when the card's limit lies below the smallest rate. There are no bounds
    // worth showing then, so the plain message is used.
    if (lo > hi) {
        *refusal = tr("@ERR_INVALID_VALUE");
    } else {
        char low[32], high[32];
        std::snprintf(low, sizeof low, decimal_format(), lo);
        std::snprintf(high, sizeof high, decimal_format(), hi);
        *refusal = format("@INVALID_VALUE_FMT", "Invalid value: enter %s to %s", low, high);
    }
    return false;
}

void save_table(const bool max_changed[5]) {
    // The log compares cells with records, so it has to run before the loop below overwrites the
    // records.
    log_jog_changes();
    for (int a = 0; a < SETUP_AXES; ++a) {
        axis_info_t& info = axis_info[a];
        info.slow_jog = cell_value(a, 2);
        info.fast_jog = cell_value(a, 3);
        info.max_rate = cell_value(a, 4);
        info.deadstart = cell_value(a, 5);
        info.delta_vmax = cell_value(a, 6);
        wcs_data.travel_limits[0][a] = cell_value(a, 7);
        wcs_data.travel_limits[1][a] = cell_value(a, 8);
        // An axis has travel limits once either side differs from zero; 0 and 0 means none are
        // set.
        wcs_data.travel_limits_set[a] =
            wcs_data.travel_limits[1][a] > 0 || wcs_data.travel_limits[0][a] < 0;
    }
    save_config_file(home());
    save_wcs_file(home());
    compute_tilt_table_limits();
    int status = 0;
    send_machine_setup(&status);
    if (status != 0) show_message(tr("@ERR_SEND_SETUP"), 3000);
    *jog_menu = menu;

    // New maximum rates may want new acceleration times.
    std::vector<std::string> lines;
    double suggest[5] = {};
    bool have = false, read = false;
    for (int a = 0; a < SETUP_AXES; ++a) {
        // The file is read at most once, and only if a driven axis got a new maximum rate. `read`
        // also prevents a second try after a failure.
        if (!max_changed[a] || !axis_is_driven(a)) continue;
        if (!read) {
            have = read_autotune_suggestions(suggest);
            read = true;
        }
        if (!have || std::fabs(suggest[a] - axis_info[a].accel) < 0.001) continue;
        // Suggestions below 0.1 are shown as 0.1. They are only displayed; the stored acceleration
        // stays as it is.
        lines.push_back(format("@SUGGESTED_ACCEL_VAL", "Suggested acceleration for %c: %.3f",
                               axis_letter(a), suggest[a] < 0.1 ? 0.1 : suggest[a]));
    }
    if (!lines.empty()) {
        // The caller's viewport is put back after the window closes. `texts` points into `lines`,
        // so `lines` must not change while the window is up.
        scr_region_t viewport{};
        scr_get_viewport(&viewport);
        std::vector<const char*> texts;
        for (const std::string& l : lines)
            texts.push_back(l.c_str());
        message_window_lines(texts.data(), int(texts.size()), 1);
        int key = 0;
        wait_for_key(&key);
        message_window_lines(texts.data(), 0, 0);
        scr_set_viewport(viewport);
    }
}

// The table in the screen's reading size: its eight columns still fit the width.
void table_font() {
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(TABLE_FONT_SIZE);
}

// The title, the two header lines and the cells of the laid-out table.
void draw_header() {
    const bool mm = units_index() == 1;
    // The header rows point into this string, so it has to live until the header is drawn.
    const std::string per_minute = format("@PER_MINUTE_FMT", "%s/min",
                                          tr(mm ? "@MM_LABEL" : "@INCHES_ABBREV"));
    char units[40];
    std::snprintf(units, sizeof units, "(%s)", tr(mm ? "@MM_LABEL" : "@INCHES_LABEL"));
    const std::string title = tr("Jog Parameters");
    const char* titles[2] = {title.c_str(), ""};
    const char* row1[8] = {tr("@AXIS_LABEL"),     tr("@SLOW_JOG_LABEL"),
                           tr("@FAST_JOG_LABEL"), tr("@MAX_RATE_LABEL"),
                           tr("@DEADSTART_LABEL"), tr("@DELTA_VMAX_LABEL"),
                           tr("@TOTAL_TRAVEL_MINUS_LABEL"), tr("@TOTAL_TRAVEL_PLUS_LABEL")};
    const char* row2[8] = {"",         per_minute.c_str(), per_minute.c_str(), per_minute.c_str(),
                           per_minute.c_str(), per_minute.c_str(), units, units};
    table_font();
    cell_table_draw_header(titles, 2, row1, row2, nullptr);
}

void build() {
    menu = cell_table{};
    menu.font_size = TABLE_FONT_SIZE;
    menu.max_row = SETUP_AXES;
    menu.columns = 8;
    menu.screen_kind = JOG_SCREEN_KIND;
    // Columns count from 1; entry 0 is a filler.
    static const int WIDTHS[9] = {0, 4, 9, 9, 9, 10, 10, 10, 10};
    for (int c = 1; c <= 8; ++c) {
        menu.column_width[c] = WIDTHS[c];
        menu.column_kind[c] = c == 1 ? CELL_DISPLAY : CELL_TYPING;
        // The masks match the cell formats: six characters for the whole-number rates, ten for the
        // decimal columns.
        if (c >= 2) std::snprintf(menu.mask[c], CELL_MASK_SIZE, "%s", c <= 4 ? "######" : "##########");
    }
    for (int a = 0; a < SETUP_AXES; ++a) {
        std::snprintf(menu.value[1][a + 1], CELL_TEXT_SIZE, "%1d", a + 1);
        for (int c = 2; c <= 8; ++c)
            format_cell(c, stored_value(a, c), menu.value[c][a + 1]);
    }
    draw_header();
    *jog_menu = menu;
}

void run() {
    current_screen_id = JOG_SCREEN_KIND;
    softkey_show_accept(1);
    table_font();
    // Editing happens in `menu` only; jog_menu keeps the table as built until save_table replaces
    // it.
    menu = *jog_menu;
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 2, action = 4;
    bool changed = false;
    cell_table_run(text, &row, &column, &action);
    // Actions 3 and 7 bring a typed cell to check. Anything else but a redraw ends the loop, where
    // 0 means store and other values mean leave.
    while (action == 3 || action == 7 || action == KEY_REDRAW) {
        if (action == KEY_REDRAW) {
            // The table drawn again as it stands, then on where it was.
            scr_set_viewport(region_body);
            SetFillColor(scr_colors[SC_BACKGROUND]);
            scr_clear_viewport();
            draw_header();
            action = 5;
            cell_table_run(text, &row, &column, &action);
            continue;
        }
        std::string refusal;
        // A refused entry goes back to the editor even when it came with action 7, so a table is
        // not stored over a bad last entry.
        if (!take_entry(row - 1, column, text, &refusal)) {
            show_entry_refusal(refusal.c_str());
            action = 8;
            cell_table_run(text, &row, &column, &action);
            continue;
        }
        changed = true;
        cycle_start_requested = 0;
        // Action 7 is an entry and an accept in one: once the cell is taken, it continues as 0.
        if (action == 7) {
            action = 0;
            break;
        }
        cell_table_run(text, &row, &column, &action);
    }
    if (action == 0) {
        // Changed maximum rates are noted now, because save_table overwrites the old ones that its
        // suggestions depend on.
        bool max_changed[5] = {};
        for (int a = 0; a < SETUP_AXES; ++a)
            max_changed[a] = cell_value(a, 4) != axis_info[a].max_rate;
        save_table(max_changed);
    } else if (changed) {
        // The table as it was built, titles and all.
        menu = *jog_menu;
        scr_set_viewport(region_body);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_viewport();
        draw_header();
        show_message(tr("@MSG_CHANGES_LOST"), 750);
    }
    // Undoes the smaller size set by table_font, so later screens do not inherit it.
    mlgt_set_font_size(12);
}

} // namespace

// Highest rate at which the axis stays within the card's counts per minute. With 8000 encoder
// counts and a pitch of 5 there are 40000 counts per unit, so the limit is 28800000 / 40000 = 720
// units a minute.
double card_rate_limit(int axis) {
    const double counts = double(axis_info[axis].encoder_counts) * axis_info[axis].pitch;
    // Written as a negated test so that NaN is caught along with zero. Such an axis gets HUGE_VAL,
    // that is, no card limit.
    if (!(std::fabs(counts) > 0) || !std::isfinite(counts)) return HUGE_VAL;
    return CARD_COUNTS_PER_MINUTE / std::fabs(counts);
}

// With a card limit of 720, a linear axis in inches takes 0.0001 to 720 in columns 2 to 4 and 0 to
// 720 in columns 5 and 6. A rotary axis takes the card limit directly in columns 2 to 4, even
// above the unit maximum.
void jog_column_range(int axis, int column, double* lo, double* hi) {
    const unit_limits_t& l = LIMITS[limits_index()];
    const double card = card_rate_limit(axis);
    switch (column) {
    case 2:
    case 3:
    case 4:
        *lo = l.rate_min;
        *hi = axis_is_rotary(axis) ? card : l.rate_max;
        break;
    case 5:
    case 6:
        *lo = 0;
        *hi = l.rate_max;
        break;
    case 7:
        *lo = l.minus_min;
        *hi = 0;
        // Travel limits are distances, so they return before the rate cap at the end.
        return;
    default:
        *lo = 0;
        *hi = l.plus_max;
        return;
    }
    if (card < *hi) *hi = card;
}

void log_jog_changes() {
    // Indexed by column; the first two entries are null because logging starts at column 2.
    static const char* const FORMATS[9] = {
        nullptr, nullptr,
        "111 %c Slow Jog modified: %5.f -> %5.f",
        "111 %c Fast Jog modified: %5.f -> %5.f",
        "111 %c Max Rate modified: %5.f -> %5.f",
        "111 %c Dead Start modified: %5.f -> %5.f",
        "111 %c Delta Vmax modified: %5.f -> %5.f",
        "111 %c - Trav Limit modified: %5.f -> %5.f",
        "111 %c + Trav Limit modified: %5.f -> %5.f"};
    for (int a = 0; a < SETUP_AXES; ++a) {
        for (int c = 2; c <= 8; ++c) {
            const double before = stored_value(a, c), after = cell_value(a, c);
            if (!parmne(before, after)) continue;
            char line[96];
            std::snprintf(line, sizeof line, FORMATS[c], axis_letter(a), before, after);
            log_message(line, 1, home());
        }
    }
}

// Fills in one acceleration per axis, 0 where the file has none. Any malformed line rejects the
// whole file and clears them all, so the caller never sees a partial set.
bool read_autotune_suggestions(double suggest_accel[5]) {
    for (int a = 0; a < 5; ++a)
        suggest_accel[a] = 0;
    FILE* f = osi_fopen_read_native("autotune.out");
    if (!f) return false;
    char line[256];
    bool ok = std::fgets(line, sizeof line, f) != nullptr; // the heading
    while (ok && std::fgets(line, sizeof line, f)) {
        if (line[0] == ';') continue;
        char label = 0;
        int kg = 0, kv1 = 0, ka = 0, units = 0;
        double fmax = 0, deadstart = 0, sa = 0;
        if (std::sscanf(line, "%c %d %d %d %lf %lf %lf %d", &label, &kg, &kv1, &ka, &fmax,
                        &deadstart, &sa, &units) != 8) {
            ok = false;
            break;
        }
        for (int a = 0; a < 5; ++a) {
            // Lines are matched by axis label, so their order is free; a later line for the same
            // label wins.
            if (axis_info[a].label != label) continue;
            // The file's maximum rate in the present units.
            const double rate = fmax * units_factor(units + 20, units_index() + 20);
            // Skips values that cannot be scaled. The suggestion grows with the present maximum
            // rate: 0.5 measured at 200 becomes 1.0 for an axis now set to 400. save_table
            // therefore stores the new rates before calling this.
            if (!(rate > 0) || !std::isfinite(sa)) continue;
            suggest_accel[a] = sa * axis_info[a].max_rate / rate;
        }
    }
    std::fclose(f);
    if (!ok)
        for (int a = 0; a < 5; ++a)
            suggest_accel[a] = 0;
    return ok;
}

void jog_parameters_table(int mode) {
    // The caller must have provided jog_menu, as both modes copy through it.
    assert(jog_menu != nullptr && "jog_menu!=0");
    if (mode == 2)
        build();
    else
        run();
}
