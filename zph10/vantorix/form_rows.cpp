/*
 * Builds edit forms row by row in the active menu: each row builder adds a row under an id and
 * appends cells for label, separator, value and, where needed, unit or marker, bound to the
 * caller's variables. Keys, choices and handlers go to the cell just added, so the order of calls
 * within a row matters. The title row comes first because it restarts the automatic row ids. Once
 * a form stands, key and change handlers step markers, set Z home and keep the rotary angle's two
 * notations in agreement, while the functions near the end find rows by id to dim, hide, mark or
 * relabel them.
 */
#include "zph10/setup/machine_params.h"
#include "zph10/vantorix/form_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/vantorix/list_editor.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_names.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/screen_frame.h"

namespace {

constexpr uint32_t A_TEXT = MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY; // 0x30
constexpr uint32_t A_VALUE = MB_ATTR_WRITE_THROUGH;                    // 0x40
constexpr uint32_t A_MARKER = MB_ATTR_WRITE_THROUGH | MB_ATTR_NO_SELECT; // 0x60

// Shared by the rows built after it is set. No builder resets it, so a width chosen for one form
// stays in force for the next until it is set again.
int g_label_width = 150;
int g_row_id = -9999;

// The degrees, minutes and seconds of the rotary rows live in the form.
double g_dms[3];
// Borrowed from the caller of vtx_obld_rotary_rows and written by dms_changed, so the variable
// must outlive the form. Null when axis 3 was not a driven rotary axis at the last such call.
double* g_rotary_value = nullptr;

// The cell added most recently, which lets the builders adjust a cell right after creating it.
// Null when the menu has no rows or its last row has no cells yet. The row keeps ownership.
MB_cell* last_cell() {
    MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    if (m.rows.empty() || m.rows.back()->row_cells.empty()) return nullptr;
    return m.rows.back()->row_cells.back().get();
}

// A cell with a fixed text of its own.
void text_cell(int cell_id, int width, int justification, uint32_t attribs, const char* text) {
    mb_add_cell(cell_id, width, justification, attribs);
    // Room for a longer text, so that a row's label can change.
    std::string copy = text ? text : "";
    // At least 40 characters are reserved: a 7-character label gets a 41-byte buffer with its
    // terminator, a 55-character one gets 56.
    const int len = std::max<int>(static_cast<int>(copy.size()), 40);
    copy.resize(static_cast<size_t>(len) + 1, '\0');
    mb_bind_cell_string(copy.data(), len);
    // The buffer bound above is a local that ends with this call, so the cell's data pointer is
    // set to the menu engine's own variable instead.
    if (MB_cell* c = last_cell()) c->dataptr = mb_var();
}

void label_cell(const char* label) {
    text_cell(VTX_CELL_LABEL, g_label_width, 1, A_TEXT, vtx_tr(label ? label : ""));
}

void colon_cell() {
    text_cell(VTX_CELL_SEP, 7, 3, A_TEXT, ": ");
}

// A negative axis means the value belongs to no axis and the row gets a plain colon. Both
// separators share one cell id and width, so values line up either way.
void axis_cell(int axis) {
    if (axis < 0) {
        colon_cell();
        return;
    }
    const char text[2] = {axis_letter(axis), 0};
    text_cell(VTX_CELL_SEP, 7, 3, A_TEXT, text);
}

void spacer_cell(const char* text = "") {
    text_cell(VTX_CELL_UNIT, 7, 1, A_TEXT, text);
}

// Code 21 is millimeters, shown to 3 places; any other code gets 4, as for inches. The number is
// read while a row is being built, so rows already built keep theirs.
int decimals() {
    return vtx_units_code() == 21 ? 3 : 4;
}

// The datatype must match the variable's real width, since the pointer is cast without a check: 3
// and 4 are 32-bit, 5 and 6 are 16-bit, signed first. Anything else, such as the 7 used by this
// code's byte rows, is taken as uint8_t.
void bind_bits(void* variable, int datatype) {
    switch (datatype) {
    case 3: mb_bind_cell_bits_long(static_cast<int32_t*>(variable)); break;
    case 4: mb_bind_cell_bits_ulong(static_cast<uint32_t*>(variable)); break;
    case 5: mb_bind_cell_bits_short(static_cast<int16_t*>(variable)); break;
    case 6: mb_bind_cell_bits_ushort(static_cast<uint16_t*>(variable)); break;
    default: mb_bind_cell_bits_uchar(static_cast<uint8_t*>(variable)); break;
    }
}

// Steps a marker cell in the cursor's row to its next choice. The cursor cannot stand on the
// marker itself, so the key is pressed on the value cell and the row id leads to its neighbour. A
// row without that marker is left unchanged.
void step_cell_of_current_row(int cell_id) {
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    mb_clear_pending_key();
    // The datatype is tested before the value is read as a double, because rows can also hold
    // other types.
    if (!mb_cell_exists(cell_id, row)) return;
    // The value must not be Z Home for the Abs/Inc step.
    if (cell_id == VTX_CELL_ABSINC && mb_get_cell_datatype(VTX_CELL_VALUE, row) == MB_TYPE_DOUBLE &&
        mb_get_cell_double(VTX_CELL_VALUE, row) == VTX_Z_HOME)
        return;
    // The handlers run after the step so that they see the new choice.
    mb_next_cell_label_value(cell_id, row);
    mb_run_cell_mod_handlers();
}

void absinc_key(int) {
    step_cell_of_current_row(VTX_CELL_ABSINC);
}

void marker_key(int) {
    step_cell_of_current_row(VTX_CELL_RATE_MODE);
}

// Puts the home marker value into the cursor's row and sets the Abs/Inc flag back to 0, the blank
// choice, because home is not an incremental distance. step_cell_of_current_row then refuses to
// switch the flag while home is set.
void z_home_key(int) {
    int32_t cell = 0, row = 0;
    mb_get_current_cell(&cell, &row);
    mb_clear_pending_key();
    mb_set_cell_double(VTX_CELL_VALUE, row, VTX_Z_HOME);
    if (mb_cell_exists(VTX_CELL_ABSINC, row)) mb_set_cell_uchar(VTX_CELL_ABSINC, row, 0);
    mb_run_cell_mod_handlers();
}

// Flag 0 shows blank and 1 shows INC. The choices are added at once because they go to the cell
// just created.
void absinc_cell(void* flag, int flag_type) {
    mb_add_cell(VTX_CELL_ABSINC, 30, 1, A_MARKER);
    bind_bits(flag, flag_type);
    vtx_obld_bits_choice(0, "", flag_type);
    vtx_obld_bits_choice(1, "INC", flag_type);
    if (MB_cell* c = last_cell()) c->keys.clear(); // stepped from the value cell
}

void value_double(double* value, int len, int precision) {
    mb_add_cell(VTX_CELL_VALUE, 80, 3, A_VALUE);
    mb_bind_cell_double(value, len, precision);
}

// Zero is the one number refused here. Clearing the edit request accepts the entry and ends the
// edit.
void block_number_check(int32_t cell_id, int32_t row_id) {
    if (mb_get_cell_short(cell_id, row_id) != 0) {
        mb_clear_edit_request();
        return;
    }
    // The edit stays open for another number.
    mb_refuse_cell_value(vtx_tr("Invalid block number"));
}

// Keeps both notations of the rotary angle equal. An edit in row 143, the decimal one, recomputes
// the three parts: 12.5 gives 12, 30 and 0. An edit in any other row of the group recomputes the
// decimal from all three parts. The reload then brings the computed values into the cells that
// were not edited.
void dms_changed(int32_t, int32_t row_id) {
    if (!g_rotary_value) return;
    if (row_id == 143) {
        vtx_dms_convert(*g_rotary_value, &g_dms[0], &g_dms[1], &g_dms[2]);
    } else {
        *g_rotary_value = vtx_dms_to_decimal(g_dms[0], g_dms[1], g_dms[2]);
    }
    mb_reload_write_through();
}

// Changes all cells of the rows with this id. Bits are cleared first and set second, so a bit
// named in both ends up set. Cells whose bits do not change are not marked for redrawing.
void row_attribs(int row_id, uint32_t set, uint32_t clear) {
    MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    for (auto& row : m.rows) {
        if (row->row_id != row_id) continue;
        for (auto& c : row->row_cells) {
            const uint32_t before = c->attribs;
            c->attribs = (c->attribs & ~clear) | set;
            if (c->attribs != before) mb_mark_cell_dirty(c.get(), row.get());
        }
    }
}

} // namespace

