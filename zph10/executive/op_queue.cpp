/*
 * Makes, links, copies and frees the op nodes that wait for execution, and answers questions about
 * the shape of their segment records. Nodes are linked in two ways: in a circular buffer around an
 * anchor, where an unlinked node points at itself, and in null-ended chains, where an unlinked
 * node has null links. The two sets of link functions must not be mixed, and the release paths
 * rely on the right form. A segment node owns its record and, through it, a compensated copy and
 * several side chains, so freeing the node frees those too. The geometry functions at the end read
 * records without changing them.
 */
#include "zph10/executive/op_queue.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zph10/base/job_status.h"
#include "zph10/base/record_blocks.h"
#include "zph10/base/record_bytes.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"

namespace {

// Op nodes and segment records come from pools of large blocks: a held
// compensated run makes a few hundred thousand at once, and a running job
// creates and releases several per block. The heap part of modal bytes: a
// block of a few changed fields fits a spare piece kept for reuse; a
// longer one (a whole record) is allocated for itself. Sanitizer builds
// allocate every piece afresh so that a use after release is still caught.
// Compensated copies have pools of their own: a held run's copies are made
// together and may be freed together while its path is judged, and their
// blocks then go back to the system instead of staying holed between the
// programmed segments'.
#if defined(__SANITIZE_ADDRESS__)
constexpr int SPARE_LIMIT = 0;
constexpr bool FROM_BLOCKS = false;
#else
// Up to 256 idle pieces of 64 bytes are kept, 16384 bytes in all; a piece given back beyond that
// is freed at once. With the limit at 0 the list stays empty and each take reaches malloc.
constexpr int SPARE_LIMIT = 256;
constexpr bool FROM_BLOCKS = true;
#endif

// Lies over the first bytes of an idle piece, so the list needs no memory of its own; a piece must
// therefore be at least as large as a pointer.
union spare_link {
    spare_link* next;
};

struct spare_list {
    spare_link* head = nullptr;
    int count = 0;
    long in_use = 0; // handed out and not yet given back
};

static_assert(alignof(op_node) <= 8 && alignof(segment_record) <= 8);
rb_pool node_pool = {sizeof(op_node), FROM_BLOCKS, nullptr, nullptr, 0, 0};
rb_pool segment_pool = {sizeof(segment_record), FROM_BLOCKS, nullptr, nullptr, 0, 0};
rb_pool copy_node_pool = {sizeof(op_node), FROM_BLOCKS, nullptr, nullptr, 0, 0};
rb_pool copy_segment_pool = {sizeof(segment_record), FROM_BLOCKS, nullptr, nullptr, 0, 0};
constexpr size_t SPARE_TAIL_BYTES = 64;
spare_list spare_tails;

// The size counts only when the list is empty: a spare piece is handed out unchecked, so one list
// must serve a single size. The contents are not cleared. Returns null when malloc fails, and
// in_use then stays as it was.
void* spare_take(spare_list& list, size_t size) {
    if (spare_link* s = list.head) {
        list.head = s->next;
        --list.count;
        ++list.in_use;
        return s;
    }
    void* p = std::malloc(size);
    if (p) ++list.in_use;
    return p;
}

void spare_give(spare_list& list, void* p) {
    if (!p) return;
    --list.in_use;
    if (list.count >= SPARE_LIMIT) {
        std::free(p);
        return;
    }
    auto* s = static_cast<spare_link*>(p);
    s->next = list.head;
    list.head = s;
    ++list.count;
}

op_node* node_alloc() {
    return static_cast<op_node*>(rb_take(&node_pool));
}

// Programmed and compensated nodes both end here. rb_owner picks the pool to give back to, so the
// caller need not know where the node came from.
void node_free(op_node* n) {
    rb_give(rb_owner(&node_pool, n), n);
}

// A rest of up to 64 bytes gets a full 64-byte piece, so 10 and 64 cost the same; 65 goes to
// malloc at its exact size. tail_free chooses between list and free by the same test, so it must
// be given the same rest.
uint8_t* tail_alloc(size_t rest) {
    if (rest <= SPARE_TAIL_BYTES)
        return static_cast<uint8_t*>(spare_take(spare_tails, SPARE_TAIL_BYTES));
    return static_cast<uint8_t*>(std::malloc(rest));
}

void tail_free(uint8_t* tail, size_t rest) {
    if (rest <= SPARE_TAIL_BYTES)
        spare_give(spare_tails, tail);
    else
        std::free(tail);
}

// The size of the heap part is not stored but worked out from the length, so the length must not
// change while a node holds a heap part. Meaningful only for a length above OP_INLINE_BYTES.
size_t tail_size(const op_node* n) {
    return static_cast<size_t>(n->u.modal.length - OP_INLINE_HEAD_BYTES);
}

// Zero would be a wrong start for the kind, since kind 0 is a rapid move; -1 marks a record whose
// kind is not yet set and which execute_segment_op does not accept.
void segment_record_init(segment_record* s) {
    zero_record(s);
    s->seg_kind = -1;
    s->seg_plane = 17;
    s->check_flag = 1;
}

// Every field set and the payload zeroed, field by field: the whole node's
// memset became a string store, which costs several times as much for a
// node created several times a block.
void node_header_init(op_node* n, int op_type) {
    n->op_type = op_type;
    n->prev = n;
    n->next = n;
    // An id of -1 and a queue number of 0 mean not queued: saqs_next_op asserts an id of at least
    // 1 and a number above 0.
    n->op_id = -1;
    n->queue_seq = 0;
    n->stack_level = 0;
    n->program_number = 0;
    n->line_number = -1;
    n->block_number = -1;
    std::memset(&n->u, 0, sizeof n->u);
}

} // namespace

