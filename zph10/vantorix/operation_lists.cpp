/*
 * Keeps programs of operations as four circular doubly linked lists, with a sentinel record in
 * vtx_op_lists closing each ring, so a walk starts behind the sentinel and stops on meeting it.
 * Block numbers are not stored but counted from 1 by walking, so the repeat types, which name
 * blocks by number, must be renumbered around an insert or a removal. vtx_lists_init has to run
 * before the lists are used. The check and recompute walks go through a list in order and carry
 * the modes forward with vm_op_apply_modes. Refused values are reported through vtx_op_error,
 * which also keeps the last row and text.
 */
#include "zph10/vantorix/operation_lists.h"

#include <algorithm>
#include <climits>
#include <cassert>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zph10/base/job_status.h"
#include "zph10/base/messages.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/message_window.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/entry_screen.h"
#include "zph10/vantorix/operation_recompute.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/parameter_checks.h"

// Indexed by operation type. Allocation, copying and comparison take their byte count from here
// through vtx_block_size, so a changed entry changes all of them together.
const int32_t op_parm_sizes[VTX_TYPE_COUNT] = {
    -1, 104, 116, 152, 41,  1,  236, 236, 219, 219, // 0..9
    231, 231, 123, 165, 137, 129, -1, 0,   0,   0,  // 10..19
    50,  4,   4,   0,   0,   172, 0,  -1,  0,   41, // 20..29
    73,  -1,  173, 83,  201, -1,  33, 143, 204, 0,  // 30..39
    236, 236, 219, 219, 231, 231, -1, -1,  -1,  104 // 40..49
};

// The range is tested before the lookup, so any int may be passed. Type 22 is refused although its
// table entry is 4.
bool vtx_type_in_use(int type) {
    return type >= 0 && type < VTX_TYPE_COUNT && op_parm_sizes[type] >= 0 &&
           type != VTX_LEGACY_COOLANT_OFF;
}

int vtx_block_size(int type) {
    // Type 22 has a size in the table but no block: no service treats it as a
    // type with parameters.
    if (!vtx_type_in_use(type)) return 0;
    // Never negative here: the -1 entries have already been turned into 0 above.
    return op_parm_sizes[type];
}

// The sentinels themselves, not pointers to them. The next link of a sentinel is the first
// operation of its list and the previous link is the last; in an empty list both lead back to the
// sentinel.
vtx_operation vtx_op_lists[VTX_LIST_COUNT];
vtx_operation* vtx_current_op = nullptr;
vtx_operation* vtx_edited_op = nullptr;
vtx_operation* vtx_checked_op = nullptr;
// Counted from 1; 0 means that no block is recorded, which vtx_check_program reads as a pass.
int vtx_checked_block = 0;
int vtx_program_modified = 0;
int vtx_editor_top_row = 0;
int vtx_editor_cursor_row = 0;
int vtx_last_error_row = 0;
char vtx_last_error_text[256] = "";

namespace {

// Stands in the image where the record has its parameter pointer, since an address means nothing
// outside the running process.
constexpr uint32_t PARAMETERS_FOLLOW = 0x7B7B7B7Bu;

// Image with the links and the parameter pointer as given.
void encode_image(const vtx_operation* op, uint32_t parameters, uint8_t* b) {
    // The image is packed while the struct has padding, so offsets are written out: 1 type byte,
    // six doubles up to 49, two more up to 65, six 32-bit values up to 89, three 32-bit pointer
    // slots up to 101, then four single bytes, which makes 105.
    le::put_u8(b, 0, op->operation_type);
    for (int i = 0; i < 3; ++i) {
        le::put_f64(b, 1 + 8 * i, op->start[i]);
        le::put_f64(b, 25 + 8 * i, op->end[i]);
    }
    le::put_f64(b, 49, op->reserved_doubles[0]);
    le::put_f64(b, 57, op->reserved_doubles[1]);
    le::put_i32(b, 65, op->in_cleanout);
    le::put_i32(b, 69, op->reserved_long1);
    le::put_i32(b, 73, op->reserved_long2);
    for (int i = 0; i < 3; ++i)
        le::put_i32(b, 77 + 4 * i, op->reserved_longs[i]);
    le::put_u32(b, 89, 0);
    le::put_u32(b, 93, 0);
    le::put_u32(b, 97, parameters);
    for (int i = 0; i < 3; ++i)
        le::put_u8(b, 101 + i, op->reserved_chars[i]);
    le::put_u8(b, 104, op->reserved_byte);
}

// Links the record to itself, which makes it a valid ring of one: an empty list if it is a
// sentinel, an unlinked operation otherwise.
void op_init_record(vtx_operation* op, int type) {
    std::memset(static_cast<void*>(op), 0, sizeof *op);
    op->operation_type = uint8_t(type);
    op->previous_operation = op;
    op->next_operation = op;
}

} // namespace

