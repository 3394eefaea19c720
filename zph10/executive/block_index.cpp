/*
 * Keeps a sorted index of the N numbers met in each program level and uses it to carry out GOTO.
 * The index is a linked list of entries in ascending order, with heights of nodes above it. A node
 * holds its first child, its first entry and a count, and neighbours are joined by next, so both
 * insertion and search step right and then down. Recording adds the current block to the index of
 * the top stack level. A branch first looks there and, if the number is absent, reads the program
 * forward until the block turns up or the end is met twice.
 */
#include "zph10/executive/block_index.h"

#include <cstdio>
#include <cstdlib>

#include "zph10/base/job_status.h"
#include "zph10/executive/block_loop.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"

namespace {

constexpr int MAX_HEIGHTS = 32; // 64^32 blocks: never reached
constexpr int SPLIT_KEEP = 32;

// The first entry serves as the node's key: a search may step onto a node only when this number is
// not above the one sought.
int first_number(const block_index_node* node) {
    return node->first_entry->block_number;
}

// Splits `node` when it holds more than a node's items: the first 32 stay,
// the rest move to a new right neighbour. False when memory runs out.
bool split_node(block_index_node* node, bool lowest, bool* split) {
    *split = false;
    // The count is checked after an insertion, so a node may exceed its limit by one for a moment.
    // With a count of 65, for example, 32 items stay and 33 move right.
    if (node->count <= BLOCK_INDEX_NODE_ITEMS) return true;
    block_index_node* right = new_index_node();
    if (!right) return false;
    // Items are entries at the lowest height and child nodes above it. The 32 steps end on the
    // first item to move. The item chain itself is not cut; only the counts and first pointers
    // mark where a node ends.
    if (lowest) {
        block_index_entry* e = node->first_entry;
        for (int i = 0; i < SPLIT_KEEP; ++i)
            e = e->next;
        right->first_entry = e;
    } else {
        block_index_node* b = node->below;
        for (int i = 0; i < SPLIT_KEEP; ++i)
            b = b->next;
        right->below = b;
        right->first_entry = b->first_entry;
    }
    right->count = node->count - SPLIT_KEEP;
    right->next = node->next;
    node->next = right;
    node->count = SPLIT_KEEP;
    *split = true;
    return true;
}

} // namespace

block_index_node* new_index_node() {
    // The zero fill matters: a null below marks the lowest height and a null next the end of a
    // row.
    return static_cast<block_index_node*>(std::calloc(1, sizeof(block_index_node)));
}

block_index_entry* new_index_entry() {
    return static_cast<block_index_entry*>(std::calloc(1, sizeof(block_index_entry)));
}

