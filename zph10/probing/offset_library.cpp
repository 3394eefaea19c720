/*
 * Runs the screen for the tools' height and diameter offsets and measures tool lengths on the
 * machine. offset_library_menu loops over cell_table_run and acts on the code it returns. Values
 * go from tool_library into work_h and work_d, then as text into menu.value, and return by the
 * same path; a save puts them into the library and its file. While a page is shown its text is the
 * newest copy, so it has to be read back before paging, saving or a batch. Measuring needs the Z
 * reference in job_data.
 */
#include "zph10/probing/offset_library.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/card/plc_program.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_loop.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_begin_end.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/mfunctions.h"
#include "zph10/executive/parser.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/homing.h"
#include "zph10/probing/probe_moves.h"
#include "zph10/probing/probing_cycles.h"
#include "zph10/screen/bitmap_cache.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/dialog.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

constexpr int ROWS = 10;
// TOOL_COUNT is 201 because the tables also have an entry 0, which the pages do not show.
constexpr int FIRST_MAX = TOOL_COUNT - ROWS; // 191: the last page shows 191..200

// Tests the bit of value 2 in parameter 3. When it is set, the operator's own Z reference is left
// out: neither its key nor z_reference is offered.
bool fixed_home() {
    return static_cast<int>(machine_param(3)) & 2;
}
bool has_atc() {
    return machine_param(6) != 0;
}

// The working copies of the H and D tables and the first number shown.
std::vector<float> work_h, work_d;
// Outlives the screen, so the next visit opens at the page left last.
int first_shown = 1;
// Set by entries, steps and measurements; it decides whether leaving asks about saving.
bool changed = false;

// Keeps a full page in range: 195 becomes 191 and -4 becomes 1.
int clamp_first(int n) {
    return std::clamp(n, 1, FIRST_MAX);
}

// Takes the shown text into the working copies. With first_shown at 21, row 3 belongs to offset
// 23.
void read_page() {
    for (int r = 1; r <= ROWS; ++r)
        offset_row_read(r, first_shown + r - 1, work_h.data(), work_d.data());
}

// Overwrites the rows' text, so entries not yet taken over by read_page are lost here.
void fill_page() {
    for (int r = 1; r <= ROWS; ++r)
        offset_row_fill(r, first_shown + r - 1, work_h.data(), work_d.data());
}

// The status line under the table's last row: the screen's title, the
// column heads and the rows stand above it, each a text height tall.
int status_line_y() {
    return (ROWS + 3) * mlgt_text_height() + 1;
}

void draw_z_reference() {
    scr_set_viewport(region_body);
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    const int y = status_line_y();
    scr_rect(0, y, 300, y + mlgt_text_height(), 1);
    char text[80];
    if (fixed_home()) {
        std::snprintf(text, sizeof text, "%s FIXED HOME", tr("@Z_REF_LABEL"));
    } else if (!job_data.reference_set[2]) {
        std::snprintf(text, sizeof text, "%s %s", tr("@Z_REF_LABEL"), tr("@NOT_SET_SYMBOL"));
    } else {
        // The reference is stored as a machine position and shown in part coordinates: -5 with a
        // total Z offset of -2 reads -3.0000.
        const double part = job_data.reference_position[2] - current_state_ipmodal->total_offset[2];
        std::snprintf(text, sizeof text, "%s %9.4f", tr("@Z_REF_LABEL"), part);
    }
    mlgt_draw_text(text, 5, y, 0);
}

char plus_caption[16], minus_caption[16];

void draw_screen() {
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
    const TColor t = scr_colors[SC_TEXT], b = scr_colors[SC_BACKGROUND],
                 f = scr_colors[SC_SOFTKEY_TEXT];
    // All ten keys are blanked first; those that depend on the fixed home or the tool changer are
    // then set only where they apply.
    for (int n = 1; n <= 10; ++n)
        softkey_set_cell(n, nullptr, t, b, f);
    softkey_show_accept(1);
    if (!fixed_home()) softkey_set_cell(1, tr("@Z_REF_BUTTON"), t, b, f);
    softkey_set_cell(2, tr("@MANUAL_BUTTON"), t, b, f);
    softkey_set_cell(3, tr("@AUTO_BUTTON"), t, b, f);
    if (has_atc()) softkey_set_cell(4, tr("@BATCH_MEASURE_BUTTON"), t, b, f);
    offset_step_captions(machine_param(70), plus_caption, minus_caption, sizeof plus_caption);
    softkey_set_cell(5, plus_caption, t, b, f);
    softkey_set_cell(6, minus_caption, t, b, f);
    if (has_atc()) softkey_set_cell(7, tr("@AUTO_TOOL_CHANGE_BUTTON"), t, b, f);
    // Action 2 copies the tables afresh from tool_library and drops unsaved changes, so this
    // function belongs before the edit loop and not inside it.
    offset_library_page(2, 0, nullptr);
}

