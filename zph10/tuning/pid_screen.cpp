/*
 * Runs the screen on which the operator tunes the axes: a table of gains, five test program lines,
 * a line of collection settings and live servo values share one work area. pid_config_menu owns
 * the loop: it takes the work area, draws everything through full_redraw and hands each function
 * key to an editor or another screen. Both table editors work in the one shared table `menu` and
 * keep their last accepted state in PID_menu and edit_menu, which exist only while the screen is
 * open. Accepted gains go from cell text to PID_info and the configuration file, then to the card
 * once the wait for its stop is over. A collection run feeds the five lines through the job's
 * block loop and fetches the data that the card captured.
 */
#include "zph10/tuning/pid_screen.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "zph10/base/job_status.h"
#include "zph10/base/message_log.h"
#include "zph10/base/messages.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_link.h"
#include "zph10/card/data_capture.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/firmware.h"
#include "zph10/card/servo_card.h"
#include "zph10/executive/block_loop.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/job_loop.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/lookahead.h"
#include "zph10/files/load_flow.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/geometry/geometry.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/readout.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/servo_values.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/tuning/autotune.h"
#include "zph10/tuning/collection_file.h"
#include "zph10/tuning/data_plot.h"
#include "zph10/tuning/drag_test.h"
#include "zph10/tuning/drive_config.h"
#include "zph10/tuning/tuning_ports.h"
#include "zph10/tuning/work_area.h"

