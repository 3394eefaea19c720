/*
 * Edits the tool library in a ten-row scrolling table, keeps the changer's bin assignments in step
 * with the PLC, and runs the hub screen leading to the offset and tool libraries. While the editor
 * is open, data moves between the stored library, a working copy of it and the text cells on
 * screen. The table handler builds the cells from the copy and reads them back before a scroll or
 * a save, so its build action has to come first. Resetting or initialising the changer hands start
 * values to the PLC, runs M18 and then rewrites the bins and the modal tool.
 */
#include "zph10/probing/tool_setup.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/card/plc_driver.h"
#include "zph10/card/plc_program.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/machine_access.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/probing/offset_library.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/tool_files.h"
#include "zph10/screen/cell_table.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

namespace {

constexpr int ROWS = 10;
// The highest tool that may stand in the first row. With tools 0..200 this is 191, so the tenth
// row ends on tool 200 and no row indexes past the array.
constexpr int FIRST_MAX = TOOL_COUNT - ROWS;
constexpr int ATC_FAULT_BIT = 155;
// Marks an empty spindle. The value lies outside tools 0..200, so comparing it with a row's tool
// number cannot match.
constexpr int NO_TOOL = 255;

// Three cases matter to this code: 0 locks the bin column, 1 refuses a typed change of the spindle
// tool and sends the operator to the reset, and 2 accepts a typed bin 0 for the spindle as long as
// no other tool has it.
int atc_type() {
    return static_cast<int>(std::lround(machine_param(160)));
}
// A fraction is cut off, so 24.9 gives 24. The result bounds the typed bins and decides how many
// tools get a bin of their own at initialisation.
int bins() {
    return static_cast<int>(std::trunc(machine_param(161)));
}

// Owned by tool_library_menu, which allocates it on entry and frees it on exit. The row, status
// line and reset helpers dereference it without a test, so they may run only in between.
std::unique_ptr<tool_record_t[]> tool_copy;
// Tool in row 1; row r shows tool first_shown + r - 1, so with 21 here row 4 is tool 24. The value
// outlives the editor, which reopens at the same place, and it stays at 1 or above, so tool 0 is
// not shown.
int first_shown = 1;
// Modal tool when the editor opened. enter_bin compares against this rather than against the bins
// being edited, so the lock on the spindle tool does not move during the session.
int spindle_at_entry = NO_TOOL;

bool is_yes(int key) {
    return key == 'Y' || key == 'y';
}

// Copy to cells for one row, the inverse of read_row. Both must agree on the texts: bin -1 becomes
// "---", bin 7 becomes "007", and coolant and spindle codes become translated words that read_row
// compares again.
void fill_row(int row) {
    const int t = first_shown + row - 1;
    const tool_record_t& r = tool_copy[static_cast<size_t>(t)];
    std::snprintf(menu.value[1][row], CELL_TEXT_SIZE, "%3.3d", t);
    if (r.atc_bin == -1)
        std::snprintf(menu.value[2][row], CELL_TEXT_SIZE, "---");
    else
        std::snprintf(menu.value[2][row], CELL_TEXT_SIZE, "%3.3d", r.atc_bin);
    std::snprintf(menu.value[3][row], CELL_TEXT_SIZE, "%3.3d", r.h_number);
    std::snprintf(menu.value[4][row], CELL_TEXT_SIZE, "%3.3d", r.d_number);
    std::snprintf(menu.value[5][row], CELL_TEXT_SIZE, "%s",
                  tr(r.coolant == 7 ? "@MIST_SYMBOL" : r.coolant == 8 ? "@FLOOD_SYMBOL"
                                                                      : "@COOLANT_OFF_SYMBOL"));
    std::snprintf(menu.value[6][row], CELL_TEXT_SIZE, "%s",
                  tr(r.spindle == 3 ? "@CW" : r.spindle == 4 ? "@CCW" : "@OFF_TXT"));
    std::snprintf(menu.value[7][row], CELL_TEXT_SIZE, "%5ld", static_cast<long>(r.speed));
    std::snprintf(menu.value[8][row], CELL_TEXT_SIZE, "%-19.19s", r.description);
}

// Cells to copy for one row. It trusts the cell texts, which enter_bin and enter_value have
// checked, and it overwrites the record, so a change made directly in the copy must be put into
// the cells with fill_row before this runs.
void read_row(int row) {
    const int t = first_shown + row - 1;
    tool_record_t& r = tool_copy[static_cast<size_t>(t)];
    if (std::strncmp(menu.value[2][row], "---", 3) == 0) {
        r.atc_bin = -1;
        r.atc_putback_bin = 0;
    } else {
        // atoi reads base ten whatever the leading zeros, so "010" gives bin 10.
        r.atc_bin = static_cast<int16_t>(std::atoi(menu.value[2][row]));
    }
    r.h_number = static_cast<int16_t>(std::atoi(menu.value[3][row]));
    r.d_number = static_cast<int16_t>(std::atoi(menu.value[4][row]));
    const std::string coolant = menu.value[5][row], spindle = menu.value[6][row];
    // The cells hold the translated words, so the comparison goes through tr with the same keys
    // fill_row uses. A text that matches neither word falls to the off code, 9 for coolant and 5
    // for the spindle.
    r.coolant = coolant == tr("@FLOOD_SYMBOL") ? 8 : coolant == tr("@MIST_SYMBOL") ? 7 : 9;
    r.spindle = spindle == tr("@CW") ? 3 : spindle == tr("@CCW") ? 4 : 5;
    r.speed = std::atoi(menu.value[7][row]);
    // The description column is 19 characters wide in its mask and in fill_row's format, so a
    // longer text means a cell was filled some other way.
    assert(std::strlen(menu.value[8][row]) < 20);
    // The description without the blanks that pad it to its column.
    std::string text = menu.value[8][row];
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    std::snprintf(r.description, sizeof r.description, "%s", text.c_str());
}

// Runs the cell editor once with action 6 on throwaway variables, so the editing loop keeps its
// own row, column and text.
void redraw_cells() {
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 1, action = 6;
    cell_table_edit(text, &row, &column, &action);
}

void draw_letters() {
    scr_set_viewport(menu.table_rect);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    for (int row = 1; row <= ROWS; ++row)
        for (int c : {1, 3, 4}) {
            // Right-aligns the letter so that it ends 2 units left of the cell text whatever its
            // width: with the text at 100 and a letter 12 wide, it starts at 86 and ends at 98.
            const char* letter = tr(c == 1 ? "T" : c == 3 ? "H" : "D");
            mlgt_draw_text(letter, menu.text_x[c] - 10 - mlgt_text_width(letter) + 8,
                           menu.row_y[row], 0);
        }
}

// The status line under the table's last row: the screen's title, the
// column heads and the rows stand above it, each a text height tall.
int status_line_y() {
    // Three text heights for title and heads plus one for each row: with a height of 20 this is 13
    // * 20 + 1 = 261.
    return (ROWS + 3) * mlgt_text_height() + 1;
}

void draw_status_line() {
    scr_set_viewport(region_body);
    mlgt_set_font("Helvetica");
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    const int y = status_line_y();
    scr_rect(10, y, 400, y + mlgt_text_height(), 1);
    char text[80];
    if (atc_type() == 0) {
        std::snprintf(text, sizeof text, "%s", tr("Bin fields are locked."));
    } else {
        // Bin 0 means the spindle. The search stops at the first such tool and works on the copy,
        // so the line follows bin entries before they are saved.
        int in_spindle = -1;
        for (int t = 0; t < TOOL_COUNT && in_spindle < 0; ++t)
            if (tool_copy[static_cast<size_t>(t)].atc_bin == 0) in_spindle = t;
        if (in_spindle < 0)
            std::snprintf(text, sizeof text, "%s", tr("Tool in spindle: None"));
        else
            std::snprintf(text, sizeof text, tr("Tool in spindle: %d"), in_spindle);
    }
    mlgt_draw_text(text, 10, y, 0);
}

void page_hook(int kind, int direction, int rows, int* moved) {
    // Kind 6 is the screen_kind that the build action gives this table; calls for another table
    // leave *moved untouched. The direction is passed on as the handler's action, 100 or 101.
    if (kind != 6) return;
    int status = 0;
    tool_library_table(direction, rows, &status);
    *moved = status;
}

// Rebuilds the visible cells from the copy before drawing. Whatever stands in the cells is
// overwritten, so anything to be kept must already be in the copy.
void refresh() {
    for (int row = 1; row <= ROWS; ++row)
        fill_row(row);
    redraw_cells();
    draw_letters();
    draw_status_line();
}

// A number typed into the message window with a default: the value, or -1
// on Esc.
int ask_number(const char* question, int low, int high, int preset) {
    char buffer[16] = "";
    // A preset of 0 leaves the field blank, which is also what callers get when there is no job
    // data to take a default from.
    if (preset > 0) std::snprintf(buffer, sizeof buffer, "%d", preset);
    for (;;) {
        const char* lines[1] = {question};
        const int key = MessageFormShow(message_form(), lines, 1, "###", buffer);
        message_window_lines(nullptr, 0, 0);
        if (key == KEY_ESC) return -1;
        long v = 0;
        // Both limits are included. An unreadable or out-of-range text falls through to the
        // refusal and the loop asks again, so the caller sees a valid number or -1.
        if (cell_text_integer(buffer, &v) && v >= low && v <= high) return static_cast<int>(v);
        char text[80];
        std::snprintf(text, sizeof text, tr("Only values 1-%d are valid, try again"), high);
        // Asked again on the refused text; a character typed on starts a new one.
        if (show_refusal_new_entry(text)) buffer[0] = '\0';
    }
}

// The initial pattern after a failed M18: tool 1 in the spindle, the tools
// up to the number of bins in their own bins.
void initial_pattern_cells() {
    for (int t = 1; t < TOOL_COUNT; ++t) {
        tool_record_t& r = tool_copy[static_cast<size_t>(t)];
        // For 24 bins tool 1 gets 0, tools 2 to 24 get their own number, and tools from 25 on get
        // -1. Bin 1 is left free for the tool in the spindle.
        r.atc_bin = static_cast<int16_t>(t == 1 ? 0 : t <= bins() ? t : -1);
    }
}

// F2 of a carousel: tell the PLC where the carousel stands and which tool is
// in the spindle. True when the editor ends (saved).
bool atc_reset() {
    // The reset is offered when parameter 164 is odd; an even value just repaints the table and
    // the editor goes on.
    if (static_cast<int>(std::lround(machine_param(164))) % 2 == 0) {
        refresh();
        return false;
    }
    const int n = bins();
    const int position = ask_number(tr("Enter carousel position:"), 1, n,
                                    misc_job_data ? misc_job_data->atc_bin : 0);
    // Esc at any of the three questions leaves before the PLC, the job data or the copy has been
    // touched. The same holds for an answer other than Y below.
    if (position < 0) return false;
    const int tool = ask_number(tr("Enter tool in spindle:"), 1, 200,
                                misc_job_data ? misc_job_data->tool_in_spindle : 0);
    if (tool < 0) return false;
    const int putback = ask_number(tr("Enter putback location of tool in spindle:"), 1, n, 0);
    if (putback < 0) return false;
    char text[200];
    std::snprintf(text, sizeof text,
                  tr("WARNING: Carousel bin %d must be empty.\nReset cannot be undone.\nAre you "
                     "sure (Y/N)?"),
                  putback);
    if (!is_yes(show_message_wait_key(text))) return false;
    if (plc_get_bit(ATC_FAULT_BIT)) {
        show_message_wait_key(
            tr("***** WARNING *****\nThere is a fault preventing reset.\nClear all faults and retry."));
        return false;
    }
    // The values must be with the PLC before M18 runs. With putback bin 5, 24 bins and the
    // carousel at 3 the set is {0, 5, 24, 3}; tool_changer_init sends the same layout with 1 for
    // putback and position.
    const int32_t start[4] = {0, putback, n, position};
    plcdev_set_start_values(start);
    if (run_m18() == 0) {
        set_job_tool_in_spindle(tool);
        if (misc_job_data) {
            misc_job_data->atc_bin = static_cast<int16_t>(position);
        }
        for (int t = 0; t < TOOL_COUNT; ++t) {
            tool_record_t& r = tool_copy[static_cast<size_t>(t)];
            // Sends tools that remember a putback bin home before the new spindle tool is marked,
            // so two tools do not both claim bin 0. If tool 4 was out of bin 4 and tool 9 is now
            // named, tool 4 gets bin 4 back and tool 9 gets 0. Doing this after marking tool 9
            // would put it straight back in its bin.
            if (r.atc_putback_bin != 0) {
                r.atc_bin = r.atc_putback_bin;
                r.atc_putback_bin = 0;
            }
        }
        tool_copy[static_cast<size_t>(tool)].atc_bin = 0;
        tool_copy[static_cast<size_t>(tool)].atc_putback_bin = static_cast<int16_t>(putback);
        // The library is filled from the copy directly, not through action 4, because the cells
        // still show the old bins and reading them would undo the changes above.
        std::copy(tool_copy.get(), tool_copy.get() + TOOL_COUNT, tool_library->tools);
        save_tool_library(cncreg_home_directory());
        save_job_file(cncreg_home_directory());
        return true;
    }
    show_message("ERROR EXECUTING M18", 5000);
    initial_pattern_cells();
    // Action 4 reads the cells back over the copy, so the new pattern has to reach the cells first
    // or the visible rows would return to their former bins.
    for (int row = 1; row <= ROWS; ++row)
        fill_row(row);
    tool_library_table(4, 0, nullptr);
    save_tool_library(cncreg_home_directory());
    return true;
}

// An entry in the bin column; false re-edits the cell.
bool enter_bin(int row, const char* text) {
    const int t = first_shown + row - 1;
    tool_record_t& r = tool_copy[static_cast<size_t>(t)];
    // An emptied cell takes the tool out of the changer (-1), and so does
    // the "---" it shows for no bin (taken again as it stands when F10 ends
    // its edit); text that is not wholly a number is refused.
    long v = -1;
    const char* start = text + std::strspn(text, " ");
    const bool blank = *start == '\0' || (std::strncmp(start, "---", 3) == 0 &&
                                            start[3 + std::strspn(start + 3, " ")] == '\0');
    if (!blank && !cell_text_integer(text, &v)) {
        show_entry_refusal(tr("@ERR_INVALID_VALUE"));
        return false;
    }
    // For type 1 this check comes ahead of the tests on the value, so clearing the cell or
    // pressing the clear key is refused for the spindle tool too. Returning true ends the edit
    // with the old bin shown again.
    if (atc_type() == 1 && t == spindle_at_entry) {
        show_message_wait_key(tr("Tool in spindle cannot be changed.\nUse <F2> Reset."));
        refresh();
        return true;
    }
    if (v == 0) {
        if (atc_type() == 1) {
            show_message_wait_key(tr("Tool in spindle cannot be changed.\nUse <F3> Init."));
        } else {
            // Looks for bin 0 on the other tools only, so typing 0 again on the tool that already
            // has it is accepted.
            bool other = false;
            for (int k = 0; k < TOOL_COUNT; ++k)
                if (k != t && tool_copy[static_cast<size_t>(k)].atc_bin == 0) other = true;
            if (other)
                show_message_wait_key(
                    tr("Tool Bin Error - Only one tool can have\na value of zero (0).\nClear the "
                       "current tool in spindle\nbefore specifying a new one."));
            else if (atc_type() == 2)
                r.atc_bin = 0;
        }
        refresh();
        return true;
    }
    // Here v is not 0: -1 takes the tool out of the changer and 1 up to the bin count are real
    // bins. With 24 bins, 25 is refused and the cell is edited again.
    if (v < -1 || v > bins()) {
        char message[120];
        std::snprintf(message, sizeof message,
                      tr("Invalid value.  Bin must be between\n-1 and %d"), bins());
        show_entry_refusal(message);
        return false;
    }
    r.atc_bin = static_cast<int16_t>(v);
    // A tool outside the changer has no bin to return to; a leftover putback would make a later
    // atc_reset give it that bin again.
    if (v == -1) r.atc_putback_bin = 0;
    fill_row(row);
    return true;
}

// An entry in another column; false re-edits the cell.
bool enter_value(int row, int column, const char* text) {
    // The accepted value goes into the cell text, not into the copy; read_row carries it over when
    // the table is scrolled, stored or accepted. A break from the switch leads to the refusal, a
    // return true skips it.
    long v = 0;
    const bool number = cell_text_integer(text, &v);
    switch (column) {
    case 3:
    case 4:
        if (!number || v < 1 || v > 200) break;
        std::snprintf(menu.value[column][row], CELL_TEXT_SIZE, "%3.3ld", v);
        return true;
    case 5: {
        const std::string now = text;
        // Steps the toggle from flood to mist to off and back to flood; a text that is none of
        // these also becomes flood.
        const char* next = now == tr("@FLOOD_SYMBOL")  ? "@MIST_SYMBOL"
                           : now == tr("@MIST_SYMBOL") ? "@COOLANT_OFF_SYMBOL"
                                                       : "@FLOOD_SYMBOL";
        std::snprintf(menu.value[5][row], CELL_TEXT_SIZE, "%s", tr(next));
        return true;
    }
    case 6: {
        const std::string now = text;
        // Clockwise, counter-clockwise, off, then clockwise again. The text is matched in its
        // translated form, as it stands in the cell.
        const char* next = now == tr("@CW") ? "@CCW" : now == tr("@CCW") ? "@OFF_TXT" : "@CW";
        std::snprintf(menu.value[6][row], CELL_TEXT_SIZE, "%s", tr(next));
        return true;
    }
    case 7:
        if (!number || v < 0 || v > 99999) break;
        std::snprintf(menu.value[7][row], CELL_TEXT_SIZE, "%5ld", v);
        return true;
    case 8:
        std::snprintf(menu.value[8][row], CELL_TEXT_SIZE, "%-19.19s", text);
        return true;
    default:
        return true;
    }
    show_entry_refusal(tr("@ERR_INVALID_VALUE"));
    return false;
}

// F10: the first tool with bin 0 is the one in the spindle.
void take_spindle_tool() {
    // Action 6 brings the visible cells into the copy without touching the library, so the search
    // below sees the bins as they stand on screen.
    tool_library_table(6, 0, nullptr);
    int in_spindle = NO_TOOL;
    for (int t = 1; t < TOOL_COUNT && in_spindle == NO_TOOL; ++t)
        if (tool_copy[static_cast<size_t>(t)].atc_bin == 0) in_spindle = t;
    if (in_spindle == NO_TOOL && atc_type() == 1)
        show_message_wait_key(tr("Warning: No tool in spindle."));
    // With a changer the bins say which tool is in the spindle; without one
    // the modal tool stays what the last tool change made it.
    if (atc_type() != 0)
        set_job_tool_in_spindle(in_spindle);
    else if (misc_job_data)
        misc_job_data->tool_in_spindle = static_cast<int16_t>(in_spindle);
    save_job_file(cncreg_home_directory());
}

void draw_tool_setup() {
    const TColor t = scr_colors[SC_TEXT], b = scr_colors[SC_BACKGROUND],
                 f = scr_colors[SC_SOFTKEY_TEXT];
    for (int n = 1; n <= 10; ++n)
        softkey_set_cell(n, nullptr, t, b, f);
    softkey_show_esc_exit();
    softkey_set_cell(1, tr("@OFFSETS_BUTTON"), t, b, f);
    softkey_set_cell(2, tr("@TOOLS_BUTTON"), t, b, f);
    scr_set_viewport(region_body);
    SetFillColor(b);
    scr_clear_viewport();
    mlgt_set_font("Helvetica");
    mlgt_set_colors(t, b);
    draw_centered_text(tr("@TOOL_SETUP_TITLE"), 15);
}

} // namespace

