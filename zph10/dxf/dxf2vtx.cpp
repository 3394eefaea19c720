#include "zph10/dxf/dxf2vtx.h"
#include "zph10/dxf/dxf_ports.h"
#include "zph10/screen/step_cancel.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "zph10/base/messages.h"
#include "zph10/screen/message_window.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_recompute.h"
#include "zph10/vantorix/list_editor.h"
#include "zph10/vantorix/entry_screen.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/screen_frame.h"

vtx_operation* dxf_insert_before = nullptr;
vtx_operation* dxf_first_new_op = nullptr;
vtx_operation* dxf_last_new_op = nullptr;
bool dxf_cam_entry = false;

namespace {

[[noreturn]] void internal_error(const char* text) {
    std::fprintf(stderr, "Assertion failed: %s, dxf2vtx\n", text);
    std::abort();
}

vtx_operation* cursor() {
    return dxf_insert_before ? dxf_insert_before : &vtx_op_lists[VTX_LIST_PROGRAM];
}

// A drawing point as the operation's absolute X and Y.
void set_xy(vtx_operation* op, int offset, int inc_offset, const tg_pnt3d& p) {
    vp_set_f64(op, offset, p.x);
    vp_set_f64(op, offset + 8, p.y);
    vp_set_u8(op, inc_offset, 0);
    vp_set_u8(op, inc_offset + 1, 0);
}

// Where a type keeps the Abs/Inc flags of its drawing X and Y (-1: none).
int position_inc_offset(int type) {
    switch (type) {
    case VTX_LINEAR: return line_p::END_INC;
    case VTX_DRILL: return drill_p::POSITION_INC;
    case VTX_BORE: return bore_p::POSITION_INC;
    case VTX_TAP: return tap_p::POSITION_INC;
    case VTX_THREAD_MILL: return thread_p::CENTER_INC;
    default: return -1;
    }
}

void set_point(vtx_operation* op, int offset, int inc_offset, const tg_pnt3d& p) {
    vp_set_f64(op, offset, p.x);
    vp_set_f64(op, offset + 8, p.y);
    vp_set_f64(op, offset + 16, p.z);
    for (int i = 0; i < 3; ++i)
        vp_set_u8(op, inc_offset + i, 0);
}

// A conversion inserts its operations one after another at one place of a
// list that may be long. Walking the list from its head for every one of
// them (its block number, the modes in force before it, the repeats'
// block references behind it) made a large drawing quadratic; the run
// carries all three along instead.
struct insert_run {
    bool active = false;
    // Where the run began, and that operation's block number then: the
    // references behind it move once, by the number inserted, at the end.
    vtx_operation* anchor = nullptr;
    int anchor_block = 0;
    // dxf_insert_before as the run found it (a clean-out's steps move it).
    vtx_operation* insert_before = nullptr;
    int inserted = 0;
    // The cursor the block number below belongs to.
    const vtx_operation* cursor = nullptr;
    int cursor_block = 0;
    // The modes in force are those after this operation (the sentinel:
    // none applied yet), which has this block number.
    vtx_operation* modes_after = nullptr;
    int modes_block = 0;
    // The operation inserted last, with its block number.
    const vtx_operation* last = nullptr;
    int last_block = 0;
    // How many may go in before a reference behind them would pass what
    // it holds; set when an insert was refused for that.
    int room = 0;
    bool refs_full = false;
};
insert_run g_run;

// The block number of the cursor, followed through the steps the
// conversion makes (onto the operation just inserted, one back, one on).
int run_cursor_block() {
    const vtx_operation* c = cursor();
    if (c != g_run.cursor) {
        if (g_run.cursor && c == g_run.cursor->previous_operation) --g_run.cursor_block;
        else if (g_run.cursor && c == g_run.cursor->next_operation) ++g_run.cursor_block;
        else g_run.cursor_block = vtx_is_sentinel(c) ? vtx_list_count(VTX_LIST_PROGRAM) + 1
                                                     : vtx_block_of_op(VTX_LIST_PROGRAM, c);
        g_run.cursor = c;
    }
    return g_run.cursor_block;
}

void begin_insert_run() {
    g_run = insert_run{};
    g_run.active = true;
    g_run.anchor = cursor();
    g_run.anchor_block = run_cursor_block();
    g_run.insert_before = dxf_insert_before;
    g_run.room = vtx_is_sentinel(g_run.anchor) ? INT_MAX
                                               : vtx_block_refs_room(g_run.anchor, g_run.anchor_block);
    g_run.modes_after = &vtx_op_lists[VTX_LIST_PROGRAM];
    g_run.modes_block = 0;
}

// Moves the references behind the run's place once for all it inserted.
void end_insert_run() {
    if (!g_run.active) return;
    if (g_run.inserted > 0 && !vtx_is_sentinel(g_run.anchor))
        vtx_block_refs_after_insert(g_run.anchor, g_run.anchor_block, g_run.inserted);
    g_run = insert_run{};
}

// The modes in force in front of op (at block), applied on from where the
// run stands; a step back behind that replays them from the list's head.
void run_modes_before(vtx_operation* op, int block) {
    if (g_run.modes_block >= block) {
        vtx_replay_modes_before(op, block);
    } else {
        for (vtx_operation* o = g_run.modes_after->next_operation; o != op && !vtx_is_sentinel(o);
             o = o->next_operation)
            vm_op_apply_modes(o);
    }
    g_run.modes_after = op->previous_operation;
    g_run.modes_block = block - 1;
}

// The block number of an operation of the program list: the run knows the
// one it inserted last.
int block_of(const vtx_operation* op) {
    if (g_run.active && op == g_run.last) return g_run.last_block;
    return vtx_block_of_op(VTX_LIST_PROGRAM, op);
}

} // namespace

