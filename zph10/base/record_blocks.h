// Records of one size handed out from large blocks of memory. A held
// compensated run makes a few hundred thousand segment records at once;
// taken one by one from the allocator, each fresh 4 KB page cost a page
// fault, and those faults cost more than the compensation's own work. Here
// the records of a pool are cut from 2 MB blocks, aligned, which the system
// is asked to back with large pages; a block whose records have all been
// given back is returned to the system. A pool not from blocks takes every
// record from the allocator (sanitizer builds, so that a use after release
// is still caught). Not for use from more than one thread.
#pragma once

#include <cstddef>

struct rb_block;

// A pool of records of one size; zero-initialised, with record_size set
// before the first take.
struct rb_pool {
    size_t record_size;
    bool from_blocks;
    rb_block* with_free; // blocks holding given-back records
    rb_block* carving;   // the block new records are cut from
    long in_use;         // records handed out and not given back
    long blocks;         // blocks held
};

// A record of the pool's size, aligned to 8 bytes (records of doubles,
// integers and pointers); null when no memory is left.
void* rb_take(rb_pool* pool);
// For tests of what runs out of memory: the number of takes (from any
// pool) that succeed before one fails as if no memory were left; after
// that one, or while negative, takes go on as usual.
extern long rb_takes_before_failure;
// Gives a record of the pool back (null does nothing).
void rb_give(rb_pool* pool, void* record);
// The pool a record was taken from, among pools of one record size whose
// records are kept apart (records made and freed together, so that their
// blocks go back to the system together): read from the record's block, or
// `pool` itself when its records come from the allocator.
rb_pool* rb_owner(rb_pool* pool, void* record);