// The screen's paging through the cell editor's hook.
void page_hook(int kind, int direction, int rows, int* moved) {
    // 7 is the screen kind that offset_library_page gives this table; for other kinds nothing is
    // touched, not even *moved.
    if (kind != 7) return;
    int status = 0;
    // The direction is handed on as the action, 100 for back and 101 for forward.
    offset_library_page(direction, rows, &status);
    *moved = status;
}

void draw_table() {
    const char* titles[1] = {tr("@OFFSET_LIBRARY_TITLE")};
    const char* row1[4] = {"", tr("@HEIGHT_OFFSET_LABEL"), "", tr("@DIAMETER_LABEL")};
    cell_table_draw_header(titles, 1, row1, nullptr, nullptr);
}

// The pictures of a height and of a diameter beside the table.
void draw_pictures() {
    scr_set_viewport(region_body);
    draw_bitmap_file(fixed_home() ? "bmps/m_toolh2.bmp" : "bmps/m_toolh1.bmp", 5, 20, 160, 200, 1,
                     1);
    draw_bitmap_file("bmps/m_toold1.bmp", 465, 20, 545, 160, 1, 1);
}

// The input field over a D cell reaches into the diameter picture.
void field_closed_hook(int kind) {
    if (kind == 7) draw_pictures();
}

// The cells again, with the column heads, the pictures and the reference
// line, which the cells' clearing and the input field may reach.
void redraw_cells() {
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 1, action = 6;
    cell_table_edit(text, &row, &column, &action);
    draw_table();
    draw_pictures();
    draw_z_reference();
}

// The offset number of a table row.
int number_of_row(int row) {
    return first_shown + row - 1;
}

// A message window wait for one of the keys that start or cancel.
int start_prompt() {
    return show_message_wait_key(start_prompt_text());
}

// Takes a measured length into row `row`'s H cell.
void store_length(int row, double length) {
    // The length goes into the cell's text and not into work_h; the next read_page carries it
    // over, rounded to four decimals.
    std::snprintf(menu.value[2][row], CELL_TEXT_SIZE, "%9.4f", length);
    changed = true;
}

// The refusals below hand the keyboard back to the table: they stay until
// a key, which goes on to the table.
bool reference_missing() {
    if (job_data.reference_set[2]) return false;
    show_refusal_until_key(tr("@MSG_Z_REF_NOT_SET"));
    return true;
}

// The touch of the tool on the tool setter (or the probe's touch-off).
int touch_tool(int application) {
    // The flag is up for this one contact move and comes down whatever its status.
    probe_detect_skip = 1;
    const int status = probe_to_contact(2, 1, application);
    probe_detect_skip = 0;
    return status;
}

double machine_z() {
    double z = 0;
    int status = 0;
    read_axis_position(&z, 2, &status);
    return z;
}

