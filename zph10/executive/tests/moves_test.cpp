#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "moves_fixture.h"
#include "zph10/executive/circular_moves.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/units_counts.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

void move_to(int mode, double x, double y, double z, int* status) {
    const double target[5] = {x, y, z, 0.0, 0.0};
    linear_move(mode, target, status);
}

TEST_F(MovesTest, LinearSlicesSumToTheMoveAndStayWithinTheCardFields) {
    // Count change on X -> expected number of slices.
    const struct {
        long counts;
        size_t slices;
    } cases[] = {{1, 1}, {32598, 1}, {32599, 2}, {-32599, 2}, {65198, 2}, {65199, 3}, {100001, 4}};
    for (const auto& c : cases) {
        moves_fixture_setup();
        int status = -1;
        move_to(1, c.counts / 10000.0, c.counts / 30000.0, 0.0, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(sent.size(), c.slices) << c.counts;
        EXPECT_EQ(sent_totals()[0], c.counts);
        EXPECT_EQ(exec_info->counts[0], c.counts);
        for (const sent_command& s : sent) {
            EXPECT_LE(std::abs(s.axis(0)), MAX_SLICE_COUNTS);
            EXPECT_EQ(s.u16(12), std::abs(s.axis(0))); // X leads
        }
    }
}

TEST_F(MovesTest, RandomMovesSendExactlyTheirCountsInBoundedSlices) {
    std::mt19937 rng(18);
    std::uniform_real_distribution<double> coordinate(-25.0, 25.0);
    double at[3] = {0, 0, 0};
    for (int i = 0; i < 200; ++i) {
        sent.clear();
        const double to[3] = {coordinate(rng), coordinate(rng), i % 3 ? at[2] : coordinate(rng)};
        int status = -1;
        move_to(i % 4 == 0 ? 0 : 1, to[0], to[1], to[2], &status);
        ASSERT_EQ(status, 0);
        const auto totals = sent_totals();
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(totals[a], std::lround(to[a] * 10000.0) - std::lround(at[a] * 10000.0));
            EXPECT_EQ(exec_info->counts[a], std::lround(to[a] * 10000.0));
            at[a] = to[a];
        }
        for (const sent_command& s : sent)
            for (int a = 0; a < 5; ++a)
                ASSERT_LE(std::abs(s.axis(a)), MAX_SLICE_COUNTS);
    }
}

TEST_F(MovesTest, SpeedWordsLeadingAxisAndMoveModes) {
    int status = -1;
    move_to(1, 1.0, 0.0, 0.0, &status); // F10 along X: 100000 counts/min
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[0], 10);
    EXPECT_EQ(sent[0].bytes[1], 14);
    EXPECT_EQ(sent[0].u16(4), (10000 * 10 + 240) / 480);
    EXPECT_EQ(sent[0].bytes[11], 0x80);
    EXPECT_EQ(sent[0].bytes[24], 1);

    sent.clear();
    move_to(0, 1.0, 1.0, 0.0, &status); // rapid along Y only
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].u16(4), (10000 * 100 + 240) / 480);
    EXPECT_EQ(sent[0].bytes[11], 1);
    EXPECT_EQ(sent[0].bytes[24], 194);

    sent.clear();
    move_to(1, 2.0, 2.0, 0.0, &status); // equal changes: the lower axis leads
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[11], 0x80);
    EXPECT_EQ(sent[0].u16(4), static_cast<int>((10000 * 10 / std::sqrt(2.0) + 240) / 480));

    // Parameter 38 caps the vector speed of a move of several axes.
    machine_info->p[38] = 5.0;
    sent.clear();
    move_to(1, 3.0, 3.0, 0.0, &status);
    EXPECT_EQ(sent[0].u16(4), static_cast<int>((10000 * 5 / std::sqrt(2.0) + 240) / 480));
}

TEST_F(MovesTest, SmallMoveKeepsItsLastDirection) {
    int status = -1;
    move_to(1, -1.0, 0.0, 0.0, &status);
    EXPECT_EQ(exec_info->move_direction[0], -1);
    move_to(1, -0.99995, 0.0, 0.0, &status);
    EXPECT_EQ(exec_info->move_direction[0], -1);
    move_to(1, -0.5, 0.0, 0.0, &status);
    EXPECT_EQ(exec_info->move_direction[0], 1);
}