vtx_operation* dxf_insert_op(int type) {
    // Operations are made within a conversion's run only: it moves the
    // references behind them once at its end.
    if (!g_run.active) internal_error("g_run.active");
    // A Repeat behind the insert point could not refer to its blocks.
    if (g_run.inserted >= g_run.room) {
        g_run.refs_full = true;
        return nullptr;
    }
    vtx_operation* before = cursor();
    vtx_operation* op = vtx_op_alloc(type);
    if (!op) return nullptr;
    const int block = run_cursor_block();
    vtx_op_insert_after(op, before->previous_operation);
    ++g_run.inserted;
    ++g_run.cursor_block;
    g_run.last = op;
    g_run.last_block = block;
    run_modes_before(op, block);
    vm_op_init_params(op);
    vm_op_recompute(op, block);
    return op;
}

void dxf_delete_ops(vtx_operation* first, vtx_operation* last) {
    if (!first || !last) return;
    const int block = vtx_block_of_op(VTX_LIST_PROGRAM, first);
    int removed = 0;
    vtx_operation* op = first;
    for (;;) {
        vtx_operation* next = op->next_operation;
        const bool end = op == last;
        vtx_op_unlink(op);
        vtx_op_free(op);
        ++removed;
        op = next;
        if (end || vtx_is_sentinel(next)) break;
    }
    // The references behind the removed operations move once.
    if (block > 0 && !vtx_is_sentinel(op)) vtx_block_refs_after_remove(op, block, removed);
}

void dxf_fill_op_from_node(vtx_operation* op, int type, const TEntityNode* node) {
    if (!(op != 0 && node != 0 && op->operation_parameters != 0))
        internal_error("op != 0 && node != 0 && op->operation_parameters != 0");
    const TDxfEntity* e = node->entity;
    switch (type) {
    case VTX_LINEAR: set_point(op, line_p::END, line_p::END_INC, e->GetEndPoint()); break;
    case VTX_ARC: {
        const TDxfArc* a = static_cast<const TDxfArc*>(e);
        vp_set_u8(op, arc_p::ARC_TYPE, ARC_CP_A);
        set_point(op, arc_p::CENTER, arc_p::CENTER_INC, a->Centre());
        vp_set_u8(op, arc_p::PLANE_DIR, arc_plane_dir(17, a->direction != DXF_ARC_CCW ? 2 : 3));
        double angle = rad2deg(a->arc.end_angle - a->arc.start_angle);
        if (angle < 0) angle += 360;
        vp_set_f64(op, arc_p::ANGLE, angle);
        vp_set_u8(op, arc_p::OVER_180, angle > 180.005 ? 1 : 0);
        break;
    }
    case VTX_DRILL: set_xy(op, drill_p::POSITION, drill_p::POSITION_INC, e->GetStartPoint()); break;
    case VTX_BORE: set_xy(op, bore_p::POSITION, bore_p::POSITION_INC, e->GetStartPoint()); break;
    case VTX_TAP: set_xy(op, tap_p::POSITION, tap_p::POSITION_INC, e->GetStartPoint()); break;
    case VTX_THREAD_MILL: set_xy(op, thread_p::CENTER, thread_p::CENTER_INC, e->GetStartPoint()); break;
    case VTX_CLEANOUT:
    case VTX_END_CLEANOUT: break;
    default: internal_error("false");
    }
}

