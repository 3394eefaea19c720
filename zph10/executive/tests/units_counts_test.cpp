#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "exec_fixture.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/leadscrew.h"
#include "zph10/executive/units_counts.h"
#include "zph10/setup/wcs_file.h"

namespace {

// X of an inch (or millimetre) machine with soft limits 0..10 units and the
// home directory in a drive root of its own.
class UnitsCountsTest : public ::testing::Test {
  protected:
    void SetUp() override { setup_machine(20); }
    void TearDown() override {
        for (int a = 0; a < 5; ++a) {
            leadscrew_free_table(a);
            axis_info[a].screw_comp = 0;
            axis_info[a].counts_per_unit = 0.0;
        }
        machine_info->p[91] = 0;
    }
    void setup_machine(int units) {
        exec_fixture_setup(units);
        cncreg_set_home_directory("c:\\zph10\\");
        wcs_data = wcs_data_t{};
        for (int a = 0; a < 5; ++a) {
            axis_info[a].counts_per_unit = a < 3 ? (units == 20 ? 10000.0 : 1000.0) : 0.0;
            axis_info[a].lash = 0.0;
            axis_info[a].direction_reversed = 0;
            axis_info[a].screw_comp = 0;
            wcs_data.travel_limits[1][a] = 10.0;
            wcs_data.travel_limits_set[a] = 1;
        }
        for (double& p : machine_position)
            p = 0.0;
    }
    // Loads `text` as the X table; returns the compensation flag.
    int load(const std::string& text) {
        root.write("c/zph10/zph10x.tab", text);
        return leadscrew_load_table(0);
    }
    TempRoot root;
};

// Ten one-inch intervals of 10000 counts; forward and backward values in
// ten-thousandths of an inch.
const char* const V2_TABLE = "2 10 1.0 20 100000 0.0 ; Ver. 2 compensation tables for X axis\n"
                             "0\n5\n12\n8\n-3\n-10\n0\n20\n30\n25\n15\n"
                             "; backward data\n"
                             "2\n7\n14\n10\n-1\n-8\n2\n22\n32\n27\n17\n";

TEST_F(UnitsCountsTest, TableVersionsLoadWithTheirEntries) {
    ASSERT_EQ(load(V2_TABLE), 1);
    EXPECT_EQ(axis_info[0].screw_comp, 1);
    EXPECT_EQ(lead_screw_info[0].total_entries, 10);
    EXPECT_EQ(lead_screw_info[0].table_start, 0.0);
    EXPECT_EQ(leadscrew_entry(0, 1, 2), 12);
    EXPECT_EQ(leadscrew_entry(0, -1, 10), 17);
    EXPECT_DOUBLE_EQ(lead_screw_info[0].entries_per_unit, 1.0);
    EXPECT_DOUBLE_EQ(lead_screw_info[0].counts_per_interval, 10000.0);

    // Version 1: forward points 1..n, backward 0..n-1; the missing ends are
    // derived and the file is rewritten at once as version 2.
    ASSERT_EQ(load("10 1.0 20 100000\n5\n12\n8\n-3\n-10\n0\n20\n30\n25\n15\n"
                   "; backward data\n2\n7\n14\n10\n-1\n-8\n2\n22\n32\n27\n"),
              1);
    EXPECT_EQ(leadscrew_entry(0, 1, 0), 2 + 5 - 7);
    EXPECT_EQ(leadscrew_entry(0, -1, 10), 15 + (27 - 25));
    const std::string rewritten = root.read("c/zph10/zph10x.tab");
    EXPECT_EQ(rewritten.rfind("2 10 1.000000 20 100000 0.000000 ; Ver. 2", 0), 0u) << rewritten;
    ASSERT_EQ(leadscrew_load_table(0), 1);
    EXPECT_EQ(leadscrew_entry(0, 1, 0), 0);
    EXPECT_EQ(leadscrew_entry(0, -1, 10), 17);

    // Version 0: counts, no backward section; point 0 is zero and both
    // tables are the same.
    ASSERT_EQ(load("10 100000\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"), 1);
    EXPECT_DOUBLE_EQ(lead_screw_info[0].interval, 1.0);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_NEAR(leadscrew_entry(0, 1, i), i, 1) << i;
        EXPECT_EQ(leadscrew_entry(0, -1, i), leadscrew_entry(0, 1, i)) << i;
    }
    EXPECT_EQ(leadscrew_entry(0, 1, 0), 0);
}

// Entries at the 32-bit limit: the derived ends of an old version are exact
// where the sum on the way would not fit.
TEST_F(UnitsCountsTest, OldTableEndsAtTheLimitAreDerivedExactly) {
    ASSERT_EQ(load("2 1.0 20 20000\n1e300\n-1e300\n; backward data\n1e300\n1e300\n"), 1);
    EXPECT_EQ(leadscrew_entry(0, 1, 0), INT32_MAX);
    EXPECT_EQ(leadscrew_entry(0, -1, 2), -INT32_MAX);
}

