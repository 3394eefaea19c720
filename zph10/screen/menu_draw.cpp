// Menu drawing: layout of rows and cells, the text of each value, colours,
// frames, the highlighted current cell, rows that vanish when all their cells
// are hidden, and the soft-key labels.
#include "zph10/base/key_codes.h"
#include "zph10/screen/menu_engine.h"

#include "zph10/screen/fkey_form.h"
#include "zph10/screen/menu_internal.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

namespace {

// Set while the rows that move after a change of hidden rows are erased.
int g_layout_changed = 0;

constexpr int TEXT_MAX = 300;

// A row without cells is not hidden: it keeps its height and leaves a gap between its neighbours.
bool row_all_hidden(const MB_row& row) {
    if (row.row_cells.empty()) return false;
    for (const auto& c : row.row_cells)
        if (!(c->attribs & MB_ATTR_HIDDEN)) return false;
    return true;
}

bool cell_framed(const MB_cell* c, int flags) {
    return c && ((flags & MB_DRAW_FRAME) || (c->attribs & MB_ATTR_FRAMED));
}

// Must run before fill(), which paints in the colours set here. Inverse and highlight share one
// swap, so a cell with both is still swapped only once.
void set_cell_colours(const MB_menu_anchor& m, const MB_cell& c, int flags) {
    TColor back = mb::is_entry_field(c) ? scr_colors[SC_EDIT_BACK] : m.background_colour;
    TColor text = (c.attribs & MB_ATTR_DISABLED)     ? scr_colors[SC_DIMMED]
                  : (c.attribs & MB_ATTR_ALT_COLOUR) ? scr_colors[SC_MENU_CELL]
                                                     : scr_colors[SC_TEXT];
    if ((c.attribs & MB_ATTR_INVERSE) || (flags & MB_DRAW_HIGHLIGHT)) std::swap(text, back);
    mlgt_set_colors(text, back);
}

// format_result is what mb_format_cell_value returned. A numeric cell takes the label font only
// when a label replaced its number (result 1), so the font is chosen after formatting and before
// measuring.
void set_cell_font(const MB_menu_anchor& m, const MB_cell& c, int format_result) {
    bool label_font;
    if (c.datatype >= 1 && c.datatype <= 7)
        label_font = format_result == 1;
    else if (mb::is_choice_type(c.datatype))
        label_font = true;
    else
        label_font = (c.attribs & MB_ATTR_DISPLAY_ONLY) != 0;
    mlgt_set_font(label_font ? m.label_font.c_str() : m.value_font.c_str());
}

// Fills [x1, x2) x [y, y + h) with the fill colour.
void fill(int x1, int x2, int y, int h) {
    gr_clear_rect(x1, y, x2, y + h);
}

// Three passes over the row keep overlapping texts intact. Pass 1 settles hidden cells and wipes
// old paintings wider than their slot, pass 2 paints cells whose text fits the slot, and pass 3
// paints the overlong ones, so that a neighbour's background fill cannot cut them off. Skipped
// cells still advance x by their slot width.
void draw_row(MB_menu_anchor& m, MB_row& row, int32_t cell_id, int flags, int mode, int y) {
    const int h = m.row_height;
    auto& cells = row.row_cells;
    for (int pass = 1; pass <= 3; ++pass) {
        int x = m.x_origin;
        for (size_t i = 0; i < cells.size(); ++i) {
            MB_cell& c = *cells[i];
            const int slot = c.width;
            if (cell_id != MB_ANY_ID && c.cell_id != cell_id) {
                x += slot;
                continue;
            }
            if (pass == 1) {
                if (mode == MB_MODE_FULL) c.dirty = 1;
                if (c.attribs & MB_ATTR_HIDDEN) {
                    // A cell hidden since its last painting is wiped, then left alone.
                    if (c.dirty && c.drawn_width != MB_ANY_ID && !g_layout_changed &&
                        !(flags & MB_DRAW_NO_PAINT)) {
                        set_cell_colours(m, c, flags);
                        fill(c.drawn_x, c.drawn_x + c.drawn_width, y, h);
                        c.drawn_x = c.drawn_width = MB_ANY_ID;
                    }
                    c.dirty = 0;
                }
                // While rows are wiped after a layout change, hidden cells count as stale too,
                // because what they last painted lies at a place the row may be leaving.
                if (g_layout_changed) c.dirty = 1;
            }
            if (!c.dirty) {
                x += slot;
                continue;
            }
            set_cell_colours(m, c, flags);
            if (pass == 1) {
                // The old painting reached into neighbouring slots. It has to go in this pass,
                // since wiping it later would erase neighbours already painted in pass 2.
                if (c.drawn_width != MB_ANY_ID && c.drawn_width > slot) {
                    if (!(flags & MB_DRAW_NO_PAINT))
                        fill(c.drawn_x, c.drawn_x + c.drawn_width, y, h);
                    c.drawn_x = c.drawn_width = MB_ANY_ID;
                }
                x += slot;
                continue;
            }
            char text[TEXT_MAX];
            const int result = mb_format_cell_value(&c, text);
            set_cell_font(m, c, result);
            const int tw = mlgt_text_width(text);
            if ((pass == 2) != (tw <= slot)) {
                x += slot;
                continue;
            }
            // The box covers the slot or the whole text, whichever is wider. With a slot of 40 and
            // a text of 60, centring gives tx = x - 10, so box_left is x - 10 and w is 60; a text
            // of 20 gives tx = x + 10, but the box stays at x with width 40.
            const int w = std::max(slot, tw);
            int tx = x;
            if (c.justification == 2)
                tx = x + (slot - tw) / 2;
            else if (c.justification == 3)
                tx = x + slot - tw;
            const int box_left = std::min(tx, x);
            int x0 = box_left, x1 = box_left + w;
            if (!(flags & MB_DRAW_NO_PAINT)) {
                if (c.drawn_width != MB_ANY_ID) {
                    x0 = std::min(x0, c.drawn_x);
                    x1 = std::max(x1, c.drawn_x + c.drawn_width);
                }
                fill(x0, x1, y, h);
            }
            if (!(flags & (MB_DRAW_ERASE | MB_DRAW_NO_PAINT))) {
                int hj, vj;
                mlgt_get_text_justify(&hj, &vj);
                mlgt_set_text_justify(-1, 0);
                mlgt_draw_text(text, tx, y, 1);
                mlgt_set_text_justify(hj, vj);
                // mb_edit_cell places its input box by these fields. An erasing call leaves them
                // alone, so they still tell where the cell was last painted.
                c.box_x = box_left;
                c.box_y = y;
                c.box_width = w;
                c.box_height = h;
            }
            if (!(flags & MB_DRAW_ERASE)) {
                c.drawn_x = box_left;
                c.drawn_width = w;
            }
            if (cell_framed(&c, flags) && !(flags & (MB_DRAW_HIGHLIGHT | MB_DRAW_ERASE)) &&
                !(c.attribs & MB_ATTR_INVERSE)) {
                const MB_cell* next = i + 1 < cells.size() ? cells[i + 1].get() : nullptr;
                const MB_cell* prev = i > 0 ? cells[i - 1].get() : nullptr;
                // The right edge is the border shared with a framed neighbour, which
                // then draws no left edge of its own; top and bottom reach it.
                const int top_end = cell_framed(next, flags) ? x1 : x1 - 1;
                gr_line(x1 - 1, y, x1 - 1, y + h - 1);
                gr_line(x0, y, top_end, y);
                gr_line(x0, y + h - 1, top_end, y + h - 1);
                if (!cell_framed(prev, flags)) gr_line(x0, y, x0, y + h - 1);
            }
            if (row.row_id == m.cur_row_id && c.cell_id == m.cur_cell_id) m.cur_cell_x = x;
            // Only a plain drawing makes a cell up to date. One drawn with any flag, such as the
            // highlight, stays dirty, so the next refresh with flags 0 brings back its normal
            // look.
            c.dirty = flags == 0 ? 0 : 1;
            x += slot;
        }
    }
}

} // namespace