void vtx_obld_set_label_width(int width) {
    g_label_width = width;
}
int vtx_obld_label_width() {
    return g_label_width;
}

void vtx_reset_row_ids() {
    g_row_id = -9999;
}
// Ids for rows that nobody looks up later. They count down by 10, so the first after a reset is
// -10009 and the second -10019, well away from the ids callers choose.
int vtx_next_row_id() {
    g_row_id -= 10;
    return g_row_id;
}

// Must be the first row of a form: it restarts the automatic ids, and a later call would hand out
// ids already in use. Without a title the heading comes from the edited operation, so block 7
// starts with "N0007". With neither, the row is still added but empty.
void vtx_obld_title_row(const char* title) {
    vtx_reset_row_ids();
    mb_text_rows_reset();
    mb_add_row(vtx_next_row_id());
    std::string text;
    if (title) {
        text = vtx_tr(title);
    } else if (vtx_edited_op) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "N%04d %s", vtx_current_block,
                      vm_op_names[vtx_edited_op->operation_type].c_str());
        text = buf;
    }
    text_cell(VTX_CELL_TITLE, 250, 1, A_TEXT, text.c_str());
    vtx_obld_empty_row();
}

void vtx_obld_empty_row() {
    mb_add_row(vtx_next_row_id());
    text_cell(VTX_CELL_TITLE, 0, 1, A_TEXT, "");
}

