// Handwheel pairing from parameters 128 and 129, the table written for the
// PLC driver, and the soft-limit stops the driver counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zph10/operation/tests/card_fixture.h"

#include "zph10/executive/current_state.h"
#include "zph10/operation/handwheels.h"
#include "zph10/operation/operation_ports.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/wcs_file.h"

namespace {

class HandwheelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The readout asks the handwheels which axes they hide.
        setup_ports ports;
        operation_setup_ports(ports);
        install_setup_ports(ports);
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        for (double& p : machine_info->p)
            p = 0;
        machine_info->p[35] = 7; // no spindle-encoder slot among the five axes
        const char letters[5] = {'X', 'Y', 'Z', 'A', 'N'};
        for (int a = 0; a < 5; ++a) {
            axis_info[a] = axis_info_t{};
            axis_info[a].label = letters[a];
            axis_info[a].counts_per_unit = 40000;
            axis_info[a].encoder_counts = 8000;
            axis_info[a].pitch = 5;
            axis_counts[a] = 0;
            wcs_data.travel_limits_set[a] = 0;
        }
        handwheel_axis_group = 0;
    }
    std::vector<int> partners(double p128, double p129 = 0) {
        machine_info->p[128] = p128;
        machine_info->p[129] = p129;
        map_handwheel_axes();
        std::vector<int> v;
        for (const auto& r : handwheel_pairs)
            v.push_back(r.partner);
        return v;
    }
};

TEST_F(HandwheelTest, PairingTable) {
    const struct {
        double p128;
        int group;
        std::vector<int> partners;
    } cases[] = {
        {0.0003, 0, {2, -1, 0, -1, -1}},    // axis 0's digit 3: axes 0 and 2
        {0.0001, 0, {-1, -1, -1, -1, -1}},  // a digit naming the axis itself
        {0.0007, 0, {-1, -1, -1, -1, -1}},  // digits 6..9 name no axis
        {0.0021, 0, {-1, -1, -1, -1, -1}},  // axis 0 -> itself, axis 1 -> itself
        {0.0024, 0, {3, -1, -1, 0, -1}},    // axis 0 -> 4th axis (3); axis 1 -> 2 is itself
        {10.0070, 1, {1, 0, -1, -1, -1}},   // shifted: a digit 6..9 pairs with axis 0
        {10.0007, 1, {-1, -1, -1, -1, -1}}, // ...but never an axis with itself
        {10.0005, 1, {-1, -1, -1, -1, -1}}, // axis 4 shifted on lies beyond the axes
        {10.0002, 1, {2, -1, 0, -1, -1}},   {10.0002, 2, {3, -1, -1, 0, -1}},
    };
    for (const auto& c : cases) {
        handwheel_axis_group = c.group;
        EXPECT_EQ(partners(c.p128), c.partners) << c.p128 << " group " << c.group;
    }
}

TEST_F(HandwheelTest, OnlyAnMAxisWithAPartnerIsEnabledAndHiddenByItsDigit) {
    axis_info[0].label = 'M';
    partners(0.0003, 0.0000);
    EXPECT_TRUE(handwheel_pairs[0].enabled);
    EXPECT_TRUE(handwheel_pairs[0].hidden);
    EXPECT_FALSE(axis_shown_on_dro(0));       // the readout leaves it out
    EXPECT_FALSE(handwheel_pairs[2].enabled); // Z is no handwheel
    partners(0.0003, 0.0001);
    EXPECT_TRUE(handwheel_pairs[0].enabled);
    EXPECT_FALSE(handwheel_pairs[0].hidden);
    EXPECT_TRUE(axis_shown_on_dro(0));
}