int graph_messages = 0;

TEST_F(MovesTest, SoftLimitStopsTheMachineButNotTheGraph) {
    graph_messages = 0;
    {
        executive_ports p = installed_executive_ports();
        p.graph_move_message = [] { ++graph_messages; };
        install_executive_ports(p);
    }
    job_data.homed[0] = 1;
    wcs_data.travel_limits_set[0] = 1;
    wcs_data.travel_limits[0][0] = -1.0;
    wcs_data.travel_limits[1][0] = 1.0;
    int status = -1;
    move_to(1, 1.00009, 0.0, 0.0, &status); // within the tolerance
    EXPECT_EQ(status, 0);
    EXPECT_EQ(graph_messages, 0);
    move_to(1, 2.0, 0.0, 0.0, &status); // simulation: shown, the move goes on
    EXPECT_EQ(status, 0);
    EXPECT_EQ(graph_messages, 1);
    EXPECT_EQ(exec_info->counts[0], 20000);

    // On the machine the move ends before anything is sent.
    jp_set_environment(JP_ENV_ACTUAL);
    sent.clear();
    move_to(1, -1.5, 0.0, 0.0, &status);
    EXPECT_EQ(status, 60);
    exec_info->suppress = 1; // a block search: no message, the move goes on
    move_to(1, -1.5, 1.0, 0.0, &status);
    EXPECT_EQ(status, 0);
    exec_info->suppress = 0;
    EXPECT_TRUE(sent.empty());
    {
        executive_ports p = installed_executive_ports();
        p.graph_move_message = nullptr;
        install_executive_ports(p);
    }
}

