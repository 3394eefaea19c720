// Probe-guarded moves on the simulated card: the touch, a probe deflected
// before the move starts, a stuck probe and its dialog, a touch that never
// comes, and the repeat check.
#include "probing_fixture.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_run.h"

#include <functional>

namespace {

using probing_test::ProbingTest;

class ProbeMoveTest : public ProbingTest {
  protected:
    // Runs `each` on every round of the card's waits (after the clock steps).
    static inline std::function<void()> each;
    static void hooked_round() {
        sim_hardware::virtual_round();
        if (each) each();
    }
    void hook(std::function<void()> f) {
        each = std::move(f);
        { card_ports p = installed_card_ports(); p.wait_round = hooked_round; install_card_ports(p); }
    }
    void TearDown() override {
        each = nullptr;
        ProbingTest::TearDown();
    }
};

// The measuring touch: fast approach, back-off, slow touch; the contact is
// the tip one radius short of the wall, and with the clearing flag the probe
// backs off P13 toward the start.
TEST_F(ProbeMoveTest, MeasuringMoveTouchesAndBacksOff) {
    world("plane 0.5 0 0 -1 0 0\n");
    go(0, 0, -0.5);
    begin();
    const double target[5] = {2, 0, -0.5, 0, 0};
    double contact[5] = {};
    int status = -1;
    measuring_move(target, contact, PROBE_APP_CYCLES, 1, &status);
    EXPECT_EQ(status, 0);
    end();
    EXPECT_NEAR(contact[0], 0.5 - probing_test::TIP / 2, 2e-4);
    EXPECT_NEAR(at(0), contact[0] - 0.05, 2e-4);
    // The approach and the measuring touch, each with its release.
    EXPECT_EQ(card.probe_trips(), 4);
    EXPECT_FALSE(card.probe_armed());
}

// Nothing in the way: the fast approach reaches its target untouched; no
// slow touch, no back-off, status 231, never a success.
TEST_F(ProbeMoveTest, TouchThatNeverComesIsNoContact) {
    world("");
    go(0, 0, -0.5);
    begin();
    const double target[5] = {0.4, 0, -0.5, 0, 0};
    double contact[5] = {};
    int status = -1;
    measuring_move(target, contact, PROBE_APP_CYCLES, 1, &status);
    EXPECT_EQ(status, PROBE_NO_CONTACT);
    EXPECT_NEAR(at(0), 0.4, 1e-4);
    end();
    EXPECT_EQ(probe_axis_cycle(1, 1), PROBE_NO_CONTACT);
}

// A probe already deflected when the move starts: the arm stops the card at
// once, nothing moves, the card settles and the result is 12.
TEST_F(ProbeMoveTest, ProbeDeflectedAtTheStartStopsWithoutMoving) {
    world("plane 0 0 -0.5 0 0 1\n"); // the tip rests on the surface
    go(0.2, 0.1, -0.45);
    begin();
    const double target[5] = {0.2, 0.1, -1.0, 0, 0};
    int status = -1;
    probe_move(PROBE_APP_CYCLES, 1, target, 4, &status);
    EXPECT_EQ(status, PROBE_TRIPPED);
    EXPECT_NEAR(at(2), -0.45, 1e-4);
    EXPECT_EQ(card.card_state(), 0); // left its stop again
    end();
}

// A card on its own thread may take the arm and stop at once (the probe
// already touches) before the move and the wait's sync reach its ring:
// leaving the stop runs neither, and the control keeps where it stopped.
TEST_F(ProbeMoveTest, MotionThatReachesTheCardAfterAProbeStopNeverRuns) {
    world("plane 0 0 -0.5 0 0 1\n");
    go(0.2, 0.1, -0.45);
    begin();
    int status = -1;
    probe_arm(PROBE_APP_CYCLES, 1, &status);
    ASSERT_EQ(status, 0);
    // The card's thread runs before the control sends on.
    for (int i = 0; i < 3; ++i)
        card.step(uint32_t(++sim_hardware::virtual_ms));
    ASSERT_EQ(card.card_state(), 12);
    const double target[5] = {0.2, 0.1, -0.2, 0, 0};
    ipm_store(master_ipmodal, master_ipmodal->feedrate, 20.0);
    linear_move(1, target, &status);
    ASSERT_EQ(status, 0);
    wait_motion_stop(1, &status);
    EXPECT_EQ(status, PROBE_TRIPPED);
    for (int i = 0; i < 2000; ++i)
        sim_hardware::virtual_round();
    EXPECT_NEAR(at(2), -0.45, 1e-4);
    EXPECT_NEAR(exec_info->position[2], -0.45, 1e-4);
    EXPECT_EQ(card.card_state(), 0);
    EXPECT_FALSE(card.moving());
    end();
}

// A measuring touch that begins deflected against the wall ahead frees the
// probe first and then measures the wall; a probe stuck where a cycle begins
// opens the stuck-probe dialog instead of reporting where it stands: Esc
// cancels the cycle, freed and started again it measures the surface.
TEST_F(ProbeMoveTest, DeflectedWhereATouchBeginsIsFreedFirst) {
    world("plane 0.5 0 0 -1 0 0\n");
    const double wall = 0.5 - probing_test::TIP / 2;
    go(wall + 0.01, 0, -0.5); // the tip overlaps the wall
    begin();
    const double target[5] = {2, 0, -0.5, 0, 0};
    double contact[5] = {};
    int status = -1;
    measuring_move(target, contact, PROBE_APP_CYCLES, 1, &status);
    EXPECT_EQ(status, 0);
    end();
    EXPECT_NEAR(contact[0], wall, 2e-4);

    world("plane 0 0 -1 0 0 1\n");
    go(0.2, 0, -0.5);
    card.probe_world().probe_stuck = true;
    set_probing_information(1, 0, 0, 7, 7, 7);
    // The dialog waits on its own arm for the release, nothing moving: the
    // operator frees the probe and answers the unstuck prompt.
    int waiting = 0, answer = 27;
    hook([&] {
        waiting = card.probe_armed() && !card.moving() ? waiting + 1 : 0;
        if (waiting != 200) return;
        card.probe_world().probe_stuck = false;
        key_queue_unget(answer);
    });
    EXPECT_EQ(probe_axis_cycle(2, -1), PROBE_CANCELLED);
    EXPECT_EQ(probing_information.position[0], 7); // nothing published
    card.probe_world().probe_stuck = true;
    answer = 287; // cycle start goes on
    go(0.2, 0, -0.5);
    ASSERT_EQ(probe_axis_cycle(2, -1), 0);
    EXPECT_NEAR(probing_information.position[2], -1 + probing_test::TIP / 2, 2e-4);
}

// A probe that stays deflected: the release move fails, the stuck-probe
// dialog waits for the operator to jog it free (the card stops at the
// release), returns to where it stood and takes cycle start to go on.
TEST_F(ProbeMoveTest, StuckProbeOpensTheDialogAndGoesOnAfterRelease) {
    world("");
    card.probe_world().probe_stuck = true;
    go(0, 0, -0.5);
    begin();
    // Freed once the dialog waits on its own arm (armed, nothing moving).
    int rounds = 0, waiting = 0;
    hook([&] {
        ++rounds;
        waiting = card.probe_armed() && !card.moving() ? waiting + 1 : 0;
        if (waiting == 200) card.probe_world().probe_stuck = false;
    });
    key_queue_unget(287); // Alt+S on the unstuck prompt
    const double target[5] = {0.3, 0, -0.5, 0, 0};
    int status = -1;
    probe_release_move(target, PROBE_APP_CYCLES, &status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(key_queue_contains(287));
    end();
    EXPECT_FALSE(card.probe_world().probe_stuck);
    EXPECT_NEAR(at(0), 0.3, 1e-4); // back where the release move ended
    // Esc on the prompt cancels.
    card.probe_world().probe_stuck = true;
    begin();
    waiting = 0;
    key_queue_unget(27);
    const double back[5] = {0, 0, -0.5, 0, 0};
    probe_release_move(back, PROBE_APP_CYCLES, &status);
    EXPECT_EQ(status, PROBE_CANCELLED);
    end();
}

// The probe-present input reading "missing" refuses the arm with 19 after
// the operator's key; with probe_detect_skip set nothing is checked.
TEST_F(ProbeMoveTest, MissingProbeRefusesWithStatus19) {
    world("plane 0.5 0 0 -1 0 0\n");
    machine_info->p[18] = 16;
    card.probe_world().probe_present = false;
    sim_hardware::virtual_round();
    go(0, 0, -0.5);
    begin();
    key_queue_unget(13);
    int status = -1;
    probe_arm(PROBE_APP_CYCLES, 1, &status);
    EXPECT_EQ(status, PROBE_NOT_PRESENT);
    EXPECT_FALSE(key_queue_contains(13));
    probe_detect_skip = 1;
    probe_arm(PROBE_APP_CYCLES, 1, &status);
    EXPECT_EQ(status, 0);
    probe_arm(PROBE_APP_CYCLES, 0, &status);
    EXPECT_EQ(status, 0);
    end();
}

// The repeat check: touches again until two agree within P151; a repeat
// touch that finds nothing is no contact (not an agreement), and with P151
// 0 the check is the plain measuring move.
TEST_F(ProbeMoveTest, RepeatCheckCountsOnlyContacts) {
    const double target[5] = {2, 0, -0.5, 0, 0};
    double contact[5] = {};
    int status = -1;
    machine_info->p[151] = 0.0005;
    world("noise 0.0002 3\nplane 0.5 0 0 -1 0 0\n");
    go(0, 0, -0.5);
    begin();
    probe_repeat_move(target, contact, PROBE_APP_CYCLES, 1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(contact[0], 0.4375, 3e-4);
    EXPECT_GE(card.probe_trips(), 3);
    end();

    // The wall is gone after the first measurement: the repeat touch runs to
    // its target untouched.
    go(0, 0, -0.5);
    begin();
    const int before = card.probe_trips();
    hook([&] {
        if (card.probe_trips() == before + 2) card.probe_world().clear();
    });
    probe_repeat_move(target, contact, PROBE_APP_CYCLES, 1, &status);
    EXPECT_EQ(status, PROBE_NO_CONTACT);
    end();

    machine_info->p[151] = 0;
    each = nullptr;
    world("plane 0.5 0 0 -1 0 0\n");
    go(0, 0, -0.5);
    begin();
    const int plain = card.probe_trips();
    probe_repeat_move(target, contact, PROBE_APP_CYCLES, 1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(card.probe_trips(), plain + 4); // two touches, two releases
    end();
}

// Two touches that differ by exactly P151 agree: the check ends after one
// repeat touch. The wall moves 0.0005 back between the first measurement
// and the repeat (5 counts, whose difference reads a hair above 0.0005 in
// doubles), and away after the repeat, so that a third touch could not
// agree.
TEST_F(ProbeMoveTest, TouchesExactlyP151ApartAgree) {
    const double target[5] = {2, 0, -0.5, 0, 0};
    int status = -1;
    const char* walls[2] = {"plane 0.5 0 0 -1 0 0\n", "plane 0.5005 0 0 -1 0 0\n"};
    double at_wall[2][5] = {};
    for (int w = 0; w < 2; ++w) {
        world(walls[w]);
        go(0, 0, -0.5);
        begin();
        measuring_move(target, at_wall[w], PROBE_APP_CYCLES, 1, &status);
        ASSERT_EQ(status, 0);
        end();
    }
    ASSERT_EQ(std::llround((at_wall[1][0] - at_wall[0][0]) / probing_test::COUNT), 5);
    machine_info->p[151] = 0.0005;
    world(walls[0]);
    go(0, 0, -0.5);
    begin();
    const int before = card.probe_trips();
    hook([&] {
        if (card.probe_trips() == before + 4) world(walls[1]);
        if (card.probe_trips() == before + 6) world("plane 0.75 0 0 -1 0 0\n");
    });
    double contact[5] = {};
    probe_repeat_move(target, contact, PROBE_APP_CYCLES, 1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(contact[0], at_wall[1][0]);
    end();
    machine_info->p[151] = 0;
}

} // namespace
