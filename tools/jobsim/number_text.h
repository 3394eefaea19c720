// Numbers as jobsim prints them, written straight into a place the caller
// has reserved: integers in decimal and reals with 4 decimals. A long
// program prints millions of them, so the digits come from tables, three
// at a time, and no general formatting pass runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Room an integer needs: its digits, a sign and the bytes put_unsigned may
// write past its end (they are overwritten by what follows).
constexpr size_t INTEGER_ROOM = 24;
// Room a 4-decimal real needs, the largest finite double included.
constexpr size_t FIXED4_ROOM = 330;

namespace number_text_detail {

// The digits of 0 .. 999, four bytes each: as they are written (then
// filler) with their lengths, and padded to three digits with zeros.
struct digit_table {
    char text[1000][4];
    uint8_t length[1000];
    char padded[1000][4];
};

constexpr digit_table make_digit_table() {
    digit_table t{};
    for (int v = 0; v < 1000; ++v) {
        const int n = v < 10 ? 1 : v < 100 ? 2 : 3;
        for (int i = 0, rest = v; i < 3; ++i, rest /= 10) {
            t.padded[v][2 - i] = static_cast<char>('0' + rest % 10);
            if (i < n) t.text[v][n - 1 - i] = static_cast<char>('0' + rest % 10);
        }
        t.length[v] = static_cast<uint8_t>(n);
    }
    return t;
}
inline constexpr digit_table DIGITS = make_digit_table();

// Numbers of a million and more.
char* put_large(char* p, uint64_t v);

} // namespace number_text_detail

// Decimal digits of v; writes up to four bytes past the digits.
inline char* put_unsigned(char* p, uint32_t v) {
    using number_text_detail::DIGITS;
    if (v < 1000) {
        std::memcpy(p, DIGITS.text[v], 4);
        return p + DIGITS.length[v];
    }
    if (v < 1000000) {
        const uint32_t high = v / 1000;
        std::memcpy(p, DIGITS.text[high], 4);
        p += DIGITS.length[high];
        std::memcpy(p, DIGITS.padded[v - high * 1000], 4);
        return p + 3;
    }
    return number_text_detail::put_large(p, v);
}

inline char* put_signed(char* p, int32_t v) {
    if (v >= 0) return put_unsigned(p, static_cast<uint32_t>(v));
    *p = '-';
    return put_unsigned(p + 1, 0u - static_cast<uint32_t>(v));
}

char* put_integer(char* p, long long v);

// v with 4 decimals, rounded as printf's "%.4f" rounds (to nearest, an
// exact half to even); what rounds to zero prints without a sign.
char* put_fixed4(char* p, double v);