// Passing the row marks all its cells, because a text that overflows its slot touches neighbours,
// which then need painting again; a null row limits the mark to the one cell.
void mb_mark_cell_dirty(MB_cell* cell, MB_row* row) {
    cell->dirty = 1;
    if (row)
        for (auto& c : row->row_cells)
            c->dirty = 1;
}

// text must have room for 300 characters. Returns 1 when a label was used, 2 when asterisks,
// dashes or a marker replace the value, and 0 otherwise. The editing code starts from an empty
// text on any result but 0, since such a text cannot be read back as the value.
int mb_format_cell_value(const MB_cell* cell, char* text) {
    const MB_cell& c = *cell;
    text[0] = '\0';
    if (c.datatype >= 1 && c.datatype <= 12)
        for (const mb_label_value& e : c.lbl_val)
            if (mb::values_equal(e.mtval, c.value, c.datatype)) {
                std::snprintf(text, TEXT_MAX, "%s", e.label.c_str());
                return 1;
            }
    const int len = std::clamp(c.len, 0, TEXT_MAX - 1);
    const bool masked = (c.attribs & MB_ATTR_MASKED) && !(c.attribs & MB_ATTR_DISPLAY_ONLY);
    switch (c.datatype) {
    case MB_TYPE_DOUBLE:
    case MB_TYPE_FLOAT: {
        assert(c.precision >= 0);
        const double v =
            c.datatype == MB_TYPE_DOUBLE ? c.value.get<double>() : c.value.get<float>();
        std::snprintf(text, TEXT_MAX, "%*.*f", len, std::min(c.precision, TEXT_MAX), v);
        break;
    }
    case MB_TYPE_LONG:
        std::snprintf(text, TEXT_MAX, "%*d", len, c.value.get<int32_t>());
        break;
    case MB_TYPE_ULONG:
        std::snprintf(text, TEXT_MAX, "%*u", len, c.value.get<uint32_t>());
        break;
    case MB_TYPE_SHORT:
        std::snprintf(text, TEXT_MAX, "%*d", len, c.value.get<int16_t>());
        break;
    case MB_TYPE_USHORT:
        std::snprintf(text, TEXT_MAX, "%*u", len, c.value.get<uint16_t>());
        break;
    case MB_TYPE_UCHAR:
        std::snprintf(text, TEXT_MAX, "%*u", len, c.value.get<uint8_t>());
        break;
    case MB_TYPE_BITS_LONG:
    case MB_TYPE_BITS_ULONG:
    case MB_TYPE_BITS_SHORT:
    case MB_TYPE_BITS_USHORT:
    case MB_TYPE_BITS_UCHAR:
        std::snprintf(text, TEXT_MAX, "%s", "*?@#*! :-(");
        return 2;
    case MB_TYPE_STRING:
        if (masked) {
            std::memset(text, '*', len);
            text[len] = '\0';
            return 2;
        }
        std::snprintf(text, static_cast<size_t>(len) + 1, "%s", c.text_value());
        return 0;
    default:
        return 0;
    }
    // The width in the formats above is only a minimum, so a number too big for the field comes
    // out longer. With len 6 and precision 2, 12345.678 gives the 8 characters 12345.68 and is
    // shown as six dashes, not as a misleading part of the number.
    if (static_cast<int>(std::strlen(text)) > len) {
        std::memset(text, '-', len);
        text[len] = '\0';
        return 2;
    }
    if (masked) {
        std::memset(text, '*', len);
        text[len] = '\0';
        return 2;
    }
    // A 7 in a field of 4 becomes "0007". Negative numbers keep their blanks, as filling "  -5"
    // would give "00-5".
    if (mb::is_integer_type(c.datatype) && c.zero_fill && !std::strchr(text, '-'))
        for (char* p = text; *p; ++p)
            if (*p == ' ') *p = '0';
    return 0;
}