void vtx_write_record_image(const vtx_operation* op, uint8_t image[VTX_RECORD_SIZE]) {
    encode_image(op, op->operation_parameters ? PARAMETERS_FOLLOW : 0, image);
}

// Sets the type but neither allocates nor resizes a block. The caller has to see that
// operation_parameters suits the type in byte 0 before the record is copied, compared or freed,
// because those take the block size from the type.
void vtx_read_record_image(const uint8_t image[VTX_RECORD_SIZE], vtx_operation* op) {
    op->operation_type = le::get_u8(image, 0);
    for (int i = 0; i < 3; ++i) {
        op->start[i] = le::get_f64(image, 1 + 8 * i);
        op->end[i] = le::get_f64(image, 25 + 8 * i);
    }
    op->reserved_doubles[0] = le::get_f64(image, 49);
    op->reserved_doubles[1] = le::get_f64(image, 57);
    op->in_cleanout = le::get_i32(image, 65);
    op->reserved_long1 = le::get_i32(image, 69);
    op->reserved_long2 = le::get_i32(image, 73);
    for (int i = 0; i < 3; ++i)
        op->reserved_longs[i] = le::get_i32(image, 77 + 4 * i);
    for (int i = 0; i < 3; ++i)
        op->reserved_chars[i] = le::get_u8(image, 101 + i);
    op->reserved_byte = le::get_u8(image, 104);
}

// ---- records -------------------------------------------------------------------

namespace {
// The parameter block vtx_op_alloc keeps right behind the record.
uint8_t* inline_parameters(vtx_operation* op) {
    return reinterpret_cast<uint8_t*>(op + 1);
}
} // namespace

// Returns a zeroed record linked to itself and owned by the caller, or null for a number that is
// not a type or when memory runs out. Type 22 passes this test, as its table entry is not
// negative, but gets no block.
vtx_operation* vtx_op_alloc(int type) {
    if (type < 0 || type >= VTX_TYPE_COUNT || op_parm_sizes[type] < 0) return nullptr;
    const int size = vtx_block_size(type);
    // The record and its parameter block in one allocation: a program of a
    // million operations, and the post's copy of it, ask for memory half as
    // often.
    auto* op = static_cast<vtx_operation*>(std::calloc(1, sizeof(vtx_operation) + size_t(size > 0 ? size : 0)));
    if (!op) return nullptr;
    op_init_record(op, type);
    if (size > 0) op->operation_parameters = inline_parameters(op);
    return op;
}

// The operation must be out of its list already, since the neighbours' links are not mended here;
// vtx_op_delete does both steps. Sentinels are static storage and must not be passed.
void vtx_op_free(vtx_operation* op) {
    assert(op != 0);
    if (vtx_block_size(op->operation_type) > 0) assert(op->operation_parameters != 0);
    // A block read from a file has an allocation of its own.
    if (op->operation_parameters != inline_parameters(op)) std::free(op->operation_parameters);
    // The shared pointers do not own the operation. They are cleared so that none of them is left
    // pointing to freed memory.
    if (op == vtx_current_op) vtx_current_op = nullptr;
    if (op == vtx_edited_op) vtx_edited_op = nullptr;
    if (op == vtx_checked_op) vtx_checked_op = nullptr;
    std::free(op);
}

// The copy has its own parameter block and is in no list; the caller links it or frees it. Null
// when memory runs out.
vtx_operation* vtx_op_duplicate(const vtx_operation* original_operation) {
    assert(original_operation != 0);
    vtx_operation* op = vtx_op_alloc(original_operation->operation_type);
    if (!op) return nullptr;
    vtx_op_copy(op, original_operation);
    return op;
}

