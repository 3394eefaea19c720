/*
 * Moves and duplicates program operations by way of the clipboard list, either from single editor
 * keys or from a dialog that takes a start, end and destination block. Both routes put block
 * references into relative form before operations enter the clipboard and back into absolute form
 * once they stand in the program. A clean-out travels as a whole, from its start to its End, so
 * the lists never hold half of one through these calls. The dialog's copy and move share one
 * routine, steered by a file-level flag. Placement is tested before a paste, and the program is
 * recomputed after it.
 */
#include "zph10/vantorix/block_copy.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "zph10/base/job_status.h"
#include "zph10/screen/menu_engine.h"
#include "zph10/screen/message_window.h"
#include "zph10/vantorix/form_rows.h"
#include "zph10/vantorix/list_editor.h"
#include "zph10/vantorix/screen_frame.h"

// The dialog edits these in place, so start and end keep their last values between openings. They
// begin at 2, the lowest block that vtx_block_copy accepts.
int16_t vtx_block_dialog_values[3] = {2, 2, 2};

namespace {

// Read by vtx_block_copy to choose between moving and copying. It must be set before the call and
// cleared afterwards, or a later copy would take the originals away.
int g_dialog_is_move = 0;

// The two types that carry the operations after them along. An End also stands for a whole range,
// but a range that lies before it, so callers handle it separately.
bool is_range_start(const vtx_operation* op) {
    return op->operation_type == VTX_CLEANOUT || op->operation_type == VTX_ISLAND_START;
}

// Moves first..last (inclusive) into the clipboard, in relative form.
void range_to_clipboard(vtx_operation* first, vtx_operation* last) {
    // Every reference is converted while the range is still linked in the program; only then does
    // the first operation leave it.
    for (vtx_operation* op = first;; op = op->next_operation) {
        vtx_block_refs_to_relative(op);
        if (op == last) break;
    }
    // The end test and the successor are read before the transfer, because moving op to the
    // clipboard relinks it.
    vtx_operation* op = first;
    for (;;) {
        const bool done = op == last;
        vtx_operation* next = op->next_operation;
        vtx_op_to_clipboard(op);
        if (done) break;
        op = next;
    }
}

// Appends duplicates of first..last to the clipboard in relative form; the
// number appended, or -1 when memory ran out (nothing left appended).
int range_copy_to_clipboard(vtx_operation* first, vtx_operation* last) {
    // Each source operation is relative only while it is being duplicated and is turned back
    // before the status is tested, so a failure leaves the program as it was. The rollback deletes
    // n operations from the clipboard's tail, which spares whatever was there before.
    int n = 0;
    for (vtx_operation* op = first;; op = op->next_operation) {
        vtx_block_refs_to_relative(op);
        const int status = vtx_list_append_copy(op, VTX_LIST_CLIPBOARD);
        vtx_block_refs_to_absolute(op);
        if (status != 0) {
            for (int i = 0; i < n; ++i)
                vtx_op_delete(vtx_op_lists[VTX_LIST_CLIPBOARD].previous_operation);
            return -1;
        }
        ++n;
        if (op == last) break;
    }
    return n;
}

// Pastes the clipboard's last `count` operations in front of op, keeping
// their order, then puts them into absolute form.
void paste_range(vtx_operation* op, int count) {
    // The clipboard is emptied from its tail, each operation landing in front of the one pasted
    // before it. With A B C on the clipboard and X as the target, the program grows as C X, B C X,
    // A B C X. References become absolute only when the whole range is in place, walking forward
    // from A.
    vtx_operation* before = op;
    for (int i = 0; i < count; ++i)
        before = vtx_clipboard_paste_before(before);
    vtx_operation* p = before;
    for (int i = 0; i < count; ++i, p = p->next_operation)
        vtx_block_refs_to_absolute(p);
}

// Recomputes from block 1, since a paste or move can alter operations well before the cursor.
void after_change() {
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    vm_olst_draw_rows();
    vtx_program_modified = 1;
    vtx_oled_backup();
}

} // namespace

// Tells whether an operation of this type may be inserted in front of op. Lines and island starts
// may go anywhere, and anything may go at the end of the list. Inside a clean-out an arc is
// refused only directly after the Cleanout itself; all other types are refused there, which also
// keeps clean-outs from nesting.
bool vtx_may_stand_before(int type, const vtx_operation* op) {
    if (type == VTX_LINEAR || type == VTX_ISLAND_START) return true;
    if (vtx_is_sentinel(op)) return true;
    const bool inside = vtx_op_in_cleanout(op);
    if (type == VTX_ARC)
        return !(inside && op->previous_operation->operation_type == VTX_CLEANOUT);
    return !inside;
}