// A segment op counts twice, once for its node and once for its record, and four times with a
// compensated copy. The heap parts of modal bytes are not in the sum.
long op_nodes_in_use() {
    return node_pool.in_use + segment_pool.in_use + copy_node_pool.in_use + copy_segment_pool.in_use;
}

// Returns a node linked to itself, ready for op_buffer_insert_after or for op_node_release. When
// memory runs out it returns null and sets the status, with nothing left allocated.
op_node* op_node_create(int op_type, int* status) {
    assert(op_type != BUFFER_ANCHOR);
    *status = 0;
    if (op_type == OP_SEGMENT) {
        op_node* n = segment_node_create(OP_SEGMENT, -1, 0, -1, -1, 0);
        if (!n) {
            *status = STATUS_NO_MEMORY;
            return nullptr;
        }
        // segment_node_create leaves null links, as a chain member needs; an op for a circular
        // buffer must point at itself, or the checks in op_node_release fail.
        n->prev = n;
        n->next = n;
        return n;
    }
    auto* n = node_alloc();
    if (!n) {
        *status = STATUS_NO_MEMORY;
        return nullptr;
    }
    node_header_init(n, op_type);
    return n;
}

// The node must be out of its buffer first, which op_buffer_unlink shows by linking it to itself.
// What the node owns goes before the node, because the pointer and the length needed for that are
// stored in it.
void op_node_release(op_node* node_to_release) {
    assert(node_to_release != 0);
    assert(node_to_release->op_type != BUFFER_ANCHOR);
    assert(node_to_release->next == node_to_release);
    assert(node_to_release->prev == node_to_release);
    if (node_to_release->op_type == OP_SEGMENT) {
        assert(node_to_release->u.segment != 0);
        // Linked to itself, as checked above, it is in no chain that
        // segment_node_free would unlink it from.
        segment_node_free(node_to_release);
        return;
    }
    if (node_to_release->op_type == OP_MODAL_BYTES &&
        node_to_release->u.modal.length > OP_INLINE_BYTES)
        tail_free(node_to_release->u.modal.heap, tail_size(node_to_release));
    node_free(node_to_release);
}

