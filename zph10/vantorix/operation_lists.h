// Conversational operations: the operation record, the four operation lists,
// allocation, copy and comparison, block numbers, list edits, block
// references of the repeat types, and the three walks over a list (mode
// replay, whole-program check, recompute from a block). The feature's shared
// state (cursor, edited and last checked operation) lives here too.
//
// Parameter blocks are byte blocks in their file layout; read and write
// their fields through parameter_blocks.h.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int VTX_TYPE_COUNT = 50;
constexpr uint8_t VTX_SENTINEL_TYPE = 255;
constexpr size_t VTX_RECORD_SIZE = 105;
// A Z value of 100000.0 means "Z Home"; compared exactly, never with a
// tolerance.
constexpr double VTX_Z_HOME = 100000.0;

// Operation types.
enum : uint8_t {
    VTX_RAPID = 1,
    VTX_LINEAR = 2,
    VTX_ARC = 3,
    VTX_COMMENT = 4,
    VTX_CUTTER_COMP = 5,
    VTX_DRILL = 6,
    VTX_DRILL_BHC = 7,
    VTX_BORE = 8,
    VTX_BORE_BHC = 9,
    VTX_TAP = 10,
    VTX_TAP_BHC = 11,
    VTX_FACE = 12,
    VTX_RECT_POCKET = 13,
    VTX_CIRC_POCKET = 14,
    VTX_FRAME = 15,
    VTX_SPINDLE_CW = 17,
    VTX_SPINDLE_CCW = 18,
    VTX_SPINDLE_OFF = 19,
    VTX_TOOL_CHANGE = 20,
    VTX_COOLANT = 21,
    VTX_LEGACY_COOLANT_OFF = 22,
    VTX_CLAMP_ON = 23,
    VTX_CLAMP_OFF = 24,
    VTX_HEADER = 25,
    VTX_END_PROGRAM = 26,
    VTX_Z_HOME_OP = 28,
    VTX_MG_CODES = 29,
    VTX_DEPTH_REPEAT = 30,
    VTX_REPEAT = 32,
    VTX_MIRROR = 33,
    VTX_ROTATE = 34,
    VTX_ROTARY = 36,
    VTX_THREAD_MILL = 37,
    VTX_CLEANOUT = 38,
    VTX_END_CLEANOUT = 39,
    VTX_DRILL_ARRAY = 40,
    VTX_DRILL_REPEAT = 41,
    VTX_BORE_ARRAY = 42,
    VTX_BORE_REPEAT = 43,
    VTX_TAP_ARRAY = 44,
    VTX_TAP_REPEAT = 45,
    VTX_ISLAND_START = 49,
};

// Parameter block size of each type: -1 not a type, 0 no block.
extern const int32_t op_parm_sizes[VTX_TYPE_COUNT];
// Size of the block an operation of this type carries in memory (0 for
// type 22 and every type that is not in use; such a record has no block).
int vtx_block_size(int type);
// True for the types an operation list may hold.
bool vtx_type_in_use(int type);

// One operation. The in-memory record; its 105-byte file image is written
// and read field by field (vtx_write_record_image, vtx_read_record_image).
struct vtx_operation {
    uint8_t operation_type;
    double start[3];
    double end[3];
    double reserved_doubles[2];
    int32_t in_cleanout;
    int32_t reserved_long1;
    int32_t reserved_long2;
    int32_t reserved_longs[3];
    vtx_operation* previous_operation;
    vtx_operation* next_operation;
    uint8_t* operation_parameters; // vtx_block_size bytes, or null
    uint8_t reserved_chars[3];
    uint8_t reserved_byte;
};

// Record image: previous and next written as 0, the parameter pointer as
// 0x7B7B7B7B when a block follows, else 0.
void vtx_write_record_image(const vtx_operation* op, uint8_t image[VTX_RECORD_SIZE]);
// Fields of an image into op (links and parameter pointer left alone).
void vtx_read_record_image(const uint8_t image[VTX_RECORD_SIZE], vtx_operation* op);

// ---- the lists -------------------------------------------------------------

enum { VTX_LIST_PROGRAM = 0, VTX_LIST_POST = 1, VTX_LIST_CLIPBOARD = 2, VTX_LIST_SCRATCH = 3 };
constexpr int VTX_LIST_COUNT = 4;
extern vtx_operation vtx_op_lists[VTX_LIST_COUNT];

// Shared state of the feature.
extern vtx_operation* vtx_current_op;
extern vtx_operation* vtx_edited_op;
extern vtx_operation* vtx_checked_op;
extern int vtx_checked_block;
extern int vtx_program_modified;
// The list editor's top and cursor rows (put back to 0 when the program
// list is cleared).
extern int vtx_editor_top_row;
extern int vtx_editor_cursor_row;

