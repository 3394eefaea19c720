// The readout's texts: numbers per unit, angles with and without the turn
// count, dashes before homing, asterisks when a value does not fit.
#include <gtest/gtest.h>

#include "zph10/operation/readout.h"

namespace {

// The degree sign is a single byte, its Latin-1 code, and is appended to the expected texts of
// rotary styles.
const std::string DEG = "\xB0";

dro_text_style_t linear(int units, int decimals) {
    dro_text_style_t s;
    s.units = units;
    s.decimals = decimals;
    return s;
}

// With modulo the angle is folded into one turn; without it whole turns are counted in front of an
// R.
dro_text_style_t rotary(bool modulo) {
    dro_text_style_t s;
    s.rotary = true;
    s.modulo = modulo;
    return s;
}

// The numeric linear texts are 11 characters wide. For the angles, -370 is one whole turn and 10
// degrees, hence -1R010.0000, while modulo adds two turns and gives 350. 359.996 already counts as
// a full turn, and 0.004 as zero, in both directions. Turn counts that do not fit become asterisks
// but keep the sign and the angle, as with 3600000 degrees, which are 10000 turns.
TEST(ReadoutText, MainReadoutTable) {
    dro_text_style_t dashes_inch = linear(0, 4), dashes_mm = linear(1, 3),
                     dashes_rot = rotary(false);
    // With values off the number given does not matter: dashes take the places of the digits.
    dashes_inch.values = dashes_mm.values = dashes_rot.values = false;
    dro_text_style_t plain_rotary = rotary(false);
    plain_rotary.plain = true;
    const struct {
        double v;
        dro_text_style_t style;
        std::string text;
    } cases[] = {
        {1.5, linear(0, 4), "    +1.5000"},
        {-0.00004, linear(0, 4), "    +0.0000"}, // zeroed: never "-0.0000"
        {-0.0, linear(0, 4), "    +0.0000"},
        {-0.00006, linear(0, 4), "    -0.0001"},
        {-12.3456, linear(1, 3), "    -12.346"},
        {-0.0004, linear(1, 3), "     +0.000"},
        {2.5, linear(0, 5), "   +2.50000"},
        {9999.9999, linear(0, 4), " +9999.9999"},
        {10000000.0, linear(0, 4), "******.****"},
        {-9999999.0, linear(1, 3), "*******.***"},
        {-999999.0, linear(1, 3), "-999999.000"},
        {0.0, dashes_inch, "------.----"},
        {0.0, dashes_mm, "-------.---"},
        {0.0, dashes_rot, "------.----" + DEG},
        {45.25, plain_rotary, "   +45.2500"}, // a rotary axis flagged as a plain number
        {10.5, rotary(false), "   +10.5000" + DEG},
        {-10.5, rotary(false), "   -10.5000" + DEG},
        {-370.0, rotary(false), "   -1R010.0000" + DEG},
        {-370.0, rotary(true), "   350.0000" + DEG},
        {359.996, rotary(false), "   +1R000.0000" + DEG},
        {359.996, rotary(true), "   0.0000" + DEG},
        {725.0, rotary(false), "   +2R005.0000" + DEG},
        {3600000.0, rotary(false), "+****R000.0000" + DEG},
        {-3600000.0, rotary(false), "-****R000.0000" + DEG},
        {0.004, rotary(false), "   +0.0000" + DEG},
        {-0.004, rotary(false), "   +0.0000" + DEG},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dro_format_main(c.v, c.style), c.text) << c.v;
}

// The second argument selects the units: 0 shows four decimals, 1 shows three. Numbers that fit
// are 9 characters wide here, two fewer than in the main readout, yet the asterisk texts keep the
// main readout's 11.
TEST(ReadoutText, SecondReadoutTable) {
    EXPECT_EQ(dro_format_second(1.25, 0), "  +1.2500");
    EXPECT_EQ(dro_format_second(-0.00004, 0), "  +0.0000");
    EXPECT_EQ(dro_format_second(-0.0004, 1), "   +0.000");
    EXPECT_EQ(dro_format_second(-123.4567, 1), " -123.457");
    EXPECT_EQ(dro_format_second(1234567.0, 0), "******.****");
    EXPECT_EQ(dro_format_second(123456789.0, 1), "*******.***");
}

} // namespace