// A tilt table (axis 3, lettered B) cannot stand beyond its arms' reach:
// there the triangle folds back, and the count of 150 degrees on sides 10,
// 8, 6 is that of 136.2589. A target past the limits is refused with the
// soft-limit message before anything is sent, homed or not, from either
// side, also when the folded count would not change; on the graph it is
// shown and the move goes on. Targets inside end where they were asked.
TEST_F(MovesTest, TiltTableTargetsPastItsReachAreRefusedNeverFolded) {
    graph_messages = 0;
    {
        executive_ports p = installed_executive_ports();
        p.graph_move_message = [] { ++graph_messages; };
        install_executive_ports(p);
    }
    const double saved_p94 = machine_info->p[94];
    const char saved_letter = axis_info[3].label;
    machine_info->p[94] = 256;
    axis_info[3].label = 'B';
    axis_info[3].counts_per_unit = 10000.0;
    struct geometry {
        double a, b, c;
        std::vector<double> inside, outside;
    };
    const geometry tables[] = {
        // Limits -36.8699 .. 143.1301.
        {10,
         8,
         6,
         {-36.8, -20.0, 0.0, 90.0, 136.2589, 143.13, 10.0},
         {150.0, -50.0, 143.2, -36.95, 200.0, -180.0}},
        // Limits -54.64 .. 125.36.
        {12, 9, 10, {-54.0, 125.0, 0.5, -10.0}, {126.0, -55.5, 150.0, -90.0}},
    };
    auto move_b = [](double b, int* status) {
        const double target[5] = {0.0, 0.0, 0.0, b, 0.0};
        linear_move(0, target, status);
    };
    for (const geometry& g : tables) {
        for (bool homed : {true, false}) {
            SCOPED_TRACE(testing::Message() << "sides " << g.a << " " << g.b << " " << g.c
                                            << (homed ? " homed" : " not homed"));
            axis_info[3].tilt_a = g.a;
            axis_info[3].tilt_b = g.b;
            axis_info[3].tilt_c = g.c;
            wcs_data = wcs_data_t{};
            compute_tilt_table_limits();
            const double rest =
                std::acos((g.a * g.a + g.b * g.b - g.c * g.c) / (2 * g.a * g.b)) * 180.0 / M_PI;
            ASSERT_NEAR(wcs_data.travel_limits[0][3], -rest, 1e-9);
            ASSERT_NEAR(wcs_data.travel_limits[1][3], 180.0 - rest, 1e-9);
            job_data.homed[3] = homed ? 1 : 0;
            // Moves that go run as the graph's (no card here); refused ones
            // end on the machine before anything is sent.
            jp_set_environment(JP_ENV_SIMULATION);
            graph_messages = 0;
            int status = -1;
            for (double b : g.inside) {
                move_b(b, &status);
                ASSERT_EQ(status, 0) << "B" << b;
                // Near the limits the arms barely change length: the count
                // is the angle's own, however coarse there.
                EXPECT_EQ(exec_info->counts[3], units_to_counts(b, 3, 1)) << "B" << b;
            }
            EXPECT_EQ(graph_messages, 0);
            for (double from : {g.inside.front(), g.inside[1]}) {
                move_b(from, &status);
                ASSERT_EQ(status, 0);
                jp_set_environment(JP_ENV_ACTUAL);
                for (double b : g.outside) {
                    sent.clear();
                    last_job_error.text[0] = '\0';
                    const int32_t counts = exec_info->counts[3];
                    move_b(b, &status);
                    EXPECT_EQ(status, 60) << "B" << b << " from " << from;
                    EXPECT_TRUE(sent.empty()) << "B" << b;
                    EXPECT_EQ(exec_info->counts[3], counts) << "B" << b;
                    EXPECT_NE(std::string(last_job_error.text).find('B'), std::string::npos)
                        << last_job_error.text;
                    exec_info->position[3] = from;
                }
                jp_set_environment(JP_ENV_SIMULATION);
            }
            // The graph preview says so once a message and draws on.
            graph_messages = 0;
            move_b(g.outside.front(), &status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(graph_messages, 1);
            move_b(0.0, &status);
        }
    }
    // Mirrored about the upper limit, 150 degrees shares its count with
    // 136.26 on sides 10, 8, 6 (the readout's angle of that count): asked
    // for 150 there, the table is refused although no count would change.
    axis_info[3].tilt_a = 10;
    axis_info[3].tilt_b = 8;
    axis_info[3].tilt_c = 6;
    const int32_t count_150 = units_to_counts(150.0, 3, 1);
    const double shown = counts_to_units(count_150, 3, 1);
    EXPECT_NEAR(shown, 136.26, 0.01);
    int status = -1;
    move_b(shown, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(exec_info->counts[3], count_150);
    jp_set_environment(JP_ENV_ACTUAL);
    move_b(150.0, &status);
    EXPECT_EQ(status, 60);

    machine_info->p[94] = saved_p94;
    axis_info[3].label = saved_letter;
    axis_info[3].tilt_a = axis_info[3].tilt_b = axis_info[3].tilt_c = 0.0;
    jp_set_environment(JP_ENV_SIMULATION);
    {
        executive_ports p = installed_executive_ports();
        p.graph_move_message = nullptr;
        install_executive_ports(p);
    }
}

// The reach itself belongs to the table: on sides 5, 3 and 2 the arms lie
// in line at rest, so the reach is 0 .. 180 degrees exactly, and a target
// one tolerance (0.0001) past either end still stands at the end; a
// little more is refused (on the graph: said once, and drawn on).
TEST_F(MovesTest, TiltTableTargetsAtItsReachAreTaken) {
    {
        executive_ports p = installed_executive_ports();
        p.graph_move_message = [] { ++graph_messages; };
        install_executive_ports(p);
    }
    const double saved_p94 = machine_info->p[94];
    const char saved_letter = axis_info[3].label;
    machine_info->p[94] = 256;
    axis_info[3].label = 'B';
    axis_info[3].counts_per_unit = 10000.0;
    axis_info[3].tilt_a = 5;
    axis_info[3].tilt_b = 3;
    axis_info[3].tilt_c = 2;
    job_data.homed[3] = 0;
    jp_set_environment(JP_ENV_SIMULATION);
    const struct {
        double b;
        bool taken;
    } cases[] = {
        {0.0, true},   {-0.0001, true},  {180.0, true},     {180.0001, true},
        {90.0, true},  {-0.0002, false}, {180.0002, false}, {-1.0, false},
    };
    for (const auto& c : cases) {
        const double middle[5] = {0.0, 0.0, 0.0, 90.0, 0.0};
        int status = -1;
        linear_move(0, middle, &status);
        ASSERT_EQ(status, 0);
        graph_messages = 0;
        const double target[5] = {0.0, 0.0, 0.0, c.b, 0.0};
        linear_move(0, target, &status);
        EXPECT_EQ(status, 0) << "B" << c.b;
        EXPECT_EQ(graph_messages, c.taken ? 0 : 1) << "B" << c.b;
    }
    machine_info->p[94] = saved_p94;
    axis_info[3].label = saved_letter;
    axis_info[3].tilt_a = axis_info[3].tilt_b = axis_info[3].tilt_c = 0.0;
    {
        executive_ports p = installed_executive_ports();
        p.graph_move_message = nullptr;
        install_executive_ports(p);
    }
}

TEST_F(MovesTest, EnvelopeOnlyWhileG22) {
    graph_messages = 0;
    {
        executive_ports p = installed_executive_ports();
        p.graph_move_message = [] { ++graph_messages; };
        install_executive_ports(p);
    }
    job_data.homed[1] = 1;
    wcs_data.envelope_plus_set[1] = 1;
    wcs_data.work_envelope[1][1] = 0.5;
    int status = -1;
    move_to(1, 0.0, 1.0, 0.0, &status);
    EXPECT_EQ(graph_messages, 0);
    exec_ipmodal->envelope_mode = 22;
    move_to(1, 0.0, 2.0, 0.0, &status);
    EXPECT_EQ(graph_messages, 1);
    jp_set_environment(JP_ENV_ACTUAL);
    move_to(1, 0.0, 3.0, 0.0, &status);
    EXPECT_EQ(status, 60);
    {
        executive_ports p = installed_executive_ports();
        p.graph_move_message = nullptr;
        install_executive_ports(p);
    }
}

TEST_F(MovesTest, MoveRateLimitHoldsShortFeedMovesOnly) {
    machine_info->p[86] = 100;
    axis_info[0].max_rate = 1000.0;
    exec_ipmodal->feedrate = 600.0;
    int status = -1;
    move_to(1, 0.001, 0.0, 0.0, &status); // 10000 moves a second: held
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(exec_info->counts[0], 0);
    move_to(1, 1.0, 0.0, 0.0, &status); // straight from the old point
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].axis(0), 10000);

    // A short move held last is made at the end of the job with its feed.
    sent.clear();
    move_to(1, 1.001, 0.0, 0.0, &status);
    EXPECT_TRUE(sent.empty());
    exec_ipmodal->feedrate = 1.0;
    flush_held_move();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].axis(0), 10);
    EXPECT_EQ(sent[0].u16(4), (10000 * 600 + 240) / 480);

    // Rapids are never held.
    sent.clear();
    move_to(0, 1.0, 0.0, 0.0, &status);
    EXPECT_EQ(sent.size(), 1u);
}