void mb_draw_cells(int32_t cell_id, int32_t row_id, int flags, int mode) {
    MB_menu_anchor& m = mb::menu();
    mb::set_viewport(m);
    TColor text_before, back_before;
    mlgt_get_colors(&text_before, &back_before);

    // Rows that vanish or come back move every visible row below them: wipe
    // those at the places of the last drawing before painting anew.
    if (!g_layout_changed) {
        // The wipe uses was_hidden, the state at the last drawing. With rows A, B and C of height
        // 20, hiding B wipes B at 20 and C at 40 below the origin, and the drawing further down
        // then puts C at 20. The nested call skips this block because g_layout_changed is set.
        for (auto& row : m.rows) {
            row->hidden = row_all_hidden(*row) ? 1 : 0;
            if (mode == MB_MODE_FULL) row->was_hidden = row->hidden;
            if (row->hidden && !row->was_hidden) g_layout_changed = 1;
            if (g_layout_changed && !row->was_hidden)
                mb_draw_cells(MB_ANY_ID, row->row_id, MB_DRAW_ERASE, MB_MODE_FULL);
            // A row coming back has nothing of its own to wipe, so it sets the flag only here, for
            // the rows below it.
            if (row->hidden != row->was_hidden) g_layout_changed = 1;
        }
        // Only now may was_hidden change, because each nested wipe adds up the old heights of the
        // rows above its own.
        for (auto& row : m.rows)
            row->was_hidden = row->hidden;
        g_layout_changed = 0;
    }

    int y = m.y_origin;
    for (auto& row : m.rows) {
        // While wiping, rows lie where the last drawing put them.
        const bool takes_no_height = g_layout_changed ? row->was_hidden : row->hidden;
        if (row_id == MB_ANY_ID || row->row_id == row_id) {
            if (row->row_id == m.cur_row_id) {
                m.cur_row_y = y;
                m.cur_row_height = m.row_height;
            }
            draw_row(m, *row, cell_id, flags, mode, y);
            if (row_id != MB_ANY_ID) break;
        }
        if (!takes_no_height) y += m.row_height;
    }
    mlgt_set_colors(text_before, back_before);
}

