// Menu engine: a fixed table of menus, each a grid of rows of typed cells
// drawn in a viewport; value cells are bound to program variables of the
// screen, shown, edited in place and written back. Keys reach a menu through
// key associations (key, optional soft-key label, handler). Every call acts on
// the active menu, MenuB_menu[active_MB_menu_id].
#pragma once

#include "platform/ui/ui.h"
#include "zph10/screen/drawing.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

constexpr int MAX_MB_MENU_ID = 37;
// As a row or cell id: no cell, or (where an id is matched) any row or cell.
constexpr int32_t MB_ANY_ID = 2147483647;

enum : int32_t {
    MB_TYPE_NONE = 0,
    MB_TYPE_DOUBLE = 1,
    MB_TYPE_FLOAT = 2,
    MB_TYPE_LONG = 3,
    MB_TYPE_ULONG = 4,
    MB_TYPE_SHORT = 5,
    MB_TYPE_USHORT = 6,
    MB_TYPE_UCHAR = 7,
    MB_TYPE_BITS_LONG = 8,
    MB_TYPE_BITS_ULONG = 9,
    MB_TYPE_BITS_SHORT = 10,
    MB_TYPE_BITS_USHORT = 11,
    MB_TYPE_BITS_UCHAR = 12,
    MB_TYPE_STRING = 13,
};
// Bytes of the value each datatype binds (compared and copied over this size).
extern const int MB_datatype_sizes[14];

enum : uint32_t {
    MB_ATTR_DISABLED = 0x01,
    MB_ATTR_INVERSE = 0x02,
    MB_ATTR_FRAMED = 0x04,
    MB_ATTR_HIDDEN = 0x08,
    MB_ATTR_DISPLAY_ONLY = 0x10,
    MB_ATTR_NO_SELECT = 0x20,
    MB_ATTR_WRITE_THROUGH = 0x40,
    MB_ATTR_MASKED = 0x80,
    MB_ATTR_ALT_COLOUR = 0x100,
};

// Draw flags and modes.
enum : int { MB_DRAW_ERASE = 1, MB_DRAW_HIGHLIGHT = 2, MB_DRAW_FRAME = 4, MB_DRAW_NO_PAINT = 8 };
enum : int { MB_MODE_FULL = 2, MB_MODE_REFRESH = 4 };

using mb_key_handler = void (*)(int key);
using mb_cell_handler = void (*)(int32_t cell_id, int32_t row_id);
using mb_menu_handler = void (*)();
using mb_exit_handler = int (*)();

// A cell's own copy of a value, in the variable's representation in the
// first bytes (the datatype's size).
struct mb_value {
    uint8_t b[8] = {};
    template <class T> T get() const {
        static_assert(sizeof(T) <= 8);
        T v;
        std::memcpy(&v, b, sizeof(T));
        return v;
    }
    template <class T> void set(T v) {
        static_assert(sizeof(T) <= 8);
        std::memset(b, 0, sizeof b);
        std::memcpy(b, &v, sizeof(T));
    }
};

// The program variable a cell is bound to: the pointer's type is the one the
// cell's datatype binds, so a cell never reads or writes a variable of
// another width.
using mb_var = std::variant<std::monostate, double*, float*, int32_t*, uint32_t*, int16_t*,
                            uint16_t*, uint8_t*, char*>;

struct mb_key_assoc {
    int32_t key; // 0 matches every key
    bool has_label;
    std::string label;
    mb_key_handler handler;
};

struct mb_cell_mod_assoc {
    int32_t cell_id;
    int32_t row_id; // MB_ANY_ID = any
    mb_cell_handler handler;
};

struct mb_label_value {
    mb_value mtval;
    std::string label;
};

struct MB_cell {
    int32_t cell_id = 0;
    int32_t width = 0;
    int32_t justification = 1; // 1 left, 2 centred, 3 right
    uint32_t attribs = 0;
    int32_t datatype = MB_TYPE_NONE;
    mb_var dataptr;
    mb_value value;
    std::vector<char> text; // text cells: len + 1 bytes
    int32_t len = MB_ANY_ID;
    int32_t precision = MB_ANY_ID;
    int32_t zero_fill = 0;
    int32_t bitfield_offset = 0;
    int32_t bitfield_length = 0;
    std::vector<mb_label_value> lbl_val;
    std::vector<mb_key_assoc> keys; // head first
    mb_cell_handler enter_handler;
    mb_cell_handler edit_handler;
    mb_cell_handler check_handler;
    mb_cell_handler after_edit_handler;
    int32_t dirty = 1;
    int32_t modified = 0;
    int32_t drawn_x = MB_ANY_ID;
    int32_t drawn_width = MB_ANY_ID;
    int32_t box_x = 0, box_y = 0, box_width = 0, box_height = 0;