// Sets the Z reference in one of two ways: F10 takes the height at which Z stands, F3 lets the
// machine find it by a touch and then goes on as if F10 had been pressed. Esc leaves job_data as
// it was, and other keys are ignored.
void z_reference() {
    const char* lines[7] = {tr("@Z_REF_INST_LINE1"), " ", tr("@REF_INST_LINE3"), tr("@REF_INST_LINE4"),
                            tr("@REF_INST_LINE4B"), tr("@REF_INST_LINE5"), " "};
    message_window_lines(lines, 7, 1);
    bool automatic = false;
    for (;;) {
        int key = 0;
        wait_for_key(&key);
        if (key == KEY_ESC) {
            message_window_lines(nullptr, 0, 0);
            show_message(tr("@MSG_Z_REF_NOT_SET"), 750);
            return;
        }
        if (key == KEY_F3) {
            message_window_lines(nullptr, 0, 0);
            int status = 0;
            auto_detect_prompt(&status);
            // Each step runs only if the one before gave 0. After a cancel or a failure the
            // instructions come back and the wait starts over.
            if (status == 0) move_to_tool_change_position(&status);
            if (status == 0) {
                // The bit of value 2 in parameter 43 selects the setter's application for the
                // touch instead of that of the probing cycles.
                const int app = static_cast<int>(machine_param(43)) & 2 ? PROBE_APP_SETTER
                                                                        : PROBE_APP_CYCLES;
                status = touch_tool(app);
            }
            if (status != 0) {
                message_window_lines(lines, 7, 1);
                continue;
            }
            automatic = true;
            // Lets the automatic way leave the loop through the same exit as the manual one.
            key = KEY_F10;
        }
        if (key == KEY_F10) break;
    }
    message_window_lines(nullptr, 0, 0);
    job_data.reference_position[2] = machine_z();
    job_data.reference_set[2] = 1;
    job_data_changed = 1;
    draw_z_reference();
    save_job_file(cncreg_home_directory());
    // The tool still stands at the contact height here. The return move comes last because it
    // changes the very Z that was read as the reference.
    if (automatic) z_return_move();
}

// The refusal of a tool the changer cannot call, as a program's T word
// meets it; true when refused.
bool refuse_tool_without_bin(int tool) {
    if (changer_can_call_tool(tool)) return false;
    char text[80];
    std::snprintf(text, sizeof text, tr("Tool library invalid for T%d"), tool);
    show_refusal_until_key(text);
    return true;
}

// Measures a list of tools one after the other. The caller must have read the page into work_h and
// work_d beforehand and must fill it again afterwards, since the lengths are stored in work_h and
// not in the cells.
void batch_measure() {
    if (reference_missing()) return;
    const char* lines[3] = {tr("@BATCH_MEASURE_INST_LINE1"), tr("@BATCH_MEASURE_INST_LINE2"), "-->"};
    char buffer[40] = "";
    int key = MessageFormShow(message_form(), lines, 3, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXX", buffer);
    message_window_lines(nullptr, 0, 0);
    int list[BATCH_MAX];
    const int count = parse_batch_list(buffer, list);
    // A malformed list (-1) and an empty one (0) both end here without a message.
    if (count <= 0) return;
    // Every tool of the list must be one the changer can call before the
    // first one moves.
    for (int i = 0; i < count; ++i)
        if (refuse_tool_without_bin(list[i])) return;
    // F10 or Enter in the form confirms the list but moves nothing; the machine waits for a start
    // key, and F10 or Enter at the prompt merely asks again.
    while (key == KEY_F10 || key == KEY_ENTER)
        key = start_prompt();
    message_window_lines(nullptr, 0, 0);
    if (key != KEY_CONSOLE_START && key != KEY_ALT_S) return;
    for (int i = 0; i < count; ++i) {
        const int n = list[i];
        // The last tool still stands at the setter's height: a longer one
        // would be changed into it.
        if (i > 0) z_return_move();
        if (change_tool(n) != 0) {
            show_refusal_until_key(tr("@ATC_ERROR_MSG"));
            return;
        }
        int status = 0;
        move_to_tool_change_position(&status);
        if (status) return;
        // The bit of value 4 in parameter 43 asks for the setter to be connected, before every
        // tool of the list. Keys other than Esc and the two start keys show the request again.
        if (static_cast<int>(machine_param(43)) & 4) {
            int answer = 0;
            do {
                const char* connect[3] = {tr("@CONNECT_TT1_MESSAGE"), " ", start_prompt_text()};
                message_window_lines(connect, 3, 1);
                wait_for_key(&answer);
            } while (answer != KEY_ESC && answer != KEY_CONSOLE_START && answer != KEY_ALT_S);
            message_window_lines(nullptr, 0, 0);
            if (answer == KEY_ESC) return;
        }
        const int touched = touch_tool(PROBE_APP_SETTER);
            if (touched != 0) return;
        work_h[static_cast<size_t>(n)] =
            static_cast<float>(measured_length(machine_z(), job_data.reference_position[2]));
        changed = true;
        // A tool on the shown page appears at once, while the batch goes on: with first_shown at
        // 21, tool 23 refills row 3.
        if (n >= first_shown && n < first_shown + ROWS) {
            offset_row_fill(n - first_shown + 1, n, work_h.data(), work_d.data());
            redraw_cells();
        }
    }
    z_return_move();
}

// The tables go into tool_library first and the file is written after that; the other way round
// the file would miss the latest entries.
void save_tables() {
    offset_library_page(4, 0, nullptr);
    save_offset_library(cncreg_home_directory());
    changed = false;
}

} // namespace

