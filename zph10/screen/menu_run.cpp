// Menu run loop: draws the menu, waits for keys while the background pass
// runs, hands each key to the associations of the current cell and of the
// menu, moves the cursor, and drives cell edits through the cell handlers.
#include "zph10/base/key_codes.h"
#include "zph10/screen/menu_engine.h"

#include "zph10/base/messages.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/menu_internal.h"
#include "zph10/screen/message_window.h"
#include "zph10/screen/shell_state.h"

#include <cassert>
#include <cstdlib>

namespace {

// A result of 0 from mb_find_selectable_cell(0) counts as found. The cursor keys, the dispatch of
// cell keys and the edit branch of the run loop depend on this test.
bool has_selectable() {
    return mb_find_selectable_cell(0) == 0;
}

// Indices into rows and row_cells, not ids. A row with cell -1 means the current row is known but
// its current cell is not there; both -1 mean neither was found.
struct position {
    int row = -1;
    int cell = -1;
};

// When the current cell cannot be found, the row is still looked up by its id, so that an up or
// down key can go on from that row instead of starting at the edge of the menu.
position current_position(MB_menu_anchor& m) {
    mb::found_cell f = mb::current_cell(m);
    if (!f.cell) {
        for (size_t r = 0; r < m.rows.size(); ++r)
            if (m.rows[r]->row_id == m.cur_row_id) return {static_cast<int>(r), -1};
        return {};
    }
    return {f.row_pos, f.cell_pos};
}

MB_cell& cell_at(MB_menu_anchor& m, int r, int c) {
    return *m.rows[r]->row_cells[c];
}

void make_current(MB_menu_anchor& m, int r, int c) {
    mb_set_current_cell(cell_at(m, r, c).cell_id, m.rows[r]->row_id);
}

// The first (or last) selectable cell of the menu.
bool select_end(MB_menu_anchor& m, bool last) {
    const int rows = static_cast<int>(m.rows.size());
    for (int i = 0; i < rows; ++i) {
        // Searching for the last cell mirrors both indices: with 3 rows, i = 0, 1, 2 visits rows
        // 2, 1, 0, and the cells of a row likewise from right to left.
        const int r = last ? rows - 1 - i : i;
        const int cells = static_cast<int>(m.rows[r]->row_cells.size());
        for (int j = 0; j < cells; ++j) {
            const int c = last ? cells - 1 - j : j;
            if (mb::is_selectable(cell_at(m, r, c))) {
                make_current(m, r, c);
                return true;
            }
        }
    }
    return false;
}

// Moves to the nearest row in the direction of step that has a selectable cell, wrapping at the
// edges, and there takes the cell whose centre lies closest to the centre of the current one.
void vertical(int step) {
    MB_menu_anchor& m = mb::menu();
    if (!has_selectable()) return;
    const position p = current_position(m);
    mb::found_cell cur = mb::current_cell(m);
    const int ref = m.cur_cell_x + (cur.cell ? cur.cell->width / 2 : 0);
    const int rows = static_cast<int>(m.rows.size());
    // Without a current row the start lies just outside the table, so the first step lands on row
    // 0 going down and on the last row going up.
    int r = p.row < 0 ? (step > 0 ? -1 : rows) : p.row;
    for (int n = 0; n < rows; ++n) {
        // The second modulo keeps the index positive, since C++ gives a negative remainder: going
        // up from row 0 of 5, -1 % 5 is -1, plus 5 is 4. The last of the rows steps comes back to
        // the starting row, which may then be chosen itself.
        r = ((r + step) % rows + rows) % rows;
        const MB_row& row = *m.rows[r];
        int best = -1, best_distance = 0, x = m.x_origin;
        for (size_t c = 0; c < row.row_cells.size(); ++c) {
            const MB_cell& cell = *row.row_cells[c];
            if (mb::is_selectable(cell)) {
                const int distance = std::abs(x + cell.width / 2 - ref);
                // The strict comparison leaves a tie with the cell further left.
                if (best < 0 || distance < best_distance) {
                    best = static_cast<int>(c);
                    best_distance = distance;
                }
            }
            // Cells that cannot be selected take up width too; skipping them here would shift the
            // centres of the cells to their right.
            x += cell.width;
        }
        if (best >= 0) {
            make_current(m, r, best);
            break;
        }
    }
    mb_clear_pending_key();
}

// Tells whether a key opens an edit for the datatype. Types that are neither numeric nor string
// get false, so their keys are left to other associations.
bool key_starts_edit(int datatype, int key) {
    const bool common = key == KEY_ENTER || key == KEY_DEL || key == KEY_BACKSPACE;
    if (mb::is_float_type(datatype))
        return common || key == '=' || key == '.' || key == '+' || key == '-' ||
               (key >= '0' && key <= '9');
    if (mb::is_integer_type(datatype))
        return common || key == '+' || key == '-' || (key >= '0' && key <= '9');
    if (datatype == MB_TYPE_STRING) return common || (key >= 32 && key <= 126);
    return false;
}

// Flags the soft-key slots a cell's own keys occupy, the slot being the key's distance from
// KEY_F1. A null cell flags nothing.
void mark_cell_fkeys(MB_menu_anchor& m, const MB_cell* c) {
    if (!c) return;
    for (const mb_key_assoc& a : c->keys)
        if (a.key >= KEY_F1 && a.key <= KEY_F10) m.fkey_label_changed[a.key - KEY_F1] = 1;
}

// The member pointer picks which handler of the current cell is called. Without a current cell
// nothing is called, and an edit request stays as it was.
void call_current_cell_handler(mb_cell_handler MB_cell::*which) {
    MB_menu_anchor& m = mb::menu();
    mb::found_cell f = mb::current_cell(m);
    if (f.cell) mb::call_cell_handler(f.cell->*which, m, m.cur_cell_id, m.cur_row_id);
}

} // namespace

