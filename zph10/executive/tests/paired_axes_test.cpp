/*
 * Checks how the decimal digits of parameter 75 become axis pairing records, and how those records
 * then change positions, count conversion and travel limits. Each test sets the parameter through
 * pair(), which decodes it at once, then reads axis_pairing or calls the conversion and limit
 * functions. These work on shared globals such as machine_position and wcs_data, so the fixture
 * resets the ones it uses and captures messages in shown.
 */
#include <cfloat>
#include <string>
#include <vector>

#include "exec_fixture.h"
#include "zph10/card/card_link.h"
#include "zph10/card/card_ports.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/paired_axes.h"
#include "zph10/executive/units_counts.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/setup_ports.h"
#include "zph10/setup/wcs_file.h"

namespace {

std::vector<std::string> shown;

class PairedAxesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup();
        wcs_data = wcs_data_t{};
        for (int a = 0; a < 5; ++a) {
            axis_info[a].counts_per_unit = 10000.0;
            machine_position[a] = 0.0;
        }
        shown.clear();
        {
            card_ports p = installed_card_ports();
            p.show_message = [](const char* text, int) { shown.push_back(text); };
            install_card_ports(p);
        }
    }
    void TearDown() override {
        machine_info->p[75] = 0;
        // The pairing records are derived from the parameter, so zeroing it has no effect on them
        // until it is decoded again.
        decode_axis_pairing();
        {
            card_ports p = installed_card_ports();
            p.show_message = nullptr;
            install_card_ports(p);
        }
        for (axis_info_t& a : axis_info)
            a.counts_per_unit = 0.0;
    }
    static void pair(double p75) {
        machine_info->p[75] = p75;
        decode_axis_pairing();
    }
};

TEST_F(PairedAxesTest, ParameterDigitsPairLinkAndHide) {
    // The digit's place picks the axis and its value minus one the partner: the 1 in the tens
    // place gives axis 1 partner 0.
    pair(10); // axis 1 relative to axis 0
    EXPECT_EQ(axis_pairing[1].partner, 0);
    EXPECT_EQ(axis_pairing[1].link, 0);
    EXPECT_EQ(axis_pairing[0].partner, -1);
    EXPECT_EQ(axis_pairing[0].link, 1);
    // DBL_MAX marks that no position has been taken for this axis since pairing.
    EXPECT_EQ(axis_pairing[1].last_position, DBL_MAX);

    pair(21); // each digit names its own axis: nothing paired
    for (int a = 0; a < 5; ++a)
        EXPECT_EQ(axis_pairing[a].partner, -1) << a;

    pair(87600); // digits 6, 7, 8 on axes 2, 3, 4
    EXPECT_EQ(axis_pairing[2].secondary, 1);
    {
        setup_ports p = installed_setup_ports();
        p.axis_secondary = [](int axis) { return int(axis_pairing_record(axis).secondary); };
        install_setup_ports(p);
    }
    EXPECT_EQ(axis_shown_on_dro(2), 0);
    EXPECT_EQ(axis_shown_on_dro(1), 1);
    {
        setup_ports p = installed_setup_ports();
        p.axis_secondary = nullptr;
        install_setup_ports(p);
    }
    EXPECT_EQ(axis_pairing[3].show_on_own_drift, 1);
    EXPECT_EQ(axis_pairing[4].show_on_partner_drift, 1);

    pair(-10); // negative digits change nothing
    EXPECT_EQ(axis_pairing[1].partner, -1);
    // Nothing clears shown within this test, so this covers all four decodes: self-naming and
    // negative digits are passed over without a message.
    EXPECT_TRUE(shown.empty());
}

