/*
 * Builds and tears down menus made of rows of cells, and supplies the lookups that drawing and
 * editing share. Each menu lives in a fixed slot of MenuB_menu, and active_MB_menu_id picks the
 * slot the calls work on. Order matters: select a slot, create the menu, add a row, add a cell,
 * then bind a variable and attach labels or keys to that cell, which the current ids point at
 * meanwhile. Running out of memory while adding clears build_ok, so a caller may test
 * mb_menu_build_status once at the end. Destroying wipes the cells, empties the slot and leaves no
 * menu selected.
 */
#include "zph10/screen/menu_engine.h"

#include "zph10/base/key_codes.h"
#include "zph10/screen/menu_internal.h"
#include "zph10/screen/text_layer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

// Bytes per value, indexed by datatype code; 0 is a cell not yet bound. Comparing and copying
// values relies on these sizes, so their order must match the datatype codes.
const int MB_datatype_sizes[14] = {0, 8, 4, 4, 4, 2, 2, 1, 4, 4, 2, 2, 1, 4};

MB_menu_anchor MenuB_menu[MAX_MB_MENU_ID];
int32_t active_MB_menu_id = -1;

namespace {

// Text rows count down from here, the first one getting 2147483645, which keeps them clear of row
// ids counted up from small numbers.
constexpr int TEXT_ROW_RESET = 2147483646;
int32_t g_text_row_counter = TEXT_ROW_RESET;

bool is_fkey(int key) {
    return key >= KEY_F1 && key <= KEY_F10;
}

// The flag index is the distance from F1, so F3 sets entry 2; mb_draw_fkey_labels clears it after
// redrawing that label. Other keys are ignored.
void mark_fkey(MB_menu_anchor& m, int key) {
    if (is_fkey(key)) m.fkey_label_changed[key - KEY_F1] = 1;
}

// Adds an association at the head of a list; -1 when the build has failed or
// memory runs out.
int add_assoc(MB_menu_anchor& m, std::vector<mb_key_assoc>& list, int key, const char* label,
              mb_key_handler handler) {
    if (!m.build_ok) return -1;
    try {
        // New entries go to the front, so a search from the front meets a later association before
        // an earlier one for the same key. has_label keeps the difference between no label and an
        // empty one.
        list.insert(list.begin(), mb_key_assoc{key, label != nullptr, label ? label : "", handler});
    } catch (const std::bad_alloc&) {
        m.build_ok = 0;
        return -1;
    }
    mark_fkey(m, key);
    return 0;
}

// The current ids serve as the build position: mb_add_cell sets them and mb_add_row clears the
// cell id, so a cell must have been added since the last row.
MB_cell& current_for_build(MB_menu_anchor& m) {
    assert(m.cur_cell_id != MB_ANY_ID && m.cur_row_id != MB_ANY_ID);
    mb::found_cell f = mb::find_cell(m, m.cur_cell_id, m.cur_row_id);
    assert(f.cell != nullptr);
    return *f.cell;
}

// Sets the datatype and variable of the current cell and loads the value.
MB_cell& bind(int datatype, mb_var var) {
    // A cell can be bound only once, and a write-through cell needs a variable. Callers first set
    // len, precision or the text buffer and only then load the value through load_if_bound.
    MB_menu_anchor& m = mb::menu();
    mb::found_cell f = mb::find_cell(m, m.cur_cell_id, m.cur_row_id);
    assert(f.cell != nullptr);
    MB_cell& c = *f.cell;
    assert(c.datatype == 0);
    c.datatype = datatype;
    c.dataptr = var;
    assert(!(c.attribs & MB_ATTR_WRITE_THROUGH) || c.bound());
    return c;
}

void load_if_bound(MB_cell& c) {
    MB_menu_anchor& m = mb::menu();
    mb::found_cell f = mb::find_cell(m, m.cur_cell_id, m.cur_row_id);
    if (c.bound()) mb_load_cell_value(&c, f.row);
}

// A null var gives a cell without a variable, for which nothing is loaded. extra is the precision
// for floats and the zero-fill flag for integers.
template <class T> void bind_number(int datatype, T* var, int len, int extra, bool is_float) {
    MB_cell& c = bind(datatype, var ? mb_var(var) : mb_var());
    c.len = len;
    if (is_float)
        c.precision = extra;
    else
        c.zero_fill = extra;
    load_if_bound(c);
}

template <class T> void bind_bits(int datatype, T* var) {
    MB_cell& c = bind(datatype, var ? mb_var(var) : mb_var());
    load_if_bound(c);
    // Every choice cell cycles on the blank key (32), which carries no label.
    add_assoc(mb::menu(), c.keys, 32, nullptr, mb_cycle_key_handler);
}

// T must be the C type of the datatype, as values_equal compares that many bytes of v. A value may
// have one label only, since mb_format_cell_value stops at the first match.
template <class T> int add_label_value(int datatype, T value, const char* label) {
    MB_menu_anchor& m = mb::menu();
    MB_cell& c = current_for_build(m);
    assert(c.datatype == datatype);
    mb_value v;
    v.set<T>(value);
    for (const mb_label_value& e : c.lbl_val)
        assert(!mb::values_equal(e.mtval, v, datatype));
    if (!m.build_ok) return -1;
    try {
        c.lbl_val.push_back(mb_label_value{v, label ? label : ""});
    } catch (const std::bad_alloc&) {
        m.build_ok = 0;
        return -1;
    }
    return 0;
}

} // namespace