void op_buffer_init(op_node* anchor) {
    node_header_init(anchor, BUFFER_ANCHOR);
}

// Takes nodes from the end until the anchor links to itself again. Each is unlinked before its
// release, since op_node_release demands a self-linked node. The anchor stays usable.
void op_buffer_clear(op_node* op_buffer) {
    op_buffer_check(op_buffer);
    while (op_buffer->prev != op_buffer) {
        op_node* last = op_buffer->prev;
        op_buffer_unlink(last);
        op_node_release(last);
    }
}

// Passing the anchor puts the node first, passing the anchor's prev puts it last. The node's old
// links are overwritten, so it must not still sit in another buffer.
void op_buffer_insert_after(op_node* node, op_node* after) {
    node->prev = after;
    node->next = after->next;
    // The old follower is reached through after->next, so it must be relinked before the next line
    // overwrites that pointer.
    after->next->prev = node;
    after->next = node;
}

// Needs no test for the ends because in a circular buffer both neighbours exist; on a self-linked
// node it changes nothing. A chain member with null links must go to segchain_unlink instead.
void op_buffer_unlink(op_node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node;
    node->next = node;
}

// For a record whose queues hold nothing yet: the anchors are reset without looking at their old
// links, so nodes still queued would be lost. saqs_clear is the one that releases them.
void saqs_init(saqs_rec* saqs) {
    saqs->enqueue_op_id = 1;
    saqs->dequeue_op_id = 1;
    op_buffer_init(&saqs->segment_queue_anchor);
    op_buffer_init(&saqs->action_queue_anchor);
    saqs->comp_state = {};
}

void saqs_clear(saqs_rec* saqs) {
    op_buffer_clear(&saqs->segment_queue_anchor);
    op_buffer_clear(&saqs->action_queue_anchor);
    saqs->enqueue_op_id = 1;
    saqs->dequeue_op_id = 1;
    saqs->comp_state = {};
}

// A length above OP_INLINE_BYTES is split between data and a heap part, a shorter one between data
// and tail. The heap part is allocated before anything is written, so a false return leaves the
// node unchanged. A node that already holds a heap part must not be set again, because its pointer
// would be overwritten.
bool op_modal_bytes_set(op_node* node, int offset, int length, const uint8_t* bytes) {
    assert(node->op_type == OP_MODAL_BYTES && length >= 0);
    modal_bytes_rec& m = node->u.modal;
    if (length > OP_INLINE_BYTES) {
        uint8_t* heap = tail_alloc(static_cast<size_t>(length - OP_INLINE_HEAD_BYTES));
        if (!heap) return false;
        std::memcpy(m.data, bytes, OP_INLINE_HEAD_BYTES);
        std::memcpy(heap, bytes + OP_INLINE_HEAD_BYTES,
                    static_cast<size_t>(length - OP_INLINE_HEAD_BYTES));
        m.heap = heap;
    } else {
        const int head = length < OP_INLINE_HEAD_BYTES ? length : OP_INLINE_HEAD_BYTES;
        std::memcpy(m.data, bytes, static_cast<size_t>(head));
        if (length > head) std::memcpy(m.tail, bytes + head, static_cast<size_t>(length - head));
    }
    m.offset = offset;
    m.length = length;
    return true;
}

// Joins the two parts again, choosing by the same length test as op_modal_bytes_set; the two must
// change together. The output needs room for the full stored length.
void op_modal_bytes_get(const op_node* node, uint8_t* out) {
    const modal_bytes_rec& m = node->u.modal;
    if (m.length > OP_INLINE_BYTES) {
        std::memcpy(out, m.data, OP_INLINE_HEAD_BYTES);
        std::memcpy(out + OP_INLINE_HEAD_BYTES, m.heap,
                    static_cast<size_t>(m.length - OP_INLINE_HEAD_BYTES));
    } else {
        const int head = m.length < OP_INLINE_HEAD_BYTES ? m.length : OP_INLINE_HEAD_BYTES;
        std::memcpy(out, m.data, static_cast<size_t>(head));
        if (m.length > head) std::memcpy(out + head, m.tail, static_cast<size_t>(m.length - head));
    }
}