namespace {

// Axis a (0..4) has table row a + 1; in the gains editor its suggestion has row a + 6.
constexpr int AXES = 5;
constexpr int GAIN_COLUMNS = 10;
// Collection line: the labels' x and y, values 5 pixels right at y 219.
constexpr int FIELD_X[4] = {10, 210, 330, 470};
// The collection's cycle-start prompt, under the collection line (at 220),
// clear of the gains table above and the live values below.
constexpr int COLLECT_PROMPT_Y = 250;

// Allocated on entry to pid_config_menu and freed on its exit. The table functions assert that
// they exist, so no table may be drawn or edited outside that span.
std::unique_ptr<cell_table> PID_menu, edit_menu;

// The collection line's labels, in the work area: under the gains table
// (whose editor ends with the date line at 215), over the live values.
int line_y() {
    return 220;
}

// A text that starts with '@' is a key to translate; other text is shown as it stands. Callers
// that pass 0 as the time take the message away themselves with show_message("", -1).
void message(const char* key, int ms) {
    show_message(key[0] == '@' ? tr(key) : key, ms);
}

const char* home() {
    return load_home_directory();
}

// One column of the gains table. Entry c describes table column c + 1, since the table counts its
// columns from 1. The bounds apply to typed columns only; the two display columns carry zeros
// there.
struct gain_column {
    const char* title;
    int width;
    const char* mask;
    const char* format;
    double lo, hi;
    bool hi_open; // the upper bound itself is refused
};
// The order is fixed by the literal column numbers in fill_axis_rows, store_gains and
// log_pid_changes: moving an entry means changing all three. The format's decimals matter too,
// because the values are read back from the cell text when they are stored.
const gain_column GAINS[GAIN_COLUMNS] = {
    {"@AXIS_LABEL", 4, "#", "%c", 0, 0, false},
    {"@KP_LABEL", 8, "#######", "%7.3f", 0, 255, false},
    {"@KI_LABEL", 8, "#######", "%7.5f", 0, 1, true},
    {"@KD_LABEL", 8, "#######", "%7.3f", 0, 255, false},
    {"@LIMIT_LABEL", 6, "#####", "%5d", 0, 1e300, false},
    {"@KG_LABEL", 5, "####", "%4d", -127, 127, false},
    {"@KV1_LABEL", 4, "###", "%3d", 0, 127, false},
    {"@KA_LABEL", 5, "###", "%3d", 0, 127, false},
    {"@ACCEL_LABEL", 6, "#####", "%5.3f", 0.1, 1, false},
    {"@MAX_RATE_DISPLAY_LABEL", 10, "#######", "%7.1f", 0, 0, false},
};

// The format decides the argument's type: snprintf needs a double for an 'f' conversion and an int
// for 'd', so the value is rounded to an int in the second case. Column 0 holds a letter and must
// not come through here.
void put_cell(int column, int row, double v) {
    const gain_column& g = GAINS[column];
    if (std::strchr(g.format, 'f'))
        std::snprintf(menu.value[column + 1][row], CELL_TEXT_SIZE, g.format, v);
    else
        std::snprintf(menu.value[column + 1][row], CELL_TEXT_SIZE, g.format, int(std::lround(v)));
}

// Fills rows 1 to 5 from the stored values, turning the fixed-point gains into the numbers the
// operator sees: a stored Kp of 384 shows as 384 / 256 = 1.500, and a stored Ki of 16384 as 16384
// / 65536 = 0.25000.
void fill_axis_rows() {
    for (int a = 0; a < AXES; ++a) {
        const int row = a + 1;
        std::snprintf(menu.value[1][row], CELL_TEXT_SIZE, "%c", axis_info[a].label);
        const PID_info_t& p = PID_info[a];
        put_cell(1, row, p.Kp / 256.0);
        put_cell(2, row, p.Ki / 65536.0);
        put_cell(3, row, p.Kd / 256.0);
        put_cell(4, row, p.limit);
        put_cell(5, row, p.Kg);
        put_cell(6, row, p.Kv1);
        put_cell(7, row, p.Ka);
        put_cell(8, row, axis_info[a].accel);
        put_cell(9, row, axis_info[a].max_rate);
    }
}

// Starts the shared table afresh, so whatever it held is lost; a caller that still needs the old
// contents must copy them first. The axis letter and the maximum rate are display columns that the
// editor does not let the operator type into.
void gains_layout(int rows) {
    menu = cell_table{};
    menu.screen_kind = 1;
    menu.columns = GAIN_COLUMNS;
    menu.indent = 1; // ten columns fill the width: Max Rate ends inside it
    menu.max_row = rows;
    for (int c = 0; c < GAIN_COLUMNS; ++c) {
        menu.column_width[c + 1] = GAINS[c].width;
        menu.column_kind[c + 1] = c == 0 || c == 9 ? CELL_DISPLAY : CELL_TYPING;
        std::snprintf(menu.mask[c + 1], CELL_MASK_SIZE, "%s", GAINS[c].mask);
    }
}

void gains_header() {
    const char* titles[GAIN_COLUMNS];
    for (int c = 0; c < GAIN_COLUMNS; ++c)
        titles[c] = tr(GAINS[c].title);
    // The screen's title is the table's title line, at the top of the work
    // area.
    const char* const title[1] = {tr("@PID_CONFIG_TITLE")};
    cell_table_draw_header(title, 1, titles, nullptr, nullptr);
}

// A typed cell within its column's range.
bool gain_in_range(int column, const char* text, double* value) {
    double v = 0;
    if (!cell_text_number(text, &v)) return false;
    const gain_column& g = GAINS[column];
    // Ki has an open upper bound because of its scale: 1 times 65536 does not fit 16 bits and
    // would be stored as 0, whereas 0.99999 gives 65535.34 and still fits.
    if (v < g.lo || v > g.hi || (g.hi_open && v >= g.hi)) return false;
    *value = v;
    // The value is written only on success; after a refusal the caller's variable is unchanged.
    return true;
}

double cell_number(int column, int row) {
    return std::atof(menu.value[column + 1][row]);
}

// Turns a displayed number into its fixed-point form, such as 1.5 * 256 = 384. The step through
// uint16_t keeps the low 16 bits of the product, so the range check must come before.
int16_t scaled(double v, double factor) {
    return int16_t(uint16_t(round_to_int(v * factor)));
}

void draw_collection_line() {
    scr_set_viewport(region_work);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(-1, 0);
    const char* labels[4] = {tr("@COLLECT_AXIS_LABEL"), tr("@COLLECT_DENSITY_LABEL"), "Type (0-4):",
                             tr("@FILE_TEXT_MESSAGE")};
    const collection_settings_t& c = job_data.collection;
    // The stored axis counts from 1. A value outside 1..5, such as 0 in settings never filled in,
    // is shown as the first axis instead of indexing outside axis_info; the setting itself is not
    // changed.
    const int axis = c.axis >= 1 && c.axis <= AXES ? c.axis - 1 : 0;
    char values[4][32];
    std::snprintf(values[0], 32, "%c", axis_info[axis].label);
    // The density is kept in eight bits, where 256 does not fit; 0 stands for it and is shown as
    // 256.
    std::snprintf(values[1], 32, "%3d", c.density == 0 ? 256 : c.density);
    std::snprintf(values[2], 32, "%d", c.type);
    std::snprintf(values[3], 32, "%s", collection_file_name);
    for (int i = 0; i < 4; ++i) {
        mlgt_draw_text(labels[i], FIELD_X[i], line_y(), 0);
        mlgt_draw_text(values[i], FIELD_X[i] + mlgt_text_width(labels[i]) + 5, line_y() - 1, 0);
    }
}

// Rebuilds the whole work area after another screen has used it. The gains table is drawn before
// the program table because the latter saves `menu` and puts it back, so on return `menu` holds
// the gains again. The live values are switched on last.
void full_redraw() {
    second_dro_update(0, 0);
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    pid_gains_table(4);
    draw_collection_line();
    pid_program_table(4);
    servo_values_window(1);
    UpdateScreen();
}

bool drive_card() {
    return firmware_drive_type == 2;
}

// Shows captions only for keys that the menu loop accepts under the same conditions: F7 needs full
// access, F8 full access and a drive card. At most eight keys are added, which fills both arrays,
// so a ninth needs larger ones.
void show_soft_keys() {
    softkey_show_esc_exit();
    const char* captions[8];
    const char* names[8];
    int n = 0;
    auto add = [&](const char* name, const char* caption) {
        names[n] = name;
        captions[n++] = caption[0] == '@' ? tr(caption) : caption;
    };
    add("F1", "@PID_BUTTON");
    add("F2", "@PROGRAM_BUTTON");
    add("F3", "@COLLECT_BUTTON");
    add("F5", "@AUTOTUNE_BUTTON");
    add("F6", "@DRAG_BUTTON");
    if (config_full_access) add("F7", "@LASER_BUTTON");
    if (config_full_access && drive_card()) add("F8", "@MOTOR_DRIVE_LABEL");
    add("F9", "Plot");
    softkey_set_by_name(captions, names, n);
}

} // namespace