// ---- shared helpers ----

namespace mb {

MB_menu_anchor& menu(bool any_state) {
    assert(active_MB_menu_id >= 0 && active_MB_menu_id < MAX_MB_MENU_ID);
    MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    assert(any_state || m.menu_in_use);
    return m;
}

// The wildcard id is refused. Row ids are unique within a menu, so the search ends at the first
// matching row; if the cell is not there the result is empty, without a row either.
found_cell find_cell(MB_menu_anchor& m, int32_t cell_id, int32_t row_id) {
    assert(cell_id != MB_ANY_ID && row_id != MB_ANY_ID);
    found_cell f;
    for (size_t r = 0; r < m.rows.size(); ++r) {
        MB_row& row = *m.rows[r];
        if (row.row_id != row_id) continue;
        for (size_t c = 0; c < row.row_cells.size(); ++c)
            if (row.row_cells[c]->cell_id == cell_id) {
                f.cell = row.row_cells[c].get();
                f.row = &row;
                f.cell_pos = static_cast<int>(c);
                f.row_pos = static_cast<int>(r);
                return f;
            }
        return f;
    }
    return f;
}

found_cell need_cell(int32_t cell_id, int32_t row_id) {
    found_cell f = find_cell(menu(), cell_id, row_id);
    assert(f.cell != nullptr);
    return f;
}

found_cell current_cell(MB_menu_anchor& m) {
    if (m.cur_cell_id == MB_ANY_ID || m.cur_row_id == MB_ANY_ID) return {};
    return find_cell(m, m.cur_cell_id, m.cur_row_id);
}

// Disabled cells remain selectable; they only fail the entry field test below.
bool is_selectable(const MB_cell& c) {
    return c.datatype != 0 && !(c.attribs & (MB_ATTR_NO_SELECT | MB_ATTR_HIDDEN));
}

bool is_entry_field(const MB_cell& c) {
    const bool typed = (c.datatype >= 1 && c.datatype <= 7) || c.datatype == MB_TYPE_STRING;
    return typed && !(c.attribs & (MB_ATTR_DISABLED | MB_ATTR_HIDDEN | MB_ATTR_DISPLAY_ONLY |
                                   MB_ATTR_NO_SELECT));
}

bool is_float_type(int t) {
    return t == MB_TYPE_DOUBLE || t == MB_TYPE_FLOAT;
}
bool is_integer_type(int t) {
    return t >= MB_TYPE_LONG && t <= MB_TYPE_UCHAR;
}
bool is_choice_type(int t) {
    return t >= MB_TYPE_BITS_LONG && t <= MB_TYPE_BITS_UCHAR;
}
bool is_signed_type(int t) {
    return t == MB_TYPE_LONG || t == MB_TYPE_SHORT || t == MB_TYPE_BITS_LONG ||
           t == MB_TYPE_BITS_SHORT;
}

// Compares bytes, not numbers, so a double -0.0 does not match 0.0. Bytes beyond the datatype's
// size are ignored.
bool values_equal(const mb_value& a, const mb_value& b, int datatype) {
    return std::memcmp(a.b, b.b, MB_datatype_sizes[datatype]) == 0;
}

void set_viewport(const MB_menu_anchor& m) {
    scr_set_viewport(m.viewport);
}

// The caller's viewport comes back afterwards; call_cell_handler, by contrast, leaves the menu's
// viewport and value font set.
void with_viewport(const MB_menu_anchor& m, void (*fn)()) {
    if (!fn) return;
    scr_region_t before;
    scr_get_viewport(&before);
    set_viewport(m);
    fn();
    scr_set_viewport(before);
}

void set_value_font(const MB_menu_anchor& m) {
    mlgt_set_font(m.value_font.c_str());
}

void call_cell_handler(mb_cell_handler h, const MB_menu_anchor& m, int32_t cell_id,
                       int32_t row_id) {
    if (!h) return;
    set_viewport(m);
    set_value_font(m);
    h(cell_id, row_id);
}

} // namespace mb