// Neighbouring entries at opposite limits: the interpolation steps across the
// whole 32-bit range without wrapping, whichever way the table runs.
TEST_F(UnitsCountsTest, InterpolationAcrossEntriesAtOppositeLimits) {
    struct row {
        const char* values; // forward points 0, 1, 2 (backward the same)
        double position;
        double comp; // compensation expected there, in counts
    };
    const row rows[] = {
        {"1e300\n-1e300\n1e300", 0.5, 0.0},
        {"-1e300\n1e300\n-1e300", 0.5, 0.0},
        {"1e300\n-1e300\n1e300", 1.25, -INT32_MAX / 2.0},
        {"-1e300\n1e300\n-1e300", 1.25, INT32_MAX / 2.0},
        {"0\n1e300\n-1e300", 1.5, 0.0},
    };
    for (const row& r : rows) {
        const std::string v = r.values;
        ASSERT_EQ(load("2 2 1.0 20 20000 0.0\n" + v + "\n; backward data\n" + v + "\n"), 1)
            << r.values;
        for (double direction : {1.0, -1.0})
            EXPECT_NEAR(units_to_counts(r.position, 0, direction), r.position * 10000.0 + r.comp,
                        1.0)
                << r.values << " at " << r.position;
    }
}

TEST_F(UnitsCountsTest, ATableMeasuredAgainstTheAxisTurnsRound) {
    ASSERT_EQ(load("2 4 1.0 20 -40000 0.0\n0\n10\n20\n30\n40\n"), 1);
    const int expected[5] = {0, 40, 30, 20, 10};
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(leadscrew_entry(0, 1, i), expected[i]) << i;
        EXPECT_EQ(leadscrew_entry(0, -1, i), expected[i]) << i;
    }
}

TEST_F(UnitsCountsTest, InchTableOnAMillimetreMachine) {
    setup_machine(21);
    wcs_data.travel_limits[1][0] = 254.0;
    ASSERT_EQ(load("2 10 1.0 20 254000 0.0\n0\n5\n12\n8\n-3\n-10\n0\n20\n30\n25\n15\n"), 1);
    EXPECT_DOUBLE_EQ(lead_screw_info[0].interval, 25.4);
    // 0.0012 in on 1000 counts/mm: 30.48 counts, and one more.
    EXPECT_EQ(leadscrew_entry(0, 1, 2), 31);
    EXPECT_EQ(leadscrew_entry(0, 1, 0), 1);
}

TEST_F(UnitsCountsTest, UnusableTablesAreRefusedAndTheAxisRunsWithout) {
    const char* const refused[] = {
        "2 1 1.0 20 10000 0.0\n0\n5\n",                  // fewer than two intervals
        "2 10 1.0 20 0 0.0\n0\n",                        // no length: a divisor
        "2 10 1.0 20 5000000000 0.0\n0\n",               // length beyond 32 bits
        "2 2000000000 1.0 20 100000 0.0\n0\n",           // a size that overflows
        "2 3 1.0 20 30000 0.0\n0\n5\n; backward data\n", // values missing
        "garbage\n",
        // Old versions whose derived forward point 0 or backward point n
        // lies beyond 32 bits.
        "2 1.0 20 20000\n1e300\n0\n; backward data\n1e300\n-1e300\n",
        "2 1.0 20 20000\n0\n1e300\n; backward data\n0\n1e300\n",
    };
    for (const char* text : refused) {
        axis_info[0].screw_comp = 1;
        EXPECT_EQ(load(text), 0) << text;
        EXPECT_EQ(axis_info[0].screw_comp, 0) << text;
        EXPECT_EQ(lead_screw_info[0].forward_table, nullptr) << text;
        EXPECT_EQ(units_to_counts(1.0, 0, 1.0), 10000) << text;
    }
    // A missing file switches compensation off without a message.
    axis_info[0].screw_comp = 1;
    EXPECT_EQ(leadscrew_load_table(1), 0);
    EXPECT_EQ(axis_info[1].screw_comp, 0);
}