// ---- pending key, edit request, leaving ----

int mb_get_pending_key() {
    return mb::menu().pending_key;
}
void mb_set_pending_key(int key) {
    mb::menu().pending_key = key;
}
void mb_clear_pending_key() {
    mb::menu().pending_key = 0;
}
void mb_set_edit_request(int key) {
    mb::menu().edit_request = key;
}
void mb_clear_edit_request() {
    mb::menu().edit_request = 0;
}

void mb_refuse_cell_value(const char* text) {
    MB_menu_anchor& m = mb::menu();
    // The cell shows the value it keeps while the refusal stands.
    if (m.checking_edit) mb::hold_refused_value(m);
    // The message is shown whether or not a request is set. Only when the operator typed on and
    // the request still stands does the next edit start empty; a request of 0 is not revived.
    if (show_refusal_new_entry(text) && m.edit_request != 0) m.edit_request = mb::EDIT_TYPED_ON;
}

int mb_get_edit_end_key() {
    return mb::menu().edit_end_key;
}

// Only marks the exit: mb_run_menu acts on it at the top of its next pass, after the current key
// and any requested edit are done. The pending key must still be set here, as it becomes the exit
// key.
void mb_leave_menu() {
    MB_menu_anchor& m = mb::menu();
    m.exit_requested = 1;
    m.exit_key = m.pending_key;
}

int mb_get_exit_key() {
    return mb::menu().exit_key;
}

// ---- current cell ----

void mb_set_current_cell(int32_t cell_id, int32_t row_id) {
    MB_menu_anchor& m = mb::menu();
    // With nothing selectable the ids are stored unchecked and no enter handler is scheduled.
    if (!has_selectable()) {
        m.cur_cell_id = cell_id;
        m.cur_row_id = row_id;
        return;
    }
    // Set before the comparison, so selecting the cell that is already current still makes the run
    // loop call its enter handler again.
    m.cell_changed = 1;
    if (cell_id == m.cur_cell_id && row_id == m.cur_row_id) return;
    mark_cell_fkeys(m, mb::current_cell(m).cell);
    // From here the ids must name an existing cell, and neither may be MB_ANY_ID. Keys of both the
    // old and the new cell are marked because either may have put labels on the soft keys.
    mb::found_cell f = mb::find_cell(m, cell_id, row_id);
    assert(f.cell != nullptr);
    mark_cell_fkeys(m, f.cell);
    m.cur_cell_id = cell_id;
    m.cur_row_id = row_id;
}

// Either pointer may be null if that id is not wanted.
void mb_get_current_cell(int32_t* cell_id, int32_t* row_id) {
    const MB_menu_anchor& m = mb::menu();
    if (cell_id) *cell_id = m.cur_cell_id;
    if (row_id) *row_id = m.cur_row_id;
}

// ---- handlers ----

void mb_run_cell_mod_handlers() {
    MB_menu_anchor& m = mb::menu();
    for (size_t r = 0; r < m.rows.size(); ++r)
        for (size_t c = 0; c < m.rows[r]->row_cells.size(); ++c) {
            MB_cell& cell = *m.rows[r]->row_cells[c];
            if (!cell.modified) continue;
            const int32_t cell_id = cell.cell_id, row_id = m.rows[r]->row_id;
            // A copy, because a handler may add or remove associations while the list is walked.
            const std::vector<mb_cell_mod_assoc> handlers = m.cell_mod_handler_assoc_anchor;
            for (const mb_cell_mod_assoc& a : handlers)
                if ((a.cell_id == cell_id || a.cell_id == MB_ANY_ID) &&
                    (a.row_id == row_id || a.row_id == MB_ANY_ID)) {
                    mb::set_viewport(m);
                    a.handler(cell_id, row_id);
                }
            // Cleared after the handlers, so a handler that changes its own cell does not trigger
            // another round for it. A later cell modified by a handler is still reached in this
            // pass, an earlier one in the next call.
            cell.modified = 0;
        }
}

