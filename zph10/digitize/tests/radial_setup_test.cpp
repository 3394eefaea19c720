// The radial set-up and sector screens' values: the checks of every row,
// the toggles (the pattern turns a sector round), the rows the cursor
// reaches, and the sector's typed and probed angles.
#include "zph10/digitize/radial_setup.h"
#include "zph10/base/messages.h"
#include "zph10/geometry/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Sets the two values the limits in these tests depend on, a radius of 1.0 and a step of 0.1.
// georoundoff is global to the program, so it is saved here and put back afterwards; otherwise the
// tolerance would leak into whichever test runs next.
struct RadialFields : ::testing::Test {
    radial_digitize_settings_t r;
    double saved = 0;
    void SetUp() override {
        saved = georoundoff;
        georoundoff = 1e-8;
        r.containment_radius = 1.0;
        r.contour_step = 0.1;
    }
    void TearDown() override { georoundoff = saved; }
};

TEST_F(RadialFields, TypedValuesAreCheckedPerRow) {
    // Most rows come as a pair on either side of a limit. Row 0 takes 0.2 but not 0.19 beside a
    // step of 0.1, and row 3 takes 0.5 but not 0.51 beside a radius of 1.0: both agree with a
    // radius of at least twice the step. The units argument moves a limit too: on row 2, 0.0001
    // passes with units 0, while with units 1 0.002 is refused and 0.003 passes.
    struct {
        int row;
        const char* text;
        int units;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {0, "0.2", 0, nullptr},          {0, "0.19", 0, "@STEPOVER_TOO_LARGE"},
        {0, "10000", 0, "@ERR_INVALID_VALUE"}, {0, "x", 0, "@ERR_INVALID_VALUE"},
        {1, "-0.5", 0, nullptr},         {1, "0", 0, "@ERR_INVALID_VALUE"},
        {1, "-10000", 0, "@ERR_INVALID_VALUE"}, {2, "0.0001", 0, nullptr},
        {2, "0.00009", 0, "@ERR_INVALID_VALUE"}, {2, "0.002", 1, "@ERR_INVALID_VALUE"},
        {2, "0.003", 1, nullptr},        {3, "0.5", 0, nullptr},
        {3, "0.51", 0, "@STEPOVER_TOO_LARGE"}, {3, "0.00005", 0, "@ERR_INVALID_VALUE"},
        {5, "0", 0, "@ERR_INVALID_VALUE"}, {5, "39370.0787", 0, nullptr},
        {5, "39371", 0, "@ERR_INVALID_VALUE"}, {6, "  ab_1  ", 0, nullptr},
        {6, "   ", 0, "@NAME_BLANK_MESSAGE"}, {6, "a/b", 0, "@INVALID_CHAR_MESSAGE"},
        {6, "ninechars", 0, "@ERR_INVALID_VALUE"}, {10, "0", 0, "@ERR_INVALID_VALUE"},
        {10, "0.25", 0, nullptr},        {4, "1", 0, "@ERR_INVALID_VALUE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " '" + c.text + "'");
        // Each case starts from a fresh copy, because an accepted radius or step would shift the
        // limits for the cases after it.
        radial_digitize_settings_t w = r;
        const char* got = radial_field_accept(w, c.row, c.text, c.units);
        if (c.refusal) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.refusal);
            EXPECT_EQ(std::memcmp(&w, &r, sizeof w), 0) << "a refused value changes nothing";
        } else {
            EXPECT_EQ(got, nullptr) << got;
        }
    }
    radial_field_accept(r, 6, "  ab_1  ", 0);
    EXPECT_STREQ(r.file_name, "ab_1");
    EXPECT_EQ(radial_field_text(r, 0, 6, 0), "    ab_1");
    // The stored number is not converted between units: -0.5 accepted with units 1 reads -0.5000
    // with units 0. Units only choose three or four decimals here, right-aligned in ten
    // characters.
    radial_field_accept(r, 1, "-0.5", 1);
    EXPECT_EQ(radial_field_text(r, 0, 1, 1), "    -0.500");
    EXPECT_EQ(radial_field_text(r, 0, 1, 0), "   -0.5000");
}

// Zig-zag, CCW, CW, zig-zag; leaving CCW or CW swaps the sector's ends, the
// old start cut to whole degrees.
TEST_F(RadialFields, PatternToggleTurnsTheSectorRound) {
    int patch = 0;
    r.pattern = RADIAL_CCW;
    // The half degree makes the cut visible: leaving CCW turns 10.5 to 90 into 90 to 10, and
    // leaving CW gives 10 to 90, so the lost half does not come back.
    r.start_angle = 10.5;
    r.end_angle = 90;
    radial_field_toggle(r, &patch, RADIAL_ROW_PATTERN);
    EXPECT_EQ(r.pattern, RADIAL_CW);
    EXPECT_EQ(r.start_angle, 90);
    EXPECT_EQ(r.end_angle, 10);
    radial_field_toggle(r, &patch, RADIAL_ROW_PATTERN);
    EXPECT_EQ(r.pattern, RADIAL_ZIG_ZAG);
    EXPECT_EQ(r.start_angle, 10);
    EXPECT_EQ(r.end_angle, 90);
    radial_field_toggle(r, &patch, RADIAL_ROW_PATTERN);
    EXPECT_EQ(r.pattern, RADIAL_CCW);
    EXPECT_EQ(r.start_angle, 10) << "from zig-zag the sector stays";
    // The other toggles cycle their values.
    radial_field_toggle(r, &patch, RADIAL_ROW_PATCH);
    EXPECT_EQ(patch, 1);
    int moves[4] = {};
    // Each value is read before its toggle, so four readings cover the three choices and the wrap
    // back to the first. The order expected needs move_between to start at clearance, which the
    // fixture does not assign.
    for (int& m : moves) {
        m = r.move_between;
        radial_field_toggle(r, &patch, RADIAL_ROW_MOVE);
    }
    EXPECT_EQ(moves[0], RADIAL_MOVE_CLEARANCE);
    EXPECT_EQ(moves[1], RADIAL_MOVE_CENTER);
    EXPECT_EQ(moves[2], RADIAL_MOVE_DIRECT);
    EXPECT_EQ(moves[3], RADIAL_MOVE_CLEARANCE);
    for (int row = 0; row < RADIAL_ROWS; ++row)
        EXPECT_EQ(radial_row_is_toggle(row), row == 4 || row == 7 || row == 8 || row == 9) << row;
}