void vtx_obld_heading_row(const char* text) {
    mb_add_row(vtx_next_row_id());
    text_cell(VTX_CELL_TITLE, 213, 2, A_TEXT, vtx_tr(text));
}

// A null flag leaves out the F1 key, the spacer and the marker, which is how vtx_obld_length_row
// gets a plain value row.
void vtx_obld_coord_row(int row_id, const char* label, int axis, double* value, void* flag,
                        int flag_type) {
    mb_add_row(row_id);
    label_cell(label);
    axis_cell(axis);
    value_double(value, 10, decimals());
    if (flag) {
        // The key has to be added before the spacer, while the value cell is still the last one
        // added.
        mb_add_cell_key(VK_F1, "\\Abs\\Inc", absinc_key);
        spacer_cell();
        absinc_cell(flag, flag_type);
    }
}

// For values that are incremental by nature: INC is fixed text in the place of the marker, with no
// flag behind it and no key to switch it.
void vtx_obld_inc_row(int row_id, const char* label, int axis, double* value) {
    mb_add_row(row_id);
    label_cell(label);
    axis_cell(axis);
    value_double(value, 10, decimals());
    spacer_cell();
    text_cell(VTX_CELL_ABSINC, 30, 1, A_TEXT, "INC");
}

void vtx_obld_length_row(int row_id, const char* label, double* value) {
    vtx_obld_coord_row(row_id, label, -1, value, nullptr, 0);
}

void vtx_obld_angle_row(int row_id, const char* label, double* value) {
    mb_add_row(row_id);
    label_cell(label);
    colon_cell();
    value_double(value, 9, 4);
    // The degree sign as a single Latin-1 byte, not UTF-8.
    spacer_cell("\xB0");
}

void vtx_obld_fixed2_row(int row_id, const char* label, double* value) {
    mb_add_row(row_id);
    label_cell(label);
    colon_cell();
    value_double(value, 7, 2);
}

void vtx_obld_float_row(int row_id, const char* label, float* value) {
    mb_add_row(row_id);
    label_cell(label);
    colon_cell();
    mb_add_cell(VTX_CELL_VALUE, 80, 3, A_VALUE);
    mb_bind_cell_float(value, 10, decimals());
}

void vtx_obld_byte_row(int row_id, const char* label, uint8_t* value) {
    mb_add_row(row_id);
    label_cell(label);
    colon_cell();
    mb_add_cell(VTX_CELL_VALUE, 80, 3, A_VALUE);
    mb_bind_cell_uchar(value, 3, 0);
}

void vtx_obld_short_row(int row_id, const char* label, int16_t* value, int digits) {
    vtx_obld_axis_short_row(row_id, label, -1, value, digits);
}