// Both operations need blocks of equal size, though not the same type. The destination keeps its
// own block and place in its list, and only the bytes are copied.
void vtx_op_copy(vtx_operation* dest_op, const vtx_operation* src_op) {
    assert(dest_op != 0);
    assert(src_op != 0);
    assert(vtx_block_size(dest_op->operation_type) == vtx_block_size(src_op->operation_type));
    vtx_op_copy_record(dest_op, src_op);
    const int size = vtx_block_size(src_op->operation_type);
    if (size > 0 && dest_op->operation_parameters && src_op->operation_parameters)
        std::memcpy(dest_op->operation_parameters, src_op->operation_parameters, size_t(size));
}

void vtx_op_copy_record(vtx_operation* dest_op_struct, const vtx_operation* src_op_struct) {
    assert(dest_op_struct != 0);
    assert(src_op_struct != 0);
    // The struct assignment below overwrites these three pointers as well. Without putting them
    // back, the destination would drop out of its ring and share the source's block, which would
    // then be freed twice.
    vtx_operation* prev = dest_op_struct->previous_operation;
    vtx_operation* next = dest_op_struct->next_operation;
    uint8_t* parms = dest_op_struct->operation_parameters;
    *dest_op_struct = *src_op_struct;
    dest_op_struct->previous_operation = prev;
    dest_op_struct->next_operation = next;
    dest_op_struct->operation_parameters = parms;
}

// Compares the packed images rather than the structs, so that padding bytes do not count. Links
// and parameter pointers are encoded as 0 on both sides, so position in a list makes no
// difference. Doubles are compared by their bytes: 0.0 and -0.0 count as different.
bool vtx_op_equal(const vtx_operation* op1, const vtx_operation* op2) {
    assert(op1 != 0);
    assert(op2 != 0);
    uint8_t a[VTX_RECORD_SIZE], b[VTX_RECORD_SIZE];
    encode_image(op1, 0, a);
    encode_image(op2, 0, b);
    if (std::memcmp(a, b, VTX_RECORD_SIZE) != 0) return false;
    const int size = vtx_block_size(op1->operation_type);
    if (size <= 0) return true;
    // Holds because the type is byte 0 of the images just found equal, so one size serves both
    // blocks.
    assert(op1->operation_type == op2->operation_type);
    return std::memcmp(op1->operation_parameters, op2->operation_parameters, size_t(size)) == 0;
}

// ---- lists ---------------------------------------------------------------------

void vtx_list_init(int list) {
    // Operations still in the list are not freed but lose their sentinel, so a list in use is
    // emptied with vtx_list_clear instead.
    op_init_record(&vtx_op_lists[list], VTX_SENTINEL_TYPE);
}

void vtx_lists_init() {
    for (int i = 0; i < VTX_LIST_COUNT; ++i)
        vtx_list_init(i);
}

int vtx_list_count(int list) {
    int n = 0;
    for (vtx_operation* op = vtx_op_lists[list].next_operation; !vtx_is_sentinel(op);
         op = op->next_operation)
        ++n;
    return n;
}

bool vtx_list_is_empty(int list) {
    return vtx_is_sentinel(vtx_op_lists[list].next_operation);
}

// Blocks count from 1, and a number out of range is drawn to the nearest operation: in a list of
// five, block 9 gives the fifth and block 0 the first. The sentinel comes back only for an empty
// list, so callers test for that.
vtx_operation* vtx_op_at_block(int list, int block) {
    vtx_operation* op = vtx_op_lists[list].next_operation;
    if (vtx_is_sentinel(op)) return op;
    for (int n = 1; n < block && !vtx_is_sentinel(op->next_operation); ++n)
        op = op->next_operation;
    return op;
}

// Returns 0 when the operation is not in this list, and for the sentinel too. Each call walks from
// the front of the list.
int vtx_block_of_op(int list, const vtx_operation* target) {
    int n = 1;
    for (vtx_operation* op = vtx_op_lists[list].next_operation; !vtx_is_sentinel(op);
         op = op->next_operation, ++n)
        if (op == target) return n;
    return 0;
}

// Passing the sentinel as `after` puts op first; passing the sentinel's previous link puts it
// last.
void vtx_op_insert_after(vtx_operation* op, vtx_operation* after) {
    op->previous_operation = after;
    op->next_operation = after->next_operation;
    // Must come before the next line, which overwrites the link used here to reach the old
    // neighbour.
    after->next_operation->previous_operation = op;
    after->next_operation = op;
}

