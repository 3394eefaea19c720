#include "zph10/base/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Every byte of a block written, then read back: a mapping shorter than
// asked for faults, and blocks that overlap overwrite each other.
void fill(void* block, size_t bytes, unsigned char value) {
    std::memset(block, value, bytes);
}

bool holds(const void* block, size_t bytes, unsigned char value) {
    const auto* b = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < bytes; i += 4093)
        if (b[i] != value) return false;
    return b[bytes - 1] == value;
}

} // namespace

TEST(LargePages, MappingsAreAlignedWholeAndApart) {
    // Sizes of one unit and of several, side by side.
    const size_t sizes[] = {LP_UNIT_BYTES, 3 * LP_UNIT_BYTES, LP_UNIT_BYTES};
    void* blocks[3];
    for (int i = 0; i < 3; ++i) {
        blocks[i] = lp_map_aligned(sizes[i]);
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % LP_UNIT_BYTES, 0u) << i;
        fill(blocks[i], sizes[i], static_cast<unsigned char>(i + 1));
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(holds(blocks[i], sizes[i], static_cast<unsigned char>(i + 1))) << i;
    for (int i = 0; i < 3; ++i)
        lp_unmap(blocks[i], sizes[i]);
}

TEST(LargePages, LargeBlocksMapWholeUnitsThatHoldThem) {
    struct {
        size_t bytes, mapped;
    } const cases[] = {{0, 0},
                       {LP_MIN_BYTES - 1, 0},
                       {LP_MIN_BYTES, LP_MIN_BYTES},
                       {LP_MIN_BYTES + 1, LP_MIN_BYTES + LP_UNIT_BYTES},
                       {LP_MIN_BYTES + LP_UNIT_BYTES, LP_MIN_BYTES + LP_UNIT_BYTES},
                       {10 * LP_UNIT_BYTES - 1, 10 * LP_UNIT_BYTES}};
    for (const auto& c : cases)
        EXPECT_EQ(lp_mapped_bytes(c.bytes), c.mapped) << c.bytes;
}

TEST(LargePages, BlocksOfEverySizeHoldWhatIsWritten) {
    // Below the large size, at it, and past it by less than a unit.
    const size_t sizes[] = {1, 4096, LP_MIN_BYTES - 8, LP_MIN_BYTES, LP_MIN_BYTES + 1,
                            LP_MIN_BYTES + LP_UNIT_BYTES - 1};
    for (const size_t bytes : sizes) {
        void* a = lp_allocate(bytes);
        void* b = lp_allocate(bytes);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u) << bytes;
        fill(a, bytes, 0x5a);
        fill(b, bytes, 0xa5);
        EXPECT_TRUE(holds(a, bytes, 0x5a)) << bytes;
        EXPECT_TRUE(holds(b, bytes, 0xa5)) << bytes;
        lp_release(a, bytes);
        lp_release(b, bytes);
    }
    lp_release(nullptr, LP_MIN_BYTES);
}

TEST(LargePages, VectorsKeepTheirEntriesAcrossTheLargeSize) {
    // Grown one entry at a time from the allocator's blocks into mapped ones
    // and on, then moved and copied.
    lp_vector<uint64_t> v;
    const size_t n = 3 * LP_MIN_BYTES / sizeof(uint64_t);
    for (size_t i = 0; i < n; ++i)
        v.push_back(i * 2654435761u);
    lp_vector<uint64_t> moved = std::move(v);
    lp_vector<uint64_t> copied = moved;
    ASSERT_EQ(moved.size(), n);
    ASSERT_EQ(copied.size(), n);
    for (size_t i = 0; i < n; i += 997) {
        EXPECT_EQ(moved[i], i * 2654435761u);
        EXPECT_EQ(copied[i], i * 2654435761u);
    }
    EXPECT_EQ(copied.back(), (n - 1) * 2654435761u);
    lp_vector<uint64_t>().swap(moved);
    EXPECT_TRUE(moved.empty());
}

TEST(LargePages, TheReadFrontOfALargeBlockGoesBackInWholeUnits) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool mapped = false; // the allocator's: nothing goes back
#else
    constexpr bool mapped = true;
#endif
    const size_t bytes = LP_MIN_BYTES + LP_UNIT_BYTES;
    auto* block = static_cast<unsigned char*>(lp_allocate(bytes));
    ASSERT_NE(block, nullptr);
    fill(block, bytes, 0x3c);
    // Short of a unit: nothing; past one: that one; on: the next, once.
    size_t given = lp_release_front(block, bytes, LP_UNIT_BYTES - 1, 0);
    EXPECT_EQ(given, 0u);
    given = lp_release_front(block, bytes, LP_UNIT_BYTES + 10, given);
    EXPECT_EQ(given, mapped ? LP_UNIT_BYTES : 0u);
    given = lp_release_front(block, bytes, 2 * LP_UNIT_BYTES + 10, given);
    EXPECT_EQ(given, mapped ? 2 * LP_UNIT_BYTES : 0u);
    EXPECT_EQ(block[0], mapped ? 0 : 0x3c);
    EXPECT_EQ(block[2 * LP_UNIT_BYTES - 1], mapped ? 0 : 0x3c);
    EXPECT_TRUE(holds(block + 2 * LP_UNIT_BYTES, bytes - 2 * LP_UNIT_BYTES, 0x3c));
    lp_release(block, bytes);
}