TEST_F(PairedAxesTest, PartnersThatReferToEachOtherAreRefused) {
    // In 12, axis 0 names axis 1 and axis 1 names axis 0. In 132, axis 0 names 1, axis 1 names 2
    // and axis 2 names 0.
    for (double p75 : {12.0, 132.0}) { // a pair, and a loop of three
        shown.clear();
        pair(p75);
        for (int a = 0; a < 5; ++a) {
            EXPECT_EQ(axis_pairing[a].partner, -1) << p75 << " axis " << a;
            EXPECT_EQ(axis_pairing[a].link, -1) << p75 << " axis " << a;
        }
        EXPECT_EQ(shown.size(), 1u) << p75;
        machine_position[0] = 3.0;
        // A surviving pairing would subtract the partner's 3.0 and give -20000 counts.
        EXPECT_EQ(units_to_counts(1.0, 1, 1.0), 10000);
    }
}

TEST_F(PairedAxesTest, PositionsAreRelativeToThePartner) {
    pair(10);
    machine_position[0] = 2.5;
    EXPECT_EQ(paired_axis_position(1), 2.5);
    EXPECT_EQ(paired_axis_position(0), 0.0);
    // (3.0 - 2.5) * 10000 = 5000 counts; the conversion back adds the partner's 2.5 again.
    EXPECT_EQ(units_to_counts(3.0, 1, 1.0), 5000);
    EXPECT_DOUBLE_EQ(counts_to_units(5000, 1, 1), 3.0);
    pair(0);
    EXPECT_EQ(paired_axis_position(1), 0.0);
    EXPECT_EQ(check_paired_axes(0), 0);
}

TEST_F(PairedAxesTest, FreeWindowAtEitherEndOfTravel) {
    wcs_data.travel_limits_set[2] = 1;
    wcs_data.travel_limits[0][2] = -5.0;
    wcs_data.travel_limits[1][2] = 1.0;
    double low, high;
    machine_info->p[76] = -2.0;
    // A negative value measures the window up from the lower limit, -5.0 + 2.0 = -3.0; a positive
    // one measures down from the upper limit, 1.0 - 0.5 = 0.5.
    pairing_slave_window(2, &low, &high);
    EXPECT_EQ(low, -5.0);
    EXPECT_EQ(high, -3.0);
    machine_info->p[76] = 0.5;
    pairing_slave_window(2, &low, &high);
    EXPECT_EQ(low, 0.5);
    EXPECT_EQ(high, 1.0);
    machine_info->p[76] = 0.0; // no window: every position is outside
    pairing_slave_window(2, &low, &high);
    // Reversed bounds form an empty interval, so a low-to-high range test fails for any position.
    EXPECT_GT(low, high);
    machine_info->p[76] = 0.0;
}

TEST_F(PairedAxesTest, HandAxisNarrowsItsPartnersLimits) {
    pair(3000); // axis 3 pairs with axis 2
    for (int a : {2, 3}) {
        wcs_data.travel_limits_set[a] = 1;
        wcs_data.travel_limits[0][a] = -4.0;
        wcs_data.travel_limits[1][a] = 0.0;
    }
    machine_position[3] = -1.5;
    pairing_resync_limits(3);
    EXPECT_DOUBLE_EQ(axis_pairing[2].lower_offset, 1.5);
    EXPECT_DOUBLE_EQ(axis_pairing[2].upper_offset, 0.0);
    // The hand axis at -1.5 raises its partner's lower limit by 1.5: -4.0 + 1.5 = -2.5.
    EXPECT_DOUBLE_EQ(axis_setup_position(0, 2), -2.5);
    // The card's machine setup takes them, once the axis is homed.
    {
        card_ports p = installed_card_ports();
        units_counts_card_ports(p);
        install_card_ports(p);
    }
    EXPECT_EQ(installed_card_ports().axis_setup_position(0, 2), 0.0);
    job_data.homed[2] = 1;
    EXPECT_DOUBLE_EQ(installed_card_ports().axis_setup_position(0, 2), -2.5);
    EXPECT_DOUBLE_EQ(installed_card_ports().axis_setup_position(1, 2), 0.0);
    // TearDown does not put this flag back, so the test does it itself.
    job_data.homed[2] = 0;
}

} // namespace