void tool_changer_initial_bins(int n, int type, short* bin, short* putback) {
    for (int t = 0; t < TOOL_COUNT; ++t) {
        // Tools 1 to n sit in the bin of their own number and the others, tool 0 included, have
        // none. For n = 3 the first five entries are -1, 1, 2, 3, -1 before tool 1 is moved to the
        // spindle.
        bin[t] = static_cast<short>(t >= 1 && t <= n ? t : -1);
        putback[t] = 0;
    }
    bin[1] = 0;
    // Type 1 also records that the spindle tool belongs in bin 1, the bin that has to be empty at
    // initialisation.
    if (type == 1) putback[1] = 1;
}

void tool_library_table(int action, int rows, int* status) {
    if (status) *status = 1;
    switch (action) {
    case 2: {
        first_shown = std::clamp(first_shown, 1, FIRST_MAX);
        menu = cell_table{};
        menu.screen_kind = 6;
        menu.max_row = ROWS;
        menu.columns = 8;
        menu.indent = 3;
        const int widths[9] = {0, 6, 3, 7, 6, 7, 8, 6, 24};
        const char* masks[9] = {"", "", "###", "###", "###", "", "", "#####", "XXXXXXXXXXXXXXXXXXX"};
        // Without a changer the bin column is display only, which is what the status line then
        // reports as locked. Index 0 of these arrays is unused because columns count from 1.
        const int kinds[9] = {0, CELL_DISPLAY, atc_type() != 0 ? CELL_TYPING : CELL_DISPLAY,
                              CELL_TYPING, CELL_TYPING, CELL_TOGGLE, CELL_TOGGLE, CELL_TYPING,
                              CELL_TYPING};
        for (int c = 1; c <= 8; ++c) {
            menu.column_width[c] = widths[c];
            std::snprintf(menu.mask[c], CELL_MASK_SIZE, "%s", masks[c]);
            menu.column_kind[c] = kinds[c];
        }
        // The copy is taken afresh at each build, which discards unsaved edits. It must come
        // before fill_row, since the array is allocated without initial values.
        std::copy(tool_library->tools, tool_library->tools + TOOL_COUNT, tool_copy.get());
        for (int row = 1; row <= ROWS; ++row)
            fill_row(row);
        const char* titles[1] = {tr("@TOOL_LIBRARY_TITLE")};
        const char* row1[8] = {tr("Tool"),  tr(" Bin"),    tr("Ht."),   tr("Dia. "),
                               tr("Coolant"), tr("Spindle"), tr("Speed"), tr("Description")};
        cell_table_draw_header(titles, 1, row1, nullptr, nullptr);
        draw_letters();
        return;
    }
    case 4:
    case 6:
        for (int row = 1; row <= ROWS; ++row)
            read_row(row);
        // Action 4 differs from 6 in this line: 6 stops at the copy, 4 goes on to the library in
        // memory. Neither writes the file; callers follow with save_tool_library.
        if (action == 4) std::copy(tool_copy.get(), tool_copy.get() + TOOL_COUNT, tool_library->tools);
        return;
    case 100:
    case 101: {
        // The cells hold ten tools at a time, so they are stored under the old first_shown before
        // it changes. Reading them afterwards would write these tools' values into others.
        for (int row = 1; row <= ROWS; ++row)
            read_row(row);
        int next = first_shown;
        // Scrolling by ten, a first row of 5 goes back to 1 instead of -5. Forward, 181 goes to
        // 191 because 181 + 10 + 9 is just 200, while 185 would reach 204 and is held at 191.
        if (action == 100)
            next = first_shown - rows >= 1 ? first_shown - rows : 1;
        else
            next = first_shown + rows + ROWS - 1 <= 200 ? first_shown + rows : FIRST_MAX;
        next = std::clamp(next, 1, FIRST_MAX);
        // At either end of the list nothing moves; page_hook passes this 0 back to the editor.
        if (status) *status = next != first_shown;
        if (next == first_shown) return;
        first_shown = next;
        refresh();
        return;
    }
    default:
        return;
    }
}

