/*
 * Turns the post list into program text, one operation after another. A first pass over the whole
 * list refuses incremental moves from Z Home before a line is appended; then the shared writer
 * state is reset and the main loop gives each operation its heading, its block number and its
 * generator's output, flushing after each. The first nonzero status, from the check, a generator,
 * the flush or a cancel, ends the run. Both passes count blocks from 1 in list order, so their
 * numbers agree.
 */
#include "zph10/toolpath/post_loop.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/screen/step_cancel.h"
#include "zph10/toolpath/pocket_cleanout.h"
#include "zph10/toolpath/gcode_lines.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_names.h"
#include "zph10/vantorix/repeat_stack.h"
#include "zph10/vantorix/program_file.h"
#include "zph10/vantorix/parameter_blocks.h"

namespace {

void write_comment_line(const vtx_operation* op) {
    std::string text;
    vm_op_description(op, text);
    vtx_post_append(("; --- " + text + " ---\n").c_str());
}

// The Z Home message of an operation whose start is Z Home, or null.
const char* z_home_refusal(const vtx_operation* op) {
    // These texts are returned untranslated; the caller puts them through tr.
    const char* move = "Cannot make incremental move from Z home";
    switch (op->operation_type) {
    case VTX_RAPID:
        return vp_u8(op, rapid_p::END_INC + 2) ? move : nullptr;
    case VTX_LINEAR:
        return vp_u8(op, line_p::END_INC + 2) ? move : nullptr;
    case VTX_ARC:
        // Mid and centre are tested before the end, so an arc with several incremental Z values
        // reports the first of these.
        if (vp_u8(op, arc_p::MID_INC + 2)) return "Cannot have incremental mid value from Z home";
        if (vp_u8(op, arc_p::CENTER_INC + 2))
            return "Cannot have incremental center value from Z home";
        return vp_u8(op, arc_p::END_INC + 2) ? move : nullptr;
    case VTX_DRILL: case VTX_DRILL_BHC: case VTX_DRILL_ARRAY: case VTX_DRILL_REPEAT:
        return vp_u8(op, drill_p::Z_INC) ? move : nullptr;
    case VTX_BORE: case VTX_BORE_BHC: case VTX_BORE_ARRAY: case VTX_BORE_REPEAT:
        return vp_u8(op, bore_p::Z_INC) ? move : nullptr;
    case VTX_TAP: case VTX_TAP_BHC: case VTX_TAP_ARRAY: case VTX_TAP_REPEAT:
        return vp_u8(op, tap_p::Z_INC) ? move : nullptr;
    case VTX_FACE:
        return vp_u8(op, face_p::Z_INC) ? move : nullptr;
    case VTX_RECT_POCKET:
        return vp_u8(op, rpoc_p::Z_INC) ? move : nullptr;
    case VTX_CIRC_POCKET:
        return vp_u8(op, cpoc_p::Z_INC) ? move : nullptr;
    case VTX_FRAME:
        return vp_u8(op, frame_p::Z_INC) ? move : nullptr;
    case VTX_THREAD_MILL:
        return vp_u8(op, thread_p::Z_INC) ? move : nullptr;
    default:
        return nullptr;
    }
}

} // namespace

int vm_post_check_z_home() {
    int block = 1;
    for (vtx_operation* op = vtx_op_lists[VTX_LIST_POST].next_operation; !vtx_is_sentinel(op);
         op = op->next_operation, ++block) {
        // The continue still advances the block count: if only the third operation is refused, the
        // message names block 3.
        if (op->start[2] != VTX_Z_HOME) continue;
        const char* refusal = z_home_refusal(op);
        if (!refusal) continue;
        vtx_post_error(VTX_POST_PROGRAM_ERROR, tr(refusal));
        // The number goes onto the text that vtx_post_error has just stored, so this call must
        // come second.
        vtx_post_add_block_number(vtx_post_error_msg, sizeof vtx_post_error_msg, block);
        return VTX_POST_PROGRAM_ERROR;
    }
    return 0;
}

namespace {
// Whether the post running may be cancelled; false between posts.
bool g_post_cancellable = false;
} // namespace

bool vm_post_cancel_requested() {
    // The flag is tested first, so a post that can't be cancelled never asks for the key.
    return g_post_cancellable && step_cancel_requested();
}

void vm_post_operations(int* status, bool cancellable) {
    // Set for the generators while the loop runs, whatever way it ends.
    struct cancel_scope {
        explicit cancel_scope(bool c) { g_post_cancellable = c; }
        ~cancel_scope() { g_post_cancellable = false; }
    } scope(cancellable);
    vm_select_writers(0);
    *status = vm_post_check_z_home();
    if (*status != 0) return;
    // These globals outlive a call; without the reset, a post that stopped partway would hand its
    // state to this one.
    vm_incremental = 0;
    vm_transform_skip = 0;
    vm_clear_repeat_stack();
    cleanout_reset();
    // The post's own tolerance between writer calls; the control's comes
    // back when the post ends, however it ends.
    const tg_tolerance_scope base_tolerance(VM_BASE_TOLERANCE);
    vtx_post_block_number = 1;
    vtx_post_error_block = 0;
    vtx_post_refused_block = 0;
    const std::string path_line =
        std::string("; VTX_PATH = ") + (oneshot_mode ? "" : vtx_post_source_path()) + "\n";
    vtx_post_append(path_line.c_str());
    char line[40];
    for (vtx_operation* op = vtx_op_lists[VTX_LIST_POST].next_operation; !vtx_is_sentinel(op);
         op = op->next_operation, ++vtx_post_block_number) {
        if (vm_post_cancel_requested()) {
            *status = VTX_POST_CANCELLED;
            return;
        }
        const int type = op->operation_type;
        if (vtx_op_in_cleanout(op) && type != VTX_CLEANOUT)
            vtx_post_append("\n");
        else if (type != VTX_END_CLEANOUT)
            write_comment_line(op);
        if (type != VTX_TOOL_CHANGE && !vm_capture_moves) {
            // No newline follows, so the generator's text continues this line. Block 7 gives
            // "N0007 "; a skipped tool change still uses up its number, leaving a gap.
            std::snprintf(line, sizeof line, "N%04d ", vtx_post_block_number);
            vtx_post_append(line);
        }
        // A type without a generator writes nothing further and counts as success.
        const vm_generator generator = type < VTX_TYPE_COUNT ? vm_generators[type] : nullptr;
        *status = generator ? generator(op) : 0;
        if (*status != 0) {
            // A generator may blame another block: with vtx_post_error_block at 4 while block 9
            // runs, 4 is reported; at 0, 9 is.
            vtx_post_refused_block = vtx_post_error_block ? vtx_post_error_block : vtx_post_block_number;
            vtx_post_add_block_number(vtx_post_error_msg, sizeof vtx_post_error_msg, vtx_post_refused_block);
            return;
        }
        // The closing comment follows the generator's output, and is left out if the generator
        // failed.
        if (type == VTX_END_CLEANOUT) write_comment_line(op);
        vtx_post_flush(status);
        if (*status != 0) return;
    }
}