// Sends card function 2, then polls the card until its state is no longer 0, flushing the ring on
// each round. Returns false only when the operator presses Esc.
bool pid_wait_card_stopped() {
    int status = 0;
    send_card_function(2, &status);
    message("@MSG_WAITING_FOR_STOP", 0);
    const uint32_t start = ms_clock();
    while (servo_poll_card_state(dual_card_index) == 0) {
        card_ring_flush();
        int key = 0;
        if (get_key_nowait(&key) && key == KEY_ESC) {
            show_message("", -1);
            return false;
        }
        // When the time is up the wait ends with true, as it does after a stop, so that a card
        // that does not report its stop cannot hold the screen forever.
        if (ms_since(start) > CAPTURE_WAIT_MS) break;
        card_wait_round();
    }
    show_message("", -1);
    return true;
}

namespace {

// Takes the axis rows of `menu` into PID_info and axis_info, so `menu` must hold the gains table
// and its cells must have passed gain_in_range. A failed send to the card is reported, but the
// configuration file is saved all the same.
void store_gains() {
    // Must run before the loop: it finds the changes by comparing the cells with the old PID_info,
    // and after the loop the two would be equal.
    log_pid_changes();
    for (int a = 0; a < AXES; ++a) {
        const int row = a + 1;
        PID_info_t& p = PID_info[a];
        p.Kp = scaled(cell_number(1, row), 256);
        p.Ki = scaled(cell_number(2, row), 65536);
        p.Kd = scaled(cell_number(3, row), 256);
        p.limit = int16_t(cell_number(4, row));
        p.Kg = int16_t(cell_number(5, row));
        p.Kv1 = int16_t(cell_number(6, row));
        p.Ka = int16_t(cell_number(7, row));
        axis_info[a].accel = cell_number(8, row);
    }
    // The longest acceleration time depends on the times just stored above.
    recompute_max_accel_time();
    int status = 0;
    send_machine_setup(&status);
    if (status != 0) message("@ERR_SEND_SETUP", 3000);
    save_config_file(home());
}

// If the operator gives up the wait with Esc, nothing is sent: the new gains are then in PID_info
// and in the configuration file, while the card goes on with those it had.
void send_gains_when_stopped() {
    if (!pid_wait_card_stopped()) return;
    int status = 0;
    send_pid_parameters(&status);
    if (status != 0) message("@ERR_SEND_PID", 3000);
}

// The suggestion rows of the gains editor from autotune.out.
void fill_suggestions(autotune_suggestion& s, int ok) {
    // Only the columns from Kg to the maximum rate get a suggestion; the others stay blank except
    // for the caption in the Kp column. When the file could not be read, `s` is not looked at and
    // zeros are shown.
    for (int a = 0; a < AXES; ++a) {
        const int row = 6 + a;
        for (int c = 1; c <= GAIN_COLUMNS; ++c)
            menu.value[c][row][0] = '\0';
        // The row was blanked above, so an axis labelled 'N' shows an empty line and the later
        // axes keep their rows.
        if (axis_info[a].label == 'N') continue;
        std::snprintf(menu.value[1][row], CELL_TEXT_SIZE, "%c", axis_info[a].label);
        std::snprintf(menu.value[2][row], CELL_TEXT_SIZE, "%s", tr("@SUGGEST_VALUE"));
        std::snprintf(menu.value[6][row], CELL_TEXT_SIZE, "%4d", ok ? s.kg[a] : 0);
        std::snprintf(menu.value[7][row], CELL_TEXT_SIZE, "%3d", ok ? s.kv1[a] : 0);
        std::snprintf(menu.value[8][row], CELL_TEXT_SIZE, "%3d", ok ? s.ka[a] : 0);
        std::snprintf(menu.value[9][row], CELL_TEXT_SIZE, "%5.3f", ok ? s.sa[a] : 0.0);
        std::snprintf(menu.value[10][row], CELL_TEXT_SIZE, "%7.1f", ok ? s.max_rate[a] : 0.0);
    }
}

} // namespace

void recompute_max_accel_time() {
    double t = 0.1;
    for (int a = 0; a < AXES; ++a)
        if (axis_is_driven(a)) t = std::max(t, axis_info[a].accel);
    max_accel_time = std::min(t, 1.0);
}

