#include "tools/jobsim/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>

using number_text_detail::DIGITS;

namespace {

// The three-digit groups of v, the first without padding.
char* put_u64(char* p, uint64_t v) {
    uint32_t groups[7];
    int n = 0;
    while (v >= 1000) {
        groups[n++] = static_cast<uint32_t>(v % 1000);
        v /= 1000;
    }
    std::memcpy(p, DIGITS.text[v], 4);
    p += DIGITS.length[v];
    while (n > 0) {
        std::memcpy(p, DIGITS.padded[groups[--n]], 4);
        p += 3;
    }
    return p;
}

// A point and the four decimals of f (0 .. 9999): a digit and a padded
// group of three.
char* put_decimals(char* p, uint32_t f) {
    const uint32_t first = f / 1000;
    p[0] = '.';
    p[1] = static_cast<char>('0' + first);
    std::memcpy(p + 2, DIGITS.padded[f - first * 1000], 4);
    return p + 5;
}

// The whole part, then the point and the four decimals of n / 10000.
char* put_ten_thousandths(char* p, uint64_t n) {
    const uint64_t whole = n / 10000;
    const uint32_t fraction = static_cast<uint32_t>(n - whole * 10000);
    p = whole < 1000000 ? put_unsigned(p, static_cast<uint32_t>(whole)) : put_u64(p, whole);
    return put_decimals(p, fraction);
}

} // namespace

char* number_text_detail::put_large(char* p, uint64_t v) {
    return put_u64(p, v);
}

char* put_integer(char* p, long long v) {
    if (v >= INT32_MIN && v <= INT32_MAX) return put_signed(p, static_cast<int32_t>(v));
    uint64_t magnitude = static_cast<uint64_t>(v);
    if (v < 0) {
        *p++ = '-';
        magnitude = 0 - magnitude;
    }
    return put_u64(p, magnitude);
}

char* put_fixed4(char* p, double v) {
    // What rounds to zero prints as zero, without the sign of a negative.
    if (std::fabs(v) < 0.00005) {
        std::memcpy(p, "0.0000", 6);
        return p + 6;
    }
    // A whole number (a feed, a speed, a point on a grid) has nothing to
    // round: its digits and four zeros.
    if (std::fabs(v) < 1e9) {
        const int32_t whole = static_cast<int32_t>(v);
        if (static_cast<double>(whole) == v) {
            p = put_signed(p, whole);
            std::memcpy(p, ".0000", 5);
            return p + 5;
        }
    }
    // v is m / 2^shift exactly, m an integer of 53 bits. Its ten-thousandths
    // 10000 * m / 2^shift are worked out in integers and rounded to the nearest,
    // an exact half to even, as printf rounds: no product of doubles is
    // involved, so there is no rounding error to stay clear of.
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>(bits >> 52) & 0x7ff;
    // From 2^64 on (the whole part no longer fits an integer), and for
    // infinities and NaNs, the general formatter writes the exact text.
    if (biased >= 1023 + 64)
        return std::to_chars(p, p + FIXED4_ROOM, v, std::chars_format::fixed, 4).ptr;
    // |v| >= 0.00005 here, so v is normal and at least 2^-15.
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;
    const int shift = 1075 - biased; // v = m / 2^shift; 67 at most
    if (negative) *p++ = '-';
    // 10000 * m / 2^shift = 625 * m / 2^(shift - 4), and 625 * m stays
    // below 2^63: below 2^49 the whole reckoning fits 64 bits.
    if (shift >= 4) {
        const uint64_t scaled = m * 625;
        const int s = shift - 4; // 0 .. 63
        if (s == 0) return put_ten_thousandths(p, scaled);
        // Rounded to the nearest, a half to even, in one addition: half - 1
        // plus the lowest bit kept carries into that bit exactly when the
        // bits dropped exceed a half, or equal it with that bit odd. The sum
        // stays below 2^64 (scaled < 2^63, the addend at most 2^62).
        const uint64_t half = uint64_t{1} << (s - 1);
        const uint64_t odd = (scaled >> s) & 1;
        return put_ten_thousandths(p, (scaled + half - 1 + odd) >> s);
    }
    // From 2^49 to 2^64 v has at most three binary places, each a whole
    // number of ten-thousandths (10000 / 2^shift).
    uint64_t whole;
    uint32_t fraction = 0;
    if (shift > 0) {
        whole = m >> shift;
        fraction = static_cast<uint32_t>(m & ((uint64_t{1} << shift) - 1)) * (10000u >> shift);
    } else {
        whole = m << -shift;
    }
    return put_decimals(put_u64(p, whole), fraction);
}