// The copy keeps the op id and queue number but comes back with null links, which the caller must
// set to suit a chain or a buffer. For a segment only the data fields are copied: its compensated
// copy and side chains stay with the original.
op_node* op_node_copy(const op_node* node, int* status) {
    *status = 0;
    if (node->op_type == OP_SEGMENT) {
        op_node* c = segment_node_create(OP_SEGMENT, node->op_id, node->program_number,
                                         node->line_number, node->block_number, node->stack_level);
        if (!c) {
            *status = STATUS_NO_MEMORY;
            return nullptr;
        }
        c->queue_seq = node->queue_seq;
        segment_copy_data(c, node->u.segment);
        return c;
    }
    auto* c = node_alloc();
    if (!c) {
        *status = STATUS_NO_MEMORY;
        return nullptr;
    }
    std::memcpy(c, node, sizeof(op_node));
    // The byte copy brought along the original's neighbours, which do not link to the copy.
    c->prev = nullptr;
    c->next = nullptr;
    // The copy needs a heap part of its own; with a shared one, releasing both nodes would free it
    // twice.
    if (node->op_type == OP_MODAL_BYTES && node->u.modal.length > OP_INLINE_BYTES) {
        const size_t rest = static_cast<size_t>(node->u.modal.length - OP_INLINE_HEAD_BYTES);
        c->u.modal.heap = tail_alloc(rest);
        if (!c->u.modal.heap) {
            node_free(c);
            *status = STATUS_NO_MEMORY;
            return nullptr;
        }
        std::memcpy(c->u.modal.heap, node->u.modal.heap, rest);
    }
    return c;
}

// ---- segment records ----

namespace {

// A segment node and its record from the given pools.
op_node* segment_node_from(rb_pool* nodes, rb_pool* records, int op_type, int op_id, int program_number,
                           int line_number, int block_number, int stack_level) {
    auto* n = static_cast<op_node*>(rb_take(nodes));
    if (!n) return nullptr;
    auto* s = static_cast<segment_record*>(rb_take(records));
    if (!s) {
        // The node goes back if no record can be had, so the caller gets both or nothing.
        node_free(n);
        return nullptr;
    }
    node_header_init(n, op_type);
    // node_header_init linked the node to itself; null links make it a chain member standing
    // alone.
    n->prev = nullptr;
    n->next = nullptr;
    n->op_id = op_id;
    n->program_number = program_number;
    n->line_number = line_number;
    n->block_number = block_number;
    n->stack_level = stack_level;
    segment_record_init(s);
    n->u.segment = s;
    return n;
}

} // namespace

op_node* segment_node_create(int op_type, int op_id, int program_number, int line_number,
                             int block_number, int stack_level) {
    return segment_node_from(&node_pool, &segment_pool, op_type, op_id, program_number, line_number, block_number,
                             stack_level);
}

// Linked to itself so that it can be executed without being queued: execute_op then skips the
// unlinking and op_node_release accepts the node. The id stays -1 until the caller sets it.
op_node* new_line_segment_op(const double start[SEG_AXES], const double end[SEG_AXES]) {
    op_node* n = segment_node_create(OP_SEGMENT, -1, 0, -1, -1, 0);
    if (!n) return nullptr;
    n->prev = n;
    n->next = n;
    n->u.segment->seg_kind = 1;
    std::memcpy(n->u.segment->seg_start, start, sizeof(double) * SEG_AXES);
    std::memcpy(n->u.segment->seg_end, end, sizeof(double) * SEG_AXES);
    return n;
}