vtx_operation* vtx_op_alloc(int type);
void vtx_op_free(vtx_operation* op);
vtx_operation* vtx_op_duplicate(const vtx_operation* original_operation);
void vtx_op_copy(vtx_operation* dest_op, const vtx_operation* src_op);
void vtx_op_copy_record(vtx_operation* dest_op_struct, const vtx_operation* src_op_struct);
bool vtx_op_equal(const vtx_operation* op1, const vtx_operation* op2);

void vtx_list_init(int list);
void vtx_lists_init();
int vtx_list_count(int list);
bool vtx_list_is_empty(int list);
vtx_operation* vtx_op_at_block(int list, int block);
int vtx_block_of_op(int list, const vtx_operation* op);
void vtx_op_insert_after(vtx_operation* op, vtx_operation* after);
void vtx_op_unlink(vtx_operation* op);
vtx_operation* vtx_op_delete(vtx_operation* op);
void vtx_list_clear(int list);
// As vtx_list_clear, asking `stop` before each operation; false when it
// answered true (the list then holds what was not yet freed).
bool vtx_list_clear(int list, bool (*stop)());
// 0, 210 (no memory) or STATUS_CANCEL when a given `stop`, asked before
// each operation, answered true: the destination then holds no copy (it is
// empty, or what was left of it when its clearing stopped).
int vtx_list_copy(int source, int destination, bool (*stop)() = nullptr);
void vtx_list_move(int source, int destination);
int vtx_list_append_copy(const vtx_operation* op, int list); // 0 or 210
vtx_operation* vtx_op_to_clipboard(vtx_operation* op);
vtx_operation* vtx_clipboard_paste_before(vtx_operation* op);
inline bool vtx_is_sentinel(const vtx_operation* op) {
    return op->operation_type == VTX_SENTINEL_TYPE;
}

// ---- block references of the repeat types ----------------------------------

// Parameter offsets of the two 16-bit references; false for other types.
bool vtx_block_ref_offsets(int type, int* first_offset, int* last_offset);
bool vtx_op_block_refs(const vtx_operation* op, int* first, int* last);
// Values outside the 16 bits saturate, never wrap.
void vtx_set_block_refs(vtx_operation* op, int first, int last);
// Shifts the references of op and every later operation of the program list
// for a block inserted (+1) or removed (-1) at op's position.
void vtx_shift_block_refs(vtx_operation* op, int step);
// The same for count blocks inserted in front of block `block`, or removed
// from block `block` on, in one walk from `from` (the first operation after
// the change): references of a removed range are cleared, those past it
// move down, exactly as count single steps would leave them.
void vtx_block_refs_after_insert(vtx_operation* from, int block, int count);
void vtx_block_refs_after_remove(vtx_operation* from, int block, int count);
// The largest block number a reference holds (it is stored in 16 bits).
constexpr int VTX_BLOCK_REF_MAX = 32767;
// How many blocks can go in front of block `block` before a reference of an
// operation from `from` on would pass VTX_BLOCK_REF_MAX; the caller refuses
// an insert beyond it and leaves the program as it was. INT_MAX when no
// reference lies there: nothing then limits the insert.
int vtx_block_refs_room(const vtx_operation* from, int block);
// True when count blocks can go in front of `at` of the program list
// (always at its end).
bool vtx_block_refs_fit(const vtx_operation* at, int count);
void vtx_block_refs_to_relative(vtx_operation* op);
void vtx_block_refs_to_absolute(vtx_operation* op);
// End Pocket Cleanout, or an operation with in_cleanout set.
bool vtx_op_in_cleanout(const vtx_operation* op);
// True when program blocks start..end hold unequal numbers of Pocket
// Cleanout starts and ends.
bool vtx_range_splits_cleanout(int start, int end);
// Highest end Z of the blocks start..end (limited to current), repeats
// searched through their own ranges.
double vtx_max_z_in_range(int list, int current, int start, int end);

// ---- walks -------------------------------------------------------------------

void vtx_replay_modes_before(vtx_operation* op, int ending_block_number);
bool vtx_check_program(int list);
void vtx_recompute_from_block(int list, int starting_block_number);

// ---- reporting a bad field ---------------------------------------------------

// Shows the message (with "Block %04d\n" when the failing operation is not
// the one being edited) for 2000 ms; always -1.
int vtx_op_error(int row_id, const char* message);
int vtx_op_error_by_units(int inch_row, const char* inch_message, int metric_row,
                          const char* metric_message);
// The last reported row and text (for the list editor and tests).
extern int vtx_last_error_row;
extern char vtx_last_error_text[256];

// Machine units: 20 inch, 21 millimetre; and 0/1 as an index.
int vtx_units_code();
int vtx_units_index();
template <typename T> T vtx_by_units(T inch_choice, T metric_choice) {
    return vtx_units_code() == 20 ? inch_choice : metric_choice;
}