TEST_F(UnitsCountsTest, ConversionInterpolatesAndClampsBeyondTheTable) {
    ASSERT_EQ(load(V2_TABLE), 1);
    EXPECT_EQ(units_to_counts(2.0, 0, 1.0), 20000 + 12);
    EXPECT_EQ(units_to_counts(2.5, 0, 1.0), 25000 + 10);
    EXPECT_EQ(units_to_counts(2.0, 0, -1.0), 20000 + 14);
    EXPECT_EQ(units_to_counts(-3.0, 0, 1.0), -30000);
    EXPECT_EQ(units_to_counts(12.0, 0, 1.0), 120000 + 15);
    // Before the table the entry of point 0 applies, and is taken off again.
    EXPECT_DOUBLE_EQ(counts_to_units(-30000, 0, 1), -3.0);
    EXPECT_DOUBLE_EQ(counts_to_units(-29998, 0, -1), -3.0);
    EXPECT_DOUBLE_EQ(counts_to_units(120015, 0, 1), 12.0);
}

TEST_F(UnitsCountsTest, RoundTripHoldsAndIsMonotonicInsideAndOutsideTheTable) {
    // Half a count: 0.00005 in, a little more where the table falls and
    // fewer counts make an inch (9620 on the steepest interval below).
    const double TOLERANCE = 0.5 / 9620.0;
    const char* const tables[] = {
        V2_TABLE,
        // Steep steps between points and a start offset by a negative limit.
        "2 8 0.5 20 40000 0.0\n-40\n60\n-80\n100\n90\n-100\n40\n0\n120\n"
        "; backward data\n-30\n70\n-70\n110\n100\n-90\n50\n10\n130\n",
    };
    for (int t = 0; t < 2; ++t) {
        if (t == 1) {
            wcs_data.travel_limits[0][0] = -2.0;
            wcs_data.travel_limits[1][0] = 0.0;
        }
        ASSERT_EQ(load(tables[t]), 1);
        for (int direction : {1, -1}) {
            int32_t previous = INT32_MIN;
            for (double p = -4.0; p < 14.0; p += 0.00037) {
                const int32_t c = units_to_counts(p, 0, direction);
                ASSERT_GE(c, previous) << "table " << t << " at " << p;
                previous = c;
                ASSERT_NEAR(counts_to_units(c, 0, direction), p, TOLERANCE)
                    << "table " << t << " at " << p << " direction " << direction;
            }
        }
    }
}

TEST_F(UnitsCountsTest, RoundTripHoldsOnAReversedAxis) {
    // Counts fall as the axis moves plus: the table's counts per interval
    // turn negative and the interval search runs the other way.
    axis_info[0].counts_per_unit = -10000.0;
    axis_info[0].direction_reversed = 1;
    for (const char* table :
         {"2 10 1.0 20 -100000 0.0\n0\n5\n12\n8\n-3\n-10\n0\n20\n30\n25\n15\n", V2_TABLE}) {
        ASSERT_EQ(load(table), 1) << table;
        EXPECT_EQ(lead_screw_info[0].counts_increase, 0);
        for (int direction : {1, -1}) {
            int32_t previous = INT32_MAX;
            for (double p = -3.0; p < 13.0; p += 0.00053) {
                const int32_t c = units_to_counts(p, 0, direction);
                ASSERT_LE(c, previous) << p;
                previous = c;
                ASSERT_NEAR(counts_to_units(c, 0, direction), p, 0.5 / 9980.0)
                    << p << " direction " << direction;
            }
        }
    }
}

TEST_F(UnitsCountsTest, PlainScaleWithoutATable) {
    EXPECT_EQ(units_to_counts(1.23456, 1, 1.0), 12346);
    EXPECT_EQ(units_to_counts(-1.23455, 1, -1.0), -12346);
    EXPECT_DOUBLE_EQ(counts_to_units(12346, 1, 1), 1.2346);
}