int run_m18() {
    return run_machine_function(18, -1);
}

void tool_library_menu() {
    // The nothrow form gives a null pointer when memory runs out, so the test below works and no
    // exception leaves the menu.
    tool_copy.reset(new (std::nothrow) tool_record_t[TOOL_COUNT]);
    if (!tool_copy) {
        show_message(tr("@OUT_OF_MEMORY"), 3000);
        return;
    }
    spindle_at_entry = misc_job_data ? misc_job_data->tool_in_spindle : NO_TOOL;
    // The whole port set is kept and put back on exit; within the editor only the paging entry is
    // replaced.
    const screen_ports saved = installed_screen_ports();
    screen_ports table_ports = saved;
    table_ports.table_page = page_hook;
    install_screen_ports(table_ports);
    const TColor t = scr_colors[SC_TEXT], b = scr_colors[SC_BACKGROUND],
                 f = scr_colors[SC_SOFTKEY_TEXT];
    scr_set_viewport(region_body);
    SetFillColor(b);
    scr_clear_viewport();
    for (int n = 1; n <= 10; ++n)
        softkey_set_cell(n, nullptr, t, b, f);
    softkey_show_accept(1);
    if (atc_type() != 0) {
        softkey_set_cell(1, "\\Clear\\Bin", t, b, f);
        if (atc_type() == 2)
            softkey_set_cell(2, "\\Clear\\All", t, b, f);
        else if (static_cast<int>(std::lround(machine_param(164))) % 2 == 1)
            softkey_set_cell(2, "\\ATC\\Reset", t, b, f);
    }
    tool_library_table(2, 0, nullptr);
    draw_status_line();
    char text[CELL_TEXT_SIZE + 2] = "";
    int row = 1, column = 2, action = 4;
    bool changed = false, escaped = false, saved_already = false;
    for (;;) {
        cell_table_edit(text, &row, &column, &action);
        // The editor reports what happened in action, and the loop sets action again before going
        // round. 3 is a finished entry and 7 an entry ended by F10; the answer 8 returns to a
        // refused cell and 5 carries on.
        const int done = action;
        if (done == 3 || done == 7) {
            const bool ok = column == 2 ? enter_bin(row, text) : enter_value(row, column, text);
            if (!ok) {
                action = 8;
                continue;
            }
            changed = true;
            redraw_cells();
            draw_status_line();
            if (done == 7) {
                take_spindle_tool();
                break;
            }
            action = 5;
            continue;
        }
        if (done == 31) {
            // Goes through enter_bin for the cursor's row whatever column the cursor is in, so the
            // lock on the spindle tool holds for this key as well.
            enter_bin(row, "-1");
            changed = true;
            redraw_cells();
            draw_status_line();
            action = 5;
            continue;
        }
        if (done == 32 && atc_type() == 2) {
            if (is_yes(show_message_wait_key(
                    tr("Warning: All bin numbers will be cleared.\nAre you sure? (Y/N)")))) {
                // Covers the whole copy, not just the visible rows. The refresh that follows puts
                // the cleared bins into the cells; otherwise the next read_row would bring the old
                // ones back.
                for (int k = 0; k < TOOL_COUNT; ++k) {
                    tool_copy[static_cast<size_t>(k)].atc_bin = -1;
                    tool_copy[static_cast<size_t>(k)].atc_putback_bin = 0;
                }
                changed = true;
            }
            refresh();
            action = 5;
            continue;
        }
        if (done == 33) {
            // Takes the visible cells into the copy first, because atc_reset saves from the copy
            // and the refresh after a refused reset redraws from it.
            tool_library_table(6, 0, nullptr);
            if (atc_reset()) {
                saved_already = true;
                break;
            }
            refresh();
            action = 5;
            continue;
        }
        if (done == 0) {
            take_spindle_tool();
            break;
        }
        if (done == 1) {
            escaped = true;
            if (changed) show_message(tr("@MSG_CHANGES_LOST"), 750);
        }
        break;
    }
    // Skipped after Esc, which leaves the library as it was, and after a reset, which has already
    // saved. In the reset's case the cells may still hold the old bins and would overwrite the new
    // ones.
    if (!escaped && !saved_already) {
        tool_library_table(4, 0, nullptr);
        save_tool_library(cncreg_home_directory());
    }
    // The page hook works on tool_copy, so it is uninstalled before the copy is freed.
    install_screen_ports(saved);
    tool_copy.reset();
    save_job_file(cncreg_home_directory());
}