// Walks back from op, which must be inside a clean-out or be its End. Should no start be found
// with asserts disabled, the sentinel is returned, which stops the walk from circling the list.
vtx_operation* vtx_cleanout_start_of(vtx_operation* op) {
    while (op->operation_type != VTX_CLEANOUT) {
        assert(op->operation_type != VTX_SENTINEL_TYPE);
        if (vtx_is_sentinel(op)) return op;
        op = op->previous_operation;
    }
    return op;
}

// For a Cleanout the result is its End, included in the range. For an island start it is the last
// operation before the next island start or End: in Island, Linear, Arc, End it is the Arc, and an
// island with nothing in it returns itself.
vtx_operation* vtx_block_end_of(vtx_operation* op) {
    vtx_operation* end = op->next_operation;
    if (op->operation_type == VTX_CLEANOUT) {
        while (!vtx_is_sentinel(end) && end->operation_type != VTX_END_CLEANOUT)
            end = end->next_operation;
        assert(end->operation_type != VTX_SENTINEL_TYPE);
        return vtx_is_sentinel(end) ? end->previous_operation : end;
    }
    while (!vtx_is_sentinel(end) && end->operation_type != VTX_ISLAND_START &&
           end->operation_type != VTX_END_CLEANOUT)
        end = end->next_operation;
    return end->previous_operation;
}

// An End copies its whole clean-out, starting from the matching Cleanout, so the clipboard never
// receives an End alone. The header, the end of program and the sentinel cannot be copied.
int vtx_op_copy_to_clipboard(vtx_operation* op) {
    if (vtx_is_sentinel(op) || op->operation_type == VTX_HEADER ||
        op->operation_type == VTX_END_PROGRAM)
        return -1;
    vtx_operation* first = op;
    vtx_operation* last = op;
    if (is_range_start(op)) {
        last = vtx_block_end_of(op);
    } else if (op->operation_type == VTX_END_CLEANOUT) {
        first = vtx_cleanout_start_of(op);
    } else {
        return vtx_list_append_copy(op, VTX_LIST_CLIPBOARD) == 0 ? 0 : STATUS_NO_MEMORY;
    }
    if (range_copy_to_clipboard(first, last) < 0) {
        show_message(vtx_tr("@OUT_OF_MEMORY"), 2000);
        return STATUS_NO_MEMORY;
    }
    return 0;
}

// Returns the operation that follows the removed ones, or op itself when it may not be cut. That
// successor is fetched before the range moves, because the links of the last operation change with
// it.
vtx_operation* vtx_op_clip(vtx_operation* op) {
    vtx_program_modified = 1;
    if (vtx_is_sentinel(op) || op->operation_type == VTX_HEADER ||
        op->operation_type == VTX_END_PROGRAM)
        return op;
    if (is_range_start(op)) {
        vtx_operation* last = vtx_block_end_of(op);
        vtx_operation* next = last->next_operation;
        range_to_clipboard(op, last);
        return next;
    }
    if (op->operation_type == VTX_END_CLEANOUT) {
        vtx_operation* first = vtx_cleanout_start_of(op);
        int length = 0;
        for (vtx_operation* p = first; p != op; p = p->next_operation)
            ++length;
        // The cursor stands on the End, so it is moved up to where the clean-out began. For
        // Cleanout, Linear, Arc, End the length is 3 and three steps reach the Cleanout's row.
        for (int i = 0; i < length; ++i)
            vtx_oled_step(VK_UP, vtx_list_count(VTX_LIST_PROGRAM));
        vtx_operation* next = op->next_operation;
        range_to_clipboard(first, op);
        return next;
    }
    return vtx_op_to_clipboard(op);
}

// Takes operations off the clipboard's tail. Only an End there brings back several at once;
// anything else, including the operations of a cut island, returns one per call. For Cleanout,
// Linear, Arc, End the count is 1, then 3 after the loop, then 4 with the Cleanout.
void vtx_clipboard_paste(vtx_operation* op) {
    vtx_operation* last = vtx_op_lists[VTX_LIST_CLIPBOARD].previous_operation;
    if (vtx_is_sentinel(last)) return;
    int count = 1;
    if (last->operation_type == VTX_END_CLEANOUT) {
        // The End, the operations back to its Pocket Cleanout, and that.
        for (vtx_operation* p = last->previous_operation;
             !vtx_is_sentinel(p) && p->operation_type != VTX_CLEANOUT; p = p->previous_operation)
            ++count;
        ++count;
    }
    // Tested before anything leaves the clipboard, so a refused paste changes neither list.
    if (!vtx_block_refs_fit(op, count)) {
        show_message(vtx_tr("@BLOCK_REF_TOO_FAR_MSG"), 3000);
        return;
    }
    if (last->operation_type != VTX_END_CLEANOUT) {
        vtx_operation* pasted = vtx_clipboard_paste_before(op);
        vtx_block_refs_to_absolute(pasted);
        return;
    }
    paste_range(op, count);
}