// Writes one 555 line for each value in the table that differs from the stored one. It needs the
// gains table in `menu` and the old values still in PID_info and axis_info, so it is called before
// they are overwritten.
void log_pid_changes() {
    char line[120];
    for (int a = 0; a < AXES; ++a) {
        const int row = a + 1;
        const char c = axis_info[a].label;
        const PID_info_t& p = PID_info[a];
        auto log = [&] { log_message(line, 1, home()); };
        const double kp = cell_number(1, row), ki = cell_number(2, row), kd = cell_number(3, row);
        // The comparison is made on the stored integers, so a change too small to alter them is
        // not logged: 1.500 and 1.501 both give 384 when scaled by 256.
        if (scaled(kp, 256) != p.Kp) {
            std::snprintf(line, sizeof line, "555 %c Kp. modified: %.4f -> %.4f", c, p.Kp / 256.0, kp);
            log();
        }
        if (scaled(ki, 65536) != p.Ki) {
            std::snprintf(line, sizeof line, "555 %c Ki modified: %.5f -> %.5f", c, p.Ki / 65536.0, ki);
            log();
        }
        if (scaled(kd, 256) != p.Kd) {
            std::snprintf(line, sizeof line, "555 %c Kd modified: %.4f -> %.4f", c, p.Kd / 256.0, kd);
            log();
        }
        // The four whole-number columns share one loop. Each format must take the axis letter and
        // two ints in this order, as a single snprintf call serves them all.
        const struct {
            const char* format;
            int16_t old_value;
            int column;
        } ints[4] = {{"555 %c Limit modified: %d -> %d", p.limit, 4},
                     {"555 %c Kg modified: %d -> %d", p.Kg, 5},
                     {"555 %c Kv1 modified: %d -> %d", p.Kv1, 6},
                     {"555 %c Ka modified: %d -> %d", p.Ka, 7}};
        for (const auto& i : ints) {
            const int16_t v = int16_t(cell_number(i.column, row));
            if (v != i.old_value) {
                std::snprintf(line, sizeof line, i.format, c, i.old_value, v);
                log();
            }
        }
        const double accel = cell_number(8, row);
        // This time is kept as a floating-point number, so there is no stored integer to compare
        // and parmne decides whether the two differ.
        if (parmne(accel, axis_info[a].accel)) {
            std::snprintf(line, sizeof line, "555 %c Accel modified: %.4f -> %.4f", c,
                          axis_info[a].accel, accel);
            log();
        }
    }
}

// Action 4 draws the axis rows and returns; another action draws the suggestions too and runs the
// editor until the operator leaves. Either way `menu` is left holding the gains table. After an
// edit the caller must redraw the work area, which is cleared here.
void pid_gains_table(int action) {
    assert(PID_menu != nullptr && "PID_menu != 0");
    if (action == 4) {
        gains_layout(AXES);
        fill_axis_rows();
        gains_header();
        *PID_menu = menu;
        return;
    }
    // The editor: the axis rows and the suggestions of the last tuning.
    scr_set_viewport(region_work);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    // Ten rows for drawing: the five axes and, below them, their suggestions.
    gains_layout(2 * AXES);
    fill_axis_rows();
    autotune_suggestion s;
    const int ok = read_autotune_file(&s);
    fill_suggestions(s, ok);
    gains_header();
    scr_set_viewport(region_work);
    mlgt_set_text_justify(-1, 0);
    std::string date = ok ? std::string(tr("@DATE_OF_LAST_TUNE")) + s.comment
                          : std::string(tr("@NO_AUTOTUNE_FILE"));
    mlgt_draw_text(date.c_str(), 10, 215, 0);
    *PID_menu = menu;
    softkey_show_accept(1);
    // From here the editor sees only the five axis rows and no maximum rate, so the cursor cannot
    // enter the suggestions. The copy in PID_menu was made before this and keeps the full size.
    menu.max_row = AXES;
    menu.columns = GAIN_COLUMNS - 1;
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 2, act = 4;
    bool changed = false;
    for (;;) {
        // `act` goes both ways: it tells the editor how to go on and comes back saying how the
        // cell was left. 3, 7 and 10 bring a changed text to check, 0 and 9 ask for storing, and 1
        // leaves without it.
        cell_table_edit(text, &row, &column, &act);
        if (act == 3 || act == 7 || act == 10) {
            double v = 0;
            if (!gain_in_range(column - 1, text, &v)) {
                show_entry_refusal(tr("@ERR_INVALID_VALUE"));
                // The refused text stays in `text` and the cell keeps its old value, so nothing
                // out of range reaches store_gains.
                act = 8;
                continue;
            }
            put_cell(column - 1, row, v);
            changed = true;
            if (act == 3) {
                act = 5;
                continue;
            }
            // After a valid entry, 7 becomes 0, which stores and leaves, and 10 becomes 9, which
            // stores and stays in the table.
            act = act == 7 ? 0 : 9;
        }
        if (act == 0 || act == 9) {
            if (changed) store_gains();
            // The gains are sent even when no cell was changed, so accepting the table also serves
            // to give the card the stored values again.
            send_gains_when_stopped();
            PID_menu->value[0][0][0] = 0;
            // The copy now matches what was stored, so a later cancel goes back to this point and
            // not to the table as first opened. The suggestion rows cannot have changed and are
            // not copied.
            for (int c = 1; c <= GAIN_COLUMNS; ++c)
                for (int r = 1; r <= AXES; ++r)
                    std::memcpy(PID_menu->value[c][r], menu.value[c][r], CELL_TEXT_SIZE);
            changed = false;
            if (act == 0) return;
            act = 5;
            continue;
        }
        if (act == 1) {
            if (changed) {
                // The copy has ten rows and ten columns; the editor's smaller limits are kept
                // aside and put back after it replaces `menu`.
                const int rows = menu.max_row, cols = menu.columns;
                menu = *PID_menu;
                menu.max_row = rows;
                menu.columns = cols;
                cell_table_draw_cells();
                message("@MSG_CHANGES_LOST", 750);
            }
            return;
        }
        if (act == KEY_REDRAW) {
            act = 6;
            continue;
        }
        act = 5;
    }
}