// ---- the pieces a test reaches -------------------------------------------------

void ask_tool_change(const char* mask, int preset) {
    // Asks for a tool number, waits for a start key and changes the tool. A positive preset stands
    // in the field as the proposed number.
    const char* lines[1] = {tr("@AUTO_TOOL_CHANGE_MSG")};
    char buffer[16] = "";
    if (preset > 0) std::snprintf(buffer, sizeof buffer, "%d", preset);
    int key = MessageFormShow(message_form(), lines, 1, mask, buffer);
    message_window_lines(nullptr, 0, 0);
    while (key == KEY_F10 || key == KEY_ENTER)
        key = start_prompt();
    message_window_lines(nullptr, 0, 0);
    if (key != KEY_CONSOLE_START && key != KEY_ALT_S) return;
    long t = 0;
    // The number is checked only after the start key, so a wrong one is refused at that point and
    // nothing has moved.
    if (!cell_text_integer(buffer, &t) || t < 1 || t > 200) {
        show_refusal_until_key(tr("@INVALID_TOOL_NO_MSG"));
        return;
    }
    if (change_tool(static_cast<int>(t)) != 0) show_refusal_until_key(tr("@ATC_ERROR_MSG"));
}

// Reads numbers and ranges into out and returns their count, or -1 for a malformed text.
// "3,5-7,10-8" gives 3, 5, 6, 7, 10, 9, 8 and returns 7. Blanks separate entries as well as commas
// do, and duplicates are kept. Once BATCH_MAX entries are stored the rest of the text is not
// looked at.
int parse_batch_list(const char* text, int out[BATCH_MAX]) {
    int n = 0;
    bool after_entry = false; // an entry stands since the last comma
    bool last_single = false; // and it is a single number
    bool dash = false;        // a '-' waits for the end of its range
    int last = 0;
    const char* p = text ? text : "";
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0' || *p == '\n') break;
        if (std::isdigit(static_cast<unsigned char>(*p))) {
            long v = 0;
            while (std::isdigit(static_cast<unsigned char>(*p))) {
                v = v * 10 + (*p - '0');
                // The cap keeps a long row of digits from overflowing, and 1000 is still refused
                // by the check against 200.
                if (v > 1000) v = 1000;
                ++p;
            }
            if (v < 1 || v > 200) return -1;
            if (dash) {
                const int step = v >= last ? 1 : -1;
                // The first number of the range was stored when it was read as a single one, so
                // the loop starts one step beyond it: 5-8 adds 6, 7 and 8, and 5-5 adds nothing.
                for (int k = last + step; step > 0 ? k <= v : k >= v; k += step) {
                    out[n++] = k;
                    if (n == BATCH_MAX) return n;
                }
                dash = false;
                // The end of a range cannot begin another one, so 5-8-10 is refused.
                last_single = false;
            } else {
                out[n++] = static_cast<int>(v);
                if (n == BATCH_MAX) return n;
                last = static_cast<int>(v);
                last_single = true;
            }
            after_entry = true;
        } else if (*p == ',') {
            // Refuses a comma at the start, two in a row, and one right after a dash. A comma at
            // the end passes.
            if (!after_entry || dash) return -1;
            after_entry = last_single = false;
            ++p;
        } else if (*p == '-') {
            if (!last_single || dash) return -1;
            dash = true;
            ++p;
        } else {
            return -1;
        }
    }
    // A '-' at the end leaves its number a single entry.
    return n;
}

// The length is the height of Z above the reference: Z at -4 with the reference at -10 gives 6.
// With the bit of value 1 in parameter 43 set, parameter 71 is taken off, so a value of 0.5 there
// leaves 5.5.
double measured_length(double machine_z, double reference) {
    double length = machine_z - reference;
    if (static_cast<int>(machine_param(43)) & 1) length -= machine_param(71);
    return length;
}