    bool bound() const { return !std::holds_alternative<std::monostate>(dataptr); }
    const char* text_value() const { return text.empty() ? "" : text.data(); }
};

struct MB_row {
    int32_t row_id = 0;
    std::vector<std::unique_ptr<MB_cell>> row_cells;
    int32_t was_hidden = 0;
    int32_t hidden = 0;
};

struct MB_menu_anchor {
    scr_region_t viewport = {};
    int32_t x_origin = 0, y_origin = 0;
    std::string label_font, value_font;
    TColor background_colour = 0;
    int32_t cur_cell_id = MB_ANY_ID, cur_row_id = MB_ANY_ID;
    int32_t cur_cell_x = 0;
    int32_t cur_row_y = 0, cur_row_height = 0;
    std::vector<std::unique_ptr<MB_row>> rows;
    std::vector<mb_key_assoc> key_assoc_anchor;                   // head first
    std::vector<mb_cell_mod_assoc> cell_mod_handler_assoc_anchor; // head first
    int32_t row_height = 0;
    int32_t fkey_label_changed[10] = {};
    mb_menu_handler draw_handler = nullptr;
    mb_menu_handler refresh_handler = nullptr;
    mb_menu_handler background_handler = nullptr;
    mb_exit_handler exit_handler = nullptr;
    int32_t build_ok = 0;
    int32_t cell_changed = 0;
    int32_t pending_key = 0;
    int32_t edit_request = 0;
    int32_t edit_end_key = 0;
    mb_value saved_value;
    std::string saved_text;
    // The run loop's check of an edited value is running.
    int32_t checking_edit = 0;
    // A value its check refused: the cell holds the kept value meanwhile and
    // the next edit starts from this text.
    int32_t refusal_held = 0;
    std::string refused_text;
    int32_t exit_requested = 0;
    int32_t exit_key = 0;
    int32_t menu_in_use = 0;
};

extern MB_menu_anchor MenuB_menu[MAX_MB_MENU_ID];
extern int32_t active_MB_menu_id;

// ---- building ----
void mb_select_menu(int menu_id);
void mb_create_menu(const scr_region_t& viewport, int x_origin, int y_origin,
                    const char* label_font, const char* value_font, TColor background_colour);
int mb_add_key(int key, const char* label, mb_key_handler handler);
// key 0 = any key, handler null = any handler; returns the number removed.
int mb_remove_key(int key, mb_key_handler handler);
int mb_add_standard_keys();
int mb_add_row(int32_t row_id);
int mb_add_cell(int32_t cell_id, int width, int justification, uint32_t attribs);

void mb_bind_cell_double(double* var, int len, int precision);
void mb_bind_cell_float(float* var, int len, int precision);
void mb_bind_cell_long(int32_t* var, int len, int zero_fill);
void mb_bind_cell_ulong(uint32_t* var, int len, int zero_fill);
void mb_bind_cell_short(int16_t* var, int len, int zero_fill);
void mb_bind_cell_ushort(uint16_t* var, int len, int zero_fill);
void mb_bind_cell_uchar(uint8_t* var, int len, int zero_fill);
void mb_bind_cell_bits_long(int32_t* var);
void mb_bind_cell_bits_ulong(uint32_t* var);
void mb_bind_cell_bits_short(int16_t* var);
void mb_bind_cell_bits_ushort(uint16_t* var);
void mb_bind_cell_bits_uchar(uint8_t* var);
// var may be null; it must hold len + 1 bytes. len 0 takes the variable's
// text length; 300 or more becomes 299.
int mb_bind_cell_string(char* var, int len);
void mb_set_cell_bitfield(int offset, int length);

int mb_add_label_value_double(double value, const char* label);
int mb_add_label_value_long(int32_t value, const char* label);
int mb_add_label_value_bits_long(int32_t value, const char* label);
int mb_add_label_value_bits_ulong(uint32_t value, const char* label);
int mb_add_label_value_bits_short(int16_t value, const char* label);
int mb_add_label_value_bits_ushort(uint16_t value, const char* label);
int mb_add_label_value_bits_uchar(uint8_t value, const char* label);

int mb_add_cell_cycle_key(int key, const char* label);
int mb_add_cell_key(int key, const char* label, mb_key_handler handler);
void mb_set_cell_enter_handler(mb_cell_handler handler);
void mb_set_cell_check_handler(mb_cell_handler handler);
void mb_set_cell_after_edit_handler(mb_cell_handler handler);
void mb_set_draw_handler(mb_menu_handler handler);
void mb_set_refresh_handler(mb_menu_handler handler);
void mb_set_background_handler(mb_menu_handler handler);
void mb_set_exit_handler(mb_exit_handler handler);
int mb_add_cell_mod_handler(int32_t cell_id, int32_t row_id, mb_cell_handler handler);
int mb_menu_build_status();