// Borrows the shared table for the five test lines. Action 4 only draws; another action edits. The
// gains table is saved first and restored on every way out, because the rest of the screen expects
// to find it in `menu`.
void pid_program_table(int action) {
    assert(edit_menu != nullptr && "edit_menu != 0");
    const cell_table gains = menu;
    collection_settings_t& c = job_data.collection;
    menu = cell_table{};
    menu.screen_kind = 3;
    menu.columns = 2;
    menu.max_row = 5;
    menu.column_width[1] = 4;
    menu.column_width[2] = 20;
    menu.column_kind[1] = CELL_DISPLAY;
    menu.column_kind[2] = CELL_TYPING;
    std::snprintf(menu.mask[1], CELL_MASK_SIZE, "#");
    std::snprintf(menu.mask[2], CELL_MASK_SIZE, "!!!!!!!!!!!!!!!!!!!");
    for (int r = 1; r <= 5; ++r) {
        std::snprintf(menu.value[1][r], CELL_TEXT_SIZE, "%1d", r);
        // Pads or cuts to exactly 19 characters, the length a stored line holds beside its
        // terminating zero.
        std::snprintf(menu.value[2][r], CELL_TEXT_SIZE, "%-19.19s", c.move_lines[r - 1]);
    }
    // The five lines stand beside the live values' five axis rows, which
    // start right under their titles: without title lines the table would
    // put a header height of its own between them.
    mlgt_set_font("Helvetica");
    for (int r = 0; r < 5; ++r)
        menu.row_gap[r] = -(mlgt_text_height() + 5);
    const char* titles[2] = {tr("@LINE_LABEL"), tr("@PID_PROGRAM_LABEL")};
    cell_table_draw_header(nullptr, 0, titles, nullptr, nullptr);
    *edit_menu = menu;
    if (action == 4) {
        menu = gains;
        return;
    }
    softkey_show_accept(1);
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 2, act = 4;
    bool changed = false;
    for (;;) {
        cell_table_edit(text, &row, &column, &act);
        if (act == 3 || act == 7 || act == 10) {
            // Any text is taken here without a check of its meaning; the lines are parsed only
            // when a collection runs them.
            std::snprintf(menu.value[2][row], CELL_TEXT_SIZE, "%-19.19s", text);
            changed = true;
            if (act == 3) {
                act = 5;
                continue;
            }
            // Unlike in the gains table, 7 and 10 both end the editor here, through the saving
            // branch below.
            act = 0;
        }
        if (act == 1) {
            if (changed) {
                // The stored lines are written only in the accepting branch, so a cancel has just
                // the displayed table to restore.
                menu = *edit_menu;
                cell_table_draw_cells();
                message("@MSG_CHANGES_LOST", 750);
            }
            break;
        }
        if (act == 0 || act == 9 || act == 2) {
            for (int r = 1; r <= 5; ++r) {
                std::snprintf(c.move_lines[r - 1], 20, "%-19.19s", menu.value[2][r]);
                c.move_lines[r - 1][19] = '\0';
            }
            *edit_menu = menu;
            save_job_file(home());
            break;
        }
        act = 5;
    }
    // Left: the table drawn as at the screen's start, no line highlighted.
    cell_table_draw_header(nullptr, 0, titles, nullptr, nullptr);
    menu = gains;
}

