#include "zph10/base/record_bytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

template <std::size_t N>
struct bytes_rec {
    unsigned char b[N];
};

// Every byte of the record is zeroed, the tail past the last whole 16 bytes
// too, and nothing beyond it is touched.
template <std::size_t N>
void expect_zeroed_alone() {
    struct {
        bytes_rec<N> record;
        unsigned char guard[16];
    } area;
    std::memset(&area, 0xAB, sizeof area);
    zero_record(&area.record);
    for (std::size_t i = 0; i < N; ++i) ASSERT_EQ(area.record.b[i], 0) << "size " << N << " byte " << i;
    for (unsigned char g : area.guard) ASSERT_EQ(g, 0xAB) << "size " << N;
}

} // namespace

TEST(ZeroRecord, ZeroesEveryByteOfRecordsOfAnySize) {
    expect_zeroed_alone<1>();
    expect_zeroed_alone<15>();
    expect_zeroed_alone<16>();
    expect_zeroed_alone<37>();
    expect_zeroed_alone<528>();
    expect_zeroed_alone<600>();
    expect_zeroed_alone<601>();
}

namespace {

// Equal blocks compare the same; a block differing in any one byte, the last
// of a piece, of the tail or beyond a piece's middle, does not.
template <std::size_t N>
void expect_every_byte_counts() {
    unsigned char a[N], b[N];
    for (std::size_t i = 0; i < N; ++i) a[i] = b[i] = static_cast<unsigned char>(i * 7 + 3);
    ASSERT_TRUE(same_bytes<N>(a, b)) << "size " << N;
    for (std::size_t i = 0; i < N; ++i) {
        b[i] ^= 0x10;
        ASSERT_FALSE(same_bytes<N>(a, b)) << "size " << N << " byte " << i;
        b[i] ^= 0x10;
    }
}

} // namespace

TEST(SameBytes, EveryByteOfBlocksOfAnySizeCounts) {
    expect_every_byte_counts<1>();
    expect_every_byte_counts<8>();
    expect_every_byte_counts<16>();
    expect_every_byte_counts<24>();
    expect_every_byte_counts<40>();
    expect_every_byte_counts<160>();
    expect_every_byte_counts<167>();
}

namespace {

// The same for the difference of one range, alone and joined with that of
// another range that is the same.
template <std::size_t N>
void expect_every_byte_differs() {
    unsigned char a[N], b[N], same[24];
    for (std::size_t i = 0; i < N; ++i) a[i] = b[i] = static_cast<unsigned char>(i * 7 + 3);
    std::memset(same, 5, sizeof same);
    ASSERT_FALSE(any_difference(byte_difference<N>(a, b))) << "size " << N;
    for (std::size_t i = 0; i < N; ++i) {
        b[i] ^= 0x10;
        ASSERT_TRUE(any_difference(byte_difference<N>(a, b))) << "size " << N << " byte " << i;
        ASSERT_TRUE(any_difference(byte_difference<24>(same, same) | byte_difference<N>(a, b)))
            << "size " << N << " byte " << i;
        b[i] ^= 0x10;
    }
}

} // namespace

TEST(ByteDifference, EveryByteOfBlocksOfAnyLengthInEightsCounts) {
    expect_every_byte_differs<8>();
    expect_every_byte_differs<16>();
    expect_every_byte_differs<24>();
    expect_every_byte_differs<40>();
    expect_every_byte_differs<160>();
}
