/*
 * Checks how axis letters, machine parameters and unit settings turn into axis properties and
 * conversion factors. The tests write straight into the global axis, machine and control records,
 * and the table cases reuse one axis, so each case sets the values it depends on. The fixture runs
 * the common setup before and after each test and itself keeps the counts per unit, so changes do
 * not leak into other tests.
 */
#include "exec_fixture.h"
#include "zph10/setup/axis_attr.h"

namespace {

class AxisAttrTest : public ::testing::Test {
  protected:
    double saved_counts_per_unit[5];
    void SetUp() override {
        exec_fixture_setup();
        for (int a = 0; a < 5; ++a)
            saved_counts_per_unit[a] = axis_info[a].counts_per_unit;
    }
    void TearDown() override {
        exec_fixture_setup(); // letters, parameters and units back
        // Restored after the setup call, so the saved counts are what remains whatever the setup
        // writes.
        for (int a = 0; a < 5; ++a)
            axis_info[a].counts_per_unit = saved_counts_per_unit[a];
    }
};

// The spindle slot makes even an axis lettered N present, and it takes the drive away from an X.
// Of the letters tried, just X and A are driven outside that slot.
TEST_F(AxisAttrTest, LettersAndTheSpindleEncoderSlotDecidePresentAndDriven) {
    const struct {
        char letter;
        bool spindle_slot;
        int present, driven;
    } cases[] = {
        {'X', false, 1, 1}, {'A', false, 1, 1}, {'M', false, 1, 0}, {'@', false, 1, 0},
        {'S', false, 1, 0}, {'N', false, 0, 0}, {'X', true, 1, 0},  {'N', true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.letter << (c.spindle_slot ? " spindle slot" : ""));
        axis_info[3].label = c.letter;
        // 3.4 rounds to 3 and names axis 3 as the spindle slot; 7 matches none of the axes 0 to 4.
        machine_info->p[35] = c.spindle_slot ? 3.4 : 7; // rounded, low three bits
        EXPECT_EQ(axis_is_present(3), c.present);
        EXPECT_EQ(axis_is_driven(3), c.driven);
        const unsigned mask = present_axes_mask();
        for (int a = 0; a < 5; ++a)
            EXPECT_EQ((mask >> a) & 1u, static_cast<unsigned>(axis_is_present(a))) << a;
    }
    machine_info->p[35] = 8 + 3; // only the low three bits count
    EXPECT_EQ(axis_is_driven(3), 0);
}

// 1.9 has to act as 1 and 256.7 as 256: rounding would give 2, losing the rotary bit, and 257,
// adding it. 0x301 combines rotary, tilt and hidden.
TEST_F(AxisAttrTest, FlagBitsComeFromTheIntegerPartOfTheAxisParameter) {
    const struct {
        double flags;
        int rotary, tilt, plain_angle, shown;
    } cases[] = {
        {0, 0, 0, 0, 1},     {1, 1, 0, 0, 1},     {1.9, 1, 0, 0, 1},   {0x20 + 1, 1, 0, 1, 1},
        {0x100, 0, 1, 0, 1}, {256.7, 0, 1, 0, 1}, {0x200, 0, 0, 0, 0}, {0x301, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        machine_info->p[92] = c.flags; // axis 1 (Y)
        EXPECT_EQ(axis_is_rotary(1), c.rotary);
        EXPECT_EQ(axis_is_tilt_axis(1), c.tilt);
        EXPECT_EQ(axis_no_angle_format(1), c.plain_angle);
        EXPECT_EQ(axis_shown_on_dro(1), c.shown);
    }
}

TEST_F(AxisAttrTest, AxisFourTakesItsFlagsFromParameter166) {
    axis_info[4].label = 'B';
    // Axis 1 uses parameter 92 and axis 3 uses 94, so 95 would be next in the run; this proves
    // that axis 4 ignores it.
    machine_info->p[95] = 1;
    EXPECT_EQ(axis_is_rotary(4), 0);
    machine_info->p[166] = 1;
    EXPECT_EQ(axis_is_rotary(4), 1);
    EXPECT_EQ(axis_flags(4), 1);
}

TEST_F(AxisAttrTest, AbsentAxesAreNotShownOnTheReadout) {
    EXPECT_EQ(axis_shown_on_dro(3), 0); // lettered 'N'
    machine_info->p[35] = 3;            // the spindle slot is present, but still lettered 'N'
    EXPECT_EQ(axis_is_present(3), 1);
    // Presence alone does not put an axis on the readout; the letter N still hides it.
    EXPECT_EQ(axis_shown_on_dro(3), 0);
    EXPECT_EQ(axis_shown_on_dro(0), 1);
}

// 20 stands for inch and Fahrenheit, 21 for millimetre and Celsius. A code other than these on
// either side, such as 99 or 0, leaves lengths and temperatures unchanged.
TEST_F(AxisAttrTest, UnitAndTemperatureConversions) {
    const struct {
        int from, to;
        double length_factor;
        double temperature_in, temperature_out;
    } cases[] = {
        {20, 21, 25.4, 212, 100}, {21, 20, 1 / 25.4, 100, 212}, {20, 20, 1.0, 50, 50},
        {21, 21, 1.0, 50, 50},    {20, 99, 1.0, 50, 50},        {0, 21, 1.0, 50, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        EXPECT_DOUBLE_EQ(units_factor(c.from, c.to), c.length_factor);
        EXPECT_DOUBLE_EQ(convert_temperature(c.temperature_in, c.from, c.to), c.temperature_out);
    }
}

TEST_F(AxisAttrTest, MachineUnitFactorsFollowTheDefaultAndReadoutUnits) {
    control_info.default_units_of_measure = 20;
    control_info.display_units_of_measure = 21;
    EXPECT_DOUBLE_EQ(default_to_machine_units_factor(), 25.4);
    EXPECT_DOUBLE_EQ(machine_to_default_units_factor(), 1 / 25.4);

    machine_info->p[94] = 1; // axis 3 rotary
    axis_info[3].label = 'A';
    for (int a = 0; a < 5; ++a)
        axis_info[a].counts_per_unit = 1000.0 * (a + 1);
    // The sign carries the direction and must come through unchanged, not as a magnitude.
    axis_info[2].counts_per_unit = -3000.0; // reversed
    double counts[5], factors[5];
    get_axis_unit_scales(counts, factors);
    // Axis 3 is rotary, so its angles are not scaled between inch and millimetre and its factor
    // stays 1.
    const double expected_factors[5] = {25.4, 25.4, 25.4, 1.0, 25.4};
    for (int a = 0; a < 5; ++a) {
        EXPECT_EQ(counts[a], axis_info[a].counts_per_unit) << a;
        EXPECT_DOUBLE_EQ(factors[a], expected_factors[a]) << a;
    }
    // Either array may be left out.
    double only_factors[5] = {};
    get_axis_unit_scales(nullptr, only_factors);
    EXPECT_DOUBLE_EQ(only_factors[3], 1.0);
    double only_counts[5] = {};
    get_axis_unit_scales(only_counts, nullptr);
    EXPECT_EQ(only_counts[2], -3000.0);
}

using AxisAttrDeathTest = AxisAttrTest;

TEST_F(AxisAttrDeathTest, AxisNumbersOutsideZeroToFourAreRefused) {
    // The pattern is matched against what the dying process prints, so rewording the assertion's
    // condition also means changing it here.
    EXPECT_DEATH(axis_is_driven(5), "axis >= 0 && axis < 5");
    EXPECT_DEATH(axis_shown_on_dro(-1), "axis >= 0 && axis < 5");
}

} // namespace