void dxf_chain_box(const TEntityPtrList* chain, double* length, double* width, double* depth, tg_pnt* centre) {
    if (!(chain != 0 && length != 0 && width != 0 && depth != 0))
        internal_error("chain != 0 && length != 0 && width != 0 && depth != 0");
    tg_pnt3d mn, mx;
    chain->GetExtents(&mn, &mx);
    *length = mx.x - mn.x;
    *width = mx.y - mn.y;
    *depth = mn.z;
    *centre = {(mn.x + mx.x) / 2, (mn.y + mx.y) / 2};
}

void dxf_fill_op_from_chain(vtx_operation* op, int type, const TEntityPtrList* chain) {
    switch (type) {
    case VTX_LINEAR:
    case VTX_ARC:
    case VTX_DRILL:
    case VTX_BORE:
    case VTX_TAP:
    case VTX_THREAD_MILL: dxf_fill_op_from_node(op, type, chain->Head()); break;
    case VTX_RECT_POCKET:
    case VTX_FRAME: {
        double length, width, depth;
        tg_pnt c;
        dxf_chain_box(chain, &length, &width, &depth, &c);
        const bool frame = type == VTX_FRAME;
        vp_set_f64(op, frame ? frame_p::CENTER : rpoc_p::CENTER, c.x);
        vp_set_f64(op, (frame ? frame_p::CENTER : rpoc_p::CENTER) + 8, c.y);
        vp_set_f64(op, frame ? frame_p::LENGTH : rpoc_p::LENGTH, length);
        vp_set_f64(op, frame ? frame_p::WIDTH : rpoc_p::WIDTH, width);
        vp_set_f64(op, frame ? frame_p::DEPTH : rpoc_p::DEPTH, frame ? std::fabs(depth) : depth);
        break;
    }
    case VTX_CIRC_POCKET: {
        const TEntityNode* node = chain->Head();
        if (node->Kind() != DXF_KIND_ARC) internal_error("node->GetType() == 0x4");
        const TDxfArc* a = static_cast<const TDxfArc*>(node->entity);
        vp_set_f64(op, cpoc_p::CENTER, a->arc.cx);
        vp_set_f64(op, cpoc_p::CENTER + 8, a->arc.cy);
        vp_set_f64(op, cpoc_p::DIAMETER, 2 * a->arc.r);
        break;
    }
    case VTX_CLEANOUT:
    case VTX_END_CLEANOUT: break;
    default: internal_error("false");
    }
}

vtx_operation* dxf_move_to_chain_start(const TEntityNode* node, bool force, bool linear) {
    const tg_pnt3d s = node->entity->GetStartPoint();
    const vtx_operation* prev = cursor()->previous_operation;
    if (!force && !vtx_is_sentinel(prev)) {
        const tg_pnt3d e{prev->end[0], prev->end[1], prev->end[2]};
        if (distpnt3d(&s, &e) <= georoundoff) return nullptr;
    }
    vtx_operation* op = dxf_insert_op(linear ? VTX_LINEAR : VTX_RAPID);
    if (!op) return nullptr;
    const int end = linear ? line_p::END : rapid_p::END;
    const int inc = linear ? line_p::END_INC : rapid_p::END_INC;
    set_point(op, end, inc, {s.x, s.y, vm_current_values.cur_clearance});
    vm_op_recompute(op, block_of(op));
    return op;
}

vtx_operation* dxf_op_from_node(const TEntityNode* node) {
    const int type = static_cast<const TEntityPtrNode*>(node)->operation;
    vtx_operation* op = dxf_insert_op(type);
    if (!op) return nullptr;
    dxf_fill_op_from_node(op, type, node);
    vm_op_recompute(op, block_of(op));
    return op;
}

