// Menu cell editing: the masked input over the cell (or the expression prompt
// for floating-point cells), reading the typed text as a value of the cell's
// datatype with the limits its display length allows, and the key the menu
// sees afterwards.
#include "zph10/base/key_codes.h"
#include "zph10/screen/menu_engine.h"

#include "zph10/base/messages.h"
#include "zph10/base/str_util.h"
#include "zph10/executive/evaluator.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/masked_input.h"
#include "zph10/screen/menu_internal.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int TEXT_MAX = 300;
constexpr int EXPRESSION_LENGTH = 50;

// Decides which associated keys may end an input. Key 0 carries the menu's fallback handlers and
// is no key to wait for; the cursor keys, letters and '@' must stay usable while typing.
bool input_ends_on(int key) {
    if (key == 0 || key == KEY_LEFT || key == KEY_RIGHT || key == KEY_HOME || key == KEY_END ||
        key == '@')
        return false;
    return !((key >= 'a' && key <= 'z') || (key >= 'A' && key <= 'Z'));
}

void add_terminating_keys(const MB_menu_anchor& m, const MB_cell& cell) {
    for (const auto* list : {&cell.keys, &m.key_assoc_anchor})
        for (const mb_key_assoc& a : *list)
            if (input_ends_on(a.key)) get_string_add_exit_key(a.key);
    get_string_add_exit_key(13);
    // Index 1 means the second selectable cell, so 27 is added here only in a menu with at least
    // two of them.
    if (mb_find_selectable_cell(1) == 0) get_string_add_exit_key(27);
    if (mb::is_float_type(cell.datatype)) get_string_add_exit_key('=');
}

// A decimal integer between blanks: optional sign and digits, nothing else
// ("1-2" and "-" are none); saturates far beyond every datatype's range.
bool read_integer(const char* text, long long* value) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    long long v = 0;
    // Once v has reached 10^12, further digits are read but dropped, so v stays below 10^13 and
    // cannot overflow. It still lies beyond every limit the caller checks, so the entry is
    // refused.
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        if (v < 1000000000000LL) v = v * 10 + (*text - '0');
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text != '\0') return false;
    *value = negative ? -v : v;
    return true;
}

// The largest number with count digits: 3 gives 999, and 0 or less gives 0. The cap of 12 avoids
// overflow and still lies above every datatype limit it is combined with.
long long nines(int count) {
    long long v = 0;
    for (int i = 0; i < std::min(count, 12); ++i)
        v = v * 10 + 9;
    return v;
}

void trim_right(char* text) {
    str_trim(text, 2);
}

} // namespace

const char* mb_parse_cell_value(int datatype, int len, int precision, const char* text,
                                mb_value* out) {
    // On success the result is null and out is filled; otherwise it is the translated refusal and
    // out stays untouched. Choice and string datatypes are not accepted here.
    const auto refuse = [](const char* refusal) { return tr(refusal); };
    if (mb::is_float_type(datatype)) {
        int status = 0;
        eval_init_variables();
        const double v = evaluate_expression(text, &status);
        if (status == EVAL_UNMATCHED) return refuse("Error: Unmatched Parentheses");
        if (status == EVAL_DIVIDE_BY_ZERO) return refuse("Error: Division by 0");
        if (status != EVAL_OK) return refuse("Expression Syntax Error");
        // NaN would pass both range checks below.
        if (!std::isfinite(v)) return refuse("@ERR_INVALID_VALUE");
        // The limits follow from what len characters can show, d being the place of the decimal
        // point. With len 6 and precision 2, largest is 1000 - 0.005 = 999.995 and smallest is
        // 0.005 - 100 = -99.995, one digit fewer because the minus sign takes a place.
        const int p = precision, d = p != 0 ? 1 : 0;
        const double largest = std::pow(10.0, len - p - d) - 0.5 * std::pow(10.0, -p);
        const double smallest = 0.5 * std::pow(10.0, -p) - std::pow(10.0, len - p - 1 - d);
        if (v < smallest) return refuse("Value too small");
        if (v > largest) return refuse("Value too large");
        if (datatype == MB_TYPE_DOUBLE)
            out->set<double>(v);
        else
            out->set<float>(static_cast<float>(v));
        return nullptr;
    }
    assert(mb::is_integer_type(datatype));
    long long v = 0;
    if (!read_integer(text, &v)) return refuse("@ERR_INVALID_VALUE");
    const bool is_unsigned =
        datatype == MB_TYPE_ULONG || datatype == MB_TYPE_USHORT || datatype == MB_TYPE_UCHAR;
    if (is_unsigned && v < 0) return refuse("Value cannot be negative");
    long long lo = 0, hi = 0;
    switch (datatype) {
    case MB_TYPE_LONG:
        lo = -2147483647LL, hi = 2147483647LL;
        break;
    case MB_TYPE_ULONG:
        lo = 0, hi = 2147483647LL;
        break;
    case MB_TYPE_SHORT:
        lo = -32767, hi = 32767;
        break;
    case MB_TYPE_USHORT:
        lo = 0, hi = 65535;
        break;
    default:
        lo = 0, hi = 255;
        break;
    }
    // The display length narrows the datatype's range further. A short with len 3 accepts -99 to
    // 999, with len 6 the full -32767 to 32767; len 1 leaves no room for a minus sign, so lo
    // becomes 0.
    hi = std::min(hi, len > 0 ? nines(len) : 0);
    lo = std::max(lo, len > 1 ? -nines(len - 1) : 0);
    if (v < lo) return refuse("Value too small");
    if (v > hi) return refuse("Value too large");
    switch (datatype) {
    case MB_TYPE_LONG:
        out->set<int32_t>(static_cast<int32_t>(v));
        break;
    case MB_TYPE_ULONG:
        out->set<uint32_t>(static_cast<uint32_t>(v));
        break;
    case MB_TYPE_SHORT:
        out->set<int16_t>(static_cast<int16_t>(v));
        break;
    case MB_TYPE_USHORT:
        out->set<uint16_t>(static_cast<uint16_t>(v));
        break;
    default:
        out->set<uint8_t>(static_cast<uint8_t>(v));
        break;
    }
    return nullptr;
}