void vtx_op_unlink(vtx_operation* op) {
    op->previous_operation->next_operation = op->next_operation;
    op->next_operation->previous_operation = op->previous_operation;
    // Linked to itself, the operation can be unlinked again without harm to the list it left.
    op->previous_operation = op;
    op->next_operation = op;
}

// Returns the operation that followed, or the sentinel at the end, so a loop can go on from the
// result. References of repeats are not renumbered here.
vtx_operation* vtx_op_delete(vtx_operation* op) {
    if (vtx_is_sentinel(op)) return op;
    vtx_operation* next = op->next_operation;
    vtx_op_unlink(op);
    vtx_op_free(op);
    return next;
}

void vtx_list_clear(int list) {
    vtx_list_clear(list, nullptr);
}

bool vtx_list_clear(int list, bool (*stop)()) {
    vtx_operation* op = vtx_op_lists[list].next_operation;
    while (!vtx_is_sentinel(op)) {
        // Asked before the deletion, so on a stop the list is still a whole ring holding the
        // operations not yet freed.
        if (stop && stop()) return false;
        op = vtx_op_delete(op);
    }
    if (list == VTX_LIST_PROGRAM) {
        vtx_editor_top_row = 0;
        vtx_editor_cursor_row = 0;
    }
    return true;
}

// Source and destination must differ, because the destination is cleared before the source is
// read.
int vtx_list_copy(int source, int destination, bool (*stop)()) {
    if (!vtx_list_clear(destination, stop)) return STATUS_CANCEL;
    for (vtx_operation* op = vtx_op_lists[source].next_operation; !vtx_is_sentinel(op);
         op = op->next_operation) {
        // A copy cut short is no copy: the destination is emptied.
        if (stop && stop()) {
            vtx_list_clear(destination);
            return STATUS_CANCEL;
        }
        if (vtx_list_append_copy(op, destination) != 0) {
            vtx_list_clear(destination);
            return STATUS_NO_MEMORY;
        }
    }
    return 0;
}

// Moves the whole ring without allocating or copying, so it cannot run out of memory and pointers
// to the operations stay valid.
void vtx_list_move(int source, int destination) {
    vtx_list_clear(destination);
    if (vtx_list_is_empty(source)) return;
    vtx_operation* src = &vtx_op_lists[source];
    vtx_operation* dst = &vtx_op_lists[destination];
    // The destination sentinel joins the ring after the source sentinel,
    // which then leaves it.
    vtx_op_insert_after(dst, src);
    // With source S holding A and B, the ring was S, A, B; inserting D made it S, D, A, B; taking
    // S out leaves D, A, B and an empty S.
    vtx_op_unlink(src);
}

int vtx_list_append_copy(const vtx_operation* op, int list) {
    vtx_operation* copy = vtx_op_duplicate(op);
    if (!copy) return STATUS_NO_MEMORY;
    vtx_op_insert_after(copy, vtx_op_lists[list].previous_operation);
    return 0;
}

vtx_operation* vtx_op_to_clipboard(vtx_operation* op) {
    if (vtx_is_sentinel(op)) return op;
    // Has to run while op is still linked, because the block number is found by walking the
    // program list. References held by op itself are adjusted too.
    vtx_shift_block_refs(op, -1);
    vtx_operation* next = op->next_operation;
    vtx_op_unlink(op);
    vtx_op_insert_after(op, vtx_op_lists[VTX_LIST_CLIPBOARD].previous_operation);
    return next;
}

// Takes the clipboard's last operation and returns it. Blocks cut in the order 4, 5, 6 regain that
// order when each paste goes before the operation returned by the one before it.
vtx_operation* vtx_clipboard_paste_before(vtx_operation* op) {
    vtx_operation* last = vtx_op_lists[VTX_LIST_CLIPBOARD].previous_operation;
    if (vtx_is_sentinel(last)) return op;
    // Done before the insert, so that op still has the number the pasted block will take, and the
    // pasted operation's own references stay as they are. At the sentinel nothing follows that
    // could need shifting.
    if (!vtx_is_sentinel(op)) vtx_shift_block_refs(op, +1);
    vtx_op_unlink(last);
    vtx_op_insert_after(last, op->previous_operation);
    return last;
}

// ---- block references ----------------------------------------------------------

