// The whole automatic tuning as the program runs it: the simulated card on
// its own thread at its 1 ms tick on the real clock, the servo model behind
// it, for both kinds of firmware. autotune.out must hold what the model
// implies: Kg its gravity load, Kv1 its Coulomb friction plus the viscous
// part at the slow rate, the maximum rate its top speed.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "zph10/tuning/tests/autotune_realtime_fixture.h"

namespace tuning_test {
namespace {

struct AutotuneRealTime : AutotuneRealTimeFixture {
    struct row {
        char axis;
        int kg, kv1, ka;
        double max_rate, deadstart, sa;
        int units;
    };
    std::vector<row> rows() {
        std::vector<row> out;
        std::ifstream in(AUTOTUNE_FILE);
        std::string line;
        while (std::getline(in, line)) {
            row r{};
            if (std::sscanf(line.c_str(), "%c %d %d %d %lf %lf %lf %d", &r.axis, &r.kg, &r.kv1,
                            &r.ka, &r.max_rate, &r.deadstart, &r.sa, &r.units) == 8)
                out.push_back(r);
        }
        return out;
    }

    // Runs the tuning and checks the rows against the model. The friction
    // moves run at rate_of(axis) units per minute.
    void tune_and_check(double friction_rate, bool dead_start_tuned) {
        ASSERT_EQ(autotune_run(dir.c_str()), 1) << autotune_failure();
        const std::vector<row> r = rows();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].axis, 'X');
        EXPECT_EQ(r[1].axis, 'Z');
        for (const row& x : r) {
            const int a = x.axis == 'X' ? 0 : 2;
            const sim::TSimCard::TServoPlant& p = card.servo_plant(a);
            SCOPED_TRACE(std::string(1, x.axis));
            // Gains within 2 of the model; the rate within 10 % of the top
            // speed (360 in/min at 40000 counts an inch), a multiple of 5.
            EXPECT_NEAR(x.kg, p.gravity, 2);
            // The drive card's friction is the mean over whole moves, ramps
            // and rests included (3 below the cruise value at most), and
            // its rate 0.8 of the speed the saturated move reaches.
            const double kv1 = p.coulomb + p.viscous * friction_rate * 40000 / 240000.0;
            if (dead_start_tuned)
                EXPECT_NEAR(x.kv1, kv1, 2);
            else
                EXPECT_NEAR(x.kv1, kv1 - 1.5, 1.5);
            const double top = p.top_speed * 240000 / 40000 * (dead_start_tuned ? 1.0 : 0.8);
            EXPECT_NEAR(x.max_rate, top, 0.1 * top);
            EXPECT_EQ(std::fmod(x.max_rate, 5.0), 0.0);
            EXPECT_GT(x.sa, 0.0);
            EXPECT_LE(x.sa, 1.0);
            EXPECT_EQ(x.units, 0);
            EXPECT_NEAR(axis_info[a].max_rate, x.max_rate, 1e-9);
            EXPECT_EQ(PID_info[a].Kv1, x.kv1);
            EXPECT_EQ(PID_info[a].Kg, x.kg);
            if (dead_start_tuned) {
                // The model has no dead band: at a fifth of the maximum
                // rate its following error stays below the motion
                // threshold at every step, and the steps run from 1 in/min
                // to the limit of 5.
                EXPECT_DOUBLE_EQ(x.deadstart, 5.0);
                EXPECT_DOUBLE_EQ(axis_info[a].deadstart, 5.0);
            } else {
                EXPECT_DOUBLE_EQ(x.deadstart, FIXTURE_DEADSTART);
            }
            // The dead-start moves run without backlash; it is put back.
            EXPECT_DOUBLE_EQ(axis_info[a].lash, FIXTURE_LASH);
        }
    }
};

// The older firmware: friction over the middle of a move of a sixth of a
// minute at slow jog over k (here 30 / 5 = 6 in/min for one inch).
TEST_F(AutotuneRealTime, StandardVariantFinishesWithTheModelsGains) {
    firmware_drive_type = 0;
    tune_and_check(6.0, true);
}

// The drive card: friction over whole moves of the full travel at slow jog.
TEST_F(AutotuneRealTime, DriveCardVariantFinishesWithTheModelsGains) {
    firmware_drive_type = 2;
    tune_and_check(30.0, false);
}

} // namespace
} // namespace tuning_test