void offset_step_captions(double step, char* plus, char* minus, int size) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", step);
    // Trailing zeros and a leading zero go: 0.0010 reads .001.
    size_t len = std::strlen(text);
    // The decimal point stops this loop, so 10.0000 shrinks to 10 and not to 1. The point itself
    // goes in the next step.
    while (len > 0 && text[len - 1] == '0')
        text[--len] = '\0';
    if (len > 0 && text[len - 1] == '.') text[--len] = '\0';
    // The zero is dropped only in front of a point, so a step of 0 still reads 0.
    const char* shown = text[0] == '0' && text[1] == '.' ? text + 1 : text;
    // A caption longer than the key holds is cut, not refused.
    std::snprintf(plus, static_cast<size_t>(size), "+%.5s", shown);
    // At most five characters follow the sign: 12.3456 reads -12.34.
    std::snprintf(minus, static_cast<size_t>(size), "-%.5s", shown);
}

// Columns 1 and 3 take the names, such as H007 and D007, columns 2 and 4 the values with four
// decimals. Further decimals of the float are lost once the row is read back.
void offset_row_fill(int row, int number, const float* h, const float* d) {
    assert((number >= 0) && (number < 201));
    assert(row >= 1 && row <= ROWS);
    assert((h != 0) && (d != 0));
    std::snprintf(menu.value[1][row], CELL_TEXT_SIZE, "H%3.3d ", number);
    std::snprintf(menu.value[2][row], CELL_TEXT_SIZE, "%9.4f", h[number]);
    std::snprintf(menu.value[3][row], CELL_TEXT_SIZE, "D%3.3d ", number);
    std::snprintf(menu.value[4][row], CELL_TEXT_SIZE, "%9.4f", d[number]);
}

void offset_row_read(int row, int number, float* h, float* d) {
    assert((number >= 0) && (number < 201));
    assert(row >= 1 && row <= ROWS);
    assert((h != 0) && (d != 0));
    // A cell without a number at its start reads as 0, as atof has it.
    h[number] = static_cast<float>(std::atof(menu.value[2][row]));
    d[number] = static_cast<float>(std::atof(menu.value[4][row]));
}

// Action 2 loads the tables and builds the page, 4 puts the page and the tables into tool_library,
// 100 and 101 page back and forward by rows. Other actions do nothing. Only paging writes *status,
// which may be null: 1 when the page moved, 0 at either end.
void offset_library_page(int action, int rows, int* status) {
    switch (action) {
    case 2: {
        work_h.assign(tool_library->length_offsets, tool_library->length_offsets + TOOL_COUNT);
        work_d.assign(tool_library->diameter_offsets, tool_library->diameter_offsets + TOOL_COUNT);
        first_shown = clamp_first(first_shown);
        // The table is reset before fill_page, which writes its texts into it.
        menu = cell_table{};
        menu.screen_kind = 7;
        menu.max_row = ROWS;
        menu.columns = 4;
        menu.indent = 18;
        menu.column_width[1] = 6;
        menu.column_width[2] = 12;
        menu.column_width[3] = 6;
        menu.column_width[4] = 12;
        std::snprintf(menu.mask[2], CELL_MASK_SIZE, "#########");
        std::snprintf(menu.mask[4], CELL_MASK_SIZE, "#########");
        menu.column_kind[1] = CELL_DISPLAY;
        menu.column_kind[2] = CELL_TYPING;
        menu.column_kind[3] = CELL_DISPLAY;
        menu.column_kind[4] = CELL_TYPING;
        fill_page();
        draw_table();
        draw_pictures();
        draw_z_reference();
        return;
    }
    case 4:
        // Without this the entries of the shown page would miss the library, as they may exist
        // only as cell text.
        read_page();
        std::copy(work_h.begin(), work_h.end(), tool_library->length_offsets);
        std::copy(work_d.begin(), work_d.end(), tool_library->diameter_offsets);
        return;
    case 100:
    case 101: {
        // Must come before first_shown changes, because the rows find their offset numbers through
        // it.
        read_page();
        // Forward by 10 from 185 gives 195, cut to 191; another step stays at 191 and reports no
        // movement.
        const int next = clamp_first(first_shown + (action == 100 ? -rows : rows));
        if (status) *status = next != first_shown;
        if (next == first_shown) return;
        first_shown = next;
        fill_page();
        redraw_cells();
        return;
    }
    default:
        return;
    }
}