void mb_draw_fkey_labels(int mode) {
    MB_menu_anchor& m = mb::menu();
    const MB_cell* cur = mb_find_selectable_cell(0) == 0 ? mb::current_cell(m).cell : nullptr;
    for (int n = 0; n < 10; ++n) {
        const int key = KEY_F1 + n;
        const char* label = nullptr;
        // The first usable label wins: the current cell's keys come before the menu's, and within
        // a list the newest association comes first, as add_assoc inserts at the front. Empty
        // labels are passed over, and label stays null when none is found.
        auto search = [&](const std::vector<mb_key_assoc>& list) {
            for (const mb_key_assoc& a : list)
                if (!label && a.key == key && a.has_label && !a.label.empty())
                    label = a.label.c_str();
        };
        if (cur) search(cur->keys);
        search(m.key_assoc_anchor);
        if (mode == MB_MODE_FULL || m.fkey_label_changed[n]) {
            softkey_set_cell(n + 1, label, scr_colors[SC_TEXT], scr_colors[SC_BACKGROUND],
                             scr_colors[SC_SOFTKEY_TEXT]);
            m.fkey_label_changed[n] = 0;
        }
    }
}

void mb_draw_menu(int mode, int part) {
    if (mode != MB_MODE_FULL && mode != MB_MODE_REFRESH) return;
    // menu(true) accepts a slot whose menu is not in use, so such a request simply returns; a slot
    // must still be selected. Part 0 draws everything, 1 the cells, 2 the soft-key labels and 3
    // runs only the draw or refresh handler.
    MB_menu_anchor& m = mb::menu(true);
    if (!m.menu_in_use || !m.build_ok) return;
    if (part == 0 || part == 3)
        mb::with_viewport(m, mode == MB_MODE_REFRESH ? m.refresh_handler : m.draw_handler);
    if (part == 0 || part == 1) {
        mb_reload_write_through();
        mb_draw_cells(MB_ANY_ID, MB_ANY_ID, 0, mode);
    }
    if (part == 0 || part == 2) mb_draw_fkey_labels(mode);
}