void vtx_obld_ushort_row(int row_id, const char* label, uint16_t* value, int digits) {
    mb_add_row(row_id);
    label_cell(label);
    colon_cell();
    mb_add_cell(VTX_CELL_VALUE, 80, 3, A_VALUE);
    mb_bind_cell_ushort(value, digits, 0);
}

void vtx_obld_axis_short_row(int row_id, const char* label, int axis, int16_t* value, int digits) {
    mb_add_row(row_id);
    label_cell(label);
    axis_cell(axis);
    mb_add_cell(VTX_CELL_VALUE, 80, 3, A_VALUE);
    mb_bind_cell_short(value, digits, 0);
}

void vtx_obld_axis_long_row(int row_id, const char* label, int axis, int32_t* value, int digits) {
    mb_add_row(row_id);
    label_cell(label);
    axis_cell(axis);
    mb_add_cell(VTX_CELL_VALUE, 80, 3, A_VALUE);
    mb_bind_cell_long(value, digits, 0);
}

void vtx_obld_long_row(int row_id, const char* label, int32_t* value, int digits) {
    vtx_obld_axis_long_row(row_id, label, -1, value, digits);
}

void vtx_obld_block_row(int row_id, const char* label, int16_t* value) {
    mb_add_row(row_id);
    label_cell(label);
    colon_cell();
    // The N is a cell of its own, so the bound variable and the edit hold just the number.
    text_cell(VTX_CELL_N, 12, 3, A_TEXT, "N");
    mb_add_cell(VTX_CELL_VALUE, 32, 3, A_VALUE);
    mb_bind_cell_short(value, 4, 1);
    mb_set_cell_check_handler(block_number_check);
}

// Builds the row without any choices; the caller adds them with vtx_obld_bits_choice straight
// afterwards, using the same datatype. A key of 0 adds no cycle key, and key_label is then not
// read.
void vtx_obld_choice_row(int row_id, const char* label, void* variable, int datatype, int key,
                         const char* key_label, bool no_space) {
    mb_add_row(row_id);
    label_cell(label);
    colon_cell();
    mb_add_cell(VTX_CELL_VALUE, 120, 1, A_VALUE);
    bind_bits(variable, datatype);
    // Clears the keys the cell was created with. This has to come before the cycle key is added,
    // or that key would be removed too.
    if (no_space)
        if (MB_cell* c = last_cell()) c->keys.clear();
    if (key) mb_add_cell_cycle_key(key, vtx_tr(key_label));
}

void vtx_obld_bits_choice(int32_t value, const char* label, int datatype) {
    const char* text = vtx_tr(label);
    switch (datatype) {
    case 3: mb_add_label_value_bits_long(value, text); break;
    case 4: mb_add_label_value_bits_ulong(static_cast<uint32_t>(value), text); break;
    case 5: mb_add_label_value_bits_short(static_cast<int16_t>(value), text); break;
    case 6: mb_add_label_value_bits_ushort(static_cast<uint16_t>(value), text); break;
    default: mb_add_label_value_bits_uchar(static_cast<uint8_t>(value), text); break;
    }
}

void vtx_obld_set_bits(int first, int count) {
    mb_set_cell_bitfield(first, count);
}

// The row's cells show their values but never take the cursor.
static void display_only_row() {
    MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    if (m.rows.empty()) return;
    for (auto& c : m.rows.back()->row_cells)
        c->attribs |= MB_ATTR_NO_SELECT | MB_ATTR_DISPLAY_ONLY;
}

void vm_obld_spindle_status_row(int row_id, int16_t* direction) {
    vtx_obld_choice_row(row_id, "( Spindle Dir.", direction, 5, 0, nullptr, true);
    vtx_obld_bits_choice(5, "@M5_OFF", 5);
    vtx_obld_bits_choice(3, "@CW_M3", 5);
    vtx_obld_bits_choice(4, "@CCW_M4", 5);
    text_cell(VTX_CELL_UNIT, 14, 1, A_TEXT, " )");
    // Comes last, since it changes only the cells already in the row.
    display_only_row();
}

// A message line without a label: the field's value picks the text, and 0 shows nothing.
void vtx_obld_rate_status_row(int row_id, int16_t* field) {
    mb_add_row(row_id);
    mb_add_cell(8, 30, 1, A_TEXT | MB_ATTR_WRITE_THROUGH);
    bind_bits(field, 5);
    vtx_obld_bits_choice(1, "*Modal rate set in this block", 5);
    vtx_obld_bits_choice(2, "*Fixed rate set in this block", 5);
    vtx_obld_bits_choice(0, "", 5);
}

