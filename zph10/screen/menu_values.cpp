// Cell values: the cell's copy and its program variable, bit fields, setters
// and getters by (cell id, row id), choice stepping and attributes.
#include "zph10/screen/menu_engine.h"

#include "zph10/screen/menu_internal.h"

#include <cassert>
#include <cstring>
#include <type_traits>

namespace {

// Moves values between menu cells and the program variables bound to them. Plain numbers travel as
// raw bytes, bit fields as unsigned 64-bit numbers that are shifted and masked, and strings as
// length-limited copies. A setter changes the cell's copy, marks it dirty and modified, and
// reaches the variable at once only for a write-through cell. Other bound cells, unless
// display-only, exchange values in bulk through mb_store_cell_values and mb_load_cell_values,
// while mb_reload_write_through picks up variables that the program changed itself.
template <class T> constexpr bool is_number_ptr() {
    return !std::is_same_v<T, std::monostate> && !std::is_same_v<T, char*>;
}

// The variable's bytes into the value (the variable's own width).
void var_to_value(const mb_var& var, mb_value& v) {
    std::visit(
        [&](auto p) {
            using P = decltype(p);
            if constexpr (is_number_ptr<P>()) {
                // Zeroed first, so that a variable narrower than the value leaves no old bytes
                // behind it.
                v = mb_value{};
                std::memcpy(v.b, p, sizeof(*p));
            }
        },
        var);
}

// Copies as many bytes as the variable is wide; an unbound or string variable is left untouched.
void value_to_var(const mb_value& v, const mb_var& var) {
    std::visit(
        [&](auto p) {
            using P = decltype(p);
            if constexpr (is_number_ptr<P>()) std::memcpy(p, v.b, sizeof(*p));
        },
        var);
}

// The integer variable as an unsigned number of its width.
uint64_t var_bits(const mb_var& var) {
    return std::visit(
        [](auto p) -> uint64_t {
            using P = decltype(p);
            if constexpr (is_number_ptr<P>()) {
                using T = std::remove_pointer_t<P>;
                if constexpr (std::is_integral_v<T>) {
                    // Variables may lie unaligned inside packed records.
                    T v;
                    std::memcpy(&v, p, sizeof v);
                    // Going through the unsigned type stops sign extension: an 8-bit -1 gives 255,
                    // not 64 set bits, so later shifts bring in zeros.
                    return static_cast<std::make_unsigned_t<T>>(v);
                }
            }
            assert(!"integer variable");
            return 0;
        },
        var);
}

// Bits of u above the variable's width are dropped. A variable that is not an integer is silently
// left alone, whereas var_bits asserts.
void set_var_bits(const mb_var& var, uint64_t u) {
    std::visit(
        [&](auto p) {
            using P = decltype(p);
            if constexpr (is_number_ptr<P>()) {
                using T = std::remove_pointer_t<P>;
                if constexpr (std::is_integral_v<T>) {
                    const T v = static_cast<T>(static_cast<std::make_unsigned_t<T>>(u));
                    std::memcpy(p, &v, sizeof v);
                }
            }
        },
        var);
}

// The value as an unsigned number of the datatype's width, and back.
uint64_t value_bits(const mb_value& v, int datatype) {
    switch (MB_datatype_sizes[datatype]) {
    case 1:
        return v.get<uint8_t>();
    case 2:
        return v.get<uint16_t>();
    case 4:
        return v.get<uint32_t>();
    default:
        return v.get<uint64_t>();
    }
}

void set_value_bits(mb_value& v, int datatype, uint64_t u) {
    switch (MB_datatype_sizes[datatype]) {
    case 1:
        v.set<uint8_t>(static_cast<uint8_t>(u));
        break;
    case 2:
        v.set<uint16_t>(static_cast<uint16_t>(u));
        break;
    case 4:
        v.set<uint32_t>(static_cast<uint32_t>(u));
        break;
    default:
        v.set<uint64_t>(u);
        break;
    }
}

// Ones in the low bits, before any shift to the field's offset: a length of 3 gives 7.
uint64_t field_mask(const MB_cell& c) {
    return (uint64_t{1} << c.bitfield_length) - 1;
}

void check_bitfield(const MB_cell& c) {
    assert(c.datatype != 1 && c.datatype != 2);
    // The field must lie wholly inside the datatype: in one byte, offset 5 with length 3 fits,
    // offset 6 with length 3 does not.
    assert(c.bitfield_offset >= 0 &&
           c.bitfield_offset + c.bitfield_length <= MB_datatype_sizes[c.datatype] * 8);
}

// At most len characters of src into dst (len + 1 bytes), terminated.
void copy_text(char* dst, const char* src, int len) {
    // The scan stops at len, so a longer src is cut: "ABCDEF" with len 4 becomes "ABCD" plus the
    // terminator, five bytes in dst.
    const size_t n = strnlen(src, static_cast<size_t>(len));
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The shared part of the setters: compare, copy, mark, write through.
void set_value(int32_t cell_id, int32_t row_id, int type_a, int type_b, const mb_value& v) {
    mb::found_cell f = mb::need_cell(cell_id, row_id);
    MB_cell& c = *f.cell;
    assert(c.datatype == type_a || c.datatype == type_b);
    // Setting an equal value leaves the cell neither dirty nor modified.
    if (!mb::values_equal(c.value, v, c.datatype)) {
        mb_mark_cell_dirty(&c, f.row);
        c.modified = 1;
        std::memcpy(c.value.b, v.b, MB_datatype_sizes[c.datatype]);
    }
    // Stored even when the cell's copy did not change, because the program may have altered the
    // variable meanwhile. The cell must be bound, as the store asserts it.
    if (c.attribs & MB_ATTR_WRITE_THROUGH) mb_store_cell_value(&c);
}

// Reads the value's bytes as T with no check or conversion, so the caller must ask for the type
// that matches the cell's datatype.
template <class T> T get_value(int32_t cell_id, int32_t row_id) {
    return mb::need_cell(cell_id, row_id).cell->value.get<T>();
}

// MB_ANY_ID matches every row or cell, and no match simply means fn is not called. fn must not add
// or remove rows or cells, since the loops are iterating over them.
template <class F> void for_matching(int32_t cell_id, int32_t row_id, F fn) {
    MB_menu_anchor& m = mb::menu();
    for (auto& row : m.rows) {
        if (row_id != MB_ANY_ID && row->row_id != row_id) continue;
        for (auto& cell : row->row_cells)
            if (cell_id == MB_ANY_ID || cell->cell_id == cell_id) fn(*cell, *row);
    }
}

// Bound cells that are neither write-through nor display-only.
template <class F> void for_plain_bound(F fn) {
    for_matching(MB_ANY_ID, MB_ANY_ID, [&](MB_cell& c, MB_row& r) {
        if (c.bound() && !(c.attribs & (MB_ATTR_WRITE_THROUGH | MB_ATTR_DISPLAY_ONLY))) fn(c, r);
    });
}

} // namespace

void mb_load_cell_value(MB_cell* cell, MB_row* row) {
    MB_cell& c = *cell;
    assert(c.bound());
    if (c.datatype == MB_TYPE_STRING) {
        copy_text(c.text.data(), std::get<char*>(c.dataptr), c.len);
    } else if (c.bitfield_length != 0) {
        check_bitfield(c);
        const uint64_t mask = field_mask(c);
        uint64_t u = (var_bits(c.dataptr) >> c.bitfield_offset) & mask;
        // Sign-extends a signed field whose top bit is set. With variable 0xB4, offset 4 and
        // length 4, u is 1011; filling the bits above gives 0xFB in a byte, which is -5.
        if (mb::is_signed_type(c.datatype) && ((u >> (c.bitfield_length - 1)) & 1)) u |= ~mask;
        set_value_bits(c.value, c.datatype, u);
    } else {
        var_to_value(c.dataptr, c.value);
    }
    // Marked without comparing, so a load counts as a change even if the value is the same.
    mb_mark_cell_dirty(cell, row);
    c.modified = 1;
}

void mb_store_cell_value(MB_cell* cell) {
    MB_cell& c = *cell;
    assert(c.bound());
    if (c.datatype == MB_TYPE_STRING) {
        copy_text(std::get<char*>(c.dataptr), c.text_value(), c.len);
    } else if (c.bitfield_length != 0) {
        check_bitfield(c);
        const uint64_t mask = field_mask(c);
        // Clears only this field, so neighbours sharing the variable survive. Storing 5 at offset
        // 4, length 3 into 0xB4 clears to 0x84, then sets 0x50, giving 0xD4.
        uint64_t u = var_bits(c.dataptr) & ~(mask << c.bitfield_offset);
        // The mask keeps a negative or too large value from spilling into the next field.
        u |= (value_bits(c.value, c.datatype) & mask) << c.bitfield_offset;
        set_var_bits(c.dataptr, u);
    } else {
        value_to_var(c.value, c.dataptr);
    }
}

int mb_cell_differs(const MB_cell* cell) {
    const MB_cell& c = *cell;
    assert(c.bound());
    if (c.datatype == MB_TYPE_STRING)
        return std::strcmp(std::get<char*>(c.dataptr), c.text_value()) != 0;
    if (c.datatype == MB_TYPE_NONE) return 0;
    if (c.bitfield_length != 0) {
        check_bitfield(c);
        const uint64_t mask = field_mask(c);
        // Compares only the field's own bits, so the sign extension made by the load does not
        // count as a difference.
        return ((var_bits(c.dataptr) >> c.bitfield_offset) & mask) !=
               (value_bits(c.value, c.datatype) & mask);
    }
    mb_value v;
    var_to_value(c.dataptr, v);
    return mb::values_equal(v, c.value, c.datatype) ? 0 : 1;
}

void mb_reload_write_through() {
    for_matching(MB_ANY_ID, MB_ANY_ID, [](MB_cell& c, MB_row& r) {
        // The comparison avoids marking unchanged cells dirty, and bound() must come before it
        // because mb_cell_differs asserts that.
        if ((c.attribs & MB_ATTR_WRITE_THROUGH) && c.bound() && mb_cell_differs(&c))
            mb_load_cell_value(&c, &r);
    });
}

double mb_get_cell_double(int32_t cell_id, int32_t row_id) {
    return get_value<double>(cell_id, row_id);
}
int32_t mb_get_cell_long(int32_t cell_id, int32_t row_id) {
    return get_value<int32_t>(cell_id, row_id);
}
uint32_t mb_get_cell_ulong(int32_t cell_id, int32_t row_id) {
    return get_value<uint32_t>(cell_id, row_id);
}
int16_t mb_get_cell_short(int32_t cell_id, int32_t row_id) {
    return get_value<int16_t>(cell_id, row_id);
}
uint16_t mb_get_cell_ushort(int32_t cell_id, int32_t row_id) {
    return get_value<uint16_t>(cell_id, row_id);
}
uint8_t mb_get_cell_uchar(int32_t cell_id, int32_t row_id) {
    return get_value<uint8_t>(cell_id, row_id);
}

// buffer needs the cell's len + 1 bytes. A cell that is not a string yields an empty string.
void mb_get_cell_string(int32_t cell_id, int32_t row_id, char* buffer) {
    const MB_cell& c = *mb::need_cell(cell_id, row_id).cell;
    copy_text(buffer, c.text_value(), c.datatype == MB_TYPE_STRING ? c.len : 0);
}

int mb_get_cell_datatype(int32_t cell_id, int32_t row_id) {
    return mb::need_cell(cell_id, row_id).cell->datatype;
}

void mb_set_cell_double(int32_t cell_id, int32_t row_id, double value) {
    mb_value v;
    v.set(value);
    set_value(cell_id, row_id, MB_TYPE_DOUBLE, MB_TYPE_DOUBLE, v);
}
void mb_set_cell_float(int32_t cell_id, int32_t row_id, float value) {
    mb_value v;
    v.set(value);
    set_value(cell_id, row_id, MB_TYPE_FLOAT, MB_TYPE_FLOAT, v);
}
void mb_set_cell_long(int32_t cell_id, int32_t row_id, int32_t value) {
    mb_value v;
    v.set(value);
    set_value(cell_id, row_id, MB_TYPE_LONG, MB_TYPE_BITS_LONG, v);
}
void mb_set_cell_short(int32_t cell_id, int32_t row_id, int16_t value) {
    mb_value v;
    v.set(value);
    set_value(cell_id, row_id, MB_TYPE_SHORT, MB_TYPE_BITS_SHORT, v);
}
void mb_set_cell_uchar(int32_t cell_id, int32_t row_id, uint8_t value) {
    mb_value v;
    v.set(value);
    set_value(cell_id, row_id, MB_TYPE_UCHAR, MB_TYPE_BITS_UCHAR, v);
}

void mb_set_cell_string(int32_t cell_id, int32_t row_id, const char* value) {
    mb::found_cell f = mb::need_cell(cell_id, row_id);
    MB_cell& c = *f.cell;
    assert(c.datatype == MB_TYPE_STRING);
    // Only the first len characters count, as the rest would be cut anyway: with len 4, "ABCDE"
    // equals a stored "ABCD".
    if (std::strncmp(c.text_value(), value, static_cast<size_t>(c.len)) != 0) {
        mb_mark_cell_dirty(&c, f.row);
        c.modified = 1;
        copy_text(c.text.data(), value, c.len);
    }
    if (c.attribs & MB_ATTR_WRITE_THROUGH) mb_store_cell_value(&c);
}

void mb_next_cell_label_value(int32_t cell_id, int32_t row_id) {
    mb::found_cell f = mb::need_cell(cell_id, row_id);
    MB_cell& c = *f.cell;
    if (c.lbl_val.empty()) return;
    // Stays 0 when the current value is none of the choices, so stepping then starts at the first
    // one.
    size_t next = 0;
    for (size_t i = 0; i < c.lbl_val.size(); ++i)
        if (mb::values_equal(c.lbl_val[i].mtval, c.value, c.datatype)) {
            // Wraps after the last choice: with three choices the index goes 0, 1, 2, 0.
            next = i + 1 < c.lbl_val.size() ? i + 1 : 0;
            break;
        }
    c.value = c.lbl_val[next].mtval;
    mb_mark_cell_dirty(&c, f.row);
    c.modified = 1;
    if (c.attribs & MB_ATTR_WRITE_THROUGH) mb_store_cell_value(&c);
    // Called last, when the cell and any write-through variable already hold the new choice.
    mb_after_edit_current_cell();
}

// Takes MB_ANY_ID for either id. Cells that already have all the bits are not marked dirty.
void mb_set_cell_attribs(int32_t cell_id, int32_t row_id, uint32_t bits) {
    for_matching(cell_id, row_id, [&](MB_cell& c, MB_row& r) {
        const uint32_t before = c.attribs;
        c.attribs |= bits;
        if (c.attribs != before) mb_mark_cell_dirty(&c, &r);
    });
}

void mb_clear_cell_attribs(int32_t cell_id, int32_t row_id, uint32_t bits) {
    for_matching(cell_id, row_id, [&](MB_cell& c, MB_row& r) {
        const uint32_t before = c.attribs;
        // Bits that were not set stay clear, and such a cell is not marked dirty.
        c.attribs &= ~bits;
        if (c.attribs != before) mb_mark_cell_dirty(&c, &r);
    });
}

// Any one of the four attributes is enough to make the cell not editable.
int mb_cell_is_editable(int32_t cell_id, int32_t row_id) {
    const MB_cell& c = *mb::need_cell(cell_id, row_id).cell;
    return (c.attribs &
            (MB_ATTR_DISABLED | MB_ATTR_HIDDEN | MB_ATTR_DISPLAY_ONLY | MB_ATTR_NO_SELECT))
               ? 0
               : 1;
}

// Leaves the cells' modified flags as they are. Fields that share a variable can be stored one
// after another, since each store keeps the other bits.
void mb_store_cell_values() {
    for_plain_bound([](MB_cell& c, MB_row&) { mb_store_cell_value(&c); });
}

// Overwrites the copies in the cells, so values not yet stored are lost; each loaded cell becomes
// dirty and modified.
void mb_load_cell_values() {
    for_plain_bound([](MB_cell& c, MB_row& r) { mb_load_cell_value(&c, &r); });
}