// Returns 1 if the value is accepted, which a check handler signals by clearing the edit request.
// The request must be nonzero beforehand for a handler that merely leaves it standing to count as
// a refusal.
int mb_check_current_cell() {
    call_current_cell_handler(&MB_cell::check_handler);
    return mb::menu().edit_request == 0 ? 1 : 0;
}

void mb_after_edit_current_cell() {
    call_current_cell_handler(&MB_cell::after_edit_handler);
}

void mb_background_hook() {
    assert(doing_background_tasks);
    assert(active_MB_menu_id < MAX_MB_MENU_ID);
    // A negative id means no menu is active, which is normal for background work, so it is tested
    // before the table is indexed.
    if (active_MB_menu_id < 0) return;
    MB_menu_anchor& m = MenuB_menu[active_MB_menu_id];
    if (m.menu_in_use) mb::with_viewport(m, m.background_handler);
}

void mb_default_enter_handler(int32_t, int32_t) {}
void mb_default_check_handler(int32_t, int32_t) {
    // Clearing the request is what accepts the value, so a cell with this handler takes whatever
    // the edit produced.
    mb_clear_edit_request();
}
void mb_default_after_edit_handler(int32_t, int32_t) {}
void mb_default_draw_handler() {}
void mb_default_refresh_handler() {}
void mb_default_background_handler() {}
int mb_default_exit_handler() {
    return 0;
}

// ---- dispatch and run ----

void mb_dispatch_key() {
    MB_menu_anchor& m = mb::menu();
    const int key = m.pending_key;
    if (key == 0) return;
    // Copies: a handler may add or remove associations.
    std::vector<mb_key_assoc> lists[2];
    if (has_selectable())
        if (const MB_cell* cur = mb::current_cell(m).cell) lists[0] = cur->keys;
    lists[1] = m.key_assoc_anchor;
    // The current cell's associations come before the menu's, so a cell can override a menu key. A
    // handler that leaves the pending key unchanged passes it on to the next match.
    for (const auto& list : lists)
        for (const mb_key_assoc& a : list) {
            if (a.key != key && a.key != 0) continue;
            mb::set_viewport(m);
            a.handler(key);
            // A cleared key is finished; a replaced one is dispatched afresh by the run loop,
            // starting again with the associations of the cell that is current by then.
            if (m.pending_key != key) return;
        }
}

// Returns -1 if the menu was not built properly, otherwise the exit handler's result, or 0 without
// one. A pass runs the modification handlers, refreshes and waits if no key is pending, dispatches
// the key, then carries out a requested edit.
int mb_run_menu() {
    MB_menu_anchor& m = mb::menu();
    if (mb_menu_build_status() == -1) {
        show_message("Menu Build Error; cannot continue", 3000);
        return -1;
    }
    mb_draw_menu(MB_MODE_FULL, 0);
    for (;;) {
        if (m.exit_requested) {
            scr_region_t before;
            scr_get_viewport(&before);
            mb::set_viewport(m);
            const int result = m.exit_handler ? m.exit_handler() : 0;
            scr_set_viewport(before);
            // Reset so that the menu can be run again; the exit key stays readable after the
            // return.
            m.exit_requested = 0;
            return result;
        }
        mb_run_cell_mod_handlers();
        // A key set by a handler during the previous edit or by a modification handler is
        // dispatched at once, without a redraw or a wait.
        if (m.pending_key == 0) {
            mb_draw_menu(MB_MODE_REFRESH, 0);
            if (!has_selectable()) {
                m.pending_key = wait_for_key(nullptr);
            } else {
                if (m.cell_changed) {
                    call_current_cell_handler(&MB_cell::enter_handler);
                    m.cell_changed = 0;
                }
                // The enter handler may have supplied a key itself, in which case there is nothing
                // to wait for.
                if (m.pending_key == 0) {
                    if (mb::current_cell(m).cell)
                        mb_draw_cells(m.cur_cell_id, m.cur_row_id, MB_DRAW_HIGHLIGHT, MB_MODE_FULL);
                    m.pending_key = wait_for_key(nullptr);
                }
            }
        }
        // Repeats until some handler clears the key, so a key must end up with a handler that
        // clears it or turns it into one that gets cleared.
        while (m.pending_key != 0)
            mb_dispatch_key();
        if (m.edit_request != 0 && has_selectable()) {
            mb::found_cell f = mb::current_cell(m);
            if (f.cell && mb::is_entry_field(*f.cell)) {
                // Taken once, before the loop, so that after several refused rounds the saved
                // value is still the one from before the first edit.
                m.saved_value = f.cell->value;
                m.saved_text = f.cell->text_value();
                m.refusal_held = 0;
                for (;;) {
                    call_current_cell_handler(&MB_cell::edit_handler);
                    // An edit handler that clears the request skips the check; write-through and
                    // the after-edit handler still follow.
                    if (m.edit_request != 0) {
                        // A refusing check leaves the request set: the cell
                        // keeps its value and is edited again from the
                        // refused one, or from what the operator typed on
                        // (the check's own request).
                        m.edit_request = 13;
                        // Set only around this call, so mb_refuse_cell_value knows that it is
                        // answering the run loop's check and has a value to hold back.
                        m.checking_edit = 1;
                        call_current_cell_handler(&MB_cell::check_handler);
                        m.checking_edit = 0;
                        if (m.edit_request != 0) {
                            // Covers a check that leaves the request set without calling
                            // mb_refuse_cell_value; after one that did call it, the value is
                            // already held.
                            mb::hold_refused_value(m);
                            continue;
                        }
                    }
                    // Only an accepted value reaches the variable.
                    if (MB_cell* c = mb::current_cell(m).cell)
                        if (c->attribs & MB_ATTR_WRITE_THROUGH) mb_store_cell_value(c);
                    call_current_cell_handler(&MB_cell::after_edit_handler);
                    break;
                }
            }
        }
        // Also drops a request made on a cell that is no entry field, or one set by the after-edit
        // handler.
        m.edit_request = 0;
    }
}