// Works from either side of a compensated pair: freeing the programmed node frees its copy, while
// freeing the copy leaves the programmed node alive without one. A null node is ignored.
void segment_node_free(op_node* node) {
    if (!node) return;
    segment_record* s = node->u.segment;
    if (s) {
        if (s->comp_seg) {
            op_node* copy = s->comp_seg;
            // Both links of the pair are cut before the recursion, so that freeing the copy does
            // not reach back into the record being freed here.
            s->comp_seg = nullptr;
            copy->u.segment->un_comp_seg = nullptr;
            segment_node_free(copy);
        }
        // Here the node is itself a copy; its programmed segment must forget it, or it would keep
        // a pointer to freed memory.
        if (s->un_comp_seg && s->un_comp_seg->u.segment)
            s->un_comp_seg->u.segment->comp_seg = nullptr;
        segchain_free(s->chain_a);
        segchain_free(s->chain_b);
        segchain_free(s->cut_loop);
        segchain_free(s->chain_d);
        rb_give(rb_owner(&segment_pool, s), s);
        node->u.segment = nullptr;
    }
    // A node in a circular op buffer points at itself once unlinked; only a
    // chain member has neighbours to join.
    if (node->prev != node && node->next != node) segchain_unlink(node);
    node_free(node);
}

// Despite the shared header values the new record is blank: its kind is -1 and its geometry zero
// until the caller fills it. The node must not have a copy yet, since the old pointer would be
// overwritten.
bool segment_make_comp_copy(op_node* node) {
    op_node* c = segment_node_from(&copy_node_pool, &copy_segment_pool, node->op_type, node->op_id,
                                   node->program_number, node->line_number, node->block_number,
                                   node->stack_level);
    if (!c) return false;
    // With the same queue number the copy counts as the same segment as its original.
    c->queue_seq = node->queue_seq;
    node->u.segment->comp_seg = c;
    c->u.segment->un_comp_seg = node;
    return true;
}

// Moves the copy from the copy pools into the ordinary ones, so that it no longer occupies the
// copy pools' blocks. True also means there was nothing to move or the copy had to stay put; false
// means no memory, with the old copy still in place. Pointers to the old copy held elsewhere are
// invalid after a move.
bool segment_move_comp_copy(op_node* node) {
    op_node* old = node->u.segment->comp_seg;
    // Chain neighbours point at the old address, so a linked copy stays where it is.
    if (!old || old->prev || old->next) return true;
    segment_record* os = old->u.segment;
    // Chains owned by the old record would be freed with it while the new record still pointed at
    // them, so a copy that owns any is left alone.
    if (os->link_node || os->comp_seg || os->chain_a || os->chain_b || os->cut_loop || os->chain_d ||
        os->un_comp_seg != node)
        return true;
    op_node* c = segment_node_create(old->op_type, old->op_id, old->program_number, old->line_number,
                                     old->block_number, old->stack_level);
    if (!c) return false;
    segment_record* cs = c->u.segment;
    *c = *old;
    // The node assignment also brought the old record's pointer; the new node must point at its
    // own record again before the contents are copied.
    c->u.segment = cs;
    *cs = *os;
    // The old copy gives up its node before it is freed.
    os->un_comp_seg = nullptr;
    segment_node_free(old);
    node->u.segment->comp_seg = c;
    return true;
}

// Copies field by field because a whole assignment would make two records own the same compensated
// copy and side chains. Fields not listed here keep the destination's values, so a new data field
// must be added by hand if copies are to carry it.
void segment_copy_data(op_node* dest_node, const segment_record* src) {
    segment_record* d = dest_node->u.segment;
    d->seg_kind = src->seg_kind;
    std::memcpy(d->seg_start, src->seg_start, sizeof d->seg_start);
    std::memcpy(d->seg_end, src->seg_end, sizeof d->seg_end);
    std::memcpy(d->seg_center, src->seg_center, sizeof d->seg_center);
    d->comp_mode = src->comp_mode;
    d->seg_run_count = src->seg_run_count;
    d->comp_radius = src->comp_radius;
    d->seg_radius = src->seg_radius;
    d->seg_flag_b = src->seg_flag_b;
    d->starts_at_tool = src->starts_at_tool;
    d->lead_in_line = src->lead_in_line;
    std::memcpy(d->lead_in_offset_start, src->lead_in_offset_start, sizeof d->lead_in_offset_start);
    d->null_flag = src->null_flag;
    d->z_only_move = src->z_only_move;
    d->orig_start_xy[0] = src->orig_start_xy[0];
    d->orig_start_xy[1] = src->orig_start_xy[1];
    d->orig_end_xy[0] = src->orig_end_xy[0];
    d->orig_end_xy[1] = src->orig_end_xy[1];
}

