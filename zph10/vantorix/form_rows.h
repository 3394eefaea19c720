// The row kit of the conversational entry forms: every row of a form (an
// operation's fields, the Setup screen, the block dialog) is built here, with
// a label column, a separator, a right-aligned value cell bound write-through
// to the field it edits, and optional unit, Abs/Inc and rate-mode cells. Row
// ids tie forms, cell handlers and checks together; cell ids are fixed:
// 0 title, 1 label, 2 separator, 4 value, 5 unit, 6 Abs/Inc, 8 "N", 9 rate
// mode, 10 rate spacer.
#pragma once

#include <cstdint>

enum : int {
    VTX_CELL_TITLE = 0,
    VTX_CELL_LABEL = 1,
    VTX_CELL_SEP = 2,
    VTX_CELL_VALUE = 4,
    VTX_CELL_UNIT = 5,
    VTX_CELL_ABSINC = 6,
    VTX_CELL_N = 8,
    VTX_CELL_RATE_MODE = 9,
    VTX_CELL_RATE_SPACER = 10,
};

// The label column's width in pixels for the rows built next.
void vtx_obld_set_label_width(int width);
int vtx_obld_label_width();
// Automatic row ids: from -9999 down in steps of 10.
void vtx_reset_row_ids();
int vtx_next_row_id();

// title null: "N%04d %s" with the edited block and its long type name.
void vtx_obld_title_row(const char* title);
void vtx_obld_empty_row();
void vtx_obld_heading_row(const char* text);
// flag_type: 3 long, 5 short, 7 byte; flag null: no Abs/Inc cell.
void vtx_obld_coord_row(int row_id, const char* label, int axis, double* value, void* flag,
                        int flag_type);
void vtx_obld_inc_row(int row_id, const char* label, int axis, double* value);
void vtx_obld_length_row(int row_id, const char* label, double* value);
void vtx_obld_angle_row(int row_id, const char* label, double* value);
void vtx_obld_fixed2_row(int row_id, const char* label, double* value);
void vtx_obld_float_row(int row_id, const char* label, float* value);
void vtx_obld_byte_row(int row_id, const char* label, uint8_t* value);
void vtx_obld_short_row(int row_id, const char* label, int16_t* value, int digits);
void vtx_obld_ushort_row(int row_id, const char* label, uint16_t* value, int digits);
void vtx_obld_axis_short_row(int row_id, const char* label, int axis, int16_t* value, int digits);
void vtx_obld_axis_long_row(int row_id, const char* label, int axis, int32_t* value, int digits);
void vtx_obld_long_row(int row_id, const char* label, int32_t* value, int digits);
void vtx_obld_block_row(int row_id, const char* label, int16_t* value);
// A bit-field choice cell stepped by the key (and by space unless no_space);
// choices follow with vtx_obld_bits_choice. datatype: 3 long, 4 unsigned
// long, 5 short, 6 unsigned short, 7 byte.
void vtx_obld_choice_row(int row_id, const char* label, void* variable, int datatype, int key,
                         const char* key_label, bool no_space = false);
void vtx_obld_bits_choice(int32_t value, const char* label, int datatype);
// Choices on bits first..first+count-1 of the variable.
void vtx_obld_set_bits(int first, int count);
void vtx_obld_yes_no_row(int row_id, const char* label, void* variable, int datatype, int key,
                         const char* key_label);
void vtx_obld_units_row(int row_id, const char* label, uint8_t* value);
// Display-only rows of the spindle state in force: "( Spindle Dir." with
// its M code and "( Spindle Speed" (5 digits), each closed by " )".
void vm_obld_spindle_status_row(int row_id, int16_t* direction);
// Display-only note of the rate mode the block sets: 1 "*Modal rate set in
// this block", 2 "*Fixed rate set in this block", 0 nothing.
void vtx_obld_rate_status_row(int row_id, int16_t* field);
void vm_obld_spindle_speed_status_row(int row_id, int32_t* speed);
void vtx_obld_text_row(int row_id, const char* label, char* text, bool editable, int characters);
void vtx_obld_mg_code_rows(int row_id, char* text);
void vtx_obld_end_program_rows();
// The rotary-axis rows (degrees, minutes, seconds and decimal degrees) when
// axis 3 is a driven rotary axis.
void vtx_obld_rotary_rows(double* value, uint8_t* flag);
// Rate row: value, spacer, and the rate-mode marker (1 master, 2 fixed).
void vtx_obld_rate_row(int row_id, const char* label, double* value, int16_t* mode);
// Z row: 100000.0 shows "Home"; F1 steps Abs/Inc unless Home, F2 sets Home.
void vtx_obld_z_row(int row_id, const char* label, bool axis_letter, double* value, void* flag,
                    int flag_type);
// Skip list: an empty row, "Skip list:", 4 rows of 6 entries.
void vtx_obld_skip_list_rows(int32_t* entries);

// Decimal degrees to whole degrees, minutes and seconds (the sign kept on the
// degrees, also as -0 below one degree) and back.
void vtx_dms_convert(double decimal, double* degrees, double* minutes, double* seconds);
double vtx_dms_to_decimal(double degrees, double minutes, double seconds);

// Row states (every cell of the row).
void vtx_obld_dim_row(int row_id);
void vtx_obld_show_row(int row_id);
void vtx_obld_disable_row(int row_id);
void vtx_obld_enable_row_if(int row_id, bool shown);
void vtx_obld_mark_row_if(int row_id, bool marked);
void vtx_obld_set_row_label(int row_id, const char* label);
bool vtx_obld_row_exists(int row_id);

// Whether Insert offers the same type again after F10.
bool vtx_insert_repeats(int type);