void tool_changer_init() {
    if (plc_get_bit(ATC_FAULT_BIT)) {
        show_message_wait_key(tr(
            "***** WARNING *****\nThere is a fault preventing initialization.\nClear all faults and "
            "retry."));
        return;
    }
    if (!is_yes(show_message_wait_key(
            tr("***** WARNING *****\nAll bin numbers will be initialized.\nAre you sure? (Y/N)"))))
        return;
    if (atc_type() == 1) {
        // Repeats until the named key is pressed; Esc does not get out of either prompt. They come
        // before M18 because the start values below state that bin 1 is at the changer and belongs
        // to the spindle tool.
        while (show_message_wait_key(
                   tr("The PLC system must be initialized.\nUse the tool index keys to rotate the "
                      "carousel to bin #1\nand then press '1' to continue with PLC "
                      "initialization.")) != '1') {
        }
        while (show_message_wait_key(
                   tr("***** WARNING *****\nTool #1 should be placed into the spindle.\nCarousel "
                      "bin #1 MUST be empty.\nPress '2' to exit and complete these tasks.")) != '2') {
        }
    }
    const int n = bins();
    const int32_t start[4] = {0, 1, n, 1};
    plcdev_set_start_values(start);
    if (run_m18() != 0) show_message("ERROR EXECUTING M18", 5000);
    short bin[TOOL_COUNT], putback[TOOL_COUNT];
    tool_changer_initial_bins(n, atc_type(), bin, putback);
    for (int t = 0; t < TOOL_COUNT; ++t) {
        // Writes straight into the library, without the editor's copy, since this runs from
        // another menu while no table is open.
        tool_library->tools[t].atc_bin = bin[t];
        tool_library->tools[t].atc_putback_bin = putback[t];
    }
    set_job_tool_in_spindle(1);
    if (misc_job_data) misc_job_data->atc_bin = 1;
    save_tool_library(cncreg_home_directory());
    save_job_file(cncreg_home_directory());
}