// Returns OK, DUPLICATE or NO_MEMORY. After NO_MEMORY an entry may already be linked in while a
// node above is still too full, so the caller here discards the indexes instead of going on with
// them.
int index_insert(int n, int line, int offset, block_index_node** root) {
    if (!*root) {
        block_index_node* node = new_index_node();
        block_index_entry* e = new_index_entry();
        // Freeing a null pointer does nothing, so this covers the failure of either allocation.
        if (!node || !e) {
            std::free(node);
            std::free(e);
            return BLOCK_INDEX_NO_MEMORY;
        }
        e->block_number = n;
        e->line_number = line;
        e->file_offset = offset;
        node->first_entry = e;
        node->count = 1;
        *root = node;
        return BLOCK_INDEX_OK;
    }
    // Walk down, at each height as far right as the first numbers allow,
    // keeping the node of each height (path[0] is the top).
    block_index_node* path[MAX_HEIGHTS];
    int heights = 0;
    for (block_index_node* node = *root; node; node = node->below) {
        while (node->next && first_number(node->next) <= n)
            node = node->next;
        if (heights == MAX_HEIGHTS) return BLOCK_INDEX_NO_MEMORY;
        path[heights++] = node;
    }
    block_index_node* leaf = path[heights - 1];
    block_index_entry* e = new_index_entry();
    if (!e) return BLOCK_INDEX_NO_MEMORY;
    e->block_number = n;
    e->line_number = line;
    e->file_offset = offset;
    block_index_entry* first = leaf->first_entry;
    if (n < first->block_number) {
        // Only the leftmost nodes can hold a number below their first: the
        // new entry heads the list and every span along the path.
        e->next = first;
        for (int h = 0; h < heights; ++h)
            if (path[h]->first_entry == first) path[h]->first_entry = e;
    } else {
        // With 10, 20 and 30 present, 25 stops at 20 and goes in after it. The walk cannot leave
        // the leaf, because the right neighbour starts above n.
        block_index_entry* at = first;
        while (at->next && at->next->block_number <= n)
            at = at->next;
        // The entry recorded first stays, and the counts are untouched.
        if (at->block_number == n) {
            std::free(e);
            return BLOCK_INDEX_DUPLICATE;
        }
        e->next = at->next;
        at->next = e;
    }
    ++leaf->count;
    // Split upward while a node overflows; a new top when the top splits.
    for (int h = heights - 1; h >= 0; --h) {
        bool split = false;
        if (!split_node(path[h], h == heights - 1, &split)) return BLOCK_INDEX_NO_MEMORY;
        if (!split) break;
        // The new right node is already reachable through next, so the parent only has to count
        // one more child, which may make it overflow in turn.
        if (h > 0) {
            ++path[h - 1]->count;
            continue;
        }
        block_index_node* top = new_index_node();
        if (!top) return BLOCK_INDEX_NO_MEMORY;
        // The old top and its new neighbour become the two children of a node one height up.
        top->below = *root;
        top->first_entry = (*root)->first_entry;
        top->count = 2;
        *root = top;
    }
    return BLOCK_INDEX_OK;
}

// If nodes start at 10, 200 and 500, a search for 250 settles on the one at 200. A number below
// the first entry ends on that entry and fails the final comparison, giving null.
block_index_entry* index_find(const block_index_node* root, int n) {
    if (!root) return nullptr;
    const block_index_node* node = root;
    for (;;) {
        while (node->next && first_number(node->next) <= n)
            node = node->next;
        if (!node->below) break;
        node = node->below;
    }
    block_index_entry* e = node->first_entry;
    while (e && e->next && e->next->block_number <= n)
        e = e->next;
    return e && e->block_number == n ? e : nullptr;
}

void free_block_index(block_index_node* root) {
    if (!root) return;
    block_index_node* lowest = root;
    while (lowest->below)
        lowest = lowest->below;
    // The entries form one chain across all the lowest nodes, so they are freed once from its
    // head, before the nodes that lead to it.
    for (block_index_entry* e = lowest->first_entry; e;) {
        block_index_entry* next = e->next;
        std::free(e);
        e = next;
    }
    for (block_index_node* height = root; height;) {
        // The way down has to be read before this row is freed.
        block_index_node* below = height->below;
        for (block_index_node* node = height; node;) {
            block_index_node* next = node->next;
            std::free(node);
            node = next;
        }
        height = below;
    }
}

void free_all_block_indexes() {
    for (int level = 0; level < JP_STACK_LEVELS; ++level) {
        free_block_index(parse_info->stack_index[level]);
        parse_info->stack_index[level] = nullptr;
    }
}

block_index_entry* find_block_number(int n) {
    return index_find(parse_info->stack_index[parse_info->top], n);
}