// The limit holds a move only when it needs more blocks a second than
// parameter 86: 0.125 inch at F600 is exactly 80 a second.
TEST_F(MovesTest, MoveNeedingExactlyTheLimitIsNotHeld) {
    axis_info[0].max_rate = 1000.0;
    exec_ipmodal->feedrate = 600.0;
    // 0.125 needs 80 blocks a second; 0.12 needs 83.3 and 0.1196 83.6, whose
    // whole part 83 is what the limit is held to.
    const struct {
        double distance, p86;
        bool held;
    } cases[] = {{0.125, 80, false}, {0.125, 79, true},  {0.125, 81, false}, {0.125, 79.6, false},
                 {0.125, 79.4, true}, {0.125, 0, false}, {0.12, 83, false},  {0.12, 82, true},
                 {0.1196, 83, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " at P86 " << c.p86);
        machine_info->p[86] = c.p86;
        sent.clear();
        const int32_t before = exec_info->counts[0];
        const int32_t counts = int32_t(std::lround(c.distance * 10000));
        int status = -1;
        move_to(1, exec_info->position[0] + c.distance, 0.0, 0.0, &status);
        EXPECT_EQ(status, 0);
        if (c.held) {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(exec_info->counts[0], before);
            flush_held_move(); // as the job's end does: the next row starts there
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].axis(0), counts);
        EXPECT_EQ(exec_info->counts[0], before + counts);
    }
}