void mb_restore_cell_value() {
    // Works on the current cell, which must exist, and puts back the value saved in the menu. For
    // a write-through cell the old value is also passed on to mb_store_cell_value.
    MB_menu_anchor& m = mb::menu();
    mb::found_cell f = mb::current_cell(m);
    assert(f.cell != nullptr);
    MB_cell& c = *f.cell;
    if (c.datatype == MB_TYPE_STRING) {
        const size_t n = std::min(m.saved_text.size(), static_cast<size_t>(c.len));
        std::memcpy(c.text.data(), m.saved_text.data(), n);
        c.text[n] = '\0';
    } else {
        std::memcpy(c.value.b, m.saved_value.b, MB_datatype_sizes[c.datatype]);
    }
    if (c.attribs & MB_ATTR_WRITE_THROUGH) mb_store_cell_value(&c);
    mb_mark_cell_dirty(&c, f.row);
}

void mb::hold_refused_value(MB_menu_anchor& m) {
    mb::found_cell f = mb::current_cell(m);
    // A refusal already held keeps its text, as the cell by then shows the restored value and not
    // the entry.
    if (m.refusal_held || !f.cell) return;
    // The entry must be copied before mb_restore_cell_value overwrites it; mb_edit_cell offers it
    // again when Enter opens the cell.
    if (f.cell->datatype == MB_TYPE_STRING) {
        m.refused_text = f.cell->text_value();
    } else {
        char text[TEXT_MAX + 1] = "";
        if (mb_format_cell_value(f.cell, text) != 0) text[0] = '\0';
        m.refused_text = text;
    }
    m.refusal_held = 1;
    mb_restore_cell_value();
    mb_draw_cells(m.cur_cell_id, m.cur_row_id, MB_DRAW_HIGHLIGHT, MB_MODE_FULL);
}