void record_block_number(int* status) {
    *status = 0;
    if (parse_ipmodal->search_mode != 0 || (machine_param_int(145) & 1) == 0) return;
    const int top = parse_info->top;
    const int line = parse_info->stack_line[top];
    // A line passed again, as in a loop, would otherwise be reported as a duplicate of itself.
    if (line <= parse_info->stack_indexed_to[top]) return;
    parse_info->stack_indexed_to[top] = line;
    const int n = parse_block->block_number;
    const int s =
        index_insert(n, line, parse_info->stack_line_offset[top], &parse_info->stack_index[top]);
    if (s == BLOCK_INDEX_DUPLICATE) {
        char text[JOB_MESSAGE_SIZE];
        std::snprintf(text, sizeof text, "Duplicate N%d", n);
        job_message(PARSE_PHASE, text);
        *status = STATUS_REPORTED;
    } else if (s == BLOCK_INDEX_NO_MEMORY) {
        // Every level starts again; the indexes fill as blocks are met.
        free_all_block_indexes();
        // Without this reset, lines already passed would be skipped above and never get back into
        // the emptied indexes.
        for (int level = 0; level < JP_STACK_LEVELS; ++level)
            parse_info->stack_indexed_to[level] = 0;
        *status = BLOCK_INDEX_NO_MEMORY;
    }
}

void branch_to_block(int* status) {
    *status = 0;
    if (!(parse_block->word_flags & PB_GOTO_GIVEN)) return;
    // The target is copied because the scan below checks parse_block anew after each line.
    const int n = parse_block->goto_target;
    const int top = parse_info->top;
    cncf_stream_rec* stream = job_stream->cncf_stream;
    // The position is saved so that a failed branch leaves the program at the GOTO line.
    const int kept_block = parse_info->stack_block_number[top];
    const int kept_line = parse_info->stack_line[top];
    const int kept_offset = parse_info->stack_line_offset[top];
    const int kept_column = job_stream->parse_column;

    bool not_found = false;
    if (const block_index_entry* e = find_block_number(n)) {
        parse_info->stack_block_number[top] = e->block_number;
        parse_info->stack_line[top] = e->line_number;
        parse_info->stack_line_offset[top] = e->file_offset;
        cncfs_seek_line(stream, e->line_number, e->file_offset, status);
        // The loop's next advance reads the target line.
        if (*status == 0) --parse_info->stack_line[top];
    } else {
        // Scan forward from this line, passing each line through the block
        // loop without executing it; wrap to the start once.
        parse_info->branch_state = 2;
        for (;;) {
            int offset = 0;
            int s = 0;
            char* text = cncfs_get_line(stream, parse_info->stack_line[top], &offset, &s);
            report_refused_line(&s);
            if (s == 0) {
                parse_info->stack_line_offset[top] = offset;
                job_stream->block_text = text;
                process_blocks(&s);
                if (s == 0 && (parse_block->word_flags & PB_N_GIVEN) &&
                    parse_block->block_number == n) {
                    parse_info->branch_state = 0;
                    // Steps back one line, as in the indexed case, for the loop's next advance.
                    --parse_info->stack_line[top];
                    break;
                }
            }
            if (s == STATUS_END_OF_FILE) {
                if (--parse_info->branch_state == 0) {
                    not_found = true;
                    *status = STATUS_REPORTED;
                    break;
                }
                parse_info->stack_line[top] = 1;
                parse_info->stack_line_offset[top] = 0;
                parse_info->stack_block_number[top] = -1;
                cncfs_seek_line(stream, 1, 0, &s);
                if (s != 0) {
                    *status = s;
                    break;
                }
                continue;
            }
            if (s != 0) {
                *status = s;
                break;
            }
            ++parse_info->stack_line[top];
        }
    }
    if (*status != 0) {
        parse_info->stack_block_number[top] = kept_block;
        parse_info->stack_line[top] = kept_line;
        parse_info->stack_line_offset[top] = kept_offset;
        job_stream->parse_column = kept_column;
        // A separate status keeps the seek back from overwriting the error that ended the branch.
        int s = 0;
        cncfs_seek_line(stream, kept_line, kept_offset, &s);
        if (not_found) {
            char text[JOB_MESSAGE_SIZE];
            std::snprintf(text, sizeof text, "Block N%d not found", n);
            job_message(PARSE_PHASE, text);
        }
    }
    parse_info->branch_state = 0;
}

void free_block_index_level(int level) {
    // The stack_indexed_to mark stays as it was, so record_block_number keeps skipping lines up to
    // it until it is reset.
    free_block_index(parse_info->stack_index[level]);
    parse_info->stack_index[level] = nullptr;
}