// Runs one M code as a job of its own and returns 0 only when the job finished. The handwheels are
// off for its duration, and the ending below is reached after a failure too.
int run_machine_function(int m_code, int tool) {
    handwheels_off();
    const int program = job_register_block_program();
    run_state.control_mode = 4;
    int status = 0;
    job_begin(1, program, &status);
    if (!status) {
        clear_parse_block();
        assert(master_ipmodal != 0);
        // A negative tool leaves the modal tool number alone.
        if (tool >= 0) ipm_store(master_ipmodal, master_ipmodal->tool_number, tool);
        parse_block->kind = 1;
        parse_block->m_code = m_code;
        process_m_code(&status);
    }
    // The end of the job's run; anything but a finished end is a failure.
    if (!status) status = job_end_run() == 1 ? 0 : -1;
    // Only a finished run is kept as the current state and in the job file, and this has to happen
    // before the reset below.
    if (!status) {
        jpm_save_current_state();
        save_job_file(cncreg_home_directory());
    }
    jp_reset_to_current_state();
    run_state.control_mode = 0;
    handwheels_rearm();
    return status;
}

// Returns 0 when the tool is in the spindle and -1 when the change was refused, declined or
// failed.
int change_tool(int tool) {
    const bool active = machine_param(160) != 0;
    // With parameter 160 set, a tool already in the spindle needs no job and no bin check.
    if (active && misc_job_data && tool == misc_job_data->tool_in_spindle) return 0;
    if (refuse_tool_without_bin(tool)) return -1;
    if (active && misc_job_data && misc_job_data->atc_error) {
        char text[400];
        std::snprintf(text, sizeof text,
                      "***** WARNING: Possible ATC Fault *****\nThe PLC system reports carousel bin "
                      "%d.\nThe tool in the spindle is T%d.\nThe tool library should be checked.\n"
                      "To clear the fault and continue press Y.",
                      misc_job_data->atc_bin, misc_job_data->tool_in_spindle);
        const int key = show_message_wait_key(text);
        // Any key but Y declines and leaves the fault flag standing, so the next attempt asks
        // again.
        if (key != 'Y' && key != 'y') return -1;
        misc_job_data->atc_error = 0;
    }
    return run_machine_function(6, tool) == 0 ? 0 : -1;
}

void move_to_tool_change_position(int* status) {
    *status = 0;
    handwheels_off();
    // Parameter 17 selects one of the four return points. With another value there is no move and
    // the status stays 0.
    const int n = static_cast<int>(std::lround(machine_param(17)));
    if (n >= 1 && n <= 4) {
        run_state.control_mode = 4;
        jp_start_exec(1, 0, 0, status);
        if (!*status) {
            // The target starts as the current position and takes only X and Y from the return
            // point, so Z and the other axes hold still.
            double target[5];
            for (int a = 0; a < 5; ++a)
                target[a] = current_state_info->position[a];
            target[0] = wcs_data.return_points[n - 1][0];
            target[1] = wcs_data.return_points[n - 1][1];
            linear_move(0, target, status);
            if (!*status) {
                jp_end_exec(status);
                *status = *status == STATUS_FINISHED ? 0 : *status;
            }
        }
    }
    jp_reset_to_current_state();
    run_state.control_mode = 0;
    handwheels_rearm();
}

// Moves only if the first return point is at or above the present Z. Otherwise the move would lead
// downwards, so a message is shown instead.
void z_return_move() {
    int status = 0;
    double z = 0;
    read_axis_position(&z, 2, &status);
    if (wcs_data.return_points[0][2] >= z)
        move_to_g28_point(4);
    else
        show_message_wait_key(tr("@MOVE_TO_Z_RETURN_ABORTED_MSG"));
}

// Either start key gives status 0; any other key gives PROBE_CANCELLED, which callers treat like a
// failed move.
void auto_detect_prompt(int* status) {
    const int key = show_message_wait_key(tr("@AUTO_DETECT_MESSAGE"));
    *status = key == KEY_CONSOLE_START || key == KEY_ALT_S ? 0 : PROBE_CANCELLED;
}