void mb_edit_cell(int32_t cell_id, int32_t row_id) {
    MB_menu_anchor& m = mb::menu();
    MB_cell& cell = *mb::need_cell(cell_id, row_id).cell;
    const bool is_float = mb::is_float_type(cell.datatype);
    const int len = std::clamp(cell.len, 0, TEXT_MAX - 1);
    // Room for the cell's field and for the expression prompt.
    char text[TEXT_MAX + 1] = "";
    // The key that opened the edit is kept apart, because m.edit_request may change to '=' in the
    // loop. Enter and End start from an existing text; other keys start empty, and an ordinary one
    // is put back in the queue for the input to read.
    const int request = m.edit_request;
    bool expression_start = false;
    if (m.refusal_held && request == KEY_ENTER) {
        std::snprintf(text, sizeof text, "%s", m.refused_text.c_str());
    } else if (request == KEY_ENTER || request == KEY_END) {
        if (mb_format_cell_value(&cell, text) != 0) text[0] = '\0';
    } else if (request == '=' && is_float) {
        expression_start = true;
    } else if (request != mb::EDIT_TYPED_ON) {
        key_queue_unget(request);
    }
    m.refusal_held = 0;

    int end_key = 0;
    // A round is repeated when '=' moves a float entry into the prompt or when the value is
    // refused; Esc, an empty entry, a string or an accepted value leaves the loop.
    for (;;) {
        mb_set_current_cell(cell_id, row_id);
        mb_draw_menu(MB_MODE_REFRESH, 0);
        mb_clear_pending_key();
        // Needed in each round, since get_string empties the list of ending keys when it returns.
        add_terminating_keys(m, cell);
        std::string mask;
        if (mb::is_integer_type(cell.datatype)) {
            mask.assign(len, 'I');
        } else {
            assert(is_float || cell.datatype == MB_TYPE_STRING);
            mask.assign(len, 'X');
        }
        if (cell.datatype == MB_TYPE_STRING)
            for (size_t n = std::strlen(text); n < static_cast<size_t>(len); ++n)
                text[n] = ' ', text[n + 1] = '\0';

        // This tests m.edit_request and not request, so that text typed in the cell is carried
        // into the prompt after the switch below.
        if (m.edit_request == '=' && is_float) {
            // The expression prompt in the message window.
            mb_draw_cells(cell_id, row_id, expression_start ? MB_DRAW_FRAME : MB_DRAW_ERASE,
                          MB_MODE_FULL);
            str_trim(text, 1);
            text[EXPRESSION_LENGTH] = '\0';
            const char* lines[] = {tr("Enter expression"), "="};
            const std::string prompt_mask(EXPRESSION_LENGTH, 'X');
            end_key = MessageFormShow(message_form(), lines, 2, prompt_mask.c_str(), text);
            // Enter in the prompt finishes as '=', which later leaves pending_key at 0 instead of
            // moving on to the next cell.
            if (end_key == KEY_ENTER) end_key = '=';
            mb::set_viewport(m);
        } else {
            // In place, over the cell.
            mb_draw_cells(cell_id, row_id, MB_DRAW_ERASE, MB_MODE_FULL);
            trim_right(text);
            mb::set_value_font(m);
            mlgt_set_colors(scr_colors[SC_EDIT_TEXT], scr_colors[SC_EDIT_BACK]);
            TEdit* box = get_string_edit_box(mask.c_str(), cell.box_x, cell.box_y);
            // The cell's box is in screen units, the input box in pixels. It moves 2 pixels left
            // and up and is made 2 larger: a width of 50 at scale 2 gives 102 pixels, so the right
            // edge lies 100 from the former left edge.
            const double scale = GetScreenScale();
            box->set_bounds(box->left() - 2, box->top() - 2,
                            static_cast<int>(cell.box_width * scale + 2),
                            static_cast<int>(cell.box_height * scale + 2));
            // Justification 1 left, 2 centred, 3 right.
            box->set_alignment(cell.justification == 3 ? 1 : cell.justification == 2 ? 0 : -1);
            // Codes are typed without echo.
            const bool masked =
                (cell.attribs & MB_ATTR_MASKED) && !(cell.attribs & MB_ATTR_DISPLAY_ONLY);
            box->set_password(masked);
            end_key = get_string(text, mask.c_str(), std::max(0, cell.box_x),
                                 std::max(0, cell.box_y), box, nullptr);
            // The box is shared by the main window's inputs, so the hidden echo must not outlast
            // this one.
            box->set_password(false);
            if (end_key == '=' && is_float) {
                m.edit_request = '=';
                expression_start = false;
                continue;
            }
        }
        if (end_key == KEY_ESC) {
            mb_restore_cell_value();
            m.edit_request = 0;
            break;
        }
        trim_right(text);
        if (cell.datatype == MB_TYPE_STRING) {
            // cell.text holds len + 1 bytes, so at most len characters and the terminator fit.
            const size_t n = std::min(std::strlen(text), static_cast<size_t>(cell.len));
            std::memcpy(cell.text.data(), text, n);
            cell.text[n] = '\0';
            break;
        }
        // An empty entry means keeping the old value, not zero.
        if (text[0] == '\0') {
            mb_restore_cell_value();
            break;
        }
        mb_value v;
        const char* refusal = mb_parse_cell_value(cell.datatype, cell.len, cell.precision, text, &v);
        if (!refusal) {
            std::memcpy(cell.value.b, v.b, MB_datatype_sizes[cell.datatype]);
            break;
        }
        // While the refusal stands the cell shows the value it keeps, as a
        // table's cell does; then it is edited again on the refused text,
        // or on a new entry.
        mb_draw_cells(cell_id, row_id, MB_DRAW_HIGHLIGHT, MB_MODE_FULL);
        if (show_refusal_new_entry(refusal)) text[0] = '\0';
    }

    // Finishing. A write-through cell's variable takes the value once its
    // check has accepted it (the run loop).
    mb::found_cell f = mb::need_cell(cell_id, row_id);
    mb_mark_cell_dirty(f.cell, f.row);
    cell.modified = 1;
    // With several selectable cells Enter turns into Tab, which the standard keys bind to the next
    // cell, and Esc ends only the edit. With a single cell both keys pass on to the menu. Other
    // ending keys, such as an associated function key, reach the menu unchanged.
    const bool single = mb_find_selectable_cell(1) != 0;
    if (end_key == KEY_ENTER)
        m.pending_key = single ? KEY_ENTER : KEY_TAB;
    else if (end_key == KEY_ESC)
        m.pending_key = single ? KEY_ESC : 0;
    else if (end_key == '=')
        m.pending_key = 0;
    else
        m.pending_key = end_key;
    m.edit_end_key = end_key;
}