bool dxf_chain_to_ops(TEntityPtrList* chain) {
    const TEntityNode* head = chain->Head();
    if (!head) return true;
    const int t = chain->Operation();
    const bool cleanout = t == VTX_CLEANOUT || t == VTX_END_CLEANOUT;
    const bool island = t == VTX_ISLAND_START;
    const int p = cleanout ? VTX_END_CLEANOUT : static_cast<const TEntityPtrNode*>(head)->operation;
    if (t == 47 || t == 48) {
        // An engraving chain always starts with its rapid: its plunge is
        // recognised behind a rapid only, so a chain starting where the
        // program stands would otherwise be cut at the height it stands at.
        vtx_operation* rapid = dxf_move_to_chain_start(head, t == 48, false);
        if (!dxf_first_new_op) dxf_first_new_op = rapid;
        // The plunge to the chain's start.
        vtx_operation* plunge = dxf_insert_op(VTX_LINEAR);
        if (!plunge) return false;
        const tg_pnt3d s = head->entity->GetStartPoint();
        vp_set_f64(plunge, line_p::END, s.x);
        vp_set_f64(plunge, line_p::END + 8, s.y);
        vp_set_u8(plunge, line_p::END_INC, 0);
        vp_set_u8(plunge, line_p::END_INC + 1, 0);
        dxf_last_new_op = plunge;
        if (!dxf_first_new_op) dxf_first_new_op = plunge;
    }
    if (island) {
        // Onto the End Pocket Cleanout: the island goes inside the cleanout.
        dxf_insert_before = cursor()->previous_operation;
        vtx_operation* start = dxf_move_to_chain_start(head, true, false);
        if (!start) return false;
        start->operation_type = VTX_ISLAND_START;
    } else {
        vtx_operation* op = dxf_insert_op(p);
        if (!op) return false;
        dxf_last_new_op = op;
        if (cleanout) {
            dxf_insert_before = op;
            vtx_operation* co = dxf_insert_op(VTX_CLEANOUT);
            dxf_insert_before = op;
            if (!co) return false;
            if (!dxf_first_new_op) dxf_first_new_op = co;
        } else {
            dxf_fill_op_from_chain(op, p, chain);
            vm_op_recompute(op, block_of(op));
            if (!dxf_first_new_op) dxf_first_new_op = op;
        }
    }
    if (p == VTX_RECT_POCKET || p == VTX_CIRC_POCKET || p == VTX_FRAME) return true;
    if (cleanout && head->Kind() == DXF_KIND_ARC && !dxf_move_to_chain_start(head, true, true)) return false;
    const TEntityNode* n = (cleanout || island) ? head : head->next;
    for (; n; n = n->next) {
        if (step_cancel_requested()) return false;
        vtx_operation* op = dxf_op_from_node(n);
        if (!op) return false;
        if (!cleanout && !island) dxf_last_new_op = op;
    }
    if (cleanout || island) dxf_insert_before = dxf_insert_before->next_operation;
    return true;
}

namespace {

// The list cursor onto an operation of the program list.
void cursor_to(const vtx_operation* op) {
    const int block = vtx_block_of_op(VTX_LIST_PROGRAM, op);
    const int n = vtx_list_count(VTX_LIST_PROGRAM);
    vtx_list_top = 0;
    vtx_list_cursor_row = 0;
    for (int i = 1; i < block && i < n; ++i)
        vtx_oled_step(VK_DOWN, n);
    vtx_oled_sync_cursor();
}

void drop_new_ops() {
    dxf_delete_ops(dxf_first_new_op, dxf_last_new_op);
    dxf_first_new_op = dxf_last_new_op = nullptr;
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
}

// The first new operation on the entry screen (the one after a leading
// Rapid Traverse), then its values carried to the rest; Esc drops them all.
bool edit_and_carry(int type) {
    vtx_operation* target = dxf_first_new_op;
    if (target->operation_type == VTX_RAPID && target != dxf_last_new_op) target = target->next_operation;
    cursor_to(target);
    vtx_replay_modes_before(target, vtx_block_of_op(VTX_LIST_PROGRAM, target));
    vtx_edited_op = vtx_op_duplicate(target);
    if (!vtx_edited_op) {
        show_message(tr("@OUT_OF_MEMORY"), 3000);
        drop_new_ops();
        return false;
    }
    vtx_op_edit_working_original = target;
    const bool accepted = dxf_edit_first_op(type);
    if (accepted) {
        vtx_op_copy(target, vtx_edited_op);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, vtx_block_of_op(VTX_LIST_PROGRAM, target));
        dxf_apply_first_op(target, dxf_first_new_op, dxf_last_new_op);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        vtx_program_modified = 1;
        // The cursor behind the new operations, where the insert began.
        cursor_to(dxf_insert_before && !vtx_is_sentinel(dxf_insert_before) ? dxf_insert_before
                                                                            : dxf_last_new_op);
    }
    vtx_op_edit_working_original = nullptr;
    vtx_op_free(vtx_edited_op);
    vtx_edited_op = nullptr;
    if (!accepted) {
        drop_new_ops();
        if (dxf_insert_before && !vtx_is_sentinel(dxf_insert_before)) cursor_to(dxf_insert_before);
    }
    return accepted;
}

} // namespace