// ---- building ----

void mb_select_menu(int menu_id) {
    assert(menu_id >= 0 && menu_id < MAX_MB_MENU_ID);
    // The menu being left has all its labels flagged, since another menu may change the soft keys;
    // a refresh after it is selected again then redraws them.
    if (active_MB_menu_id >= 0 && active_MB_menu_id < MAX_MB_MENU_ID) {
        MB_menu_anchor& old = MenuB_menu[active_MB_menu_id];
        if (old.menu_in_use)
            std::fill(std::begin(old.fkey_label_changed), std::end(old.fkey_label_changed), 1);
    }
    active_MB_menu_id = menu_id;
}

void mb_create_menu(const scr_region_t& viewport, int x_origin, int y_origin,
                    const char* label_font, const char* value_font, TColor background_colour) {
    assert(active_MB_menu_id >= 0 && active_MB_menu_id < MAX_MB_MENU_ID);
    assert(MenuB_menu[active_MB_menu_id].menu_in_use == 0);
    MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    m = MB_menu_anchor{};
    m.viewport = viewport;
    m.x_origin = x_origin;
    m.y_origin = y_origin;
    m.label_font = label_font ? label_font : "";
    m.value_font = value_font ? value_font : "";
    m.background_colour = background_colour;
    m.cur_cell_id = m.cur_row_id = MB_ANY_ID;
    m.cur_cell_x = x_origin;
    m.cur_row_y = y_origin;
    m.cur_row_height = 0;
    // Row height: the taller line of the two fonts.
    TCanvas* canvas = GetCurrentCanvas();
    // Measuring sets each font on the canvas, so the one in use is put back afterwards. Heights of
    // 18 and 22 give rows of 22.
    const TFontSpec font_before = canvas->font;
    mlgt_set_font(m.label_font.c_str());
    const int label_height = mlgt_text_height();
    mlgt_set_font(m.value_font.c_str());
    m.row_height = std::max(label_height, mlgt_text_height());
    canvas->font = font_before;
    std::fill(std::begin(m.fkey_label_changed), std::end(m.fkey_label_changed), 1);
    m.draw_handler = mb_default_draw_handler;
    m.refresh_handler = mb_default_refresh_handler;
    m.background_handler = mb_default_background_handler;
    m.exit_handler = mb_default_exit_handler;
    m.build_ok = 1;
    m.menu_in_use = 1;
    // This needs build_ok set above. As later entries are put in front, this fallback for key 0
    // stays last in the list, behind the key 0 entry of mb_add_standard_keys.
    add_assoc(m, m.key_assoc_anchor, 0, nullptr, mb_key_invalid);
}

int mb_add_key(int key, const char* label, mb_key_handler handler) {
    MB_menu_anchor& m = mb::menu();
    return add_assoc(m, m.key_assoc_anchor, key, label, handler);
}