// Runs the screen from set-up to save. The installed screen ports are replaced for the duration
// and put back at the end, so exits must leave through the loop's break and not by a return.
void offset_library_menu() {
    // The length offset of Z is cancelled while the tools are measured.
    ipm_store(current_state_ipmodal, current_state_ipmodal->tool_offset_number[2], 0);
    ipm_store(current_state_ipmodal, current_state_ipmodal->tool_offset_direction[2], 0);
    jpm_update_work_offsets();
    jpm_save_current_state();
    save_job_file(cncreg_home_directory());
    changed = false;
    const screen_ports saved = installed_screen_ports();
    screen_ports table_ports = saved;
    table_ports.table_page = page_hook;
    table_ports.table_field_closed = field_closed_hook;
    // Column 2 holds the H values, the ones that measuring fills.
    table_ports.table_measuring_column = [] { return 2; };
    table_ports.table_measuring_axis_flag = [] { return false; };
    install_screen_ports(table_ports);
    draw_screen();
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 2, action = 4;
    bool save = false;
    // The variable action works both ways: it tells cell_table_run how to resume and brings back
    // what ended the edit. A refused entry resumes with 8, the other cases with 5.
    for (;;) {
        cell_table_run(text, &row, &column, &action);
        const int done = action;
        if (done == 3 || done == 7) {
            double v = 0;
            // Written as a negated range so that a NaN is refused as well.
            if (!cell_text_number(text, &v) || !(v >= -999.9999 && v <= 999.9999)) {
                show_entry_refusal(tr("@ERR_INVALID_VALUE"));
                action = 8;
                continue;
            }
            std::snprintf(menu.value[column][row], CELL_TEXT_SIZE, "%9.4f", v);
            changed = true;
            redraw_cells();
            if (done == 7) {
                save = true;
                break;
            }
            action = 5;
            continue;
        }
        if (done == KEY_F5 || done == KEY_F6) {
            const double step = machine_param(70) * (done == KEY_F5 ? 1 : -1);
            const double v = std::atof(menu.value[column][row]) + step;
            // Both ends are open: 999.9999 plus a step of 0.001 is refused. So is a step while the
            // cursor is on a name column.
            if (!(v > -1000 && v < 1000) || (column != 2 && column != 4)) {
                show_refusal_until_key(tr("@ERR_INVALID_VALUE"));
            } else {
                std::snprintf(menu.value[column][row], CELL_TEXT_SIZE, "%9.4f", v);
                changed = true;
                redraw_cells();
            }
            action = 5;
            continue;
        }
        if (done == 11) {
            if (!fixed_home()) z_reference();
            action = 5;
            continue;
        }
        if (done == 12) {
            if (!reference_missing())
                store_length(row, measured_length(machine_z(), job_data.reference_position[2]));
            // Runs after a refusal as well.
            redraw_cells();
            action = 5;
            continue;
        }
        // Code 24 goes to the tool change position before the touch, 25 touches where the tool
        // stands.
        if (done == 24 || done == 25) {
            int status = 0;
            auto_detect_prompt(&status);
            if (status == 0 && done == 24) move_to_tool_change_position(&status);
            if (status == 0 && touch_tool(PROBE_APP_SETTER) == 0 && job_data.reference_set[2]) {
                store_length(row, measured_length(machine_z(), job_data.reference_position[2]));
                redraw_cells();
                z_return_move();
            }
            action = 5;
            continue;
        }
        if (done == KEY_F4) {
            if (has_atc()) {
                // The batch writes into work_h, so the cells are read first and filled afterwards.
                // Without the read, fill_page would undo entries made on this page.
                read_page();
                batch_measure();
                fill_page();
                redraw_cells();
            }
            action = 5;
            continue;
        }
        if (done == KEY_F7) {
            if (has_atc()) ask_tool_change("####", number_of_row(row));
            action = 5;
            continue;
        }
        if (done == 1) {
            if (!changed) break;
            const int key = show_message_wait_key(tr("@PROMPT_SAVE_CHANGES"));
            if (is_yes_key(key)) {
                save = true;
                break;
            }
            // A clear no leaves without saving; a key that is neither yes nor no returns to the
            // table.
            if (is_no_key(key)) break;
            action = 5;
            continue;
        }
        if (done == KEY_REDRAW) break;
        if (done == 0) {
            save = true;
            break;
        }
        action = 5;
    }
    // Has to come before the working copies are cleared below, since the save reads from them.
    if (save) save_tables();
    install_screen_ports(saved);
    save_job_file(cncreg_home_directory());
    work_h.clear();
    work_d.clear();
}