// Copies from the given node to the chain's end, not from the chain's head, together with the
// compensated copies but without side chains. If memory runs out, what was built is freed and null
// returned, which is also the result for an empty chain.
op_node* copy_segment_chain(op_node* first) {
    op_node* head = nullptr;
    op_node* tail = nullptr;
    for (op_node* n = first; n; n = n->next) {
        int status = 0;
        op_node* c = op_node_copy(n, &status);
        if (!c) {
            segchain_free(head);
            return nullptr;
        }
        c->prev = tail;
        c->next = nullptr;
        if (tail)
            tail->next = c;
        else
            head = c;
        tail = c;
        if (n->u.segment->comp_seg) {
            op_node* cc = op_node_copy(n->u.segment->comp_seg, &status);
            if (!cc) {
                // The new node is already linked into the chain, so freeing from the head takes it
                // along.
                segchain_free(head);
                return nullptr;
            }
            c->u.segment->comp_seg = cc;
            cc->u.segment->un_comp_seg = c;
        }
    }
    return head;
}

segment_record* op_segment(const op_node* node) {
    return node ? node->u.segment : nullptr;
}
// Reads through the record, so a node that is not null must be a segment op; other op types keep
// different data in the same union.
op_node* segment_comp_copy(const op_node* node) {
    return node ? node->u.segment->comp_seg : nullptr;
}
op_node* segment_un_comp(const op_node* node) {
    return node ? node->u.segment->un_comp_seg : nullptr;
}

// A rapid (kind 0) counts as a line too; a thread move (kind 32) does not.
bool segment_is_line(const segment_record* s) {
    return s && (s->seg_kind == 1 || s->seg_kind == 0);
}
bool segment_is_arc(const segment_record* s) {
    return s && (s->seg_kind == 2 || s->seg_kind == 3);
}
bool segment_flag_b_is_set(const segment_record* s) {
    return s && s->seg_flag_b == 1;
}
bool segment_is_lead_in_line(const segment_record* s) {
    return s && s->lead_in_line != 0;
}
// Looks at X and Y alone, so a pure Z plunge is a zero line although the tool moves.
bool segment_is_zero_line(const segment_record* s) {
    return segment_is_line(s) && parmeq(s->seg_start[0], s->seg_end[0]) &&
           parmeq(s->seg_start[1], s->seg_end[1]);
}
// Null means without a move in the plane, so it does not mean the op can be dropped: a plunge is
// null too. A missing record gives false.
bool segment_is_null(const segment_record* s) {
    if (!s) return false;
    return segment_is_zero_line(s) || (segment_is_arc(s) && parmzero(s->seg_radius)) ||
           s->null_flag != 0;
}
bool op_segment_is_line(const op_node* n) {
    return segment_is_line(op_segment(n));
}
bool op_segment_is_null(const op_node* n) {
    return segment_is_null(op_segment(n));
}
void segment_set_check_flag(op_node* node) {
    if (node) node->u.segment->check_flag = 1;
}
// ---- chains ----

op_node* segchain_next(const op_node* node) {
    return node ? node->next : nullptr;
}
// Sets one direction only; the neighbour's prev has to be set separately to keep the chain
// consistent.
void segchain_set_next(op_node* node, op_node* next) {
    if (node) node->next = next;
}
void segchain_set_prev(op_node* node, op_node* prev) {
    if (node) node->prev = prev;
}

// Ends at a null prev, so it must not be used on a circular buffer, where it would run forever.
op_node* segchain_first(op_node* node) {
    if (!node) return nullptr;
    while (node->prev)
        node = node->prev;
    return node;
}

