// The tables behind the setup screens: the batch list, measured lengths and
// the step keys of the offset library, part zeros by side, edge finder, tool
// length and standoff (also in a rotated work system), the changer's initial
// bins, the probing settings' record and the origin table's working copy.
#include "probing_fixture.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "zph10/executive/current_state.h"
#include "zph10/probing/offset_library.h"
#include "zph10/probing/part_setup.h"
#include "zph10/probing/probing_screens.h"
#include "zph10/probing/tilt_table.h"
#include "zph10/probing/tool_setup.h"
#include "zph10/probing/wcs_config.h"
#include "zph10/operation/wcs_line.h"
#include "zph10/setup/job_file.h"

namespace {

std::vector<int> batch(const char* text) {
    int out[BATCH_MAX];
    const int n = parse_batch_list(text, out);
    if (n < 0) return {-1};
    return std::vector<int>(out, out + n);
}

TEST(BatchListTest, EntriesRangesAndRefusals) {
    EXPECT_EQ(batch("1-3, 7 5"), (std::vector<int>{1, 2, 3, 7, 5}));
    EXPECT_EQ(batch("1-3 5"), (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(batch("5-3"), (std::vector<int>{5, 4, 3}));
    EXPECT_EQ(batch(" 12 ,  4-  6"), (std::vector<int>{12, 4, 5, 6}));
    EXPECT_EQ(batch("7-"), (std::vector<int>{7})); // a trailing '-' leaves the number
    EXPECT_EQ(batch("9 -"), (std::vector<int>{9}));
    for (const char* refused : {"3,,4", "1-3-5", "0-2", ",4", "4-,5", "2 x", "201", "1-201", "-3",
                                "1,-2"})
        EXPECT_EQ(batch(refused), std::vector<int>{-1}) << refused;
    const std::vector<int> many = batch("1-150");
    ASSERT_EQ(many.size(), 100u);
    EXPECT_EQ(many.front(), 1);
    EXPECT_EQ(many.back(), 100);
    EXPECT_EQ(batch("150-1 x").size(), 100u); // the rest after the hundredth is not read
    EXPECT_TRUE(batch("").empty());
}

TEST(OffsetLibraryTest, StepCaptionsDropZeros) {
    char plus[16], minus[16];
    offset_step_captions(0.001, plus, minus, sizeof plus);
    EXPECT_STREQ(plus, "+.001");
    EXPECT_STREQ(minus, "-.001");
    offset_step_captions(0.0100, plus, minus, sizeof plus);
    EXPECT_STREQ(plus, "+.01");
    offset_step_captions(1.5, plus, minus, sizeof plus);
    EXPECT_STREQ(minus, "-1.5");
    offset_step_captions(12345.6789, plus, minus, sizeof plus); // cut to the key
    EXPECT_LE(std::string(plus).size(), 6u);
}

TEST(ToolChangerTest, InitialBinsPutToolOneInTheSpindle) {
    short bin[TOOL_COUNT], putback[TOOL_COUNT];
    tool_changer_initial_bins(12, 1, bin, putback);
    EXPECT_EQ(bin[1], 0);
    EXPECT_EQ(putback[1], 1);
    EXPECT_EQ(bin[2], 2);
    EXPECT_EQ(bin[12], 12);
    EXPECT_EQ(bin[13], -1);
    EXPECT_EQ(bin[0], -1);
    tool_changer_initial_bins(12, 2, bin, putback);
    EXPECT_EQ(putback[1], 0);
}

TEST(ProbingSettingsTest, RecordRoundTripsLittleEndian) {
    probing_setting_t s;
    s.orientation = 3;
    s.side = 1;
    s.manual = 1;
    s.value = -12.5;
    s.clearance = 0.25;
    uint8_t r[PROBING_SETTING_SIZE] = {};
    encode_probing_setting(s, r);
    EXPECT_EQ(r[0], 3);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 1);
    probing_setting_t back;
    decode_probing_setting(r, back);
    EXPECT_EQ(back.orientation, 3);
    EXPECT_EQ(back.manual, 1);
    EXPECT_EQ(back.value, -12.5);
    EXPECT_EQ(back.clearance, 0.25);
}

// A job that never held probing settings (all zero) opens every form with
// values its own fields take, in inch and in millimetre; a stored value the
// field takes stays.
TEST(ProbingSettingsTest, FormsOpenWithValuesTheirFieldsTake) {
    const job_data_t saved = job_data;
    const short units = control_info.default_units_of_measure;
    for (const short u : {short(20), short(21)}) {
        control_info.default_units_of_measure = u;
        std::fill(std::begin(job_data.digitize4), std::end(job_data.digitize4), uint8_t(0));
        probing_setting_t kept{};
        kept.clearance = 0.25;
        encode_probing_setting(kept, job_data.digitize4 + 1 * PROBING_SETTING_SIZE);
        load_probing_settings();
        for (int cycle : {1, 3, 4, 5, 7}) {
            double lo = 0, hi = 0;
            probing_field_limits(cycle, 1, u == 21, &lo, &hi);
            const double c = probing_settings[cycle].clearance;
            EXPECT_TRUE(c >= lo && c <= hi) << "units " << u << " screen " << cycle << ": " << c;
            if (cycle == 4) continue; // the inside corner has no value field
            probing_field_limits(cycle, 0, u == 21, &lo, &hi);
            const double v = probing_settings[cycle].value;
            EXPECT_TRUE(v >= lo && v <= hi) << "units " << u << " screen " << cycle << ": " << v;
        }
        EXPECT_EQ(probing_settings[4].clearance, u == 21 ? 25.4 : 1.0);
        EXPECT_EQ(probing_settings[1].clearance, 0.25);
        EXPECT_EQ(probing_settings[7].clearance, 0.0); // the rotation's clearance may be 0
    }
    control_info.default_units_of_measure = units;
    job_data = saved;
}

TEST(ProbingSettingsTest, FieldLimitsByUnits) {
    double lo = 0, hi = 0;
    probing_field_limits(1, 0, true, &lo, &hi);
    EXPECT_EQ(lo, 0.003);
    EXPECT_EQ(hi, 253999.997);
    probing_field_limits(7, 0, false, &lo, &hi);
    EXPECT_EQ(lo, -9999.9999); // the rotation spacing may be negative
    probing_field_limits(7, 1, false, &lo, &hi);
    EXPECT_EQ(lo, 0.0); // its clearance may be 0
    int axis = 0, dir = 0, side = 0;
    probing_outside_corner_args(1, 2, &axis, &dir, &side);
    EXPECT_EQ(axis, 1);
    EXPECT_EQ(dir, -1);
    EXPECT_EQ(side, 1);
}

// Part zeros on the simulated machine.
class PartZeroTest : public probing_test::ProbingTest {
  protected:
    double reading(int axis) {
        update_positions(22);
        double part[5];
        machine_to_part(machine_position, part, 5, master_ipmodal);
        return part[axis];
    }
    double origin(int axis) const {
        return master_ipmodal->wcs_origin[master_ipmodal->WCS_number - 1][axis];
    }
};

TEST_F(PartZeroTest, OriginsBySideEdgeFinderToolAndStandoff) {
    go(0.7, -0.4, -0.3);
    tools.length_offsets[3] = 5.0f;
    tools.tools[3].h_number = 3;
    struct {
        int axis, side;
        double value, third, origin;
    } const cases[] = {
        {0, -1, 0.0, 0.2, 0.7 + 0.1},  // from the minus side: the edge is a radius further
        {0, 1, 1.0, 0.2, 0.7 - 1.1},   // from the plus side
        {0, 0, 2.0, 0.2, 0.7 - 2.0},   // the centre: no radius
        {1, 1, -0.5, 0.5, -0.4 + 0.25},
        {2, 1, 0.0, 3, -0.3 - 5.0},    // tool 3's length offset 5
        {2, 1, 1.5, 3, -0.3 - 6.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " side " << c.side);
        part_zero_t z;
        z.axis = c.axis;
        z.side = c.side;
        z.value = c.value;
        z.third = c.third;
        ASSERT_EQ(set_part_zero(z), 0);
        EXPECT_NEAR(origin(c.axis), c.origin, 1e-6);
    }
    EXPECT_EQ(master_ipmodal->tool_number, 3); // P3 bit value 1 clear
    EXPECT_EQ(master_ipmodal->tool_offset_number[2], 3);
    // The touch-off device's height is added on Z.
    machine_info->p[71] = 0.75;
    part_zero_t z;
    z.axis = 2;
    z.third = 3;
    z.on_touch_off_device = true;
    ASSERT_EQ(set_part_zero(z), 0);
    EXPECT_NEAR(origin(2), -0.3 - 5.0 - 0.75, 1e-6);
}

// With the active system turned, setting X moves both origins: the point
// reads the value on X and keeps its reading on Y; setting Y then keeps X.
TEST_F(PartZeroTest, RotatedSystemMovesBothOrigins) {
    go(0.6, 0.2, -0.3);
    for (double angle : {30.0, -20.0, 45.0}) {
        SCOPED_TRACE(angle);
        wcs_set_rotation_radians(master_ipmodal->WCS_number, angle * M_PI / 180);
        jpm_update_work_offsets();
        const double y_before = reading(1);
        const double x0 = origin(0), y0 = origin(1);
        part_zero_t z;
        z.axis = 0;
        z.value = 1.25;
        z.side = -1;
        z.third = 0.2;
        ASSERT_EQ(set_part_zero(z), 0);
        EXPECT_NEAR(reading(0), 1.25 - 0.1, 1e-6);
        EXPECT_NEAR(reading(1), y_before, 1e-6);
        EXPECT_GT(std::fabs(origin(0) - x0), 1e-6);
        EXPECT_GT(std::fabs(origin(1) - y0), 1e-6);
        // Then Y from the plus side with a 0.5 finder: X keeps its reading.
        z.axis = 1;
        z.value = -0.75;
        z.side = 1;
        z.third = 0.5;
        ASSERT_EQ(set_part_zero(z), 0);
        EXPECT_NEAR(reading(1), -0.75 + 0.25, 1e-6);
        EXPECT_NEAR(reading(0), 1.25 - 0.1, 1e-6);
    }
    wcs_set_rotation_radians(master_ipmodal->WCS_number, 0);
}

// The origin table's working copy keeps an edit on one page when F10 comes
// on another; 90 degrees is taken, 90.5 refused.
TEST_F(PartZeroTest, OriginCopyKeepsEditsAcrossPages) {
    origin_copy_take();
    EXPECT_TRUE(origin_copy_enter(2, 3, 1.5)); // page 0: WCS 2, Y
    origin_copy.page = 1;
    EXPECT_FALSE(origin_copy_enter(6, 2, 90.5));
    EXPECT_TRUE(origin_copy_enter(6, 2, 90.0)); // page 1: WCS 7 rotation
    origin_copy_save();
    EXPECT_EQ(master_ipmodal->wcs_origin[1][1], 1.5);
    double r = 0;
    ASSERT_TRUE(wcs_rotation_radians(7, &r));
    EXPECT_NEAR(r, M_PI / 2, 1e-12);
    EXPECT_FALSE(origin_copy.changed);
    wcs_set_rotation_radians(7, 0);
}

TEST_F(PartZeroTest, WcsSteppingWraps) {
    master_ipmodal->WCS_number = 18;
    step_active_wcs(1);
    EXPECT_EQ(master_ipmodal->WCS_number, 1);
    step_active_wcs(-1);
    EXPECT_EQ(master_ipmodal->WCS_number, 18);
    step_active_wcs(1);
}

TEST_F(PartZeroTest, MeasuredLengthFromTheReference) {
    EXPECT_NEAR(measured_length(-1.5, -4.0), 2.5, 1e-12);
    machine_info->p[43] = 1;
    machine_info->p[71] = 0.5;
    EXPECT_NEAR(measured_length(-1.5, -4.0), 2.0, 1e-12);
}

} // namespace

namespace {

// The centre of rotation: the circle through the ball centres; points on
// one line or one spot are refused and nothing is stored.
TEST_F(PartZeroTest, TiltCentreFitsTheCircleAndRefusesDegeneratePoints) {
    double cj = 0, cz = 0;
    const double j1[3] = {0, 1, 0}, z1[3] = {1, 0, -1};
    ASSERT_TRUE(tilt_circle_centre(j1, z1, &cj, &cz));
    EXPECT_NEAR(cj, 0, 1e-12);
    EXPECT_NEAR(cz, 0, 1e-12);
    // Points with the same in-plane coordinate still make a circle.
    const double j2[3] = {2, 2, 2 + std::sqrt(3.0)}, z2[3] = {3, 5, 4};
    ASSERT_TRUE(tilt_circle_centre(j2, z2, &cj, &cz));
    EXPECT_NEAR(std::hypot(2 - cj, 3 - cz), std::hypot(2 + std::sqrt(3.0) - cj, 4 - cz), 1e-9);
    for (const auto& bad : {std::array<double, 6>{0, 1, 2, 0, 1, 2},
                            std::array<double, 6>{1, 1, 1, 5, 5, 5},
                            std::array<double, 6>{0, 0, 3, 1, 1, 2}}) {
        const double j[3] = {bad[0], bad[1], bad[2]}, z[3] = {bad[3], bad[4], bad[5]};
        EXPECT_FALSE(tilt_circle_centre(j, z, &cj, &cz));
    }
    machine_info->p[116] = 7;
    const double collinear[3][3] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}};
    EXPECT_FALSE(tilt_center_store(3, collinear));
    EXPECT_EQ(machine_info->p[116], 7);
    const double circle[3][3] = {{0, 0, 1}, {0, 1, 0}, {0, 0, -1}};
    EXPECT_TRUE(tilt_center_store(3, circle));
    EXPECT_NEAR(machine_info->p[116], 0, 1e-12);
    EXPECT_NEAR(machine_info->p[117], 0, 1e-12);
}

} // namespace