namespace {

// ---- the collection line ------------------------------------------------

// The line under the collection line: a prompt in the highlight colours, or
// nothing for an empty text.
void prompt_line(const char* text) {
    scr_set_viewport(region_work);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    // The strip is cleared over the full width, so a shorter prompt leaves no remains of a longer
    // one.
    scr_clear_rect(0, COLLECT_PROMPT_Y, region_work.right, COLLECT_PROMPT_Y + mlgt_text_height());
    if (text[0]) {
        mlgt_set_colors(scr_colors[SC_EDIT_TEXT], scr_colors[SC_EDIT_BACK]);
        mlgt_draw_text(text, 100, COLLECT_PROMPT_Y, 0);
    }
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    UpdateScreen();
}

// Draws one value of the collection line, as a highlighted field when it is current. It leaves the
// normal colours set for whatever is drawn next.
void draw_field(int field, bool current) {
    scr_set_viewport(region_work);
    mlgt_set_font("Helvetica");
    mlgt_set_font_size(12);
    const char* labels[4] = {tr("@COLLECT_AXIS_LABEL"), tr("@COLLECT_DENSITY_LABEL"), "Type (0-4):",
                             tr("@FILE_TEXT_MESSAGE")};
    const collection_settings_t& c = job_data.collection;
    const int axis = c.axis >= 1 && c.axis <= AXES ? c.axis - 1 : 0;
    char value[32];
    switch (field) {
    case 0:
        std::snprintf(value, sizeof value, "%c", axis_info[axis].label);
        break;
    case 1:
        std::snprintf(value, sizeof value, "%3d", c.density == 0 ? 256 : c.density);
        break;
    case 2:
        std::snprintf(value, sizeof value, "%d", c.type);
        break;
    default:
        std::snprintf(value, sizeof value, "%-12s", collection_file_name);
        break;
    }
    const int x = FIELD_X[field] + mlgt_text_width(labels[field]) + 5;
    // The current field is highlighted as a table's current cell is, over
    // its whole width, so that an empty file name shows where it goes.
    const TColor back = scr_colors[current ? SC_TEXT : SC_BACKGROUND];
    const int bottom = line_y() - 1 + mlgt_text_height();
    SetFillColor(scr_colors[SC_BACKGROUND]);
    // First the widest area of the field is cleared in the background colour, then the highlight
    // is laid over the part in use. Without the first step, the end of a longer old file name
    // would stay on the screen.
    scr_clear_rect(x, line_y() - 1, x + (field == 3 ? 110 : 30), bottom);
    SetFillColor(back);
    scr_clear_rect(x, line_y() - 1,
                   x + (field == 3 ? std::max(60, mlgt_text_width(collection_file_name)) : 30), bottom);
    mlgt_set_colors(scr_colors[current ? SC_BACKGROUND : SC_TEXT], back);
    mlgt_draw_text(value, x, line_y() - 1, 0);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    // Each field drawn while a file name is set brings the prompt back, so a caller that wants the
    // prompt gone must clear it after its last draw_field.
    if (collection_file_name[0]) prompt_line("Press CYCLE START to collect and save data.");
    UpdateScreen();
}

// Must give the same x as draw_field, so that typing takes place exactly over the drawn value. The
// width depends on the font: the face is set here, but the caller must have set size 12.
int field_x(int field) {
    const char* labels[4] = {tr("@COLLECT_AXIS_LABEL"), tr("@COLLECT_DENSITY_LABEL"), "Type (0-4):",
                             tr("@FILE_TEXT_MESSAGE")};
    mlgt_set_font("Helvetica");
    return FIELD_X[field] + mlgt_text_width(labels[field]) + 5;
}

// Edits one field; the key that ended it (Enter, F10, an arrow, Esc).
int edit_field(int field, int first_key) {
    collection_settings_t& c = job_data.collection;
    // The axis has no text entry: each valid letter takes effect at once, and a later Esc
    // therefore does not bring the old axis back.
    if (field == 0) {
        int key = first_key;
        for (;;) {
            if (!key) wait_for_key(&key);
            if (key == KEY_ENTER || key == KEY_F10 || key == KEY_ESC || key == KEY_UP ||
                key == KEY_DOWN || key == KEY_LEFT || key == KEY_RIGHT)
                return key;
            // isalpha is defined only for values that fit a character, so larger key codes are
            // kept away from it.
            if (key < 256 && std::isalpha(key)) {
                const int letter = std::toupper(key);
                int found = -1;
                // An axis labelled 'N' cannot be chosen. If two axes had the same letter, the last
                // would win.
                for (int a = 0; a < AXES; ++a)
                    if (axis_info[a].label == letter && letter != 'N') found = a;
                if (found < 0)
                    show_entry_refusal(tr("@ERR_INVALID_AXIS_LABEL"));
                else
                    c.axis = int16_t(found + 1);
                draw_field(0, true);
            }
            key = 0;
        }
    }
    const char* masks[4] = {"", "###", "#", "!!!!!!!!"};
    char text[40] = "";
    if (field == 3) {
        std::snprintf(text, sizeof text, "%s", collection_file_name);
        // Only the name before the dot is edited, within the mask of eight characters;
        // make_collection_file_name builds the full name from it again.
        if (char* dot = std::strchr(text, '.')) *dot = '\0';
    } else if (!first_key) {
        // Enter opens the field with its value, so that a second Enter
        // keeps it; a typed digit starts a new value.
        std::snprintf(text, sizeof text, "%d", field == 1 ? (c.density == 0 ? 256 : c.density) : c.type);
    }
    // Returns the key that opened the field to the queue, so that get_string reads it as the first
    // one typed.
    key_queue_unget(first_key);
    // A refused text is edited again at once; the key that takes the
    // refusal away keeps its meaning in the field.
    const auto refuse = [&](const char* message) {
        if (show_refusal_new_entry(message)) text[0] = '\0';
    };
    for (;;) {
        scr_set_viewport(region_work);
        const int key = get_string(text, masks[field], field_x(field), line_y() - 1, nullptr, nullptr);
        // Esc leaves before anything is stored, so the number or file name keeps its old value.
        if (key == KEY_ESC) return key;
        // An emptied number keeps the value it had and moves on.
        if (field != 3 && text[0] == '\0') return key;
        long v = 0;
        if (field != 3 && !cell_text_integer(text, &v)) {
            refuse(tr("@ERR_INVALID_VALUE"));
            continue;
        }
        if (field == 1) {
            if (v < 1 || v > 256) {
                refuse(tr("@ERR_INVALID_COL_DENS"));
                continue;
            }
            // 256 is stored as 0 to fit eight bits; the drawing code turns it back.
            c.density = uint8_t(v == 256 ? 0 : v);
        } else if (field == 2) {
            if (v < 0 || v > 4) {
                refuse(tr("Invalid collection type"));
                continue;
            }
            c.type = uint8_t(v);
        } else {
            char name[16];
            // An empty text and one of spaces alone both count as blank. A blank entry keeps the
            // present file name and is not refused.
            bool blank = true;
            for (const char* p = text; *p; ++p)
                blank = blank && *p == ' ';
            if (!blank) {
                // The new name is built in a local buffer, so a refused one leaves the current
                // file name untouched.
                if (!make_collection_file_name(text, name, sizeof name)) {
                    refuse(tr("@ERR_INVALID_FILE_NAME"));
                    continue;
                }
                std::snprintf(collection_file_name, sizeof collection_file_name, "%s", name);
            }
        }
        return key;
    }
}

} // namespace