TEST_F(HandwheelTest, TableCarriesRatioCountsAndLimits) {
    axis_info[0].label = 'M';
    axis_info[2].counts_per_unit = 20000;
    axis_counts[0] = 1234;
    axis_counts[2] = -55;
    wcs_data.travel_limits_set[2] = 1;
    wcs_data.travel_limits[0][2] = 2.0;  // minus limit
    wcs_data.travel_limits[1][2] = -3.0; // plus limit below it: swapped
    partners(0.0003, 0.0001);
    uint8_t t[HANDWHEEL_TABLE_SIZE];
    handwheels_build_table(t, 0.01);
    auto word = [&](int e, int w) { return le::get_i32(t, (e * HANDWHEEL_WORDS + w) * 4); };
    EXPECT_EQ(word(0, 0), 0);
    EXPECT_EQ(word(0, 1), 2);
    // 10000 x 20000 counts/in x 5 rev/in x 0.01 over 8000 counts/rev x 10000.
    EXPECT_EQ(word(0, 2), 10000000);
    EXPECT_EQ(word(0, 3), 80000000);
    EXPECT_EQ(word(0, 5), 100);
    EXPECT_EQ(word(0, 6), 1234);
    EXPECT_EQ(word(0, 7), -55);
    EXPECT_EQ(word(0, 9), 4096);
    EXPECT_EQ(word(0, 10), -60000);
    EXPECT_EQ(word(0, 11), 40000);
    for (int e = 1; e < HANDWHEEL_ENTRIES; ++e)
        EXPECT_EQ(word(e, 0), -1) << e;
    // A numerator beyond 32 bits keeps the ratio with fewer digits.
    handwheels_build_table(t, 100.0);
    EXPECT_EQ(word(0, 2), 1000000000);
    EXPECT_EQ(word(0, 3), 800000);
    // A zero step factor gives the neutral ratio 0/1.
    handwheels_build_table(t, 0.0);
    EXPECT_EQ(word(0, 2), 0);
    EXPECT_EQ(word(0, 3), 1);
}

// A wheel on axis 3 driving X one count for one, on the simulated card whose
// driver clamps X at its soft limits and counts each stop.
std::vector<std::string> wheel_status;

class HandwheelCardTest : public oper_test::CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        saved_ports = installed_operation_ports();
        operation_ports s;
        s.op_window = [](int action, const char* text) {
            if (action == 11) wheel_status.push_back(text);
        };
        install_operation_ports(s);
        wheel_status.clear();
        axis_info[3].label = 'M';
        axis_info[3].pitch = 1;
        axis_info[3].encoder_counts = 10000;
        machine_info->p[40] = 1;      // step factor 1 at the first increment
        machine_info->p[128] = 0.1;   // axis 3's digit 1: its partner is X
        machine_info->p[129] = 0.1;   // shown on the readout
        wcs_data.travel_limits_set[0] = 1;
        wcs_data.travel_limits[0][0] = -0.1; // X -1000 .. 3000 counts
        wcs_data.travel_limits[1][0] = 0.3;
        for (int a = 0; a < 5; ++a)
            axis_counts[a] = card.position(a); // the table starts from where the card stands
        driver.set_installed(true);
        driver.set_handwheel_port(&card.handwheel_port());
        map_handwheel_axes();
        handwheels_enable();
    }
    void TearDown() override {
        handwheels_disable();
        driver.set_handwheel_port(nullptr);
        install_operation_ports(saved_ports);
        map_handwheel_axes();
        CardTest::TearDown();
    }
    // Turns the wheel, lets the card follow it, then runs background passes.
    void turn(int32_t counts) {
        card.turn_handwheel(3, counts);
        for (int pass = 0; pass < 4; ++pass) {
            for (int i = 0; i < 5; ++i)
                sim_hardware::virtual_round();
            jog_background_task();
        }
    }
    int limit_messages() const {
        int n = 0;
        for (const std::string& s : wheel_status)
            n += s == "X soft limit reached";
        return n;
    }
    operation_ports saved_ports{};
};

TEST_F(HandwheelCardTest, ASoftLimitStopIsToldOncePerStop) {
    jog_background_task(); // the switch reads on: the wheels take over
    ASSERT_TRUE(handwheels_are_on());
    const struct {
        int32_t counts;
        int32_t x;    // where X stands after the turn
        int messages; // soft-limit messages told so far
    } steps[] = {
        {1000, 1000, 0},  // within the limits
        {4000, 3000, 1},  // held at the upper limit: told once
        {500, 3000, 1},   // turned on against it: the same stop
        {-3000, 2500, 1}, // back off
        {1000, 3000, 2},  // a new stop
        {-3500, 0, 2},    // away from it
        {-1500, -1000, 3} // the lower limit
    };
    for (const auto& s : steps) {
        turn(s.counts);
        EXPECT_EQ(card.position(0), s.x) << s.counts;
        EXPECT_EQ(limit_messages(), s.messages) << s.counts;
    }
}

} // namespace