// A move counts an axis from its scaled position alone exactly when the
// full conversion would give the same count: with a partner axis, a
// leadscrew table or a tilt table's three lengths the axis takes the full
// conversion; a tilt flag without lengths, or lengths without the flag, do
// not count.
TEST_F(UnitsCountsTest, ScaledAxesCountAsTheFullConversion) {
    struct setting {
        const char* name;
        double pairing; // parameter 75
        bool table;
        int flags; // parameter 91
        double lengths;
        double cpu;
        bool scaled;
    };
    const setting SETTINGS[] = {
        {"plain", 0, false, 0, 0.0, 10000.0, true},
        {"millimetre scale", 0, false, 0, 0.0, 1000.0, true},
        {"reversed scale", 0, false, 0, 0.0, -10000.0, true},
        {"no scale", 0, false, 0, 0.0, 0.0, false},
        {"X relative to Y", 2, false, 0, 0.0, 10000.0, false},
        {"Y relative to X", 10, false, 0, 0.0, 10000.0, true},
        {"X and Y relative to each other: refused", 12, false, 0, 0.0, 10000.0, true},
        {"X relative to Y again", 2, false, 0, 0.0, 10000.0, false},
        {"leadscrew table", 0, true, 0, 0.0, 10000.0, false},
        {"tilt table", 0, false, 0x100, 4.0, 10000.0, false},
        {"tilt flag without lengths", 0, false, 0x100, 0.0, 10000.0, true},
        {"tilt lengths without the flag", 0, false, 0, 4.0, 10000.0, true},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spread(-150000.0, 150000.0);
    for (const setting& c : SETTINGS) {
        SCOPED_TRACE(c.name);
        machine_info->p[75] = c.pairing;
        machine_info->p[91] = c.flags;
        axis_info[0].tilt_a = axis_info[0].tilt_b = c.lengths;
        axis_info[0].tilt_c = c.lengths / 2.0;
        if (c.table) {
            ASSERT_EQ(load(V2_TABLE), 1);
        } else {
            leadscrew_free_table(0);
            axis_info[0].screw_comp = 0;
        }
        axis_info[0].counts_per_unit = c.cpu;
        machine_position[1] = 0.37; // the partner's position
        const bool scaled = (scaled_position_axes() & 1u) != 0;
        ASSERT_EQ(scaled, c.scaled);
        EXPECT_EQ(scaled, c.cpu != 0.0 && counts_are_scaled_position(0));
        // The way back: a count is its position times the scale exactly when
        // the axis is scaled alone; the partner's position and the tilt
        // geometry move it otherwise.
        if (c.cpu != 0.0) {
            for (int32_t k : {0, 1, -1, 12345, -98765, 2147483647, -2147483647}) {
                for (int direction : {1, -1}) {
                    const double back = counts_to_units(k, 0, direction);
                    if (scaled) {
                        ASSERT_EQ(back, k / c.cpu) << k;
                        ASSERT_EQ(std::bit_cast<uint64_t>(counts_to_units_scaled_alone(k, 0)),
                                  std::bit_cast<uint64_t>(back))
                            << k;
                        if (k == 0) {
                            ASSERT_FALSE(std::signbit(back));
                        }
                    } else if (!c.table && k != 0) {
                        ASSERT_NE(back, k / c.cpu) << k;
                    }
                }
            }
        }
        if (!scaled) continue;
        // Positions on and beside half counts, far out and beyond the card's
        // counters (saturated), and random ones.
        std::vector<double> positions = {
            0.0,    -0.0,        0.00005,      -0.00005,      0.000049999, 1.23455, -1.23455,
            2.5e-5, 214748.3647, 214748.36475, -214748.36475, 3e5,         -3e5};
        for (int i = 0; i < 200; ++i)
            positions.push_back(spread(random) / (i % 2 ? 1.0 : 1000.0));
        for (double p : positions) {
            for (double direction : {1.0, -1.0})
                ASSERT_EQ(scaled_position_counts(p, c.cpu), units_to_counts(p, 0, direction)) << p;
            ASSERT_EQ(scaled_position_fits(p, c.cpu), units_fit_counts(p, 0)) << p;
        }
        for (double p : {NAN, INFINITY, -INFINITY})
            EXPECT_FALSE(scaled_position_fits(p, c.cpu));
    }
    machine_info->p[75] = 0;
    axis_info[0].tilt_a = axis_info[0].tilt_b = axis_info[0].tilt_c = 0.0;
}

TEST_F(UnitsCountsTest, TiltTableTravelRoundTripsAndBadLengthsSwitchTheAxisOff) {
    machine_info->p[91] = 0x100; // X is a tilt-table axis
    axis_info[0].tilt_a = 5.0;
    axis_info[0].tilt_b = 4.0;
    axis_info[0].tilt_c = 3.0; // a right angle at rest
    EXPECT_NEAR(tilt_angle_to_travel(0, 0.0), 0.0, 1e-12);
    for (double angle : {-36.0, -10.0, 0.5, 45.0, 140.0})
        EXPECT_NEAR(tilt_travel_to_angle(0, tilt_angle_to_travel(0, angle)), angle, 1e-9);
    compute_tilt_table_limits();
    EXPECT_EQ(axis_info[0].label, 'X');
    EXPECT_NEAR(wcs_data.travel_limits[0][0], 0.0, 1e-9); // limits 0..10 kept
    wcs_data.travel_limits_set[0] = 0;
    compute_tilt_table_limits();
    const double rest = std::acos(0.8) * 180.0 / M_PI;
    EXPECT_NEAR(wcs_data.travel_limits[0][0], -rest, 1e-9);
    EXPECT_NEAR(wcs_data.travel_limits[1][0], 180.0 - rest, 1e-9);

    axis_info[0].tilt_c = 10.0; // no triangle
    compute_tilt_table_limits();
    EXPECT_EQ(axis_info[0].label, 'N');
    axis_info[0].label = 'X';
}

} // namespace