TEST_F(MovesTest, ThreadingSlicesFollowTheSpindle) {
    machine_info->p[34] = 4000;
    exec_ipmodal->thread_pitch = 0.1;
    exec_ipmodal->spindle_speed = 100;
    exec_ipmodal->spindle_mode = 4;
    const double target[5] = {0.0, 0.0, -1.0, 0.0, 0.0};
    int status = -1;
    thread_move(target, &status);
    ASSERT_EQ(status, 0);
    // 10 turns of 4000 counts: three slices of at most 16000.
    ASSERT_EQ(sent.size(), 3u);
    long spindle = 0;
    for (const sent_command& s : sent) {
        EXPECT_EQ(s.u16(4), 0);
        EXPECT_EQ(s.bytes[11], 7 + 0x80);
        EXPECT_EQ(s.bytes[24], 32);
        EXPECT_LE(std::abs(s.s16(12)), MAX_THREAD_SLICE_COUNTS);
        spindle += s.s16(12);
    }
    EXPECT_EQ(spindle, -40000);
    EXPECT_EQ(sent_totals()[2], -10000);

    // Too fast for the axis: status 71, nothing sent.
    sent.clear();
    axis_info[2].max_rate = 5.0;
    const double back[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    thread_move(back, &status);
    EXPECT_EQ(status, 71);
    EXPECT_TRUE(sent.empty());
}

TEST_F(MovesTest, ThreadingLeadsWithTheLastOfEqualAxes) {
    machine_info->p[34] = 100;
    machine_info->p[35] = 3;
    exec_ipmodal->thread_pitch = 1.0;
    exec_ipmodal->spindle_speed = 1;
    const double target[5] = {0.0, 0.5, 0.5, 0.0, 0.0};
    int status = -1;
    thread_move(target, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[11], 3 + 0x80);
    EXPECT_EQ(sent[0].s16(12), 50);
    EXPECT_EQ(sent[0].axis(3), 50); // the spindle slot carries the spindle counts
}

// Vertices of the sent polygon relative to `centre`, in units.
std::vector<std::array<double, 3>> polygon(const double start[3], const double centre[3]) {
    std::vector<std::array<double, 3>> v;
    long c[3] = {std::lround(start[0] * 1e4), std::lround(start[1] * 1e4),
                 std::lround(start[2] * 1e4)};
    v.push_back({c[0] / 1e4 - centre[0], c[1] / 1e4 - centre[1], c[2] / 1e4 - centre[2]});
    for (const sent_command& s : sent) {
        for (int a = 0; a < 3; ++a)
            c[a] += s.axis(a);
        v.push_back({c[0] / 1e4 - centre[0], c[1] / 1e4 - centre[1], c[2] / 1e4 - centre[2]});
    }
    return v;
}

TEST_F(MovesTest, ChordCountFollowsTheEncoderResolution) {
    // A quarter circle of radius 1 inch at half a count of 10000 counts/inch.
    EXPECT_EQ(arc_chord_count(M_PI / 2, 1.0, 0.00005), 56);
    EXPECT_EQ(arc_chord_count(2 * M_PI, 1.0, 0.00005), 223);
    const double start[5] = {1, 0, 0, 0, 0}, end[5] = {0, 1, 0, 0, 0}, centre[5] = {};
    exec_info->position[0] = 1.0;
    exec_info->counts[0] = 10000;
    int status = -1;
    arc_to_chords(3, start, end, centre, 17, 0, 0, &status);
    ASSERT_EQ(status, 0);
    // 56 chords, and the closing move when the last vertex is off the end.
    ASSERT_GE(sent.size(), 56u);
    ASSERT_LE(sent.size(), 57u);
    EXPECT_EQ(exec_info->counts[0], 0);
    EXPECT_EQ(exec_info->counts[1], 10000);
}

TEST_F(MovesTest, RandomArcsStayWithinTheToleranceAndEndExactly) {
    std::mt19937 rng(243);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double tolerance = 0.5 / 10000.0;
    // Rounding each vertex to whole counts moves it by at most half a count
    // per axis.
    const double rounding = std::sqrt(2.0) * 0.5 / 10000.0;
    for (int i = 0; i < 60; ++i) {
        moves_fixture_setup();
        const int plane = 17 + i % 3;
        int c0, c1, h;
        arc_axes(plane, &c0, &c1, &h);
        const double r = 0.05 + 4.0 * unit(rng);
        const double a0 = 2 * M_PI * unit(rng), a1 = 2 * M_PI * unit(rng);
        double centre[5] = {}, start[5] = {}, end[5] = {};
        centre[c0] = unit(rng) - 0.5;
        centre[c1] = unit(rng) - 0.5;
        start[c0] = centre[c0] + r * std::cos(a0);
        start[c1] = centre[c1] + r * std::sin(a0);
        end[c0] = centre[c0] + r * std::cos(a1);
        end[c1] = centre[c1] + r * std::sin(a1);
        start[h] = centre[h] = unit(rng);
        end[h] = i % 2 ? start[h] : start[h] - 3.0 * unit(rng); // every other one a helix
        for (int a = 0; a < 3; ++a) {
            exec_info->position[a] = start[a];
            exec_info->counts[a] = units_to_counts(start[a], a, 1.0);
        }
        int status = -1;
        arc_to_chords((i / 2) % 2 ? 2 : 3, start, end, centre, plane, 0, 0, &status);
        ASSERT_EQ(status, 0);
        const auto totals = sent_totals();
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(totals[a], std::lround(end[a] * 1e4) - std::lround(start[a] * 1e4));
        const auto v = polygon(start, centre);
        // Every vertex but the start and the end lies outside the arc by at
        // most the tolerance; every chord's middle inside by at most it.
        for (size_t k = 1; k + 2 < v.size(); ++k) {
            const double rv = std::hypot(v[k][c0], v[k][c1]);
            EXPECT_LE(std::fabs(rv - r), tolerance + rounding) << i << " vertex " << k;
            const double mx = (v[k][c0] + v[k + 1][c0]) / 2, my = (v[k][c1] + v[k + 1][c1]) / 2;
            EXPECT_LE(r - std::hypot(mx, my), tolerance + rounding) << i << " chord " << k;
        }
        for (const sent_command& s : sent)
            for (int a = 0; a < 5; ++a)
                ASSERT_LE(std::abs(s.axis(a)), MAX_SLICE_COUNTS);
    }
}

// An arc of the same radius, sweep and sense as the one before takes the
// chords' shape (and with the same offsets its start angle, sweep and first
// vertex) as it was worked out then; an arc that differs in any of them
// between two alike ones must get its own. Every arc's commands are
// compared with what it sends after an arc unlike it, and its chord count
// with the count its own radius gives.
TEST_F(MovesTest, ArcsAlikeAndUnlikeInTurnSendWhatEachSendsAfterAnother) {
    struct arc {
        int mode;
        double radius, a0, a1; // angles in degrees, centre at 0
    };
    // A slightly larger radius keeps A's chord count, a smaller one does not.
    // The last runs from A's start to A's end the other way round.
    const arc arcs[] = {{3, 1.0, 10.0, 100.0}, {3, 1.001, 10.0, 100.0}, {3, 0.7, 10.0, 100.0},
                        {3, 1.0, 10.0, 120.0}, {2, 1.0, 100.0, 10.0},   {3, 1.0, 190.0, 280.0},
                        {2, 1.0, 10.0, 100.0}};
    const arc unlike = {2, 2.3, 0.0, -35.0};
    const double d = M_PI / 180.0, tolerance = 0.5 / 10000.0;
    const auto run = [d](const arc& c) {
        moves_fixture_setup();
        const double start[5] = {c.radius * std::cos(c.a0 * d), c.radius * std::sin(c.a0 * d), 0, 0,
                                 0};
        const double end[5] = {c.radius * std::cos(c.a1 * d), c.radius * std::sin(c.a1 * d), 0, 0,
                               0};
        const double centre[5] = {};
        for (int a = 0; a < 2; ++a) {
            exec_info->position[a] = start[a];
            exec_info->counts[a] = units_to_counts(start[a], a, 1.0);
        }
        int status = -1;
        arc_to_chords(c.mode, start, end, centre, 17, 0, 0, &status);
        EXPECT_EQ(status, 0);
        std::vector<std::array<uint8_t, 32>> commands;
        for (const sent_command& s : sent)
            commands.push_back(s.bytes);
        return commands;
    };
    const int n = static_cast<int>(std::size(arcs));
    std::vector<std::vector<std::array<uint8_t, 32>>> alone(n);
    for (int k = 0; k < n; ++k) {
        run(unlike);
        alone[k] = run(arcs[k]);
        const double r = arcs[k].radius;
        const double turn = arcs[k].mode == 3 ? arcs[k].a1 - arcs[k].a0 : arcs[k].a0 - arcs[k].a1;
        const double sweep = std::fmod(turn + 720.0, 360.0) * d;
        const size_t chords = static_cast<size_t>(
            sweep / (2.0 * std::atan2(2.0 * std::sqrt(r * tolerance), r - tolerance)) + 1);
        // The chords and, when the last vertex is off the end, the closing move.
        EXPECT_GE(alone[k].size(), chords) << k;
        EXPECT_LE(alone[k].size(), chords + 1) << k;
        if (k > 0 && k != 5) {
            EXPECT_NE(alone[k], alone[0]) << k;
        }
    }
    for (int k : {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 5, 0, 1, 1, 2, 6, 0, 6, 6, 3, 6}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(run(arcs[k]), alone[k]);
    }
}

// The radius kept from the offset asked last is what hypot gives for every
// offset in turn: the same one, its other signs, one changed in its last
// bit, a swapped pair, zeros and values that are not finite.
TEST(ArcPlaneRadius, FollowsEveryChangeOfItsOffset) {
    const double next_up = std::nextafter(0.03, 1.0);
    const double offsets[][2] = {{0.03, -0.04}, {0.03, -0.04},  {-0.03, 0.04},    {0.03, 0.04},
                                 {next_up, 0.04}, {0.04, 0.03}, {0.0, -0.0},      {0.0, 2.5},
                                 {1e300, 1e300},  {std::nan(""), 1.0}, {std::nan(""), 1.0},
                                 {INFINITY, std::nan("")}, {0.03, -0.04}};
    for (const auto& d : offsets) {
        SCOPED_TRACE(testing::Message() << d[0] << ", " << d[1]);
        const double expected = std::hypot(d[0], d[1]);
        const double got = arc_plane_radius(d[0], d[1]);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected));
    }
}

