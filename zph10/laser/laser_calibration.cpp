/*
 * Edits the settings of a leadscrew measurement, drives the axis through the targets, passes the
 * chosen data file to the table reader and retires an axis's tables. The menu loop works on the
 * shared laser_info in the screen's units. A start key or F1 sends it to laser_run, which converts
 * it to machine units, calls laser_measure for a run, has the file read and converts back. The
 * machine setup has to be sent after each change of the run flag, before and after that call. The
 * moves share one status, so the first failure stops the later ones.
 */
#include "zph10/laser/laser_calibration.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/base/os_file.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/geometry/geometry.h"
#include "zph10/laser/laser_browser.h"
#include "zph10/laser/laser_ports.h"
#include "zph10/laser/laser_tables.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

laser_info_t laser_info;

namespace {

constexpr int CELLS = 9;
// The order is also the row order and the index into LABELS. Cells up to C_UNITS are choices
// changed with the space bar and the later ones hold numbers, so comparisons with C_UNITS depend
// on it.
enum { C_SOFTWARE, C_AXIS, C_UNITS, C_START, C_END, C_INCREMENT, C_RUNS, C_DWELL, C_FEED };
constexpr int VALUE_RIGHT = 600;
constexpr int LABEL_CHARS = 29;

bool run_active = false;

bool machine_inch() {
    return control_info.default_units_of_measure == 20;
}

// The unit tolerance of the machine's units.
double unit_tolerance() {
    return machine_inch() ? 0.0001 : 0.00254;
}

// Both the compensation flag and a loaded table are needed. The answer locks the end and increment
// cells, offers F2 and makes the defaults come from the table.
bool has_tables(int axis) {
    return axis_info[axis].screw_comp && lead_screw_info[axis].forward_table;
}

// The factor from the screen's units to the machine's.
double screen_to_machine(const laser_info_t& info) {
    // An inch screen on a metric machine gives 25.4, so 2 inches become 50.8 mm; dividing by the
    // factor goes the other way.
    const int machine = machine_inch() ? 0 : 1;
    if (info.units == machine) return 1.0;
    return info.units == 0 ? 25.4 : 1.0 / 25.4;
}

// The caller changes the units field. The feed rate is a length per minute, so it scales too. A
// new length in laser_info_t has to be added here or it stays in the old units.
void scale_lengths(laser_info_t* info, double g) {
    info->start_position *= g;
    info->end_position *= g;
    info->move_increment *= g;
    info->fit_start *= g;
    info->fit_end *= g;
    info->feed_rate *= g;
}

double configured_end(int axis) {
    return wcs_data.travel_limits[1][axis];
}

std::string value_text(const laser_info_t& info, int cell) {
    char text[64];
    const char* length_format = info.units == 0 ? "%10.4f" : "%10.3f";
    switch (cell) {
    case C_SOFTWARE: {
        static const char* const NAMES[3] = {"@MSG_SOFTWARE_OPTODYNE_2_18", "@MSG_SOFTWARE_HP_5529A",
                                             "@MSG_SOFTWARE_OPTODYNE_2_18_LESS"};
        assert((info.laser_software >= 0) && (info.laser_software < 3));
        return tr(NAMES[info.laser_software]);
    }
    case C_AXIS:
        return std::string(1, axis_letter(info.axis));
    case C_UNITS:
        return tr(info.units == 0 ? "@INCHES_RJ" : "@MM_NAME");
    case C_RUNS:
        std::snprintf(text, sizeof text, "%2d", info.number_runs);
        return text;
    case C_DWELL:
        std::snprintf(text, sizeof text, "%10.1f", info.dwell_time);
        return text;
    default: {
        const double v = cell == C_START       ? info.start_position
                         : cell == C_END       ? info.end_position
                         : cell == C_INCREMENT ? info.move_increment
                                               : info.feed_rate;
        std::snprintf(text, sizeof text, length_format, v);
        return text;
    }
    }
}

// The start is computed by leadscrew_table_start, so it is shown but not typed. With tables
// loaded, the end and increment come from them and are locked as well.
bool typable(const laser_info_t& info, int cell) {
    if (cell <= C_UNITS || cell == C_START) return false;
    if ((cell == C_END || cell == C_INCREMENT) && has_tables(info.axis)) return false;
    return true;
}

const char* const LABELS[CELLS] = {
    "@LASER_SOFTWARE_LABEL",       "@AXIS_LABEL",
    "@LASER_UNITS_LABEL",          "@LASER_START_POSITION_LABEL",
    "@LASER_END_POSITION_LABEL",   "@LASER_MOVE_INCREMENT_LABEL",
    "@LASER_NUMBER_RUNS_LABEL",    "@LASER_DWELL_TIME_LABEL",
    "@RUNTIME_FEEDRATE_LABEL"};

int row_y(int r) {
    return 20 + 17 * r;
}

// The font is set first because the widths depend on it. Titles are drawn from x 10, so one 330
// wide ends at 340 and moves the column from 320 to 345.
int label_x() {
    mlgt_set_font("Helvetica");
    int right = 0;
    for (const char* key : {"@LASER_TITLE_LINE1", "@LASER_TITLE_LINE2", "@LASER_MENU_TITLE_MESSAGE"})
        right = std::max(right, 10 + mlgt_text_width(tr(key)));
    return std::max(320, right + 5);
}

void draw_cell(const laser_info_t& info, int cell, bool current) {
    const int y = row_y(cell);
    const int x = label_x();
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(x, y, 639, y + 16, 1);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    char label[LABEL_CHARS];
    std::snprintf(label, sizeof label, "%s", tr(LABELS[cell]));
    assert(strlen(label) < sizeof(label));
    mlgt_draw_text(label, x, y, 1);
    const std::string v = value_text(info, cell);
    const int w = mlgt_text_width(v.c_str());
    const TColor text = scr_colors[current ? SC_BACKGROUND : SC_TEXT];
    const TColor back = scr_colors[current ? SC_TEXT : SC_BACKGROUND];
    SetFillColor(back);
    scr_rect(VALUE_RIGHT - w - 2, y, VALUE_RIGHT + 2, y + 15, 1);
    mlgt_set_colors(text, back);
    mlgt_draw_text(v.c_str(), VALUE_RIGHT - w, y, 1);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

// The toggle prompt under the title block while a choice cell is current.
void draw_prompt(int cell) {
    const int y = 20 + 20 * 3 + 10;
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_rect(0, y, label_x() - 1, y + 16, 1);
    if (cell <= C_UNITS) {
        mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
        mlgt_draw_text(tr("@TOGGLE_PROMPT_MESSAGE"), 10, y, 1);
    }
}

void soft_keys(const laser_info_t& info) {
    softkey_show_esc_exit();
    const char* captions[2] = {tr("@FLOPPY_BUTTON"), tr("@DELETE_COMP_BUTTON")};
    const char* names[2] = {"F1", "F2"};
    softkey_set_by_name(captions, names, has_tables(info.axis) ? 2 : 1);
}

void draw_screen(const laser_info_t& info, int cell) {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    const char* titles[3] = {"@LASER_TITLE_LINE1", "@LASER_TITLE_LINE2", "@LASER_MENU_TITLE_MESSAGE"};
    for (int i = 0; i < 3; ++i)
        mlgt_draw_text(tr(titles[i]), 10, 20 + 20 * i, 1);
    for (int c = 0; c < CELLS; ++c)
        draw_cell(info, c, c == cell);
    draw_prompt(cell);
    soft_keys(info);
}

// The screen's settings for an axis in the screen's units.
void set_axis(laser_info_t* info, int axis) {
    // The defaults overwrite the units, so the screen's choice is saved first and the finished
    // values are converted once if it differs from the machine's.
    const int units = info->units;
    laser_screen_defaults(info, axis);
    info->units = machine_inch() ? 0 : 1;
    if (units != info->units) laser_toggle_units(info);
}

// Sends the machine setup with the run flag as it now stands.
void send_setup() {
    int status = 0;
    send_machine_setup(&status);
}

// Asks for the data file's name and reads it; the settings are in machine
// units.
int read_data(laser_info_t* info, bool run) {
    char path[OSI_PATH_MAX] = "";
    if (!choose_laser_file(path, sizeof path) || !*path) return 0;
    return laser_read_data_file(path, info, run);
}

void show_status(const char* key) {
    oper_op_window(11, tr(key));
}

// One straight move of the axis at a feed rate (machine units).
void move_axis(int axis, double position, double feed, double target[5], int* status) {
    // An earlier failure makes this a no-op, so callers can chain moves without testing each one.
    if (*status) return;
    if (master_ipmodal->feedrate != feed) ipm_store(master_ipmodal, master_ipmodal->feedrate, feed);
    target[axis] = position;
    linear_move(1, target, status);
}

// The dwell at a target: the instrument reads there.
void dwell(double seconds, int* status) {
    if (*status) return;
    TDwellBlock block{4, 0, true, seconds};
    // The dwell's P word is read in milliseconds when parameter 2 says so.
    if (static_cast<int>(std::lround(machine_info->p[2])) & 4) block.p_value = seconds * 1000.0;
    queue_dwell(block, 255, status);
}

} // namespace

int laser_measure(const laser_info_t& info) {
    const int n = laser_target_count(info);
    // The start is not counted, so a range of one increment gives n = 1 and is refused. This comes
    // before the card and the control mode are touched, so nothing needs undoing.
    if (n < 2) {
        show_status("@LASER_CANCELLED_MESSAGE");
        show_message(tr("@LASER_MIN_2_INCREMENTS_MESSAGE"), 3000);
        return STATUS_CANCEL;
    }
    const int axis = info.axis;
    const bool inch = machine_inch();
    const double take_up = inch ? 0.01 : 0.25;
    const double short_move = inch ? 0.025 : 0.635;
    const double short_feed = inch ? 0.5 : 12.7;
    int status = 0;
    send_card_function(8, &status);
    run_state.control_mode = 4;
    jp_start_exec(1, 1, 0, &status);
    if (status == 0) {
        double target[5];
        for (int a = 0; a < 5; ++a)
            target[a] = current_state_info->position[a];
        move_axis(axis, info.start_position, info.feed_rate, target, &status);
        // Backlash is taken up from below the start, even where that lies
        // past the first travel position.
        double& lower = wcs_data.travel_limits[0][axis];
        // The reference points into the shared wcs_data, so the limit itself changes until it is
        // restored. In inches a limit of 0 becomes -0.01 for this one move.
        const double saved_lower = lower;
        lower -= take_up;
        move_axis(axis, info.start_position - take_up, info.feed_rate, target, &status);
        // The held move has to go out while the lowered limit is still in force. The restore after
        // it is unconditional, so a failed move cannot leave the shared limit changed.
        if (status == 0) flush_held_move();
        lower = saved_lower;
        if (status == 0) queue_enable_mask(5, 0, &status);
        move_axis(axis, info.start_position, short_feed, target, &status);
        move_axis(axis, info.start_position, info.feed_rate, target, &status);
        if (status == 0) queue_plc_command(65, 0, &status);
        if (status == 0) send_laser_pass_command(&status);
        // Two passes per run: with 2 runs, passes 0 and 2 go forward and 1 and 3 backward. Both
        // loops test the status, so a failure stops further targets.
        for (int p = 0; status == 0 && p < 2 * info.number_runs; ++p)
            for (int k = 0; status == 0 && k < n; ++k) {
                const double t = laser_target(info, p, k, n);
                // This is a sign, not the increment. A target is approached from the side the pass
                // comes from: in inches, a rising forward pass goes to 0.975 and creeps up to 1.0,
                // and the backward pass goes to 1.025 and creeps down.
                const double step = info.end_position < info.start_position ? -1.0 : 1.0;
                const double approach = p % 2 == 0 ? t - step * short_move : t + step * short_move;
                move_axis(axis, approach, info.feed_rate, target, &status);
                move_axis(axis, t, short_feed, target, &status);
                dwell(info.dwell_time, &status);
            }
        if (status == 0) flush_held_move();
        if (status == 0) queue_enable_mask(5, 1, &status);
        if (status == 0) {
            // The normal end reports STATUS_FINISHED, which becomes 0. A plain 0 here is not a
            // confirmed end and becomes -1, so it is reported as an error.
            jp_end_exec(&status);
            status = status == STATUS_FINISHED ? 0 : (status ? status : -1);
        }
    }
    // From here the cleanup runs for failed and cancelled runs too. The card call gets its own
    // status so that it cannot overwrite the result. A failure can skip the queued enable above,
    // hence the separate restore.
    jp_reset_to_current_state();
    run_state.control_mode = 0;
    int s = 0;
    send_card_function(7, &s);
    restore_enable_mask();
    show_status(status == 0               ? "@LASER_COMPLETE_MESSAGE"
                : status == STATUS_CANCEL ? "@LASER_CANCELLED_MESSAGE"
                                          : "@LASER_ERROR_MESSAGE");
    return status;
}

bool laser_run_active() {
    return run_active;
}

// The increment is set before the start because leadscrew_table_start needs it. Loaded tables
// define the end: a table start of 0 with 20 entries at 0.5 gives 10.0. Without them it is the
// upper travel limit. The fit range begins as the whole range.
void laser_screen_defaults(laser_info_t* info, int axis) {
    info->axis = axis;
    info->units = machine_inch() ? 0 : 1;
    if (has_tables(axis)) {
        const lead_screw_info_t& ls = lead_screw_info[axis];
        info->move_increment = ls.interval;
        info->end_position = ls.table_start + ls.total_entries * ls.interval;
    } else {
        info->move_increment = machine_inch() ? 0.5 : 25.0;
        info->end_position = configured_end(axis);
    }
    info->start_position = leadscrew_table_start(axis, info->move_increment);
    info->fit_start = info->start_position;
    info->fit_end = info->end_position;
    info->number_runs = 1;
    info->dwell_time = 3.0;
    info->feed_rate = machine_inch() ? 100.0 : 2500.0;
}

// A zero or NaN increment gives 0. Division can fall just short of a whole number, so an increment
// that fits within half the tolerance is counted: 0.3 / 0.1 truncates to 2, but 0.3 reaches 3 *
// 0.1 less 0.00005, which gives 3.
int laser_target_count(const laser_info_t& info) {
    const double travel = std::fabs(info.end_position - info.start_position);
    const double inc = std::fabs(info.move_increment);
    if (!(inc > 0)) return 0;
    int n = static_cast<int>(travel / inc);
    if (travel >= (n + 1) * inc - unit_tolerance() / 2) ++n;
    return n;
}

// Start 0, increment 0.5 and n = 3 give 0.5, 1.0, 1.5 forward and 1.0, 0.5, 0 backward. Each pass
// leaves out the point where it begins, since it cannot approach that point in its own direction.
double laser_target(const laser_info_t& info, int pass, int k, int n) {
    const double step =
        info.end_position < info.start_position ? -std::fabs(info.move_increment)
                                                : std::fabs(info.move_increment);
    return pass % 2 == 0 ? info.start_position + (k + 1) * step
                         : info.start_position + (n - k - 1) * step;
}

// Rounds the range up to whole increments, keeping its direction: start 0, end 10 and increment 3
// leave 1 over, so n becomes 4 and the end 12. A remainder of up to half the tolerance is taken as
// rounding and adds nothing.
void laser_end_from_increment(laser_info_t* info) {
    const double inc = std::fabs(info->move_increment);
    if (!(inc > 0)) return;
    const double travel = std::fabs(info->end_position - info->start_position);
    int n = static_cast<int>(travel / inc);
    if (travel - n * inc > unit_tolerance() / 2) ++n;
    const double step = info->end_position < info->start_position ? -inc : inc;
    info->end_position = info->start_position + n * step;
}

void laser_toggle_units(laser_info_t* info) {
    const double g = info->units == 0 ? 25.4 : 1.0 / 25.4;
    scale_lengths(info, g);
    info->units = info->units == 0 ? 1 : 0;
}

bool laser_take_value(laser_info_t* info, int cell, double value) {
    const double to_machine = screen_to_machine(*info);
    const int axis = info->axis;
    switch (cell) {
    case C_INCREMENT:
        if (!(std::fabs(value) > 0)) return false;
        info->move_increment = std::fabs(value);
        // A new increment discards the typed end: the range again runs to the upper travel limit
        // and is then rounded up to whole increments.
        info->end_position = configured_end(axis) / to_machine;
        laser_end_from_increment(info);
        return true;
    case C_START:
    case C_END: {
        const double m = value * to_machine;
        const double lowest = leadscrew_table_start(axis, info->move_increment * to_machine);
        if (!(m >= lowest - 1e-9 && m <= configured_end(axis) + 1e-9)) return false;
        (cell == C_START ? info->start_position : info->end_position) = value;
        laser_end_from_increment(info);
        return true;
    }
    case C_RUNS:
        if (!(value >= 1) || value != std::floor(value) || value > 1000) return false;
        info->number_runs = static_cast<int>(value);
        return true;
    case C_DWELL:
        if (!(value >= 0.1)) {
            info->dwell_time = 0.1;
            return false;
        }
        info->dwell_time = std::min(value, 327.0);
        return true;
    case C_FEED: {
        if (!(value > 0)) return false;
        const double top = axis_info[axis].max_rate / to_machine;
        if (value > top) {
            info->feed_rate = top;
            return false;
        }
        info->feed_rate = value;
        return true;
    }
    default:
        return false;
    }
}

bool laser_delete_tables(int axis) {
    char tab[OSI_PATH_MAX];
    leadscrew_file_name(axis, tab, sizeof tab);
    std::string bak = tab;
    bak.replace(bak.size() - 4, 4, ".bak");
    // An old backup is removed first so that it cannot block the rename. There may be none, so the
    // result is ignored.
    osi_remove(bak.c_str());
    if (osi_rename(tab, bak.c_str()) != 0) {
        char text[OSI_PATH_MAX + 100];
        std::snprintf(text, sizeof text,
                      get_translated_format("@LASER_COULD_NOT_DELETE_FILE_FMT",
                                            "Could not delete the file %s"),
                      tab);
        show_message(text, 3000);
        return false;
    }
    // The compensation is cleared after the rename has succeeded, so a failed rename leaves the
    // axis compensated as before. Saving comes last so that the configuration holds the cleared
    // state.
    leadscrew_disable_axis(axis);
    save_config_file(cncreg_home_directory());
    return true;
}

int laser_run(laser_info_t* info, bool run) {
    const double g = screen_to_machine(*info);
    const int screen_units = info->units;
    scale_lengths(info, g);
    // A reading that gets as far as the analysis names the file's units.
    info->units = -1;
    int status = 0;
    if (run) {
        status = laser_measure(*info);
        if (status == 0) {
            const char* lines[2] = {tr("@LASER_PROMPT_LINE1"), tr("@PRESS_ANY_KEY_MSG")};
            message_window_lines(lines, 2, 1);
            int key = 0;
            wait_for_key(&key);
            message_window_lines(nullptr, 0, 0);
            read_data(info, true);
        }
    } else {
        read_data(info, false);
    }
    // Back from machine units to the screen's units, or to the file's.
    const int show = info->units < 0 ? screen_units : info->units;
    const int machine = machine_inch() ? 0 : 1;
    // If units is still -1, the screen's own units are used. With an inch machine and a file in
    // millimetres, show is 1, so the lengths are multiplied by 25.4 and the screen switches to
    // millimetres.
    if (show != machine) scale_lengths(info, show == 1 ? 25.4 : 1.0 / 25.4);
    info->units = show;
    return status;
}

void laser_config_menu() {
    const int saved_screen = current_screen_id;
    int axis = 0;
    while (axis < 5 && axis_letter(axis) == 'N')
        ++axis;
    // A letter of N marks a slot to skip. Without a usable axis the screen does not open, and the
    // status windows have not been hidden yet.
    if (axis >= 5) return;
    set_axis(&laser_info, axis);
    laser_info.laser_software = 0;
    int cell = 0;
    if (laser_ports().hide_status_windows) laser_ports().hide_status_windows();
    draw_screen(laser_info, cell);
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        if (key == 0) continue;
        if (key == KEY_REDRAW) {
            draw_screen(laser_info, cell);
            continue;
        }
        if (key == KEY_ESC) break;
        int next = cell;
        bool redraw_all = false;
        const bool starts_typing = (key >= '0' && key <= '9') || key == '-' || key == '.';
        if (key == KEY_DOWN) {
            next = (cell + 1) % CELLS;
        } else if (key == KEY_UP) {
            next = (cell + CELLS - 1) % CELLS;
        } else if (key == KEY_HOME || key == KEY_PGUP) {
            next = 0;
        } else if (key == KEY_END || key == KEY_PGDN) {
            next = CELLS - 1;
        } else if (cell <= C_UNITS && key == KEY_ENTER) {
            next = (cell + 1) % CELLS;
        } else if (cell <= C_UNITS && key == KEY_SPACE) {
            if (cell == C_SOFTWARE) {
                laser_info.laser_software = (laser_info.laser_software + 1) % 3;
            } else if (cell == C_AXIS) {
                int a = laser_info.axis;
                do
                    a = (a + 1) % 5;
                while (axis_letter(a) == 'N');
                set_axis(&laser_info, a);
                redraw_all = true;
            } else {
                laser_toggle_units(&laser_info);
                redraw_all = true;
            }
        } else if (typable(laser_info, cell) && (key == KEY_ENTER || starts_typing)) {
            char text[16] = "";
            // The typed key goes back into the queue so that the field receives it as its first
            // character; Enter opens the field with the present value instead.
            if (starts_typing) key_queue_unget(key);
            else std::snprintf(text, sizeof text, "%s", value_text(laser_info, cell).c_str());
            scr_set_viewport(region_body);
            const int end = get_string(text, "##########", VALUE_RIGHT - 80, row_y(cell), nullptr,
                                       nullptr);
            if (end != KEY_ESC) {
                double v = 0;
                const bool number = cell_text_number(text, &v);
                if (!number || !laser_take_value(&laser_info, cell, v))
                    show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
                redraw_all = true;
                // A start key that ends the entry is put back, so the next turn of the loop starts
                // the run with the value just stored.
                if (end == KEY_ALT_S || end == KEY_CONSOLE_START) key_queue_unget(end);
                else if (end == KEY_UP) next = (cell + CELLS - 1) % CELLS;
                else next = (cell + 1) % CELLS;
            } else {
                redraw_all = true;
            }
        } else if (key == KEY_ALT_S || key == KEY_CONSOLE_START || key == KEY_F1) {
            laser_info_t& li = laser_info;
            if (li.fit_start > li.fit_end) std::swap(li.fit_start, li.fit_end);
            // The flag must change before each sending, because the setup goes out according to
            // it. F1 takes the same path but reads a file without moving the axis.
            run_active = true;
            send_setup();
            laser_run(&li, key != KEY_F1);
            run_active = false;
            send_setup();
            current_screen_id = saved_screen;
            redraw_all = true;
        } else if (key == KEY_F2 && has_tables(laser_info.axis)) {
            const char* lines[2] = {tr("@DELETE_COMP_MSG"), tr("@F10_CONT_OTHER_CANCEL_MSG")};
            message_window_lines(lines, 2, 1);
            int answer = 0;
            wait_for_key(&answer);
            message_window_lines(nullptr, 0, 0);
            if (answer == KEY_F10 || is_yes_key(answer)) laser_delete_tables(laser_info.axis);
            redraw_all = true;
        } else if (!(laser_ports().override_keys && laser_ports().override_keys(key))) {
            show_message(tr("@ERR_INVALID_KEY"), 300);
        }
        if (redraw_all) {
            draw_screen(laser_info, next);
        } else {
            mlgt_set_font("Helvetica");
            scr_set_viewport(region_body);
            // The old cell is drawn first: when next is the same cell, the highlighted drawing has
            // to come last.
            draw_cell(laser_info, cell, false);
            draw_cell(laser_info, next, true);
            draw_prompt(next);
        }
        cell = next;
    }
    if (laser_ports().restore_status_windows) laser_ports().restore_status_windows();
    scr_set_viewport(region_full);
}