bool vtx_block_ref_offsets(int type, int* first_offset, int* last_offset) {
    int first = -1;
    switch (type) {
    case VTX_DEPTH_REPEAT:
    case VTX_REPEAT:
    case VTX_MIRROR:
    case VTX_ROTATE: first = 0; break;
    // These three types keep the pair inside a larger parameter block, at an offset of their own;
    // the second reference follows the first after two bytes in every case.
    case VTX_DRILL_REPEAT: first = drill_p::START_BLOCK; break;
    case VTX_BORE_REPEAT: first = bore_p::START_BLOCK; break;
    case VTX_TAP_REPEAT: first = tap_p::START_BLOCK; break;
    default: return false;
    }
    *first_offset = first;
    *last_offset = first + 2;
    return true;
}

// On false, first and last are left unset, so the result must be tested before they are used.
bool vtx_op_block_refs(const vtx_operation* op, int* first, int* last) {
    int fo, lo;
    if (!op->operation_parameters || !vtx_block_ref_offsets(op->operation_type, &fo, &lo))
        return false;
    *first = vp_i16(op, fo);
    *last = vp_i16(op, lo);
    return true;
}

void vtx_set_block_refs(vtx_operation* op, int first, int last) {
    int fo, lo;
    if (!op->operation_parameters || !vtx_block_ref_offsets(op->operation_type, &fo, &lo)) return;
    // The range is -32768 to 32767; the negative half is needed for relative references. A value
    // of 40000 is stored as 32767 and no longer names its block, which vtx_block_refs_room lets a
    // caller foresee.
    const auto stored = [](int v) { return int16_t(std::clamp(v, -VTX_BLOCK_REF_MAX - 1, VTX_BLOCK_REF_MAX)); };
    vp_set_i16(op, fo, stored(first));
    vp_set_i16(op, lo, stored(last));
}

// The highest reference that would move sets the limit: at 32760, there is room for 7 more blocks.
int vtx_block_refs_room(const vtx_operation* from, int a) {
    int highest = 0;
    bool moves = false;
    for (const vtx_operation* o = from; !vtx_is_sentinel(o); o = o->next_operation) {
        int first, last;
        if (!vtx_op_block_refs(o, &first, &last)) continue;
        // Only the references at or behind the insert point move.
        if (first >= a) {
            highest = std::max(highest, first);
            moves = true;
        }
        if (last >= a) {
            highest = std::max(highest, last);
            moves = true;
        }
    }
    // With no reference to move, an insert of any size keeps them all.
    return moves ? VTX_BLOCK_REF_MAX - highest : INT_MAX;
}

bool vtx_block_refs_fit(const vtx_operation* at, int count) {
    if (vtx_is_sentinel(at)) return true;
    return count <= vtx_block_refs_room(at, vtx_block_of_op(VTX_LIST_PROGRAM, at));
}

// The operation must be in the program list at the time of the call. For an insert, call it before
// linking the new block; for a removal, before unlinking op.
void vtx_shift_block_refs(vtx_operation* op, int step) {
    const int a = vtx_block_of_op(VTX_LIST_PROGRAM, op);
    if (step > 0) vtx_block_refs_after_insert(op, a, step);
    else if (step < 0) vtx_block_refs_after_remove(op, a, -step);
}

// With two blocks inserted at 5, a range 3 to 6 becomes 3 to 8, and 5 to 6 becomes 7 to 8.
// Operations ahead of `from` are not visited and keep their references.
void vtx_block_refs_after_insert(vtx_operation* from, int a, int count) {
    for (vtx_operation* o = from; !vtx_is_sentinel(o); o = o->next_operation) {
        int first, last;
        if (!vtx_op_block_refs(o, &first, &last)) continue;
        if (first >= a) first += count;
        if (last >= a) last += count;
        vtx_set_block_refs(o, first, last);
    }
}

void vtx_block_refs_after_remove(vtx_operation* from, int a, int count) {
    for (vtx_operation* o = from; !vtx_is_sentinel(o); o = o->next_operation) {
        int first, last;
        if (!vtx_op_block_refs(o, &first, &last)) continue;
        // A range lying within the removed blocks refers to nothing left.
        if (a <= first && first <= last && last < a + count) {
            vtx_set_block_refs(o, 0, 0);
            continue;
        }
        // A range's ends inside the removed blocks close up on its edges.
        if (first > a) first = std::max(a, first - count);
        // With blocks 5 to 7 removed, a range 3 to 6 ends at 4, the block before the gap. A range
        // 6 to 10 becomes 5 to 7: its start closes up to the first block after the gap, and old
        // block 10 is now 7.
        if (last >= a) last = std::max(a - 1, last - count);
        vtx_set_block_refs(o, first, last);
    }
}