void tool_setup_menu() {
    bool redraw = true;
    // Cleared on entry so that an earlier request does not end the loop at once. A request raised
    // later ends the menu as Esc does, with the body cleared.
    cycle_start_requested = 0;
    while (!cycle_start_requested) {
        if (redraw) draw_tool_setup();
        redraw = false;
        int key = 0;
        wait_for_key(&key);
        int again = 0;
        // The port may be unset. The hook gets the key by address and may change it, so the switch
        // below works on the result; 0 counts as no key.
        if (installed_operation_ports().idle_hot_keys) installed_operation_ports().idle_hot_keys(&key, 28, &again);
        switch (key) {
        case 0:
            break;
        case KEY_ESC:
            scr_set_viewport(region_body);
            SetFillColor(scr_colors[SC_BACKGROUND]);
            scr_clear_viewport();
            return;
        case KEY_F1:
            offset_library_menu();
            redraw = true;
            break;
        case KEY_F2:
            tool_library_menu();
            redraw = true;
            break;
        case KEY_REDRAW:
            redraw = true;
            break;
        default: {
            int r = 0;
            if (!(installed_operation_ports().override_keys && installed_operation_ports().override_keys(key, &r)))
                show_message(tr("@ERR_INVALID_KEY"), 300);
        }
        }
    }
    scr_set_viewport(region_body);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    scr_clear_viewport();
}