TEST_F(MovesTest, HelixStepsEvenlyAndArcDirectionsComplementEachOther) {
    const double start[5] = {1, 0, 0, 0, 0}, end[5] = {0, 1, -0.5, 0, 0}, centre[5] = {};
    exec_info->position[0] = 1.0;
    exec_info->counts[0] = 10000;
    int status = -1;
    arc_to_chords(3, start, end, centre, 17, 0, 0, &status);
    ASSERT_EQ(status, 0);
    const size_t ccw = sent.size();
    // Z moves by the same step on every chord but the first (which starts on
    // the arc) and the closing move; rounding to counts spreads it by one.
    int lo = 1 << 30, hi = -(1 << 30);
    for (size_t k = 1; k + 1 < sent.size(); ++k) {
        lo = std::min(lo, sent[k].axis(2));
        hi = std::max(hi, sent[k].axis(2));
    }
    EXPECT_LE(hi - lo, 1);
    EXPECT_EQ(sent_totals()[2], -5000);

    // The clockwise arc between the same points sweeps the other three
    // quarters: about three times the chords.
    moves_fixture_setup();
    exec_info->position[0] = 1.0;
    exec_info->counts[0] = 10000;
    arc_to_chords(2, start, end, centre, 17, 0, 0, &status);
    EXPECT_NEAR(static_cast<double>(sent.size()), 3.0 * ccw, 3.0);
}