namespace {

// Takes back what a conversion inserted: memory ran out or Esc came.
bool drop_partial_conversion() {
    vtx_operation* insert_before = g_run.insert_before;
    const bool refs_full = g_run.refs_full;
    end_insert_run();
    // The place may have moved onto an operation about to go.
    dxf_insert_before = insert_before;
    if (refs_full) show_message(tr("@BLOCK_REF_TOO_FAR_MSG"), 3000);
    else if (!step_cancelled()) show_message(tr("@OUT_OF_MEMORY"), 3000);
    dxf_delete_ops(dxf_first_new_op, dxf_last_new_op);
    dxf_first_new_op = dxf_last_new_op = nullptr;
    return false;
}

} // namespace

bool dxf_set_to_ops(TEntityListSet* set) {
    if (!set || set->Count() == 0) return false;
    dxf_first_new_op = dxf_last_new_op = nullptr;
    step_cancel_start("conversion");
    begin_insert_run();
    const bool engrave = set->Operation() == 48;
    if (engrave && dxf_cam_entry) {
        vtx_operation* mg1 = dxf_insert_op(VTX_MG_CODES);
        vtx_operation* mg2 = mg1 ? dxf_insert_op(VTX_MG_CODES) : nullptr;
        vtx_operation* cool = mg2 ? dxf_insert_op(VTX_COOLANT) : nullptr;
        dxf_first_new_op = mg1;
        dxf_last_new_op = cool ? cool : mg2 ? mg2 : mg1;
        if (!cool) return drop_partial_conversion();
    }
    bool first_chain = true;
    for (TEntityListNode* n = set->Head(); n; n = n->next) {
        if (set->Operation() == VTX_CLEANOUT && !first_chain) n->chain->SetOperation(VTX_ISLAND_START);
        first_chain = false;
        if (step_cancel_requested() || !dxf_chain_to_ops(n->chain)) return drop_partial_conversion();
    }
    end_insert_run();
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    if (!dxf_first_new_op) return false;
    if (engrave) return true; // the engraving form follows
    return edit_and_carry(set->Operation());
}

bool dxf_edit_first_op(int type) {
    if (installed_dxf_ports().edit_first_op) return installed_dxf_ports().edit_first_op(type);
    vtx_oled_set_cursor_mode(3);
    vm_olst_draw_rows();
    const int key = vtx_oped_edit(type);
    vtx_oled_set_cursor_mode(1);
    return key != VK_ESC;
}

void dxf_apply_first_op(vtx_operation* edited, vtx_operation* first, vtx_operation* last) {
    if (!edited || !first || !last) return;
    const int edited_block = vtx_block_of_op(VTX_LIST_PROGRAM, edited);
    vm_op_recompute(edited, edited_block);
    // The current values as they stand after the edited operation.
    vtx_replay_modes_before(edited->next_operation, edited_block + 1);
    const double depth = edited->end[2];
    vtx_operation* op = first;
    if (op->operation_type == VTX_RAPID && op != last) op = op->next_operation;
    // Block numbers counted along the walk, not searched for each operation.
    int block = vtx_block_of_op(VTX_LIST_PROGRAM, op);
    for (bool walk_first = true;; walk_first = false, op = op->next_operation, ++block) {
        const int t = op->operation_type;
        // The drawing's positions are absolute whatever mode is current;
        // the edited operation keeps what the operator set.
        const int inc = position_inc_offset(t);
        uint8_t flags[2] = {0, 0};
        if (inc >= 0)
            for (int i = 0; i < 2; ++i)
                flags[i] = vp_u8(op, inc + i);
        const uint8_t arc_type = t == VTX_ARC ? vp_u8(op, arc_p::ARC_TYPE) : 0;
        vm_op_fill_from_current(op);
        if (inc >= 0 && op != edited)
            for (int i = 0; i < 2; ++i)
                vp_set_u8(op, inc + i, flags[i]);
        // A converted arc stays centre and angle: that reproduces the
        // drawn arc whatever arc type is current.
        if (t == VTX_ARC) vp_set_u8(op, arc_p::ARC_TYPE, arc_type);
        if (t == VTX_LINEAR || t == VTX_ARC) {
            const int z = (t == VTX_LINEAR ? line_p::END : arc_p::END) + 16;
            const int z_inc = (t == VTX_LINEAR ? line_p::END_INC : arc_p::END_INC) + 2;
            vp_set_f64(op, z, walk_first ? depth : 0.0);
            vp_set_u8(op, z_inc, walk_first ? 0 : 1);
        }
        vm_op_recompute(op, block);
        if (op == last || vtx_is_sentinel(op->next_operation)) break;
    }
}
