#include "zph10/base/zero_record.h"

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