op_node* segchain_last(op_node* node) {
    if (!node) return nullptr;
    while (node->next)
        node = node->next;
    return node;
}

bool segchain_contains(op_node* from, const op_node* node) {
    for (op_node* n = from; n; n = n->next)
        if (n == node) return true;
    return false;
}

// Joins the neighbours but knows nothing of a head pointer; when the node may be the first, use
// segchain_remove.
void segchain_unlink(op_node* node) {
    if (!node) return;
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
}

// Any member may stand for the chain, as the whole of it is spliced in: X-Y put after A in A-B
// gives A-X-Y-B. The test catches only the same node, so the caller must see to it that the two
// chains are separate.
void segchain_insert_after(op_node* chain, op_node* after) {
    if (!chain || !after || chain == after) return;
    op_node* first = segchain_first(chain);
    op_node* last = segchain_last(chain);
    op_node* follow = after->next;
    after->next = first;
    first->prev = after;
    last->next = follow;
    if (follow) follow->prev = last;
}

void segchain_append(op_node** head, op_node* chain) {
    if (!chain) return;
    if (!*head) {
        *head = segchain_first(chain);
        return;
    }
    segchain_insert_after(chain, segchain_last(*head));
}

// The head moves on before the unlinking, which clears node->next. The node is not freed and
// belongs to the caller afterwards.
void segchain_remove(op_node** head, op_node* node) {
    if (!node) return;
    if (*head == node) *head = node->next;
    segchain_unlink(node);
}

// Frees the whole chain, whichever member is passed, and with each node its compensated copy and
// side chains.
void segchain_free(op_node* chain) {
    op_node* n = segchain_first(chain);
    while (n) {
        op_node* next = n->next;
        // Each node is cut off on both sides first, so segment_node_free finds no neighbour to
        // join and the next node holds no pointer to freed memory.
        n->prev = nullptr;
        n->next = nullptr;
        if (next) next->prev = nullptr;
        segment_node_free(n);
        n = next;
    }
}

void position_fill(double vector[SEG_AXES], double value) {
    for (int i = 0; i < SEG_AXES; ++i)
        vector[i] = value;
}

tg_pnt position_xy(const double vector[SEG_AXES]) {
    return tg_pnt{vector[0], vector[1]};
}

// parmeq takes no tolerance itself; the scope object sets it until this function returns. A
// negative tolerance selects georoundoff, while zero is used as given. X and Y are compared
// separately, not by distance.
bool points_equal_tol(const tg_pnt* a, const tg_pnt* b, double tolerance) {
    const tg_tolerance_scope compare(tolerance >= 0.0 ? tolerance : georoundoff);
    return parmeq(a->x, b->x) && parmeq(a->y, b->y);
}

bool point_equals_position_xy(const tg_pnt* point, const double vector[SEG_AXES], double tolerance) {
    const tg_pnt p = position_xy(vector);
    return points_equal_tol(point, &p, tolerance);
}

bool positions_xy_equal(const double a[SEG_AXES], const double b[SEG_AXES], double tolerance) {
    const tg_pnt p = position_xy(a), q = position_xy(b);
    return points_equal_tol(&p, &q, tolerance);
}

// Gives radians counterclockwise from the X axis, with atan2's negative half shifted up: a point
// straight below the centre gives 3/2 pi, not -1/2 pi. A missing record, a zero radius or the
// centre itself gives 0.
double segment_point_angle(const segment_record* seg, double x, double y) {
    if (!seg || parmzero(seg->seg_radius)) return 0.0;
    const double dx = x - seg->seg_center[0], dy = y - seg->seg_center[1];
    if (dx == 0.0 && dy == 0.0) return 0.0;
    double angle = std::atan2(dy, dx);
    if (angle < 0.0) angle += 2.0 * M_PI;
    return angle;
}