// All checks come before the first change, so a refusal leaves the program untouched. Both ends of
// the range are inclusive. Moving blocks 3 to 5 refuses destinations 3, 4 and 5, while copying
// allows them, because the duplicates are complete before they are pasted.
int vtx_block_copy(int start, int end, int destination) {
    const int n = vtx_list_count(VTX_LIST_PROGRAM);
    const char* refusal = nullptr;
    if (start < 2 || start > n) refusal = "Start Block must be within program.";
    else if (end < 2 || end > n) refusal = "End Block must be within program.";
    else if (destination < 2 || destination > n) refusal = "Destination must be within program.";
    else if (end < start) refusal = "@END_BLOCK_MSG";
    else if (g_dialog_is_move && start <= destination && destination <= end)
        refusal = "Destination must be outside the Start/End range.";
    // Looking up operations by number relies on the bounds checked above. Every operation in the
    // range must be allowed at the destination, and the first that is not ends the search.
    if (!refusal) {
        vtx_operation* dest = vtx_op_at_block(VTX_LIST_PROGRAM, destination);
        for (int b = start; b <= end && !refusal; ++b)
            if (!vtx_may_stand_before(vtx_op_at_block(VTX_LIST_PROGRAM, b)->operation_type, dest))
                refusal = g_dialog_is_move ? "At least one operation cannot be moved to the destination."
                                           : "At least one operation cannot be copied to the destination.";
    }
    if (!refusal && vtx_range_splits_cleanout(start, end))
        refusal = "Start/End range must completely enclose the Cleanout.";
    if (!refusal && !g_dialog_is_move &&
        !vtx_block_refs_fit(vtx_op_at_block(VTX_LIST_PROGRAM, destination), end - start + 1))
        refusal = "@BLOCK_REF_TOO_FAR_MSG";
    if (refusal) {
        show_refusal_until_key(vtx_tr(refusal));
        return -1;
    }
    // The pointers are taken before anything moves, since block numbers shift when the range
    // leaves. When 3 to 5 move to 8, the old block 8 becomes block 5, but dest still points at it.
    vtx_operation* first = vtx_op_at_block(VTX_LIST_PROGRAM, start);
    vtx_operation* last = vtx_op_at_block(VTX_LIST_PROGRAM, end);
    vtx_operation* dest = vtx_op_at_block(VTX_LIST_PROGRAM, destination);
    const int count = end - start + 1;
    if (g_dialog_is_move) {
        range_to_clipboard(first, last);
    } else if (range_copy_to_clipboard(first, last) < 0) {
        show_message(vtx_tr("@OUT_OF_MEMORY"), 2000);
        return -1;
    }
    paste_range(dest, count);
    return 0;
}

int vtx_block_move(int start, int end, int destination) {
    g_dialog_is_move = 1;
    const int r = vtx_block_copy(start, end, destination);
    g_dialog_is_move = 0;
    return r;
}

// ---- editor keys ------------------------------------------------------------------

void vtx_clip_key(int) {
    mb_clear_pending_key();
    vtx_oled_sync_cursor();
    // The cut may step the cursor, so the block to recompute from is read only after it.
    vtx_op_clip(vtx_current_op);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, vtx_current_block > 0 ? vtx_current_block : 1);
    vm_olst_draw_rows();
    vtx_oled_backup();
}

void vtx_copy_key(int) {
    mb_clear_pending_key();
    vtx_oled_sync_cursor();
    vtx_operation* op = vtx_current_op;
    const int before = vtx_list_count(VTX_LIST_CLIPBOARD);
    if (vtx_op_copy_to_clipboard(op) != 0) return;
    // The growth of the clipboard tells how many operations were taken, one or a whole range, and
    // the cursor goes down by as many rows.
    const int copied = vtx_list_count(VTX_LIST_CLIPBOARD) - before;
    for (int i = 0; i < copied; ++i) {
        vtx_oled_step(VK_DOWN, vtx_list_count(VTX_LIST_PROGRAM));
        vm_olst_draw_rows();
    }
}