// Key 0 and a null handler are wildcards: 0 with a handler removes that handler from every key,
// and both together empty the list. Keys attached to cells are not touched. Each key is flagged
// before its entry is erased, as the entry cannot be read afterwards.
int mb_remove_key(int key, mb_key_handler handler) {
    MB_menu_anchor& m = mb::menu();
    int removed = 0;
    auto& list = m.key_assoc_anchor;
    for (auto it = list.begin(); it != list.end();) {
        if ((key == 0 || it->key == key) && (handler == nullptr || it->handler == handler)) {
            mark_fkey(m, it->key);
            it = list.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

int mb_add_standard_keys() {
    static const struct {
        int key;
        mb_key_handler handler;
    } standard[] = {
        {0, mb_type_key_handler},
        {KEY_UP, mb_key_up},
        {KEY_DOWN, mb_key_down},
        {KEY_LEFT, mb_key_previous_cell},
        {KEY_SHIFT_TAB, mb_key_previous_cell},
        {KEY_RIGHT, mb_key_next_cell},
        {KEY_TAB, mb_key_next_cell},
        {KEY_END, mb_key_end},
        {KEY_HOME, mb_key_home},
        {KEY_ESC, mb_key_escape},
    };
    for (const auto& s : standard) {
        const int r = mb_add_key(s.key, nullptr, s.handler);
        if (r != 0) return r;
    }
    return 0;
}

int mb_add_row(int32_t row_id) {
    MB_menu_anchor& m = mb::menu();
    for (const auto& row : m.rows)
        assert(row_id != row->row_id);
    if (!m.build_ok) return -1;
    try {
        auto row = std::make_unique<MB_row>();
        row->row_id = row_id;
        m.rows.push_back(std::move(row));
    } catch (const std::bad_alloc&) {
        m.build_ok = 0;
        return -1;
    }
    // The new row has no cell yet; clearing the cell id stops a binding from reaching a cell of
    // the previous row.
    m.cur_row_id = row_id;
    m.cur_cell_id = MB_ANY_ID;
    return 0;
}

int mb_add_cell(int32_t cell_id, int width, int justification, uint32_t attribs) {
    MB_menu_anchor& m = mb::menu();
    assert(m.cur_row_id != MB_ANY_ID);
    assert(!m.rows.empty());
    // Cells go to the last row added, even if another row has become current meanwhile. Their ids
    // need to be unique only within the row.
    MB_row& row = *m.rows.back();
    for (const auto& cell : row.row_cells)
        assert(cell_id != cell->cell_id);
    if (!m.build_ok) return -1;
    try {
        auto cell = std::make_unique<MB_cell>();
        cell->cell_id = cell_id;
        cell->width = width;
        cell->justification = justification;
        cell->attribs = attribs;
        cell->enter_handler = mb_default_enter_handler;
        cell->edit_handler = mb_edit_cell;
        cell->check_handler = mb_default_check_handler;
        cell->after_edit_handler = mb_default_after_edit_handler;
        row.row_cells.push_back(std::move(cell));
    } catch (const std::bad_alloc&) {
        m.build_ok = 0;
        return -1;
    }
    m.cur_cell_id = cell_id;
    m.cur_row_id = row.row_id;
    return 0;
}

void mb_bind_cell_double(double* var, int len, int precision) {
    bind_number(MB_TYPE_DOUBLE, var, len, precision, true);
}
void mb_bind_cell_float(float* var, int len, int precision) {
    bind_number(MB_TYPE_FLOAT, var, len, precision, true);
}
void mb_bind_cell_long(int32_t* var, int len, int zero_fill) {
    bind_number(MB_TYPE_LONG, var, len, zero_fill, false);
}
void mb_bind_cell_ulong(uint32_t* var, int len, int zero_fill) {
    bind_number(MB_TYPE_ULONG, var, len, zero_fill, false);
}
void mb_bind_cell_short(int16_t* var, int len, int zero_fill) {
    bind_number(MB_TYPE_SHORT, var, len, zero_fill, false);
}
void mb_bind_cell_ushort(uint16_t* var, int len, int zero_fill) {
    bind_number(MB_TYPE_USHORT, var, len, zero_fill, false);
}
void mb_bind_cell_uchar(uint8_t* var, int len, int zero_fill) {
    bind_number(MB_TYPE_UCHAR, var, len, zero_fill, false);
}
void mb_bind_cell_bits_long(int32_t* var) {
    bind_bits(MB_TYPE_BITS_LONG, var);
}
void mb_bind_cell_bits_ulong(uint32_t* var) {
    bind_bits(MB_TYPE_BITS_ULONG, var);
}
void mb_bind_cell_bits_short(int16_t* var) {
    bind_bits(MB_TYPE_BITS_SHORT, var);
}
void mb_bind_cell_bits_ushort(uint16_t* var) {
    bind_bits(MB_TYPE_BITS_USHORT, var);
}
void mb_bind_cell_bits_uchar(uint8_t* var) {
    bind_bits(MB_TYPE_BITS_UCHAR, var);
}

int mb_bind_cell_string(char* var, int len) {
    MB_cell& c = bind(MB_TYPE_STRING, var ? mb_var(var) : mb_var());
    MB_menu_anchor& m = mb::menu();
    // A len of 0 takes the present length of the variable's text. The limit of 299 leaves room for
    // the terminator in the 300-character buffer used for drawing.
    if (len == 0 && var) len = static_cast<int>(std::strlen(var));
    if (len >= 300) len = 299;
    if (len < 0) len = 0;
    c.len = len;
    if (!m.build_ok) return -1;
    try {
        // The buffer with its terminator must exist before the value is loaded into it.
        c.text.assign(static_cast<size_t>(len) + 1, '\0');
    } catch (const std::bad_alloc&) {
        m.build_ok = 0;
        return -1;
    }
    load_if_bound(c);
    return 0;
}

// May be called before or after binding. Before, the binding loads the value later; after, the
// field must lie inside the datatype, as offset 12 with length 4 just fits a 2-byte value of 16
// bits, and the value is loaded again.
void mb_set_cell_bitfield(int offset, int length) {
    MB_menu_anchor& m = mb::menu();
    MB_cell& c = current_for_build(m);
    assert(length > 0);
    assert(c.datatype == 0 || (c.datatype >= 3 && c.datatype <= 12));
    c.bitfield_offset = offset;
    c.bitfield_length = length;
    if (c.datatype != 0) {
        assert(offset >= 0 && offset + length <= MB_datatype_sizes[c.datatype] * 8);
        load_if_bound(c);
    }
}

int mb_add_label_value_double(double v, const char* label) {
    return add_label_value<double>(MB_TYPE_DOUBLE, v, label);
}
int mb_add_label_value_long(int32_t v, const char* label) {
    return add_label_value<int32_t>(MB_TYPE_LONG, v, label);
}
int mb_add_label_value_bits_long(int32_t v, const char* label) {
    return add_label_value<int32_t>(MB_TYPE_BITS_LONG, v, label);
}
int mb_add_label_value_bits_ulong(uint32_t v, const char* label) {
    return add_label_value<uint32_t>(MB_TYPE_BITS_ULONG, v, label);
}
int mb_add_label_value_bits_short(int16_t v, const char* label) {
    return add_label_value<int16_t>(MB_TYPE_BITS_SHORT, v, label);
}
int mb_add_label_value_bits_ushort(uint16_t v, const char* label) {
    return add_label_value<uint16_t>(MB_TYPE_BITS_USHORT, v, label);
}
int mb_add_label_value_bits_uchar(uint8_t v, const char* label) {
    return add_label_value<uint8_t>(MB_TYPE_BITS_UCHAR, v, label);
}

// Uses the same handler as the blank key from bind_bits; a label on F1 to F10 also appears on the
// soft keys while the cell is current.
int mb_add_cell_cycle_key(int key, const char* label) {
    MB_menu_anchor& m = mb::menu();
    MB_cell& c = current_for_build(m);
    assert(mb::is_choice_type(c.datatype));
    return add_assoc(m, c.keys, key, label, mb_cycle_key_handler);
}

int mb_add_cell_key(int key, const char* label, mb_key_handler handler) {
    MB_menu_anchor& m = mb::menu();
    MB_cell& c = current_for_build(m);
    return add_assoc(m, c.keys, key, label, handler);
}

// Passing null brings the default back, so the cell is not left without a handler.
void mb_set_cell_enter_handler(mb_cell_handler h) {
    current_for_build(mb::menu()).enter_handler = h ? h : mb_default_enter_handler;
}
void mb_set_cell_check_handler(mb_cell_handler h) {
    current_for_build(mb::menu()).check_handler = h ? h : mb_default_check_handler;
}
void mb_set_cell_after_edit_handler(mb_cell_handler h) {
    current_for_build(mb::menu()).after_edit_handler = h ? h : mb_default_after_edit_handler;
}

void mb_set_draw_handler(mb_menu_handler h) {
    MB_menu_anchor& m = mb::menu();
    if (m.build_ok) m.draw_handler = h ? h : mb_default_draw_handler;
}
void mb_set_refresh_handler(mb_menu_handler h) {
    MB_menu_anchor& m = mb::menu();
    if (m.build_ok) m.refresh_handler = h ? h : mb_default_refresh_handler;
}
void mb_set_background_handler(mb_menu_handler h) {
    MB_menu_anchor& m = mb::menu();
    if (m.build_ok) m.background_handler = h ? h : mb_default_background_handler;
}
void mb_set_exit_handler(mb_exit_handler h) {
    MB_menu_anchor& m = mb::menu();
    if (m.build_ok) m.exit_handler = h ? h : mb_default_exit_handler;
}

int mb_add_cell_mod_handler(int32_t cell_id, int32_t row_id, mb_cell_handler handler) {
    MB_menu_anchor& m = mb::menu();
    if (!m.build_ok) return -1;
    try {
        m.cell_mod_handler_assoc_anchor.insert(m.cell_mod_handler_assoc_anchor.begin(),
                                               mb_cell_mod_assoc{cell_id, row_id, handler});
    } catch (const std::bad_alloc&) {
        m.build_ok = 0;
        return -1;
    }
    return 0;
}

int mb_menu_build_status() {
    return mb::menu().build_ok ? 0 : -1;
}

// ---- menu text rows ----

void mb_text_rows_reset() {
    g_text_row_counter = TEXT_ROW_RESET;
}

int32_t mb_text_row_id() {
    return --g_text_row_counter;
}

int mb_add_text_rows(const char* text, int width, int justification, uint32_t attribs) {
    MB_menu_anchor& m = mb::menu();
    // Each round wraps one line off the text and gives it a row of its own with a single cell 0.
    // At most 299 characters are used, the longest text a string cell takes.
    std::string rest(text, std::min<size_t>(std::strlen(text), 299));
    std::vector<char> first(rest.size() + 1), tail(rest.size() + 1);
    while (!rest.empty()) {
        mlgt_set_font("Helvetica");
        mlgt_wrap_text(rest.c_str(), width, first.data(), tail.data());
        // An empty first part would only give a row with no text, and the loop might not end.
        if (first[0] == '\0') break;
        if (mb_add_row(mb_text_row_id()) != 0) return -1;
        if (mb_add_cell(0, width, justification,
                        attribs | MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY) != 0)
            return -1;
        if (mb_bind_cell_string(first.data(), 0) != 0) return -1;
        // The cell keeps its own copy: the part is not a variable of the screen.
        mb::current_cell(m).cell->dataptr = mb_var();
        const char* t = tail.data();
        // Leading blanks are dropped so that the next row starts with its text; a rest of blanks
        // ends the loop.
        while (*t == ' ')
            ++t;
        rest = t;
    }
    return m.build_ok ? 0 : -1;
}

// ---- queries ----

int mb_cell_exists(int32_t cell_id, int32_t row_id) {
    return mb::find_cell(mb::menu(), cell_id, row_id).cell ? 1 : 0;
}

// n counts from 0 in row and cell order, and 0 is returned when such a cell exists: n = 1 asks
// whether there are at least two selectable cells.
int mb_find_selectable_cell(int n) {
    const MB_menu_anchor& m = mb::menu();
    int seen = 0;
    for (const auto& row : m.rows)
        for (const auto& cell : row->row_cells)
            if (mb::is_selectable(*cell) && seen++ == n) return 0;
    return -1;
}

// ---- destruction ----

void mb_destroy_menu() {
    MB_menu_anchor& m = mb::menu();
    // Inverse cells swap their colours, so erasing one would fill it with the text colour; the
    // flag has to go before the wipe.
    for (auto& row : m.rows)
        for (auto& cell : row->row_cells)
            cell->attribs &= ~(MB_ATTR_INVERSE | MB_ATTR_FRAMED);
    mb_draw_cells(MB_ANY_ID, MB_ANY_ID, MB_DRAW_ERASE, MB_MODE_FULL);
    // Keys are flagged while the lists still exist; the refresh below then finds no association
    // left and passes a null label for each flagged key.
    for (auto& row : m.rows)
        for (auto& cell : row->row_cells)
            for (const mb_key_assoc& a : cell->keys)
                mark_fkey(m, a.key);
    for (const mb_key_assoc& a : m.key_assoc_anchor)
        mark_fkey(m, a.key);
    m.rows.clear();
    m.key_assoc_anchor.clear();
    m.cell_mod_handler_assoc_anchor.clear();
    m.cur_cell_id = m.cur_row_id = MB_ANY_ID;
    mb_draw_fkey_labels(MB_MODE_REFRESH);
    // The slot is reset only now, because drawing the labels still requires a menu in use. A slot
    // must be selected again before the next menu is created.
    m = MB_menu_anchor{};
    active_MB_menu_id = -1;
}
