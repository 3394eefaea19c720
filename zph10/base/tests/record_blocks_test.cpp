#include "zph10/base/record_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t RECORD = 376; // a segment record's size: not a power of two
constexpr size_t PER_BLOCK = ((size_t{2} << 20) - 64) / RECORD;

// Fills each record with its own index, so that records that overlapped
// would overwrite each other.
void stamp(const std::vector<void*>& records) {
    for (size_t i = 0; i < records.size(); ++i)
        std::memset(records[i], static_cast<int>(i % 251), RECORD);
}

bool stamps_hold(const std::vector<void*>& records) {
    for (size_t i = 0; i < records.size(); ++i) {
        const auto* b = static_cast<const unsigned char*>(records[i]);
        if (b[0] != i % 251 || b[RECORD - 1] != i % 251) return false;
    }
    return true;
}

// A fixed shuffle, so that records are given back out of order.
void shuffle(std::vector<void*>* v) {
    uint32_t x = 12345;
    for (size_t i = v->size(); i > 1; --i) {
        x = x * 1664525u + 1013904223u;
        std::swap((*v)[i - 1], (*v)[x % i]);
    }
}

TEST(RecordBlocks, RecordsAreDistinctAlignedAndBlocksGoBackWhenEmpty) {
    rb_pool pool{RECORD, true, nullptr, nullptr, 0, 0};
    const size_t n = 3 * PER_BLOCK + 10; // four blocks, the last barely cut
    std::vector<void*> records;
    for (size_t i = 0; i < n; ++i) {
        records.push_back(rb_take(&pool));
        ASSERT_NE(records.back(), nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(records.back()) % 8, 0u);
    }
    EXPECT_EQ(pool.in_use, static_cast<long>(n));
    EXPECT_EQ(pool.blocks, 4);
    stamp(records);
    EXPECT_TRUE(stamps_hold(records));
    std::vector<void*> sorted = records;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i)
        ASSERT_GE(static_cast<char*>(sorted[i]) - static_cast<char*>(sorted[i - 1]), static_cast<long>(RECORD));

    // Everything but the first block's first record and the carving block's
    // records back, out of order: the two blocks between go to the system.
    std::vector<void*> kept = {records.front()};
    std::vector<void*> given(records.begin() + 1, records.begin() + 3 * PER_BLOCK);
    kept.insert(kept.end(), records.begin() + 3 * PER_BLOCK, records.end());
    shuffle(&given);
    for (void* p : given)
        rb_give(&pool, p);
    EXPECT_EQ(pool.in_use, static_cast<long>(kept.size()));
    EXPECT_EQ(pool.blocks, 2);
    stamp(kept);

    // Records given back are taken again before any block is cut.
    std::vector<void*> again;
    for (size_t i = 0; i < PER_BLOCK - 1; ++i)
        again.push_back(rb_take(&pool));
    EXPECT_EQ(pool.blocks, 2);
    for (void* p : again)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) >> 21, reinterpret_cast<uintptr_t>(kept.front()) >> 21);
    std::vector<void*> all = kept;
    all.insert(all.end(), again.begin(), again.end());
    stamp(all);
    EXPECT_TRUE(stamps_hold(all));

    shuffle(&all);
    for (void* p : all)
        rb_give(&pool, p);
    EXPECT_EQ(pool.in_use, 0);
    EXPECT_EQ(pool.blocks, 1); // the block being cut stays for the next record
    rb_give(&pool, nullptr);
    EXPECT_EQ(pool.in_use, 0);
}

TEST(RecordBlocks, RecordsOfPoolsKeptApartGoBackToThePoolTheyCameFrom) {
    rb_pool a{RECORD, true, nullptr, nullptr, 0, 0}, b{RECORD, true, nullptr, nullptr, 0, 0};
    std::vector<void*> from_a, from_b;
    for (size_t i = 0; i < PER_BLOCK + 5; ++i) {
        from_a.push_back(rb_take(&a));
        from_b.push_back(rb_take(&b));
    }
    EXPECT_EQ(a.blocks, 2);
    EXPECT_EQ(b.blocks, 2);
    // Every record given back through the pool its block names, asked of
    // the other pool: b's blocks all go, a's stay as they were.
    for (void* p : from_b) {
        ASSERT_EQ(rb_owner(&a, p), &b);
        rb_give(rb_owner(&a, p), p);
    }
    EXPECT_EQ(b.in_use, 0);
    EXPECT_EQ(b.blocks, 1);
    EXPECT_EQ(a.in_use, static_cast<long>(from_a.size()));
    EXPECT_EQ(a.blocks, 2);
    for (void* p : from_a) {
        ASSERT_EQ(rb_owner(&b, p), &a);
        rb_give(rb_owner(&b, p), p);
    }
    EXPECT_EQ(a.in_use, 0);
    // From the allocator a record names no block: the pool asked is its own.
    rb_pool heap{RECORD, false, nullptr, nullptr, 0, 0};
    void* p = rb_take(&heap);
    EXPECT_EQ(rb_owner(&heap, p), &heap);
    rb_give(&heap, p);
}

TEST(RecordBlocks, ABlockBeingCutGoesBackOnceEmptiedAfterCuttingFar) {
    rb_pool pool{RECORD, true, nullptr, nullptr, 0, 0};
    // Cut a little and emptied: the block stays, and the records given
    // back are taken again (the last given first) without cutting on.
    std::vector<void*> few;
    for (int i = 0; i < 10; ++i)
        few.push_back(rb_take(&pool));
    for (void* p : few)
        rb_give(&pool, p);
    EXPECT_EQ(pool.blocks, 1);
    EXPECT_EQ(rb_take(&pool), few.back());
    rb_give(&pool, few.back());
    // Cut far and emptied: no block is left, and the next record starts a
    // fresh one, which holds what is written.
    std::vector<void*> many;
    while (many.size() < PER_BLOCK / 2)
        many.push_back(rb_take(&pool));
    stamp(many);
    shuffle(&many);
    for (void* p : many)
        rb_give(&pool, p);
    EXPECT_EQ(pool.in_use, 0);
    EXPECT_EQ(pool.blocks, 0);
    std::vector<void*> again;
    for (size_t i = 0; i < PER_BLOCK + 1; ++i)
        again.push_back(rb_take(&pool));
    EXPECT_EQ(pool.blocks, 2);
    stamp(again);
    EXPECT_TRUE(stamps_hold(again));
    for (void* p : again)
        rb_give(&pool, p);
    EXPECT_EQ(pool.blocks, 1); // the one being cut, cut only a little
}

TEST(RecordBlocks, APoolNotFromBlocksUsesTheAllocator) {
    rb_pool pool{RECORD, false, nullptr, nullptr, 0, 0};
    std::vector<void*> records;
    for (int i = 0; i < 100; ++i)
        records.push_back(rb_take(&pool));
    stamp(records);
    EXPECT_TRUE(stamps_hold(records));
    EXPECT_EQ(pool.in_use, 100);
    EXPECT_EQ(pool.blocks, 0);
    for (void* p : records)
        rb_give(&pool, p);
    EXPECT_EQ(pool.in_use, 0);
}

} // namespace
