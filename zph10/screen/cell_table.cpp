/*
 * Draws a table of text cells from the shared menu record and runs the keyboard over it. Drawing
 * the header also works out the column positions, the row positions and the table rectangle which
 * the cells, the cursor and the input field use, so it has to come first. The edit loop then runs
 * until a key calls for the caller, and hands back an action number with the text and the cell. It
 * does not write the accepted text into the table itself; the caller calls again with an action
 * that says how to resume. Scrolling, remembered rows and measuring go through optional screen
 * ports, and one that is not installed is passed over.
 */
#include "zph10/screen/cell_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zph10/base/key_codes.h"
#include "zph10/base/messages.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/screen_ports.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/machine_params.h"

cell_table menu;

namespace {

// The table font: a table with a size of its own keeps it whatever the
// background pass drew in between.
void table_font() {
    mlgt_set_font("Helvetica");
    if (menu.font_size > 0) mlgt_set_font_size(menu.font_size);
}

void invalid_key() {
    show_message(tr("@ERR_INVALID_KEY"), 300);
}

bool kind_in(int kind, std::initializer_list<int> kinds) {
    for (int k : kinds)
        if (k == kind) return true;
    return false;
}

bool paging_kind(int kind) {
    return kind_in(kind, {6, 7, 10, 11});
}

// Asks the screen to scroll its rows, 100 towards the top and 101 towards the bottom. The result
// is cleared first, so without a port it reads as not scrolled.
void page(int direction, int rows, int* moved) {
    *moved = 0;
    if (installed_screen_ports().table_page)
        installed_screen_ports().table_page(menu.screen_kind, direction, rows, moved);
}

bool display_only(int column) {
    return column >= 1 && column <= menu.columns && menu.column_kind[column] == CELL_DISPLAY;
}

// Characters a cell spans: those of its mask or, when the mask is empty, those of the column's
// text in row 1. Such a column needs its row 1 filled in before the header is laid out.
int mask_length(int column) {
    const int n = static_cast<int>(std::strlen(menu.mask[column]));
    return n ? n : static_cast<int>(std::strlen(menu.value[column][1]));
}

void draw_cell(int row, int column, TColor fg, TColor bg) {
    // The edit loop relies on this check: it passes the rows above and below the cursor, and
    // column 0, without testing them.
    if (row < 1 || row > menu.max_row || column < 1 || column > menu.columns) return;
    mlgt_set_colors(fg, bg);
    SetFillColor(bg);
    mlgt_draw_text(menu.value[column][row], menu.text_x[column], menu.row_y[row], 0);
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

// Up or Down by one row: the paging tables scroll at their edges, the others
// wrap around.
void row_step(int direction, int* row, int* paged) {
    // Kind 14 scrolls here by single rows, but Home, End and the page keys do not scroll it. The
    // paged result is written only when a scroll is asked for, so callers set it to 0 beforehand.
    const bool scrolls = paging_kind(menu.screen_kind) || menu.screen_kind == 14;
    if (direction < 0) {
        if (*row > 1)
            --*row;
        else if (scrolls)
            page(100, 1, paged);
        else
            *row = menu.max_row;
    } else {
        if (*row < menu.max_row)
            ++*row;
        else if (scrolls)
            page(101, 1, paged);
        else
            *row = 1;
    }
}

void first_column(int* column) {
    *column = 1;
    // Stops at the last column even if that one is display-only too, so the result is always a
    // column of the table.
    while (*column < menu.columns && display_only(*column))
        ++*column;
}

void last_column(int* column) {
    *column = menu.columns;
    while (*column > 1 && display_only(*column))
        --*column;
}

// The function keys of a screen kind while not editing; true with the
// action out (and whether the cell is remembered, a redraw is due).
bool function_key(int key, bool editing, int* out, bool* remember, bool* redraw) {
    const int kind = menu.screen_kind;
    *remember = *redraw = false;
    auto measuring = [&](int action) {
        // Measuring is allowed only with the cursor in the column the port names; 0, or no port,
        // refuses with a message and the key gives no action.
        const int column = installed_screen_ports().table_measuring_column
                               ? installed_screen_ports().table_measuring_column()
                               : 0;
        if (column == 0 || menu.column != column) {
            show_refusal_until_key(tr(kind == 10 ? "@ERR_MEAS_NO_AXIS" : "@ERR_MEAS_DIA_OFFSET"));
            return false;
        }
        if (installed_screen_ports().table_measuring_axis_flag &&
            installed_screen_ports().table_measuring_axis_flag()) {
            // The row is stepped before the action goes out, so the caller receives the new one:
            // from row 3 it is told row 4. At the bottom edge the table scrolls instead and the
            // row number stays.
            int paged = 0;
            row_step(1, &menu.row, &paged);
        }
        *out = action;
        return true;
    };
    switch (key) {
    case KEY_F1:
        if (kind == 6) {
            if (menu.column != 2) return false;
            *remember = *redraw = true;
            *out = 31;
            return true;
        }
        // The comma chains set the outputs from left to right and return their last operand, true.
        if (kind_in(kind, {7, 10})) return *remember = true, *out = 11, true;
        if (kind_in(kind, {8, 9, 14})) return *out = 13, true;
        if (kind == 24) return *redraw = true, *out = 15, true;
        return false;
    case KEY_F2: {
        if (kind == 6) {
            const int atc = machine_info ? parm_int(std::round(machine_info->p[160])) : 0;
            // A parameter of 2 limits the key to column 2; 1 gives action 33 and any other value
            // 32, as does a missing machine record.
            if (menu.column != 2 && atc == 2) return false;
            *remember = *redraw = true;
            *out = atc != 1 ? 32 : 33;
            return true;
        }
        if (kind_in(kind, {7, 10})) return measuring(12);
        if (kind == 11) return *out = 316, true;
        return false;
    }
    case KEY_F3:
    case KEY_SHIFT_F3:
        if (kind_in(kind, {7, 10})) return measuring(key == KEY_F3 ? 24 : 25);
        return false;
    case KEY_F4:
        if (kind == 7) return *out = 318, true;
        if (kind == 8) return *remember = true, *out = 24, true;
        return false;
    case KEY_F5:
        if (kind_in(kind, {7, 10, 11})) return *out = 319, true;
        if (kind == 8) return *remember = true, *out = 27, true;
        return false;
    case KEY_F6:
    case KEY_F7:
        // These kinds get the key code itself as the action.
        if (kind_in(kind, {7, 10, 11})) return *out = key, true;
        if (kind_in(kind, {8, 9})) return *out = key == KEY_F6 ? 14 : 15, true;
        return false;
    case KEY_F8:
        if (kind == 8) return *out = 322, true;
        return false;
    case KEY_F9:
        if (kind_in(kind, {1, 5})) return *remember = *redraw = true, *out = editing ? 10 : 9, true;
        if (kind == 8) return *out = 23, true;
        return false;
    default:
        return false;
    }
}

// Space is left out because it works the toggle cells.
bool starts_typing(int key) {
    return (key >= '0' && key <= '9') || (key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z') ||
           key == '.' || key == '-' || key == '#' || key == '@';
}

} // namespace

namespace {

// The text from `end` on is blanks only.
bool blank_from(const char* end) {
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == '\0';
}

} // namespace

bool cell_text_number(const char* text, double* value) {
    // Decimal only: the C reader would also take hexadecimal ("0x10" as 16).
    if (text[std::strspn(text, "0123456789+-.eE \t")] != '\0') return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Blank text fails as nothing was read, "1-2" because reading stops at the minus sign, and
    // "1e999" because it overflows to infinity. The caller's value is written only on success.
    if (end == text || !blank_from(end) || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool cell_text_integer(const char* text, long* value) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number. "12.5" is refused since reading stops at the point.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || !blank_from(end) || errno == ERANGE) return false;
    *value = v;
    return true;
}

void cell_table_clear_row_gaps() {
    for (int& g : menu.row_gap)
        g = 0;
}

// Clears the row gaps only; widths, kinds and masks of the columns stay as they are.
void cell_table_reset_columns() {
    cell_table_clear_row_gaps();
}

// This is the layout pass as well as the drawing: max_row, columns, column_width, mask and row_gap
// must be set before it, and a change to any of them needs another call.
void cell_table_draw_header(const char* const* titles, int title_count, const char* const* row1,
                            const char* const* row2, const char* const* row3) {
    table_font();
    mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
    mlgt_set_text_justify(-1, 0);
    // The servo gains table has the work area to itself (the readout is
    // hidden while it shows): it stands from the top, under its title.
    const scr_region_t area = menu.screen_kind == 1 ? region_work : region_body;
    scr_set_viewport(area);
    if (title_count > 0) draw_centered_texts(titles, title_count, 0);
    const int h = mlgt_text_height();
    const int w = mlgt_text_width("G");
    menu.line_height = h;
    menu.char_width = w;
    menu.header_height = title_count > 0 ? title_count * h : h + 5;
    // Column c reaches from left[c] to left[c + 1], hence the extra element. With an indent of 2,
    // widths 5 and 8 and a character 10 pixels wide, the borders are 20, 70 and 150.
    int left[CELL_COLUMNS + 2] = {};
    left[1] = menu.indent * w;
    for (int c = 1; c <= menu.columns; ++c)
        left[c + 1] = left[c] + menu.column_width[c] * w;

    scr_region_t r = area;
    r.top += menu.header_height;
    switch (menu.screen_kind) {
    case 2:
        // Kinds 2 and 3 start at the same height, one ending at 380 and the other beginning at
        // 400, so the two tables can stand side by side.
        r.right = 380;
        r.top += 6 * h + 8;
        break;
    case 3:
        r.left = 400; // clear of the live values' position column
        r.top += 6 * h + 8;
        break;
    case 9:
    case 12:
        r.left = 100;
        break;
    case 13:
        r.top += 7 * h + 10;
        break;
    default:
        break;
    }
    menu.table_rect = r;
    scr_set_viewport(r);

    // Row 1 of the titles: an empty title joins its column to the next title.
    if (row1) {
        // First column of the span the next title covers. Titles "", "A", "B" put "A" over the
        // middle of columns 1 and 2 and "B" over column 3; empty titles at the end draw nothing.
        int start = 1;
        for (int c = 1; c <= menu.columns; ++c) {
            const char* t = row1[c - 1];
            if (!t || !*t) continue;
            const int x = (left[start] + left[c + 1]) / 2 - mlgt_text_width(t) / 2;
            mlgt_draw_text(t, x, 0, 1);
            start = c + 1;
        }
    }
    const char* const* more[2] = {row2, row3};
    // These titles belong to one column each, and they keep their height when a row before them is
    // null: the second row is at h + 2, the third at twice that.
    for (int k = 0; k < 2; ++k) {
        if (!more[k]) continue;
        for (int c = 1; c <= menu.columns; ++c) {
            const char* t = more[k][c - 1];
            if (!t || !*t) continue;
            const int x = (left[c] + left[c + 1]) / 2 - mlgt_text_width(t) / 2;
            mlgt_draw_text(t, x, (k + 1) * (h + 2), 1);
        }
    }
    for (int c = 1; c <= menu.columns; ++c) {
        // Centres the mask in its column: width 10, mask 4 and characters of 8 pixels give an
        // offset of 24. In the first three columns of kind 6 the width counts as 9, and the offset
        // is 20.
        int width = menu.column_width[c];
        if (menu.screen_kind == 6 && c <= 3) --width;
        menu.text_x[c] = left[c] + (width - mask_length(c)) * w / 2;
    }
    // Kind 2 keeps the row positions it finds in menu.row_y, so they have to be filled in before
    // this call.
    if (menu.screen_kind != 2)
        for (int row = 1; row <= menu.max_row && row <= CELL_ROWS; ++row)
            menu.row_y[row] = row * h + menu.header_height + menu.row_gap[row - 1];
    for (int row = 1; row <= menu.max_row; ++row)
        for (int c = 1; c <= menu.columns; ++c)
            draw_cell(row, c, scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
}

// Repaints the values with the positions from the last header pass. The highlight is painted over
// as well, and the edit loop puts it back once menu.redraw is set.
void cell_table_draw_cells() {
    table_font();
    scr_set_viewport(menu.table_rect);
    SetFillColor(scr_colors[SC_BACKGROUND]);
    // Only the cells' own boxes are cleared: the column heads, the letters
    // and pictures a screen draws beside its cells stay as they were drawn.
    // A cell is as wide as its text or, typed, as its mask's characters.
    const int h = mlgt_text_height();
    for (int row = 1; row <= menu.max_row && row <= CELL_ROWS; ++row)
        for (int c = 1; c <= menu.columns; ++c) {
            const int width =
                std::max(mlgt_text_width(menu.value[c][row]), mlgt_text_width(menu.mask[c]));
            scr_clear_rect(menu.text_x[c] - 1, menu.row_y[row], menu.text_x[c] + width + 1,
                           menu.row_y[row] + h);
            draw_cell(row, c, scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
        }
}

void cell_table_move(int key, int* column, int* row, int* paged) {
    *paged = 0;
    const int kind = menu.screen_kind;
    switch (key) {
    case KEY_HOME:
        if (paging_kind(kind)) {
            // Home asks for 300 rows at once, where Page Up asks for one table height. The cursor
            // goes to the first row whether or not anything scrolled.
            page(100, 300, paged);
            *row = 1;
        }
        first_column(column);
        break;
    case KEY_END:
        if (paging_kind(kind)) {
            page(101, 300, paged);
            *row = menu.max_row;
        }
        last_column(column);
        break;
    case KEY_PGUP:
    case KEY_PGDN:
        if (paging_kind(kind)) {
            page(key == KEY_PGUP ? 100 : 101, menu.max_row, paged);
            // After a scroll the cursor keeps its row over the new contents; when nothing was left
            // to scroll it goes to the edge row instead.
            if (!*paged) *row = key == KEY_PGUP ? 1 : menu.max_row;
        }
        break;
    case KEY_UP:
        row_step(-1, row, paged);
        break;
    case KEY_DOWN:
        row_step(1, row, paged);
        break;
    case KEY_LEFT:
    case KEY_RIGHT: {
        // Display-only columns are skipped; a table of them only stops after
        // one round.
        const int step = key == KEY_LEFT ? -1 : 1;
        int rounds = menu.columns;
        do {
            *column += step;
            // Leaving at a side changes the row too: Right from the last column of row 2 lands in
            // column 1 of row 3. On an edge row it wraps or scrolls just as Up and Down do.
            if (*column < 1) {
                *column = menu.columns;
                row_step(-1, row, paged);
            } else if (*column > menu.columns) {
                *column = 1;
                row_step(1, row, paged);
            }
        } while (display_only(*column) && --rounds > 0);
        break;
    }
    default:
        invalid_key();
        break;
    }
}

// Going in, action 4 starts afresh, 5 resumes, 8 resumes after a refused value, 6 only repaints,
// and 318 to 321 place the cursor on the given cell. Coming out, 0 is F10, 1 is Esc, 3 an accepted
// text or a toggle, 7 is F10 from an open entry and 599 a redraw; most others come from the
// function keys. For 3 the row and column name the accepted cell, otherwise the cursor.
void cell_table_edit(char* text, int* row, int* column, int* action) {
    scr_set_viewport(menu.table_rect);
    table_font();
    if (*action == 6) {
        cell_table_draw_cells();
        return;
    }
    bool editing = false;
    bool typed = false;
    bool refused_text = false; // the caller's text: the entry refused, edited again
    const int in = *action;
    if (in == 4) {
        menu.redraw = 1;
        menu.prompt_shown = 0;
        const char* prompt = tr("@TOGGLE_PROMPT_MESSAGE");
        const int pw = mlgt_text_width(prompt);
        menu.prompt_rect = {320 - pw / 2, region_body.bottom - 19, 320 + pw / 2,
                            region_body.bottom};
        int start = installed_screen_ports().table_remembered_row
                        ? installed_screen_ports().table_remembered_row(menu.screen_kind)
                        : 0;
        // The remembered row is 0 without a port and may lie beyond a table that now has fewer
        // rows.
        if (start < 1) start = 1;
        if (start > menu.max_row) start = menu.max_row;
        menu.row = start;
        // Column 0 is no cell: nothing is highlighted there, no text is copied out and its kind
        // counts as display-only. With homing kind 2 on screen kind 15 the cursor stays there
        // until it is moved.
        menu.column = 0;
        const bool homing_column = menu.screen_kind == 15 &&
                                   installed_screen_ports().table_homing_kind &&
                                   installed_screen_ports().table_homing_kind() == 2;
        if (!homing_column) {
            int paged = 0;
            int c = 0;
            do {
                ++c;
            } while (c < menu.columns && display_only(c));
            menu.column = c;
            (void)paged;
        }
        menu.previous_row = menu.row;
        menu.previous_column = menu.column;
    } else if (in == 5 || in == 8) {
        // Resuming after an accept goes on from the cell the accept moved
        // to, so that the next line typed lands there; a refused value (8)
        // is edited again in the accepted cell.
        if (in == 8 || !menu.moved_after_accept) {
            menu.row = menu.previous_row;
            menu.column = menu.previous_column;
        }
        menu.redraw = 1;
        // After a refusal the key that took the message away decides, as it
        // would in the open entry: Esc leaves the stored value in the cell,
        // a character starts a fresh entry (the keys are the new value whole,
        // not characters written over the old one), and any other key goes
        // on to the refused text, edited again in the same cell.
        if (in == 8) {
            const int waiting = key_queue_get();
            if (waiting == KEY_ESC) {
                editing = false;
            } else {
                key_queue_unget(waiting);
                editing = true;
                typed = waiting > 0 && waiting < 256 && (starts_typing(waiting) || waiting == ' ');
                refused_text = !typed;
            }
        }
    } else if (in >= 318 && in <= 321) {
        menu.row = *row;
        menu.column = *column;
        menu.redraw = 1;
    }
    // Cleared only after the resume branch above has read it; an accept further down sets it for
    // the next call.
    menu.moved_after_accept = 0;
    int out = -1;
    // The cell highlighted last. It starts from the previous cell, so that a cursor moved by an
    // accept in the call before gets its old place drawn plain.
    int shown_row = menu.previous_row, shown_column = menu.previous_column;
    while (out < 0) {
        scr_set_viewport(menu.table_rect);
        // The key wait runs the background pass, which draws in fonts of its own.
        table_font();
        if (editing) {
            // The field opens with one of three texts: blanks over the mask's length for a fresh
            // value, the stored cell, or the refused text still in the caller's buffer. That
            // buffer must hold CELL_TEXT_SIZE characters.
            char* cell = menu.value[menu.column][menu.row];
            if (typed) {
                const int n = mask_length(menu.column);
                std::memset(text, ' ', static_cast<size_t>(n));
                text[n] = 0;
            } else if (!refused_text) {
                std::snprintf(text, CELL_TEXT_SIZE, "%s", cell);
            }
            typed = refused_text = false;
            mlgt_set_colors(scr_colors[SC_EDIT_TEXT], scr_colors[SC_EDIT_BACK]);
            const char* mask =
                menu.mask[menu.column][0] ? menu.mask[menu.column] : "XXXXXXXXXXXXXXXXXXXXXXXXX";
            const int key = get_string(text, mask, menu.text_x[menu.column], menu.row_y[menu.row],
                                       nullptr, nullptr);
            mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
            // The input field is taller than a small table's row pitch: its
            // clearing reaches into the cells above and below, so they are
            // drawn again in the table's font.
            table_font();
            draw_cell(menu.row - 1, menu.column, scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
            draw_cell(menu.row + 1, menu.column, scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
            const int kind = menu.screen_kind;
            if (installed_screen_ports().table_field_closed) {
                installed_screen_ports().table_field_closed(kind);
                // The port may have drawn elsewhere, so the viewport and font are set again before
                // more cells are drawn.
                scr_set_viewport(menu.table_rect);
                table_font();
            }
            if (key == KEY_ENTER || key == KEY_UP || key == KEY_DOWN) {
                // Enter, Up and Down all accept. The accepted cell is kept as the previous one for
                // the report and for a refusal, while the cursor in menu already moves on to where
                // the next entry will be.
                menu.previous_row = menu.row;
                menu.previous_column = menu.column;
                int paged = 0;
                if (key == KEY_ENTER)
                    cell_table_move(KEY_RIGHT, &menu.column, &menu.row, &paged);
                else
                    row_step(key == KEY_UP ? -1 : 1, &menu.row, &paged);
                *row = menu.previous_row;
                *column = menu.previous_column;
                // A scroll moved the accepted cell: report (and re-edit it)
                // where it stands now.
                if (paged) *row = menu.previous_row = key == KEY_UP ? 2 : 9;
                menu.moved_after_accept = 1;
                out = 3;
                break;
            }
            // The remaining keys close the field without accepting. Unless a line below reopens
            // it, the next pass copies the stored value over what was typed.
            editing = false;
            menu.redraw = 1;
            if (key == KEY_ESC) continue;
            if (key == KEY_F1 || key == KEY_ALT_S || key == KEY_CONSOLE_START) {
                if (kind != 9) continue;
                out = 13;
                break;
            }
            // These keys only close the field and must be pressed again to act, while F5 to F7 act
            // at once on the kinds listed below.
            if (key == KEY_F2 || key == KEY_F3 || key == KEY_F4) continue;
            if ((key == KEY_F5 || key == KEY_F6 || key == KEY_F7) &&
                (kind_in(kind, {7, 10, 11}) || (key == KEY_F5 && kind == 8))) {
                bool remember = false, redraw = false;
                if (function_key(key, false, &out, &remember, &redraw)) break;
                continue;
            }
            // F9 out of an open entry reports 10; from the highlighted cell it reports 9.
            if (key == KEY_F9 && kind_in(kind, {1, 5})) {
                menu.previous_row = menu.row;
                menu.previous_column = menu.column;
                out = 10;
                break;
            }
            if (key == KEY_F10) {
                out = 7;
                break;
            }
            if (key == KEY_REDRAW) {
                out = 599;
                break;
            }
            editing = true; // any other key: go on editing
            continue;
        }
        // Not editing: the toggle prompt, the highlighted cell, one key.
        const bool toggle = menu.column >= 1 && menu.column_kind[menu.column] == CELL_TOGGLE;
        // The prompt lies at the bottom of the screen body, not among the cells, so it is drawn
        // and erased in full-screen coordinates.
        scr_set_viewport(region_full);
        if (toggle && !menu.prompt_shown) {
            mlgt_set_colors(scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
            mlgt_draw_text(tr("@TOGGLE_PROMPT_MESSAGE"), menu.prompt_rect.left,
                           menu.prompt_rect.top, 0);
            menu.prompt_shown = 1;
        } else if (!toggle && menu.prompt_shown) {
            SetFillColor(scr_colors[SC_BACKGROUND]);
            scr_clear_rect(menu.prompt_rect.left, menu.prompt_rect.top, menu.prompt_rect.right,
                           menu.prompt_rect.bottom);
            menu.prompt_shown = 0;
        }
        scr_set_viewport(menu.table_rect);
        if (menu.redraw || shown_row != menu.row || shown_column != menu.column) {
            // Plain first, highlight second: when both are the same cell the highlight has to be
            // what remains.
            draw_cell(shown_row, shown_column, scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND]);
            draw_cell(menu.row, menu.column, scr_colors[SC_BACKGROUND], scr_colors[SC_TEXT]);
            shown_row = menu.row;
            shown_column = menu.column;
            menu.redraw = 0;
        }
        if (menu.column >= 1)
            std::snprintf(text, CELL_TEXT_SIZE, "%s", menu.value[menu.column][menu.row]);
        int key = 0;
        wait_for_key(&key);
        if (installed_screen_ports().table_hot_keys) installed_screen_ports().table_hot_keys(&key);
        // Looked at before the test for an empty key, so a cycle start is noticed even when no key
        // came with it. Only kind 9 acts on it; elsewhere the request is dropped.
        if (cycle_start_requested) {
            cycle_start_requested = 0;
            if (menu.screen_kind == 9) {
                out = 2;
                break;
            }
        }
        if (key == 0) continue;
        // Noted before the key is handled, so that a later refusal can return to the cell the key
        // was pressed in.
        menu.previous_row = menu.row;
        menu.previous_column = menu.column;
        const int kind_of_column = menu.column >= 1 ? menu.column_kind[menu.column] : CELL_DISPLAY;
        bool remember = false, redraw = false;
        if (key == KEY_ENTER) {
            // Enter on a toggle cell just moves on; Space is the key that reports it, with action
            // 3.
            if (kind_of_column == CELL_TOGGLE) {
                int paged = 0;
                cell_table_move(KEY_RIGHT, &menu.column, &menu.row, &paged);
            } else {
                editing = true;
            }
        } else if (key == KEY_ESC) {
            out = 1;
        } else if (key == KEY_SPACE && kind_of_column == CELL_TOGGLE) {
            *row = menu.row;
            *column = menu.column;
            out = 3;
        } else if (key == KEY_F10) {
            out = 0;
        } else if (key == KEY_REDRAW) {
            out = 599;
        } else if (function_key(key, false, &out, &remember, &redraw)) {
            if (redraw) menu.redraw = 1;
        } else if (key < 256 && starts_typing(key)) {
            if (kind_of_column == CELL_TYPING) {
                // The character is put back for the input field to read, so the first key typed
                // becomes part of the new value.
                key_queue_unget(key);
                editing = true;
                typed = true;
            } else {
                invalid_key();
            }
        } else if (key >= KEY_F1 && key <= KEY_F10) {
            // Function keys of other screens do nothing.
        } else {
            int paged = 0;
            cell_table_move(key, &menu.column, &menu.row, &paged);
            // After a scroll the cursor may have the same row and column over different text,
            // which the comparison above would take for no change.
            if (paged) menu.redraw = 1;
        }
    }
    // A cycle start that arrived during the last key replaces the action found with 21 on kind 9.
    if (cycle_start_requested) {
        cycle_start_requested = 0;
        if (menu.screen_kind == 9) out = 21;
    }
    // The prompt is erased only on leaving or for a cycle start. After other actions it stays, and
    // its flag keeps the next call from drawing it twice.
    if ((out == 0 || out == 1 || out == 2) && menu.prompt_shown) {
        scr_set_viewport(region_full);
        SetFillColor(scr_colors[SC_BACKGROUND]);
        scr_clear_rect(menu.prompt_rect.left, menu.prompt_rect.top, menu.prompt_rect.right,
                       menu.prompt_rect.bottom);
        menu.prompt_shown = 0;
        scr_set_viewport(menu.table_rect);
    }
    if (out != 3) {
        *row = menu.row;
        *column = menu.column;
    }
    *action = out;
}

// For callers that have no use for a cycle start: 2 and 21 are not passed on. Neither matches a
// resume case of the edit, so the next round goes on from the cursor kept in menu.
void cell_table_run(char* text, int* row, int* column, int* action) {
    do {
        cell_table_edit(text, row, column, action);
        cycle_start_requested = 0;
    } while (*action == 2 || *action == 21);
}