// Stores distances back from the operation's own block: at block 10, a range 4 to 7 becomes -6 to
// -3. A reference to the operation itself or beyond it becomes 0.
void vtx_block_refs_to_relative(vtx_operation* op) {
    int first, last;
    if (!vtx_op_block_refs(op, &first, &last)) return;
    const int a = vtx_block_of_op(VTX_LIST_PROGRAM, op);
    vtx_set_block_refs(op, first < a ? first - a : 0, last < a ? last - a : 0);
}

// Undoes the above from the operation's present place: -6 to -3 at block 20 gives 14 to 17. Values
// of 0 and above are left alone, so the operation must already be in the program list for the
// negative ones to come out right.
void vtx_block_refs_to_absolute(vtx_operation* op) {
    int first, last;
    if (!vtx_op_block_refs(op, &first, &last)) return;
    const int a = vtx_block_of_op(VTX_LIST_PROGRAM, op);
    vtx_set_block_refs(op, first < 0 ? first + a : first, last < 0 ? last + a : last);
}

bool vtx_op_in_cleanout(const vtx_operation* op) {
    // The Pocket Cleanout opens the block; what stands before it is outside.
    if (op->operation_type == VTX_CLEANOUT) return false;
    return op->operation_type == VTX_END_CLEANOUT || op->in_cleanout != 0;
}

// A range with a Pocket Cleanout but not its end counts 1 against 0 and gives true. A start or end
// below 1 names no range and gives false.
bool vtx_range_splits_cleanout(int start, int end) {
    if (start <= 0 || end <= 0) return false;
    int starts = 0, ends = 0, n = 1;
    for (vtx_operation* op = vtx_op_lists[VTX_LIST_PROGRAM].next_operation;
         !vtx_is_sentinel(op) && n <= end; op = op->next_operation, ++n) {
        if (n < start) continue;
        if (op->operation_type == VTX_CLEANOUT) ++starts;
        if (op->operation_type == VTX_END_CLEANOUT) ++ends;
    }
    return starts != ends;
}

namespace {

// Repeats nested through their ranges are searched at most this deep: a
// range that refers back into itself (a damaged file) ends there.
constexpr int MAX_RANGE_NESTING = 16;
// Operations one search may visit: repeats of repeats could otherwise
// multiply the walk beyond any bound.
constexpr long MAX_RANGE_VISITS = 100000;
// Shared by all levels of one search; vtx_max_z_in_range puts it back to 0 before starting.
long g_range_visits = 0;

double max_z_in_range(int list, int current, int start, int end, int depth) {
    // A range cannot reach past the block that asks for it. In the recursion that block is the
    // repeat itself, so its range is cut off at its own number.
    if (start > current) start = current;
    if (end > current) end = current;
    vtx_operation* first = vtx_op_at_block(list, start);
    if (vtx_is_sentinel(first)) return DBL_MIN;
    double result = (first->operation_type == VTX_LINEAR || first->operation_type == VTX_ARC)
                        ? first->start[2]
                        : DBL_MIN;
    // Matches vtx_op_at_block, which gives the first operation for any block below 1.
    int n = start < 1 ? 1 : start;
    for (vtx_operation* op = first; !vtx_is_sentinel(op) && n <= end;
         op = op->next_operation, ++n) {
        const int t = op->operation_type;
        if (t == VTX_END_PROGRAM || ++g_range_visits > MAX_RANGE_VISITS) break;
        double z;
        // These four add no Z of their own but that of the blocks they repeat. The drill, bore and
        // tap repeats also hold references, yet are taken by their own end Z below.
        if (t == VTX_DEPTH_REPEAT || t == VTX_REPEAT || t == VTX_MIRROR || t == VTX_ROTATE) {
            int s, e;
            if (!vtx_op_block_refs(op, &s, &e) || (s == start && e == end)) continue;
            if (depth >= MAX_RANGE_NESTING || s < 1 || e < 1) continue;
            z = max_z_in_range(list, n, s, e, depth + 1);
        } else if (t == VTX_COMMENT || t == VTX_CUTTER_COMP || (t >= 16 && t <= 24) ||
                   t == VTX_Z_HOME_OP) {
            continue;
        } else {
            z = op->end[2];
        }
        if (z > result) result = z;
    }
    return result;
}

} // namespace