TEST_F(MovesTest, DegenerateArcs) {
    int status = -1;
    // A radius of half the unit tolerance moves nothing.
    const double centre[5] = {}, tiny[5] = {0.00005, 0, 0, 0, 0}, other[5] = {0, 0.00005, 0, 0, 0};
    exec_info->position[0] = 0.00005;
    arc_to_chords(2, tiny, other, centre, 17, 0, 0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(sent.empty());
    // An end on the centre: only the closing straight move.
    moves_fixture_setup();
    const double start[5] = {1, 0, 0, 0, 0};
    exec_info->position[0] = 1.0;
    exec_info->counts[0] = 10000;
    arc_to_chords(2, start, centre, centre, 17, 0, 0, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].axis(0), -10000);
}

TEST_F(MovesTest, FullCircleReturnsToItsStart) {
    const double start[5] = {1, 0, 0, 0, 0}, centre[5] = {};
    exec_info->position[0] = 1.0;
    exec_info->counts[0] = 10000;
    int status = -1;
    arc_to_chords(2, start, start, centre, 17, 0, 0, &status);
    ASSERT_EQ(status, 0);
    EXPECT_GE(sent.size(), 223u);
    const auto totals = sent_totals();
    EXPECT_EQ(totals[0], 0);
    EXPECT_EQ(totals[1], 0);
}

