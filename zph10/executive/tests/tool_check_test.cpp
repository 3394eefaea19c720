// The tool check retract to Z's G28 point (refused with a message while Z
// stands above it, forced by parameter 93, with the fourth axis by
// parameter 94) and the slaved-axis test.
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/spindle_link.h"

#include <string>
#include <vector>

#include "exec_fixture.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/wcs_file.h"

namespace {

std::vector<int> g_moves;
std::vector<std::string> g_messages;

struct ToolCheck : ::testing::Test {
    void SetUp() override {
        exec_fixture_setup();
        jpm_reset_current_state_info(0, 1);
        g_moves.clear();
        g_messages.clear();
        {
            executive_ports p = installed_executive_ports();
            p.move_to_g28_point = [](int mask) { g_moves.push_back(mask); };
            p.show_message = [](const char* text, int) { g_messages.push_back(text); };
            install_executive_ports(p);
        }
        job_data.homed[2] = 1;
        // Z stands at 0.5 inch: 5000 counts, the last move upward.
        axis_info[2].counts_per_unit = 10000;
        axis_info[2].screw_comp = 0;
        for (int a = 0; a < 5; ++a)
            current_state_info->move_direction[a] = 0;
        current_state_info->counts[2] = 5000;
        current_state_info->move_direction[2] = 1;
    }
    void TearDown() override {
        install_executive_ports({});
        job_data.homed[2] = 0;
        current_state_info->move_direction[2] = 0;
        wcs_data.return_points[0][2] = 0;
    }
};

TEST_F(ToolCheck, RetractsUnlessZStandsAboveItsG28Point) {
    const struct {
        int units;
        double g28, p93, p94;
        int homed, no_message;
        int move; // mask, 0 none
        bool message;
    } rows[] = {
        {20, 0.5, 0, 0, 1, 0, 4, false},     // exactly at the point: retract
        {20, 0.6, 0, 0, 1, 0, 4, false},     // below it
        {20, 0.49, 0, 0, 1, 0, 0, true},     // 0.01 above: refused
        {20, 0.49, 0, 0, 1, 1, 0, false},    // refused silently
        {20, 0.49, 4, 0, 1, 0, 4, false},    // always retract
        {20, 0.5, 0, 64, 1, 0, 12, false},   // the fourth axis goes with Z
        {20, 0.5, 0, 0, 0, 0, 0, false},     // Z not homed: nothing
        {20, 0.49995, 0, 0, 1, 0, 4, false}, // within the inch tolerance
        {21, 0.4995, 0, 0, 1, 0, 4, false},  // within the millimetre tolerance
        {20, 0.4995, 0, 0, 1, 0, 0, true},   // the same in inch is above
    };
    for (const auto& r : rows) {
        control_info.default_units_of_measure = static_cast<int16_t>(r.units);
        wcs_data.return_points[0][2] = r.g28;
        machine_info->p[93] = r.p93;
        machine_info->p[94] = r.p94;
        job_data.homed[2] = static_cast<int16_t>(r.homed);
        g_moves.clear();
        g_messages.clear();
        tool_check_retract(r.no_message);
        EXPECT_EQ(g_moves.empty() ? 0 : g_moves.back(), r.move) << r.g28 << " units " << r.units;
        EXPECT_EQ(!g_messages.empty(), r.message) << r.g28 << " units " << r.units;
        if (!g_messages.empty()) {
            EXPECT_EQ(g_messages.back()[0], 'Z');
        }
    }
    EXPECT_EQ(jp_environment, JP_ENV_ACTUAL);
}

TEST(AxisIsSlave, NeedsTheLetterMAndAMaster) {
    exec_fixture_setup();
    machine_info->p[75] = 1000; // the fourth axis (index 3) follows X
    axis_info[3].label = 'M';
    EXPECT_TRUE(axis_is_slave(3));
    axis_info[3].label = 'A';
    EXPECT_FALSE(axis_is_slave(3));
    axis_info[4].label = 'M'; // no master of its own
    EXPECT_FALSE(axis_is_slave(4));
    machine_info->p[75] = 0;
    axis_info[3].label = 'N';
    axis_info[4].label = 'N';
    EXPECT_FALSE(axis_is_slave(3));
}

} // namespace