// The angle travelled from p1 to p2 in the segment's own direction. From 90 to 0 degrees the
// difference of -90 becomes 270, right for counterclockwise; for kind 2 it is turned into 90.
double segment_sweep(const segment_record* seg, const tg_pnt* p1, const tg_pnt* p2) {
    double sweep = segment_point_angle(seg, p2->x, p2->y) - segment_point_angle(seg, p1->x, p1->y);
    if (sweep < 0.0) sweep += 2.0 * M_PI;
    if (seg && seg->seg_kind == 2) sweep = 2.0 * M_PI - sweep;
    return sweep;
}

// A positive delta turns counterclockwise whatever the segment's kind. The result is placed at the
// segment's radius even if the given point lay slightly off the circle.
tg_pnt segment_point_advanced(const segment_record* seg, const tg_pnt* point, double delta) {
    if (!seg || parmzero(seg->seg_radius)) return *point;
    const double angle = segment_point_angle(seg, point->x, point->y) + delta;
    return tg_pnt{seg->seg_center[0] + seg->seg_radius * std::cos(angle),
                  seg->seg_center[1] + seg->seg_radius * std::sin(angle)};
}

tg_arc segment_arc_geometry(const segment_record* seg, int mode) {
    tg_arc arc{};
    if (!seg || (seg->seg_kind != 2 && seg->seg_kind != 3)) return arc;
    const bool cw = seg->seg_kind == 2;
    const tg_pnt centre{seg->seg_center[0], seg->seg_center[1]};
    // The arc is described counterclockwise, so a clockwise segment (kind 2) is handed over with
    // its ends exchanged.
    const tg_pnt from = position_xy(cw ? seg->seg_end : seg->seg_start);
    const tg_pnt to = position_xy(cw ? seg->seg_start : seg->seg_end);
    // pntangle's modes 0, 1, 2 name the arc units pseudo, degrees, radians.
    static const int16_t ARC_UNIT[3] = {TG_ARC_PSEUDO, TG_ARC_DEGREES, TG_ARC_RADIANS};
    static const double FULL_TURN[3] = {4.0, 360.0, 2.0 * M_PI};
    assert(mode >= 0 && mode <= 2);
    auto settle = [](double a) {
        if (std::fabs(a) < 1e-100) return 0.0;
        return a > 1e100 ? 1e100 : a;
    };
    const double start = settle(pntangle(mode, &centre, &from));
    double end = settle(pntangle(mode, &centre, &to));
    // Keeps the end above the start: in degrees, 270 to 90 becomes 270 to 450. Equal angles become
    // a full circle.
    if (end <= start) end += FULL_TURN[mode];
    tg_make_arc(centre.x, centre.y, seg->seg_radius, static_cast<int8_t>(ARC_UNIT[mode]), start,
                end, &arc);
    return arc;
}

// The value 1e100 stands both for a vertical line and for a node that is no line, so callers
// cannot tell these apart. dy is tested first, which gives a line without length the slope 0.
double line_segment_slope(const op_node* node) {
    const segment_record* s = op_segment(node);
    if (!segment_is_line(s)) return 1e100;
    const double dx = s->seg_start[0] - s->seg_end[0];
    const double dy = s->seg_start[1] - s->seg_end[1];
    if (dy == 0.0) return 0.0;
    if (dx == 0.0) return 1e100;
    return dy / dx;
}

// Y where the line crosses X = 0: from (1, 3) to (3, 7) the slope is 2 and the result 3 - 2 * 1 =
// 1. The special cases match those of line_segment_slope, so the two values can be used as a pair.
double line_segment_intercept(const op_node* node) {
    const segment_record* s = op_segment(node);
    if (!segment_is_line(s)) return 1e100;
    const double dx = s->seg_start[0] - s->seg_end[0];
    const double dy = s->seg_start[1] - s->seg_end[1];
    if (dy == 0.0) return s->seg_start[1];
    if (dx == 0.0) return 1e100;
    return s->seg_start[1] - (dy / dx) * s->seg_start[0];
}