void mb_text_rows_reset();
int32_t mb_text_row_id();
int mb_add_text_rows(const char* text, int width, int justification, uint32_t attribs);

int mb_cell_exists(int32_t cell_id, int32_t row_id);
int mb_find_selectable_cell(int n);
void mb_destroy_menu();

// ---- running ----
int mb_run_menu();
void mb_dispatch_key();
int mb_get_pending_key();
void mb_set_pending_key(int key);
void mb_clear_pending_key();
void mb_set_edit_request(int key);
void mb_clear_edit_request();
// A cell check's refusal of the value typed: the text stays until a key and
// the cell is edited again, the key keeping its meaning there (a character
// starts a new entry, any other key goes to the refused value).
void mb_refuse_cell_value(const char* text);
int mb_get_edit_end_key();
void mb_leave_menu();
int mb_get_exit_key();
void mb_set_current_cell(int32_t cell_id, int32_t row_id);
void mb_get_current_cell(int32_t* cell_id, int32_t* row_id);
void mb_run_cell_mod_handlers();
int mb_check_current_cell();
void mb_after_edit_current_cell();
void mb_background_hook();

void mb_type_key_handler(int key);
void mb_key_up(int key);
void mb_key_down(int key);
void mb_key_previous_cell(int key);
void mb_key_next_cell(int key);
void mb_key_home(int key);
void mb_key_end(int key);
void mb_key_escape(int key);
void mb_key_invalid(int key);
void mb_cycle_key_handler(int key);

void mb_default_enter_handler(int32_t cell_id, int32_t row_id);
void mb_default_check_handler(int32_t cell_id, int32_t row_id);
void mb_default_after_edit_handler(int32_t cell_id, int32_t row_id);
void mb_default_draw_handler();
void mb_default_refresh_handler();
void mb_default_background_handler();
int mb_default_exit_handler();

// ---- editing ----
void mb_edit_cell(int32_t cell_id, int32_t row_id);
// Null and the value (the datatype's representation), or the refusal's
// translated text.
const char* mb_parse_cell_value(int datatype, int len, int precision, const char* text,
                                mb_value* out);
void mb_restore_cell_value();

// ---- drawing ----
void mb_draw_menu(int mode, int part);
void mb_draw_cells(int32_t cell_id, int32_t row_id, int flags, int mode);
// text holds at least 300 characters; 0 the value, 1 a label, 2 a special text.
int mb_format_cell_value(const MB_cell* cell, char* text);
void mb_mark_cell_dirty(MB_cell* cell, MB_row* row);
void mb_draw_fkey_labels(int mode);

// ---- cell values ----
double mb_get_cell_double(int32_t cell_id, int32_t row_id);
int32_t mb_get_cell_long(int32_t cell_id, int32_t row_id);
uint32_t mb_get_cell_ulong(int32_t cell_id, int32_t row_id);
int16_t mb_get_cell_short(int32_t cell_id, int32_t row_id);
uint16_t mb_get_cell_ushort(int32_t cell_id, int32_t row_id);
uint8_t mb_get_cell_uchar(int32_t cell_id, int32_t row_id);
// buffer holds len + 1 bytes.
void mb_get_cell_string(int32_t cell_id, int32_t row_id, char* buffer);
int mb_get_cell_datatype(int32_t cell_id, int32_t row_id);
void mb_set_cell_double(int32_t cell_id, int32_t row_id, double value);
void mb_set_cell_float(int32_t cell_id, int32_t row_id, float value);
void mb_set_cell_long(int32_t cell_id, int32_t row_id, int32_t value);
void mb_set_cell_short(int32_t cell_id, int32_t row_id, int16_t value);
void mb_set_cell_uchar(int32_t cell_id, int32_t row_id, uint8_t value);
void mb_set_cell_string(int32_t cell_id, int32_t row_id, const char* value);
void mb_next_cell_label_value(int32_t cell_id, int32_t row_id);
void mb_set_cell_attribs(int32_t cell_id, int32_t row_id, uint32_t bits);
void mb_clear_cell_attribs(int32_t cell_id, int32_t row_id, uint32_t bits);
int mb_cell_is_editable(int32_t cell_id, int32_t row_id);
void mb_store_cell_values();
void mb_load_cell_values();
void mb_load_cell_value(MB_cell* cell, MB_row* row);
void mb_store_cell_value(MB_cell* cell);
int mb_cell_differs(const MB_cell* cell);
void mb_reload_write_through();