void vtx_paste_key(int) {
    mb_clear_pending_key();
    vtx_oled_sync_cursor();
    // Pasting inserts in front of the cursor, and nothing may precede the header, so the cursor
    // first moves to the next operation and is read again.
    if (vtx_current_op && vtx_current_op->operation_type == VTX_HEADER) {
        vtx_oled_step(VK_DOWN, vtx_list_count(VTX_LIST_PROGRAM));
        vtx_oled_sync_cursor();
    }
    if (vtx_list_is_empty(VTX_LIST_CLIPBOARD)) {
        show_message(vtx_tr("Clipboard is empty."), 1000);
        return;
    }
    // Testing the tail is enough: it is either the single operation to be pasted or the End that
    // stands for its whole clean-out.
    const vtx_operation* last = vtx_op_lists[VTX_LIST_CLIPBOARD].previous_operation;
    if (!vtx_may_stand_before(last->operation_type, vtx_current_op)) {
        show_message(vtx_tr("The operation cannot be pasted here."), 1000);
        return;
    }
    vtx_clipboard_paste(vtx_current_op);
    after_change();
}

// Shows the clipboard count on F5: plain Paste when empty, \Paste\3 with three operations. Index 4
// of the change flags is F5, counted from zero.
void vtx_paste_key_label() {
    const int n = vtx_list_count(VTX_LIST_CLIPBOARD);
    static char label[32];
    if (n == 0)
        std::snprintf(label, sizeof label, "%s", vtx_tr("Paste"));
    else
        std::snprintf(label, sizeof label, "\\%s\\%d", vtx_tr("Paste"), n);
    for (mb_key_assoc& a : MenuB_menu[VTX_MENU_LIST].key_assoc_anchor)
        if (a.key == VK_F5 && a.has_label && a.label != label) {
            a.label = label;
            MenuB_menu[VTX_MENU_LIST].fkey_label_changed[4] = 1;
        }
}

void vtx_clipboard_clear(int) {
    mb_clear_pending_key();
    vtx_list_clear(VTX_LIST_CLIPBOARD);
    vtx_paste_key_label();
    mb_draw_fkey_labels(2);
}

namespace {

void dialog_accept(int) {
    mb_clear_pending_key();
    // Brings the typed values into vtx_block_dialog_values before they are read. A refusal returns
    // with the dialog still open for correction.
    mb_store_cell_values();
    if (vtx_block_copy(vtx_block_dialog_values[0], vtx_block_dialog_values[1],
                       vtx_block_dialog_values[2]) != 0)
        return;
    // The rows belong to the list menu, so it is selected while they are redrawn. The dialog's
    // menu must be active again before mb_leave_menu, which would otherwise end the wrong one.
    const int active = active_MB_menu_id;
    mb_select_menu(VTX_MENU_LIST);
    after_change();
    mb_select_menu(active);
    mb_leave_menu();
}

void dialog_escape(int) {
    mb_clear_pending_key();
    mb_leave_menu();
}

// Runs the dialog to its end; dialog_accept does the work while mb_run_menu is active. The menu
// pushed and created here is destroyed and popped in the reverse order, and the cursor mode goes
// back to 1.
void block_dialog(bool move) {
    vtx_oled_sync_cursor();
    // The field holds 16 bits: past them the cursor's block saturates.
    vtx_block_dialog_values[2] = static_cast<int16_t>(std::min(vtx_current_block, VTX_BLOCK_REF_MAX));
    vtx_oled_set_cursor_mode(2);
    vm_olst_draw_rows();
    vtx_menu_push(VTX_MENU_BLOCK, 2);
    mb_create_menu(vtx_main_region(), 371, 5, "Helvetica", "Helvetica", scr_colors[SC_BACKGROUND]);
    vtx_obld_set_label_width(100);
    vtx_obld_title_row(move ? "Move Operations" : "Copy Operations");
    vtx_obld_short_row(-390, "Start Block", &vtx_block_dialog_values[0], 4);
    vtx_obld_short_row(-392, "End Block", &vtx_block_dialog_values[1], 4);
    vtx_obld_short_row(-394, "Destination", &vtx_block_dialog_values[2], 4);
    mb_add_standard_keys();
    vtx_add_hot_keys();
    mb_add_key(VK_F10, vtx_tr("@ACCEPT_BUTTON"), dialog_accept);
    mb_add_key(VK_ESC, vtx_tr("@CANCEL"), dialog_escape);
    // Must be set before mb_run_menu, since accepting reads it from inside that call.
    g_dialog_is_move = move ? 1 : 0;
    mb_set_pending_key(VK_HOME);
    vtx_redraw_screen(2);
    mb_run_menu();
    g_dialog_is_move = 0;
    mb_destroy_menu();
    vtx_menu_pop(VTX_MENU_BLOCK);
    vtx_oled_set_cursor_mode(1);
    vm_olst_draw_rows();
    // A pending editor rebuild also ends the menu from which the dialog was opened.
    if (vtx_editor_rebuild) mb_leave_menu();
    vtx_redraw_screen(2);
}

} // namespace

void vtx_copy_menu_key(int) {
    mb_clear_pending_key();
    block_dialog(false);
}

void vtx_move_menu_key(int) {
    mb_clear_pending_key();
    block_dialog(true);
}