// Shows the settings passed in, not those of the job, and changes no stored setting. The density
// is printed as given, so a caller must pass 256 itself, not the stored 0. The viewport in use
// before is restored, but the font size and colours are not.
void pid_draw_capture_settings(char axis, int density, int type) {
    char values[3][16];
    std::snprintf(values[0], sizeof values[0], "%c", axis);
    std::snprintf(values[1], sizeof values[1], "%3d", density);
    std::snprintf(values[2], sizeof values[2], "%d", type);
    scr_region_t saved;
    scr_get_viewport(&saved);
    scr_set_viewport(region_work);
    mlgt_set_font_size(12);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    for (int f = 0; f < 3; ++f) {
        const int x = field_x(f);
        scr_clear_rect(x, line_y() - 1, x + 30, line_y() - 1 + mlgt_text_height());
        mlgt_draw_text(values[f], x, line_y() - 1, 0);
    }
    scr_set_viewport(saved);
    UpdateScreen();
}

namespace {

// The five lines of the test program through the job's block loop, which
// reads them from the settings in place of a file; the operator's cancel
// ends it. 0 when the program ran to its end (M2/M30 included).
int run_test_move_lines(const collection_settings_t& c) {
    // Both the buffer and the watch must live until job_block_loop returns, since the callback
    // refers to the buffer and the loop to the watch.
    char text[24] = "";
    job_loop_watch watch;
    watch.main_line = [&](int line, int* status) {
        // The loop asks for lines by number. Past the fifth it gets an end of file, which stops a
        // test program without an M2 or M30.
        if (line < 1 || line > 5) {
            *status = STATUS_END_OF_FILE;
            return;
        }
        std::snprintf(text, sizeof text, "%s", c.move_lines[line - 1]);
        job_stream->block_text = text;
    };
    watch.cancel_requested = job_cancel_requested;
    const int status = job_block_loop(1, &watch);
    return status == STATUS_END_OF_PROGRAM ? 0 : status;
}

// The collection run over the five program lines; 1 when data was captured.
int collection_run() {
    // Each step runs only if the one before left status at 0, so a failed preparation never starts
    // the move. The settings are saved before the run and stay saved whatever its outcome.
    collection_settings_t& c = job_data.collection;
    std::memcpy(c.extension, "pid", 3);
    c.extension[3] = '\0';
    save_job_file(home());
    int result = 0;
    const int program = job_register_block_program();
    int status = 0;
    if (program != 10000) {
        message("@UNABLE_COMPLETE_MESSAGE", 2000);
    } else {
        // The capture is prepared before the first program line is parsed, so that the card is set
        // up when the motion begins.
        prepare_card_for_capture(0, &status);
        if (status == 0) ready_card_for_test_move(&status);
        if (status == 0) {
            message("@MSG_INS_MOVE_COMMANDS", 0);
            job_begin_parse(1, program, &status);
        }
        if (status == 0) status = run_test_move_lines(c);
        show_message("", -1);
        if (status == 0) {
            send_sync_command(&status);
            const uint32_t start = ms_clock();
            // Repeats the flush only while the ring is full, up to CAPTURE_WAIT_MS. Another status
            // ends the loop at once, and after a timeout the status is still STATUS_RING_FULL, so
            // no data is fetched.
            while (status == 0 || status == STATUS_RING_FULL) {
                decel_flush(&status);
                if (status != STATUS_RING_FULL || ms_since(start) > CAPTURE_WAIT_MS) break;
                card_wait_round();
            }
            if (status == 0) {
                int count = 0;
                capture_card_data(&count, 0);
                // The caller saves and plots on a 1, so a capture that returned no points must
                // count as none.
                result = move_data_held() && count > 0 ? 1 : 0;
            }
        }
    }
    // Done after a failure or cancel too, because the program may have stopped part of the way
    // through its lines.
    jp_reset_to_current_state();
    handwheels_rearm();
    return result;
}

} // namespace

// Lets the operator move among the four fields, edit them and start the run with cycle start.
// Returns 1 only when a run captured data, which the caller must then save and release. The
// handwheels are off meanwhile and rearmed on the way out.
int collection_settings_entry() {
    handwheels_off();
    // The screen's soft keys stay while the line is edited.
    int field = 0;
    for (int f = 0; f < 4; ++f)
        draw_field(f, f == field);
    int result = 0;
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        if (key == KEY_ESC) break;
        if (key == KEY_CONSOLE_START || key == KEY_ALT_S) {
            // Without a file name the start only opens the name field. The run does not follow by
            // itself: cycle start has to be pressed again once the name is entered.
            if (!collection_file_name[0]) {
                // The request stays up while the name is typed (a timed
                // message would drop the keys typed meanwhile), on the
                // prompt's line, where it covers none of the fields.
                draw_field(field, false);
                field = 3;
                draw_field(field, true);
                prompt_line("Please enter a file name.");
                key = edit_field(field, 0);
                prompt_line("");
            } else {
                result = collection_run();
                break;
            }
        } else if (key != KEY_UP && key != KEY_DOWN && key != KEY_LEFT && key != KEY_RIGHT) {
            key = edit_field(field, key == KEY_ENTER ? 0 : key);
        }
        // Esc leaves the line, from a field being edited too.
        if (key == KEY_ESC) break;
        draw_field(field, false);
        // Adding 3 modulo 4 steps back without going negative: from field 0 it gives 3. After a
        // key that is neither an arrow, Enter nor F10, the same field stays current.
        if (key == KEY_UP || key == KEY_LEFT)
            field = (field + 3) % 4;
        else if (key == KEY_DOWN || key == KEY_RIGHT || key == KEY_ENTER || key == KEY_F10)
            field = (field + 1) % 4;
        draw_field(field, true);
    }
    for (int f = 0; f < 4; ++f)
        draw_field(f, false);
    // Must follow the loop above, because drawing the fields puts the prompt back when a file name
    // is set.
    prompt_line("");
    handwheels_rearm();
    return result;
}

