// The move to the G28 point with Z and the fourth axis (the tool check
// retract with the fourth axis configured to follow Z): Z leaves the cut
// alone, straight up; the rotary axis turns only once Z stands at its
// point. Sampled on every round of the card's wait.
#include "card_fixture.h"

#include <cstdint>
#include <vector>

namespace {

struct sample {
    int32_t z, a;
};
std::vector<sample> samples;

void sampled_round() {
    sim_hardware::virtual_round();
    if (sim_hardware::stepped_card)
        samples.push_back({sim_hardware::stepped_card->position(2), sim_hardware::stepped_card->position(3)});
}

class G28RetractTest : public oper_test::CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        if (HasFatalFailure()) return;
        axis_info[3] = axis_info[2];
        axis_info[3].label = 'A';
        axis_info[3].counts_per_unit = 100.0; // counts a degree
        axis_info[3].max_rate = 3600.0;
        axis_info[3].slow_jog = 360.0;
        card_ports p = installed_card_ports();
        p.wait_round = sampled_round;
        install_card_ports(p);
        samples.clear();
    }
};

TEST_F(G28RetractTest, ZLeavesTheCutBeforeTheFourthAxisTurns) {
    const struct {
        const char* name;
        int mask;
        bool z_homed, a_homed;
        int32_t z_end, a_end; // card counts where the machine stands after
    } cases[] = {
        {"Z and A", 12, true, true, 5000, 9000},
        {"Z alone", 4, true, true, 5000, 0},
        {"A unhomed", 12, true, false, 5000, 0},
        {"Z unhomed", 12, false, true, 0, 9000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wcs_data.return_points[0][2] = 0.5; // above the part
        wcs_data.return_points[0][3] = 90.0;
        job_data.homed[2] = c.z_homed;
        job_data.homed[3] = c.a_homed;
        const int32_t z0 = card.position(2), a0 = card.position(3);
        samples.clear();
        move_to_g28_point(c.mask);
        EXPECT_EQ(master_phase, CURRENT_STATE);
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(card.position(2), c.z_end);
        EXPECT_EQ(card.position(3), c.a_end);
        // While Z is on its way up the rotary axis stands.
        for (const sample& s : samples) {
            if (s.z != z0 && s.z != c.z_end) {
                ASSERT_EQ(s.a, a0) << "A turned with Z at " << s.z;
            }
        }
        // The same once more from there: nothing left to move.
        move_to_g28_point(c.mask);
        EXPECT_EQ(card.position(2), c.z_end);
        EXPECT_EQ(card.position(3), c.a_end);
        // Back to the start for the next case.
        wcs_data.return_points[0][2] = 0.0;
        wcs_data.return_points[0][3] = 0.0;
        job_data.homed[2] = job_data.homed[3] = 1;
        move_to_g28_point(12);
        ASSERT_EQ(card.position(2), 0);
        ASSERT_EQ(card.position(3), 0);
    }
}

} // namespace