TEST_F(MovesTest, TiltedSteepHelixIsSplitNotRefused) {
    // Y much finer than Z: the helix step that the in-plane check measures
    // in Z counts lands largely on Y once turned out of the tilted plane.
    axis_info[1].counts_per_unit = 100000.0;
    axis_info[2].counts_per_unit = 1000.0;
    const double start[5] = {0, 1, 0, 0, 0}, end[5] = {0, 1, -200, 0, 0}, centre[5] = {};
    exec_info->position[1] = 1.0;
    exec_info->counts[1] = 100000;
    int status = -1;
    arc_to_chords(3, start, end, centre, 17, 60.0, 0.0, &status);
    ASSERT_EQ(status, 0);
    bool split = false;
    for (const sent_command& s : sent)
        for (int a = 0; a < 5; ++a) {
            ASSERT_LE(std::abs(s.axis(a)), MAX_SLICE_COUNTS);
            split = split || std::abs(s.axis(a)) > 30000;
        }
    EXPECT_TRUE(split); // the case reaches the card's limit
    const auto totals = sent_totals();
    EXPECT_EQ(totals[0], 0);
    EXPECT_EQ(totals[1], 0);
    EXPECT_EQ(totals[2], -200000);
}

// A line made at once from the parse counts with the pairing and the scales
// in force at its own block: changing them between two blocks shows in the
// next line's counts.
TEST_F(MovesTest, ALineMadeAtOnceCountsWithTheAxisSetupOfItsBlock) {
    moves_fixture_setup(20, PARSE_PHASE);
    parse_info->path_mode = 64;
    const double saved_p75 = machine_info->p[75];
    const auto line_to = [](double x, double y) {
        double end[8] = {x, y, 0, 0, 0, 0, 0, 0};
        int status = -1;
        queue_segment(1, end, end, 0, &status);
        ASSERT_EQ(status, 0);
    };
    // The first segment after the channel's start is queued; the queues are
    // emptied so that the lines below are made at once.
    line_to(0, 0);
    saqs_clear(SAQS);
    sent.clear();
    line_to(0, 1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(exec_info->counts[1], 10000);
    // Y paired with X (standing at 0.25): Y counts from its partner.
    machine_info->p[75] = 10;
    machine_position[0] = 0.25;
    line_to(0, 2);
    EXPECT_EQ(exec_info->counts[1], 17500);
    machine_info->p[75] = saved_p75;
    machine_position[0] = 0.0;
    line_to(0, 3);
    EXPECT_EQ(exec_info->counts[1], 30000);
    // A coarser scale on Y from the next block on.
    axis_info[1].counts_per_unit = 1000.0;
    line_to(0, 4);
    EXPECT_EQ(exec_info->counts[1], 4000);
    EXPECT_EQ(sent_totals()[1], 4000);
}

} // namespace
