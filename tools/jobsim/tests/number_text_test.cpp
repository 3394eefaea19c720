#include "tools/jobsim/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

std::string fixed4(double v) {
    char text[FIXED4_ROOM];
    return std::string(text, put_fixed4(text, v));
}

// jobsim's number format as printf writes it.
std::string printf_fixed4(double v) {
    if (std::fabs(v) < 0.00005) v = 0.0;
    char text[400];
    const int n = std::snprintf(text, sizeof text, "%.4f", v);
    return std::string(text, static_cast<size_t>(n));
}

std::string integer(long long v) {
    char text[INTEGER_ROOM];
    return std::string(text, put_integer(text, v));
}

TEST(NumberText, FixedFourDecimals) {
    const struct {
        double v;
        const char* text;
    } CASES[] = {
        {0.0, "0.0000"},
        {-0.0, "0.0000"},
        {1.0, "1.0000"},
        {-2.5, "-2.5000"},
        {0.0001, "0.0001"},
        {0.00004999, "0.0000"},  // rounds to zero: no sign
        {-0.00004999, "0.0000"},
        {0.00005, "0.0001"},     // the double lies just above the half
        {-0.00005, "-0.0001"},
        {0.03125, "0.0312"},     // exact halves go to the even digit
        {0.09375, "0.0938"},
        {-0.03125, "-0.0312"},
        {1.03125, "1.0312"},
        {2.00025, "2.0002"},     // the double lies just below the half
        {0.00015, "0.0001"},
        {2.00015, "2.0002"},     // just above
        {0.99995, "1.0000"},
        {-9.99995, "-10.0000"},
        {999.99999, "1000.0000"},
        {123456.7891, "123456.7891"},
        {4294967296.5, "4294967296.5000"},
        {562949953421312.125, "562949953421312.1250"},   // 2^49 + 1/8
        {1125899906842624.75, "1125899906842624.7500"},  // 2^50 + 3/4
        {-2251799813685248.5, "-2251799813685248.5000"}, // -(2^51 + 1/2)
        {9007199254740993.0, "9007199254740992.0000"},
        {18446744073709549568.0, "18446744073709549568.0000"}, // the last double below 2^64
        {18446744073709551616.0, "18446744073709551616.0000"}, // 2^64
        {1e20, "100000000000000000000.0000"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.text);
        // The expected texts are printf's own.
        EXPECT_EQ(printf_fixed4(c.v), c.text);
        EXPECT_EQ(fixed4(c.v), c.text);
    }
    EXPECT_EQ(fixed4(DBL_MAX), printf_fixed4(DBL_MAX));
    EXPECT_EQ(fixed4(-DBL_MAX), printf_fixed4(-DBL_MAX));
    EXPECT_EQ(fixed4(std::numeric_limits<double>::quiet_NaN()), "nan");
}

// Millions of values against printf: random bit patterns (every exponent,
// NaNs and infinities among them), values near every printed step and its
// halves, and exact binary halves of the last decimal.
TEST(NumberText, FixedFourDecimalsAgreeWithPrintf) {
    std::mt19937_64 random(20261213);
    long compared = 0;
    const auto check = [&](double v) {
        // NaN texts differ only in the sign printf shows for some NaNs.
        if (std::isnan(v)) return;
        const std::string got = fixed4(v);
        const std::string want = printf_fixed4(v);
        ++compared;
        ASSERT_EQ(got, want) << "value " << std::hexfloat << v;
    };
    for (int i = 0; i < 1000000; ++i) {
        ASSERT_NO_FATAL_FAILURE(check(std::bit_cast<double>(random())));
    }
    // Near the steps of the last decimal and their halves, at magnitudes
    // from a thousandth to beyond 2^64, with their neighbouring doubles.
    std::uniform_int_distribution<long long> steps(0, 99999999);
    std::uniform_int_distribution<int> powers(-3, 16);
    for (int i = 0; i < 500000; ++i) {
        const double scale = std::pow(10.0, powers(random));
        const double v = (steps(random) + (i % 2 ? 0.5 : 0.0)) * 0.0001 * scale;
        for (const double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300), -v})
            ASSERT_NO_FATAL_FAILURE(check(w));
    }
    // k / 2^j has an exact half in its last decimal for j = 5.
    for (long long k = -200000; k <= 200000; ++k)
        ASSERT_NO_FATAL_FAILURE(check(static_cast<double>(k) / 32.0));
    EXPECT_GT(compared, 2800000);
}

TEST(NumberText, Integers) {
    const struct {
        long long v;
        const char* text;
    } CASES[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {10, "10"},
        {99, "99"},
        {100, "100"},
        {999, "999"},
        {1000, "1000"},
        {-1000, "-1000"},
        {65535, "65535"},
        {1234567890, "1234567890"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
        {4294967296LL, "4294967296"},
        {-99999999999LL, "-99999999999"},
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(integer(c.v), c.text);
    char text[INTEGER_ROOM];
    EXPECT_EQ(std::string(text, put_unsigned(text, UINT32_MAX)), "4294967295");
    // Every value against to_chars, around each change of length.
    for (long long base = 1; base <= 1000000000000LL; base *= 10)
        for (long long v : {base - 1, base, base + 1, -base + 1, -base}) {
            char want[32];
            char* end = std::to_chars(want, want + sizeof want, v).ptr;
            EXPECT_EQ(integer(v), std::string(+want, end));
        }
}

} // namespace