TEST_F(RadialFields, LastRowTheCursorReaches) {
    // Zig-zag or a full circle stops the cursor at row 8 even with clearance moves. A partial CCW
    // or CW sector goes on to row 9, and row 10 is reached only when the move between is by
    // clearance as well.
    struct {
        int pattern, full, move, last;
    } cases[] = {
        {RADIAL_ZIG_ZAG, RADIAL_PARTIAL, RADIAL_MOVE_CLEARANCE, 8},
        {RADIAL_CCW, RADIAL_FULL, RADIAL_MOVE_CLEARANCE, 8},
        {RADIAL_CW, RADIAL_PARTIAL, RADIAL_MOVE_CLEARANCE, 10},
        {RADIAL_CCW, RADIAL_PARTIAL, RADIAL_MOVE_CENTER, 9},
        {RADIAL_CW, RADIAL_PARTIAL, RADIAL_MOVE_DIRECT, 9},
    };
    for (const auto& c : cases) {
        r.pattern = int16_t(c.pattern);
        r.full_partial = int16_t(c.full);
        r.move_between = int16_t(c.move);
        EXPECT_EQ(radial_last_row(r), c.last) << c.pattern << c.full << c.move;
    }
}

TEST_F(RadialFields, SectorAngles) {
    r.start_angle = 0;
    r.end_angle = 90;
    // The start may be 0 but not 360, and the end may be 360 but not 0. 360.004 is refused as a
    // start because it rounds to 360.00.
    struct {
        int row;
        const char* text;
        bool ok;
    } typed[] = {{0, "360", false}, {0, "359.99", true}, {1, "360", true},
                 {1, "0", false},   {0, "360.004", false}, {0, "-1", false}};
    for (const auto& t : typed) {
        radial_digitize_settings_t w = r;
        EXPECT_EQ(radial_sector_accept(w, t.row, t.text), t.ok) << t.row << " " << t.text;
    }
    // The same angle at both ends is refused; values are rounded to 0.01.
    EXPECT_FALSE(radial_sector_accept(r, 0, "90.004"));
    // The 90.004 above rounds to 90.00 and so meets the end, which shows that the ends are
    // compared after rounding.
    EXPECT_TRUE(radial_sector_accept(r, 0, "12.345"));
    EXPECT_DOUBLE_EQ(r.start_angle, 12.35);
    // The start is 12.35 by now, so this refusal comes from the zero itself and not from equal
    // ends.
    EXPECT_FALSE(radial_sector_accept(r, 1, "-0"));

    // From the probe's place round a centre off the axes.
    const double c[2] = {4.2, -1.3};
    r.start_angle = 0;
    r.end_angle = 90;
    // A probe standing exactly on the centre gives no direction, so the call is refused and the
    // start keeps its value.
    EXPECT_STREQ(radial_sector_from_position(r, 0, 4.2, -1.3, c, 0), "@SECTOR_F1_F2_POS_ERROR");
    EXPECT_EQ(r.start_angle, 0);
    // This point lies 1.0 above the centre in Y, at 90 degrees, which is already the end.
    EXPECT_STREQ(radial_sector_from_position(r, 0, 4.2, -0.3, c, 0), "@START_END_SAME_ERROR");
    // One angle from each quadrant, none equal to the end of 90, so a wrong sign or a missing wrap
    // to 0-360 would show.
    for (double a : {30.0, 135.0, 200.25, 315.5}) {
        const double x = c[0] + 0.7 * std::cos(a * M_PI / 180), y = c[1] + 0.7 * std::sin(a * M_PI / 180);
        ASSERT_EQ(radial_sector_from_position(r, 0, x, y, c, 0), nullptr) << a;
        EXPECT_NEAR(r.start_angle, a, 1e-9);
    }
    // The end on the 0-degree ray is 360.
    ASSERT_EQ(radial_sector_from_position(r, 1, c[0] + 1, c[1], c, 0), nullptr);
    EXPECT_EQ(r.end_angle, 360);
}

TEST(RadialCentre, BothAxesSayNotSetUntilACentreIsSet) {
    const std::string not_set = tr("@CENTER_NOT_SET_LN1");
    // The coordinate passed is 0.0, which a real centre could have, so the flag and not the value
    // must choose the text.
    EXPECT_EQ(radial_centre_line(0, false, 0.0, 4), "X: " + not_set);
    EXPECT_EQ(radial_centre_line(1, false, 0.0, 4), "Y: " + not_set);
}

} // namespace