void vm_obld_spindle_speed_status_row(int row_id, int32_t* speed) {
    vtx_obld_long_row(row_id, "( Spindle Speed", speed, 5);
    text_cell(VTX_CELL_UNIT, 14, 1, A_TEXT, " )");
    display_only_row();
}

// Here 0 reads Yes and 1 reads No, so the variable must use that sense.
void vtx_obld_yes_no_row(int row_id, const char* label, void* variable, int datatype, int key,
                         const char* key_label) {
    vtx_obld_choice_row(row_id, label, variable, datatype, key, key_label);
    vtx_obld_bits_choice(0, "Yes", datatype);
    vtx_obld_bits_choice(1, "No", datatype);
}

void vtx_obld_units_row(int row_id, const char* label, uint8_t* value) {
    vtx_obld_choice_row(row_id, label, value, 7, VK_F3, "Toggle");
    vtx_obld_bits_choice(21, "Millimeters", 7);
    vtx_obld_bits_choice(20, "Inches", 7);
}

// Ignores the shared label width and measures the translated label instead, counting 8 units for
// each character of the text. When both do not fit side by side, the label gets a row of its own
// and the text goes below it in brackets.
void vtx_obld_text_row(int row_id, const char* label, char* text, bool editable, int characters) {
    const char* shown = vtx_tr(label);
    // The font must be set before measuring, as the width depends on it.
    mlgt_set_font("Helvetica");
    const int label_width = mlgt_text_width(shown);
    const uint32_t attribs = editable ? A_VALUE : A_TEXT | MB_ATTR_WRITE_THROUGH;
    // With 20 characters the text takes 160, so a label up to 70 wide stays on the same row and
    // one of 71 moves above. With 30 characters the sum passes 253 even for an empty label.
    if (label_width + 8 * characters + 23 > 253) {
        // The label row takes an automatic id and the text row keeps row_id, so lookups by row_id
        // reach the text and not the label.
        mb_add_row(vtx_next_row_id());
        text_cell(VTX_CELL_LABEL, label_width + 8, 1, A_TEXT, shown);
        mb_add_row(row_id);
        // The bracket cell fills what the text leaves free: 13 for 30 characters. It turns
        // negative from 32 characters on, so the count has to stay at 31 or below.
        text_cell(VTX_CELL_SEP, 253 - 8 * characters, 3, A_TEXT, "[");
        mb_add_cell(VTX_CELL_VALUE, 8 * characters, 1, attribs);
        mb_bind_cell_string(text, characters);
        text_cell(VTX_CELL_UNIT, 7, 1, A_TEXT, "]");
        return;
    }
    mb_add_row(row_id);
    text_cell(VTX_CELL_LABEL, label_width + 8, 1, A_TEXT, shown);
    colon_cell();
    mb_add_cell(VTX_CELL_VALUE, 8 * characters, 1, attribs);
    mb_bind_cell_string(text, characters);
}

void vtx_obld_mg_code_rows(int row_id, char* text) {
    mb_add_row(row_id);
    mb_add_cell(VTX_CELL_VALUE, 240, 1, A_VALUE);
    mb_bind_cell_string(text, 40);
    mb_add_text_rows(vtx_tr("Warning: Any M & G codes entered here will be unrecognizable by "
                            "Vantorix. Careful consideration must be taken before using this "
                            "function."),
                     240, 1, 0);
}

void vtx_obld_end_program_rows() {
    for (const char* line : {"This is the end of the program.",
                             "Press Page Up to edit the previous operation.",
                             "Press Esc to exit edit mode."})
        mb_add_text_rows(vtx_tr(line), 300, 1, 0);
}