double vtx_max_z_in_range(int list, int current, int start, int end) {
    g_range_visits = 0;
    return max_z_in_range(list, current, start, end, 0);
}

// ---- walks ---------------------------------------------------------------------

void vtx_replay_modes_before(vtx_operation* target, int ending_block_number) {
    assert(ending_block_number >= 1);
    vtx_operation* op = target;
    while (!vtx_is_sentinel(op))
        op = op->previous_operation;
    for (op = op->next_operation; op != target && !vtx_is_sentinel(op); op = op->next_operation)
        vm_op_apply_modes(op);
}

bool vtx_check_program(int list) {
    vtx_checked_op = nullptr;
    vtx_checked_block = 0;
    int n = 1;
    for (vtx_operation* op = vtx_op_lists[list].next_operation; !vtx_is_sentinel(op);
         op = op->next_operation, ++n) {
        // Checked before its modes are applied, so an operation is judged under the modes left by
        // those ahead of it. The walk ends at the first failure.
        if (vm_op_check(op, n) != 0) break;
        vm_op_apply_modes(op);
    }
    // The result rests on the shared block number, not on how the loop ended; the loop itself does
    // not set it.
    return vtx_checked_block == 0;
}

void vtx_recompute_from_block(int list, int starting_block_number) {
    assert(starting_block_number >= 1);
    vtx_operation* op = vtx_op_at_block(list, starting_block_number);
    if (vtx_is_sentinel(op)) return;
    // Counted again because a number past the end was drawn to the last operation.
    int block = vtx_block_of_op(list, op);
    // A clean-out is always recomputed whole, from its Pocket Cleanout.
    if (vtx_op_in_cleanout(op)) {
        vtx_operation* start = op;
        // If no Pocket Cleanout stands ahead, the search ends at the sentinel and the recompute
        // starts from the operation asked for.
        while (!vtx_is_sentinel(start) && start->operation_type != VTX_CLEANOUT)
            start = start->previous_operation;
        if (!vtx_is_sentinel(start)) {
            op = start;
            block = vtx_block_of_op(list, op);
        }
    }
    // The operations skipped over still set modes that the later ones are recomputed under.
    vtx_replay_modes_before(op, block);
    for (; !vtx_is_sentinel(op); op = op->next_operation, ++block) {
        // Unlike in the check, the operation's own modes come first, so it is recomputed with them
        // in force.
        vm_op_apply_modes(op);
        vm_op_recompute(op, block);
    }
}

// ---- reporting -----------------------------------------------------------------

int vtx_op_error(int row_id, const char* message) {
    const bool edited = vtx_edited_op && vtx_checked_op == vtx_edited_op;
    if (row_id != 0 && edited) vtx_oped_focus_row(row_id);
    // The block number is left out when the operation is already open in the editor or none is
    // recorded; otherwise block 7 is shown as "Block 0007". Text too long for the buffer is cut
    // off.
    if (edited || !vtx_checked_op)
        std::snprintf(vtx_last_error_text, sizeof vtx_last_error_text, "%s", message);
    else
        std::snprintf(vtx_last_error_text, sizeof vtx_last_error_text, "Block %04d\n%s",
                      vtx_checked_block, message);
    vtx_last_error_row = row_id;
    // The form being edited gets the keyboard back at the refused row: the
    // text stays until a key, which goes on to the form, so that a value
    // typed at once is taken whole.
    if (edited && scr_graphics_started)
        show_refusal_until_key(vtx_last_error_text);
    else
        show_message(vtx_last_error_text, 2000);
    return -1;
}

int vtx_op_error_by_units(int inch_row, const char* inch_message, int metric_row,
                          const char* metric_message) {
    return vtx_units_code() == 20 ? vtx_op_error(inch_row, inch_message)
                                  : vtx_op_error(metric_row, metric_message);
}

int vtx_units_code() {
    // Any setting other than 21 counts as inch, so the index below is 0 or 1 and can pick from a
    // pair.
    return control_info.default_units_of_measure == 21 ? 21 : 20;
}

int vtx_units_index() {
    return vtx_units_code() - 20;
}