// Allocates the two table copies, takes the work area and serves keys until Esc or a cycle start
// request. What is taken at the start is given back at the end, so a new way out must leave
// through the loop's break.
void pid_config_menu() {
    // The plain new would throw; this form gives a null pointer to test. The test comes before the
    // handwheels and the work area are touched, so a failure has only the tables to release.
    PID_menu.reset(new (std::nothrow) cell_table);
    edit_menu.reset(new (std::nothrow) cell_table);
    if (!PID_menu || !edit_menu) {
        message("@OUT_OF_MEMORY", 3000);
        PID_menu.reset();
        edit_menu.reset();
        return;
    }
    handwheels_off();
    const tuning_work_area_t area = take_work_area();
    full_redraw();
    show_soft_keys();
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        // The hot key handler gets the key's address and may change it; a key that comes back as 0
        // is ignored by the switch below.
        if (installed_graph_ports().hot_keys) installed_graph_ports().hot_keys(&key);
        if (cycle_start_requested || key == KEY_ESC) break;
        const bool full = config_full_access != 0;
        auto refuse = [] { message("@ERR_INVALID_KEY", 300); };
        switch (key) {
        case 0:
            break;
        case KEY_F1:
            if (!full) {
                refuse();
                break;
            }
            // Before an editor or screen uses the whole work area, the live values are switched
            // off; full_redraw switches them on again. Keys that open such screens follow this
            // order.
            servo_values_window(0);
            pid_gains_table(9);
            full_redraw();
            show_soft_keys();
            break;
        case KEY_F2:
            if (!full) {
                refuse();
                break;
            }
            // The program table stands beside the live values, which therefore stay on, and no
            // full redraw is needed afterwards.
            pid_program_table(9);
            show_soft_keys();
            break;
        case KEY_F3:
            if (!full) {
                refuse();
                break;
            }
            // The captured data must be saved before it is released. When nothing was captured,
            // the rest of the screen is still in place and only the soft keys are shown again.
            if (collection_settings_entry()) {
                save_collection_file(collection_file_name);
                release_move_data();
                servo_values_window(0);
                data_plot_menu();
                full_redraw();
            }
            show_soft_keys();
            break;
        case KEY_F5:
            if (!full) {
                refuse();
                break;
            }
            servo_values_window(0);
            autotune_run(home());
            log_message(tr("@AUTOTUNE_RUN_LOG"), 1, home());
            release_move_data();
            full_redraw();
            show_soft_keys();
            break;
        case KEY_F6:
            if (!full) {
                refuse();
                break;
            }
            servo_values_window(0);
            drag_factor_menu();
            full_redraw();
            show_soft_keys();
            break;
        case KEY_F9:
            // Plotting changes no settings here and is the one function key open without full
            // access.
            servo_values_window(0);
            data_plot_menu();
            full_redraw();
            show_soft_keys();
            break;
        case KEY_CTRL_V: {
            if (!full) {
                refuse();
                break;
            }
            int status = 0;
            // The port's state decides the direction: 1 sends function 21 and sets 0, anything
            // else sends function 20 and sets 1, so the next press does the opposite.
            if (installed_tuning_ports().stall_detection() == 1) {
                message("@MSG_DIS_STALL_DET", 2000);
                send_card_function(21, &status);
                installed_tuning_ports().set_stall_detection(0);
            } else {
                message("@MSG_ENB_STALL_DET", 2000);
                send_card_function(20, &status);
                installed_tuning_ports().set_stall_detection(1);
            }
            break;
        }
        case KEY_F7:
            if (!full) {
                refuse();
                break;
            }
            // The laser screen is an optional port; it is tested before the live values are
            // switched off, so a refusal leaves the display as it was.
            if (!installed_tuning_ports().laser_screen) {
                message("@FUNCTION_NOT_AVAILABLE_MSG", 2000);
                break;
            }
            servo_values_window(0);
            installed_tuning_ports().laser_screen();
            full_redraw();
            show_soft_keys();
            break;
        case KEY_F8:
            // The same conditions as for the F8 caption, tested again because the key can be
            // pressed without one.
            if (!full || !drive_card()) {
                refuse();
                break;
            }
            servo_values_window(0);
            drive_config_screen();
            full_redraw();
            show_soft_keys();
            break;
        case KEY_F4:
        default:
            refuse();
            break;
        }
    }
    // The live values go off before the work area is returned, so that they no longer draw into
    // it. Captured data still held is released here as well.
    servo_values_window(0);
    release_move_data();
    edit_menu.reset();
    PID_menu.reset();
    give_back_work_area(area);
    handwheels_rearm();
}