void vtx_obld_rotary_rows(double* value, uint8_t* flag) {
    // Reset before the axis test, so that dms_changed does nothing when the rows are not built.
    g_rotary_value = nullptr;
    if (!(axis_is_driven(3) && axis_is_rotary(3))) return;
    g_rotary_value = value;
    // The parts must be filled before the cells are bound to them. They are shared by the whole
    // program, so one form at a time can show a rotary group.
    vtx_dms_convert(*value, &g_dms[0], &g_dms[1], &g_dms[2]);
    vtx_obld_empty_row();
    vtx_obld_empty_row();
    char heading[64];
    std::snprintf(heading, sizeof heading, "%s %c", vtx_tr("Rotary Axis"), axis_letter(3));
    vtx_obld_heading_row(heading);
    struct {
        int row;
        const char* label;
        double* v;
        int len, prec;
        const char* unit;
    } rows[] = {{-140, "Degrees", &g_dms[0], 5, 0, "\xB0"},
                {-141, "Minutes", &g_dms[1], 4, 0, ""},
                {-142, "Seconds", &g_dms[2], 4, 0, ""},
                {143, "Decimal Degrees", value, 10, 4, "\xB0"}};
    for (const auto& r : rows) {
        mb_add_row(r.row);
        label_cell(r.label);
        colon_cell();
        value_double(r.v, r.len, r.prec);
        mb_add_cell_key(VK_F1, "\\Abs\\Inc", absinc_key);
        spacer_cell(r.unit);
        // All four rows show the same flag, since they are four views of one angle.
        absinc_cell(flag, 7);
        mb_add_cell_mod_handler(VTX_CELL_VALUE, r.row, dms_changed);
    }
}

// The mode is shown as a symbol beside the rate: 0 blank, 1 master, 2 fixed. F3 and the space bar
// sit on the value cell and step it through marker_key, as the symbol cell takes no cursor and has
// its own keys cleared.
void vtx_obld_rate_row(int row_id, const char* label, double* value, int16_t* mode) {
    mb_add_row(row_id);
    label_cell(label);
    colon_cell();
    value_double(value, 10, decimals());
    mb_add_cell_key(VK_F3, "Toggle", marker_key);
    mb_add_cell_key(VK_SPACE, nullptr, marker_key);
    text_cell(VTX_CELL_RATE_SPACER, 33, 1, A_TEXT, "");
    mb_add_cell(VTX_CELL_RATE_MODE, 20, 1, A_MARKER);
    mb_bind_cell_bits_short(mode);
    if (MB_cell* c = last_cell()) c->keys.clear();
    vtx_obld_bits_choice(0, "", 5);
    vtx_obld_bits_choice(1, "@MASTER_RATE_SYMBOL", 5);
    vtx_obld_bits_choice(2, "@FIXED_RATE_SYMBOL", 5);
}

void vtx_obld_z_row(int row_id, const char* label, bool axis_letter_shown, double* value,
                    void* flag, int flag_type) {
    vtx_obld_coord_row(row_id, label, axis_letter_shown ? 2 : -1, value, flag, flag_type);
    // The Home label sits on the value cell, so the cursor still edits it.
    MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    for (auto& c : m.rows.back()->row_cells)
        if (c->cell_id == VTX_CELL_VALUE) {
            // With a flag, the marker cell was added after the value cell, so the value cell has
            // to be made current again before the label and the key are added.
            mb_set_current_cell(VTX_CELL_VALUE, row_id);
            mb_add_label_value_double(VTX_Z_HOME, vtx_tr("Home"));
            mb_add_cell_key(VK_F2, "\\Z\\Home", z_home_key);
        }
}

// Shows 24 numbers as 4 rows of 6, so entries must hold at least that many. Value cells have even
// ids and the gaps between them odd ones: row 2, column 3 is entries[15], in cell 6 of row -602. A
// zero reads as "---", an unused place.
void vtx_obld_skip_list_rows(int32_t* entries) {
    vtx_obld_empty_row();
    mb_add_row(vtx_next_row_id());
    text_cell(VTX_CELL_TITLE, 100, 1, A_TEXT, vtx_tr("Skip list:"));
    for (int r = 0; r < 4; ++r) {
        mb_add_row(-600 - r);
        for (int k = 0; k < 6; ++k) {
            mb_add_cell(2 * k, 30, 3, A_VALUE);
            mb_bind_cell_long(&entries[r * 6 + k], 3, 0);
            mb_add_label_value_long(0, "---");
            if (k < 5) text_cell(2 * k + 1, 8, 1, A_TEXT, "");
        }
    }
}