// ---- standard key handlers ----

void mb_key_up(int) {
    vertical(-1);
}
void mb_key_down(int) {
    vertical(1);
}

void mb_key_previous_cell(int key) {
    MB_menu_anchor& m = mb::menu();
    if (!has_selectable()) return;
    const position p = current_position(m);
    if (p.cell < 0) {
        mb_key_end(key);
        return;
    }
    int r = p.row, c = p.cell;
    for (;;) {
        // Stepping off the left edge continues at the last cell of the row above; an empty row
        // gives -1 and is passed over. Above row 0 the search wraps to the menu's last selectable
        // cell.
        if (--c < 0) {
            if (--r < 0) {
                mb_key_end(key);
                return;
            }
            c = static_cast<int>(m.rows[r]->row_cells.size()) - 1;
            if (c < 0) continue;
        }
        if (mb::is_selectable(cell_at(m, r, c))) break;
    }
    make_current(m, r, c);
    mb_clear_pending_key();
}

void mb_key_next_cell(int key) {
    MB_menu_anchor& m = mb::menu();
    if (!has_selectable()) return;
    const position p = current_position(m);
    if (p.cell < 0) {
        mb_key_home(key);
        return;
    }
    const int rows = static_cast<int>(m.rows.size());
    int r = p.row, c = p.cell;
    for (;;) {
        if (++c >= static_cast<int>(m.rows[r]->row_cells.size())) {
            r = (r + 1) % rows;
            // The increment at the top of the loop turns this into cell 0. The loop ends because a
            // selectable cell is known to exist, if need be the current one reached again after a
            // full round.
            c = -1;
            continue;
        }
        if (mb::is_selectable(cell_at(m, r, c))) break;
    }
    make_current(m, r, c);
    mb_clear_pending_key();
}

void mb_key_home(int) {
    // With nothing to select the key stays pending, so that a later association can deal with it.
    if (select_end(mb::menu(), false)) mb_clear_pending_key();
}

void mb_key_end(int) {
    if (select_end(mb::menu(), true)) mb_clear_pending_key();
}

void mb_key_escape(int) {
    // Must come before the key is cleared, or the exit key would be recorded as 0.
    mb_leave_menu();
    mb_clear_pending_key();
}

void mb_key_invalid(int) {
    show_message(tr("Invalid key"), 300);
    mb_clear_pending_key();
}

void mb_cycle_key_handler(int) {
    MB_menu_anchor& m = mb::menu();
    mb_next_cell_label_value(m.cur_cell_id, m.cur_row_id);
    mb_clear_pending_key();
}

void mb_type_key_handler(int key) {
    MB_menu_anchor& m = mb::menu();
    if (has_selectable()) {
        mb::found_cell f = mb::current_cell(m);
        if (f.cell && key_starts_edit(f.cell->datatype, key) && mb::is_entry_field(*f.cell)) {
            mb_clear_pending_key();
            // The key is kept as the request and the pending key cleared, so dispatch stops and
            // the run loop opens the edit.
            m.edit_request = (key == KEY_ENTER && mb_find_selectable_cell(1) != 0) ? KEY_END : key;
            return;
        }
    }
    // An Enter that opens no edit becomes Tab and is dispatched anew. Other keys stay pending for
    // the next matching association.
    if (key == KEY_ENTER) m.pending_key = KEY_TAB;
}
