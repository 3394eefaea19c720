#include "zph10/base/record_blocks.h"

#include "zph10/base/large_pages.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr size_t BLOCK_BYTES = LP_UNIT_BYTES;
// The block's header, then its records; room for a cache line.
constexpr size_t HEADER_BYTES = 64;
constexpr size_t RECORD_ALIGN = alignof(void*);

} // namespace

// A block's header, at its start: the list of blocks with free records it
// is on, its free records (a link in each) and how far it has been cut.
struct rb_block {
    rb_pool* owner;
    rb_block *prev, *next;
    void* free_head;
    size_t cut;
    long live;
    bool listed;
};
static_assert(sizeof(rb_block) <= HEADER_BYTES);

namespace {

size_t rounded(size_t size) {
    if (size < sizeof(void*)) size = sizeof(void*);
    return (size + RECORD_ALIGN - 1) / RECORD_ALIGN * RECORD_ALIGN;
}

// A block of BLOCK_BYTES aligned to its size, advised for large pages.
rb_block* block_new(rb_pool* owner) {
    void* block = lp_map_aligned(BLOCK_BYTES);
    if (!block) return nullptr;
    auto* b = static_cast<rb_block*>(block);
    *b = rb_block{owner, nullptr, nullptr, nullptr, HEADER_BYTES, 0, false};
    return b;
}

rb_block* block_of(void* record) {
    return reinterpret_cast<rb_block*>(reinterpret_cast<uintptr_t>(record) &
                                       ~(uintptr_t{BLOCK_BYTES} - 1));
}

void list_block(rb_pool* pool, rb_block* b) {
    b->prev = nullptr;
    b->next = pool->with_free;
    if (pool->with_free) pool->with_free->prev = b;
    pool->with_free = b;
    b->listed = true;
}

void unlist_block(rb_pool* pool, rb_block* b) {
    if (b->prev)
        b->prev->next = b->next;
    else
        pool->with_free = b->next;
    if (b->next) b->next->prev = b->prev;
    b->prev = b->next = nullptr;
    b->listed = false;
}

} // namespace

long rb_takes_before_failure = -1;

void* rb_take(rb_pool* pool) {
    if (rb_takes_before_failure >= 0 && rb_takes_before_failure-- == 0) [[unlikely]]
        return nullptr;
    const size_t size = rounded(pool->record_size);
    if (!pool->from_blocks || size > BLOCK_BYTES - HEADER_BYTES) {
        void* p = std::malloc(size);
        if (p) ++pool->in_use;
        return p;
    }
    // A given-back record first, so that blocks fill before new ones are cut.
    if (rb_block* b = pool->with_free) {
        void* p = b->free_head;
        b->free_head = *static_cast<void**>(p);
        if (!b->free_head) unlist_block(pool, b);
        ++b->live;
        ++pool->in_use;
        return p;
    }
    // None given back: the block being cut goes on, else a new one. The
    // block cut before holds live records (none of them is free, or it
    // would be listed) and goes back to the system once they all are.
    if (!pool->carving || pool->carving->cut + size > BLOCK_BYTES) {
        rb_block* b = block_new(pool);
        if (!b) return nullptr;
        ++pool->blocks;
        pool->carving = b;
    }
    rb_block* b = pool->carving;
    void* p = reinterpret_cast<char*>(b) + b->cut;
    b->cut += size;
    ++b->live;
    ++pool->in_use;
    return p;
}

void rb_give(rb_pool* pool, void* record) {
    if (!record) return;
    --pool->in_use;
    const size_t size = rounded(pool->record_size);
    if (!pool->from_blocks || size > BLOCK_BYTES - HEADER_BYTES) {
        std::free(record);
        return;
    }
    rb_block* b = block_of(record);
    *static_cast<void**>(record) = b->free_head;
    b->free_head = record;
    --b->live;
    if (b->live == 0 && b != pool->carving) {
        if (b->listed) unlist_block(pool, b);
        lp_unmap(b, BLOCK_BYTES);
        --pool->blocks;
        return;
    }
    // The block being cut, emptied after it was cut far (a held run's
    // records all freed), goes back to the system too, and the next record
    // starts a fresh block; one cut only a little is kept, so that a record
    // made and freed over and over costs no call to the system.
    if (b->live == 0 && b->cut > BLOCK_BYTES / 4) {
        if (b->listed) unlist_block(pool, b);
        lp_unmap(b, BLOCK_BYTES);
        --pool->blocks;
        pool->carving = nullptr;
        return;
    }
    if (!b->listed) list_block(pool, b);
}

rb_pool* rb_owner(rb_pool* pool, void* record) {
    const size_t size = rounded(pool->record_size);
    if (!record || !pool->from_blocks || size > BLOCK_BYTES - HEADER_BYTES) return pool;
    return block_of(record)->owner;
}