// Splits the magnitude and puts the sign on the degrees alone: -0.5 becomes -0, 30 and 0. Seconds
// are cut to whole numbers, so 12.3459 gives 12, 20 and 45, which converts back to about 12.3458.
// The tiny amount added before the cut stops a rounding error from turning 36 seconds into 35.
void vtx_dms_convert(double decimal, double* degrees, double* minutes, double* seconds) {
    const double s = std::fabs(decimal * 3600.0);
    const double d = std::floor(s / 3600.0);
    const double r = s - d * 3600.0;
    const double m = std::floor(r / 60.0);
    *degrees = std::signbit(decimal) ? -d : d; // -0 keeps the sign below one degree
    *minutes = m;
    *seconds = std::floor(r - m * 60.0 + 1e-9);
}

// The sign is read from the degrees with signbit, because a comparison with zero would miss -0:
// -0, 30 and 0 gives -0.5. Minutes above 59 are simply carried, so 0, 90 and 0 gives 1.5.
double vtx_dms_to_decimal(double degrees, double minutes, double seconds) {
    const double d = std::fabs(degrees) + minutes / 60.0 + seconds / 3600.0;
    return std::signbit(degrees) ? -d : d;
}

// Leaves the row in place but keeps the cursor off it. vtx_obld_show_row undoes this;
// vtx_obld_enable_row_if does not.
void vtx_obld_dim_row(int row_id) {
    row_attribs(row_id, MB_ATTR_DISABLED | MB_ATTR_NO_SELECT, 0);
}

// Undoes hiding, dimming and marking in one call. Only an editable value cell gets the cursor
// back: the marker cells are not display-only either, so the cell id is tested as well.
void vtx_obld_show_row(int row_id) {
    // Display-only cells keep their skip bit.
    MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    for (auto& row : m.rows) {
        if (row->row_id != row_id) continue;
        for (auto& c : row->row_cells) {
            const uint32_t before = c->attribs;
            c->attribs &= ~(MB_ATTR_HIDDEN | MB_ATTR_DISABLED | MB_ATTR_MASKED);
            if (!(c->attribs & MB_ATTR_DISPLAY_ONLY) && c->cell_id == VTX_CELL_VALUE)
                c->attribs &= ~MB_ATTR_NO_SELECT;
            if (c->attribs != before) mb_mark_cell_dirty(c.get(), row.get());
        }
    }
}

// Hides the row, despite the name; its cells and bindings stay.
void vtx_obld_disable_row(int row_id) {
    row_attribs(row_id, MB_ATTR_HIDDEN, 0);
}

// Touches the hidden bit alone, so a row that was also dimmed comes back dimmed.
void vtx_obld_enable_row_if(int row_id, bool shown) {
    if (shown)
        row_attribs(row_id, 0, MB_ATTR_HIDDEN);
    else
        row_attribs(row_id, MB_ATTR_HIDDEN, 0);
}

// Marks the value cell only and redraws it even when the mark was already as asked.
void vtx_obld_mark_row_if(int row_id, bool marked) {
    MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    for (auto& row : m.rows) {
        if (row->row_id != row_id) continue;
        for (auto& c : row->row_cells) {
            if (c->cell_id != VTX_CELL_VALUE) continue;
            if (marked)
                c->attribs |= MB_ATTR_MASKED;
            else
                c->attribs &= ~MB_ATTR_MASKED;
            mb_mark_cell_dirty(c.get(), row.get());
        }
    }
}

// Without a label cell under this id nothing happens. That is the case for a text row whose label
// was moved to the row above.
void vtx_obld_set_row_label(int row_id, const char* label) {
    if (!mb_cell_exists(VTX_CELL_LABEL, row_id)) return;
    mb_set_cell_string(VTX_CELL_LABEL, row_id, vtx_tr(label));
}

// Hidden and dimmed rows count as existing too.
bool vtx_obld_row_exists(int row_id) {
    MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    for (auto& row : m.rows)
        if (row->row_id == row_id) return true;
    return false;
}

// Each operation group has its own machine parameter, where any nonzero value means yes; drill,
// bore and tap share number 106. Other operation types do not repeat.
bool vtx_insert_repeats(int type) {
    if (type == VTX_LINEAR) return machine_param(104) != 0.0;
    if (type == VTX_ARC) return machine_param(105) != 0.0;
    if (type == VTX_DRILL || type == VTX_BORE || type == VTX_TAP) return machine_param(106) != 0.0;
    return false;
}
