#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "moves_fixture.h"
#include "zph10/base/clock.h"
#include "zph10/executive/graph_link.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/lookahead.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/setup_files.h"

namespace {

uint64_t clock_ms = 1000;
uint64_t test_clock() {
    return clock_ms;
}

// Inch machine at 10000 counts per inch: deadstart 2 in/min (41.7 counts per
// 1/480 min), rapid 100 in/min, delta-Vmax 5 in/min.
class LookaheadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        moves_fixture_setup(20, EXEC_PHASE);
        for (int a = 0; a < 3; ++a) {
            axis_info[a].deadstart = 2.0;
            axis_info[a].delta_vmax = 5.0;
        }
        max_accel_time = 0.2;
        run_state.control_mode = 1;
        graph_lookahead_wanted = 1;
        clock_ms = 1000;
        set_ms_clock_source(test_clock, 0);
        decel_init();
    }
    void TearDown() override {
        set_ms_clock_source(nullptr, 0);
        graph_lookahead_wanted = 0;
        run_state.control_mode = 0;
        decel_init();
        moves_fixture_teardown();
    }

    static std::array<uint8_t, 32> move(int x, int y, int z, int speed, uint8_t blend = 0x80) {
        std::array<uint8_t, 32> c{};
        c[0] = 10;
        c[1] = 14;
        const int counts[3] = {x, y, z};
        int k = 0;
        for (int a = 1; a < 3; ++a)
            if (std::abs(counts[a]) > std::abs(counts[k])) k = a;
        le::put_u16(c.data(), 4, static_cast<uint16_t>(speed));
        c[11] = static_cast<uint8_t>(k | 0x80);
        le::put_i16(c.data(), 12, static_cast<int16_t>(std::abs(counts[k])));
        for (int a = 0; a < 3; ++a)
            le::put_i16(c.data(), 14 + 2 * a, static_cast<int16_t>(counts[a]));
        c[24] = blend;
        return c;
    }
    static std::array<uint8_t, 32> stop_command() {
        std::array<uint8_t, 32> c{};
        c[0] = 7;
        c[1] = 16;
        return c;
    }
    void accept(std::array<uint8_t, 32> c, int block = 0) {
        int status = -1;
        decel_lookahead(c.data(), block, &status);
        ASSERT_EQ(status, 0);
    }
    static double deadstart_speed() { return 10000.0 * 2.0 / 480.0; }
};

TEST_F(LookaheadTest, MovesWaitForAStopAndLeaveWithFactorsAndStopBit) {
    accept(move(10000, 0, 0, 2083));
    accept(move(10000, 0, 0, 2083));
    accept(move(10000, 0, 0, 2083));
    EXPECT_TRUE(sent.empty()); // held until something stops the motion
    accept(stop_command());
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(decel_ring_empty());
    for (int i = 0; i < 3; ++i) {
        const int factor = sent[i].u16(6);
        EXPECT_GE(factor, DECEL_FACTOR_MIN) << i;
        EXPECT_LE(factor, DECEL_FACTOR_MAX) << i;
    }
    // The last move ends at the deadstart speed before the stop: the stop bit
    // is set and the factor is speed over deadstart speed.
    EXPECT_NEAR(sent[2].u16(6), 500.0 * 2083 / deadstart_speed(), 1.0);
    EXPECT_TRUE(sent[2].bytes[11] & VECTOR_STOP_BIT);
    // The stop itself carries the bit as well: a move waited at the head.
    EXPECT_EQ(sent[3].bytes[0], 7);
    EXPECT_TRUE(sent[3].bytes[11] & VECTOR_STOP_BIT);
}

TEST_F(LookaheadTest, ReversalLimitsTheEndOfTheMoveBeforeToDeadstart) {
    accept(move(10000, 0, 0, 2083));
    accept(move(-10000, 0, 0, 2083));
    accept(stop_command());
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NEAR(sent[0].u16(6), 500.0 * 2083 / deadstart_speed(), 1.0);
    // Straight on at the same speed: no corner limit.
    sent.clear();
    accept(move(10000, 0, 0, 2083));
    accept(move(10000, 0, 0, 2083));
    accept(stop_command());
    EXPECT_LT(sent[0].u16(6), sent[1].u16(6));
}

TEST_F(LookaheadTest, FullRingSendsTheOldestEntryFirst) {
    for (int i = 0; i < DECEL_BUFFER_ENTRIES - 1; ++i)
        accept(move(100, i % 2 ? 50 : 0, 0, 2083));
    EXPECT_TRUE(sent.empty());
    accept(move(100, 0, 0, 2083));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].axis(1), 0); // the first move left
    accept(stop_command());
    EXPECT_EQ(sent.size(), size_t(DECEL_BUFFER_ENTRIES + 1));
}

TEST_F(LookaheadTest, TinyMoveAfterALongOneIsAnAberrationAndTheStopNeverIs) {
    accept(move(10000, 0, 0, 2083));
    const int tiny = decel_info->decel_tail;
    accept(move(0, 0, 0, 2083)); // shorter than 0.75 x 0.0001 in
    EXPECT_TRUE(decel_buffer[tiny].suspected_small_aberration);
    const int stop = decel_info->decel_tail;
    accept(stop_command());
    EXPECT_FALSE(decel_buffer[stop].suspected_small_aberration);
    // The tiny move took no part in the corner: the long move still ends at
    // the deadstart speed of the stop, not at a corner with the tiny move.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NEAR(sent[0].u16(6), 500.0 * 2083 / deadstart_speed(), 1.0);
}

TEST_F(LookaheadTest, ShortRapidsAlongOneAxisMergeWithinTheWindow) {
    const struct {
        int second, third;
        uint64_t step_ms;
        size_t entries;
    } cases[] = {
        {100, 100, 10, 2},  // the third merges into the second (the first starts the window)
        {100, -100, 10, 3}, // opposite directions never merge
        {100, 100, 60, 3},  // beyond 50 ms
        {100, 100, 49, 2},  // the last millisecond of the window
        {100, 100, 50, 3},  // 50 ms is past it
    };
    for (const auto& c : cases) {
        decel_init();
        sent.clear();
        clock_ms += 1000;
        accept(move(100, 0, 0, 4167, BLEND_RAPID));
        clock_ms += c.step_ms;
        accept(move(c.second, 0, 0, 4167, BLEND_RAPID));
        clock_ms += c.step_ms;
        accept(move(c.third, 0, 0, 4167, BLEND_RAPID));
        accept(stop_command());
        ASSERT_EQ(sent.size(), c.entries + 1) << c.third << " " << c.step_ms;
        long total = 0;
        for (size_t i = 0; i < c.entries; ++i)
            total += sent[i].axis(0);
        EXPECT_EQ(total, 100 + c.second + c.third);
        if (c.entries == 2) {
            EXPECT_EQ(sent[1].s16(12), 200);
        }
    }
}

// A move that need not slow down for the next keeps going within a job run;
// outside one (MDI, manual moves) every move stops at its end.
TEST_F(LookaheadTest, OutsideAJobRunEveryMoveCarriesTheStopBit) {
    for (const int mode : {1, 2, 0}) {
        run_state.control_mode = mode;
        decel_init();
        sent.clear();
        accept(move(10000, 0, 0, 2083));
        accept(move(10000, 0, 0, 2083));
        accept(stop_command());
        ASSERT_EQ(sent.size(), 3u) << mode;
        EXPECT_EQ((sent[0].bytes[11] & VECTOR_STOP_BIT) != 0, mode != 1) << mode;
        EXPECT_TRUE(sent[1].bytes[11] & VECTOR_STOP_BIT) << mode;
    }
}

// Random paths: an end speed once set is never raised by what follows, every
// factor stays in its range, and the move before each stop has the stop bit.
TEST_F(LookaheadTest, RandomPathsKeepTheLimits) {
    std::mt19937 rng(19);
    std::uniform_int_distribution<int> count(-3000, 3000), speed(100, 4000), kind(0, 9);
    for (int round = 0; round < 20; ++round) {
        decel_init();
        sent.clear();
        float before[DECEL_BUFFER_ENTRIES][5];
        bool held[DECEL_BUFFER_ENTRIES];
        for (int i = 0; i < 120; ++i) {
            for (int e = 0; e < DECEL_BUFFER_ENTRIES; ++e)
                held[e] = false;
            for (int e = decel_info->decel_head; e != decel_info->decel_tail;
                 e = (e + 1) % DECEL_BUFFER_ENTRIES) {
                held[e] = true;
                for (int a = 0; a < 5; ++a)
                    before[e][a] = decel_buffer[e].end_speed_squared[a];
            }
            clock_ms += 100; // no merges here
            if (kind(rng) == 0)
                accept(stop_command());
            else
                accept(move(count(rng), count(rng), count(rng) / 4, speed(rng)));
            for (int e = decel_info->decel_head; e != decel_info->decel_tail;
                 e = (e + 1) % DECEL_BUFFER_ENTRIES) {
                if (!held[e]) continue; // the entry this command made
                for (int a = 0; a < 5; ++a)
                    ASSERT_LE(decel_buffer[e].end_speed_squared[a], before[e][a])
                        << "round " << round << " command " << i << " entry " << e;
            }
        }
        accept(stop_command());
        for (size_t i = 0; i < sent.size(); ++i) {
            const sent_command& c = sent[i];
            if (c.bytes[0] == 10) {
                EXPECT_GE(c.u16(6), DECEL_FACTOR_MIN);
                EXPECT_LE(c.u16(6), DECEL_FACTOR_MAX);
            } else if (i > 0 && sent[i - 1].bytes[0] == 10) {
                EXPECT_TRUE(sent[i - 1].bytes[11] & VECTOR_STOP_BIT) << "before stop " << i;
            }
        }
    }
}

// The look-ahead goldens of jobsim keep the card's limits: every factor in
// 500..32767, and the move before each stopping command has the stop bit.
TEST(LookaheadGoldens, FactorsInRangeAndAStopBitBeforeEachStop) {
    int files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(TEST_DATA_DIR) / "jobsim")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("la_", 0) != 0 || entry.path().extension() != ".out") continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        bool move_before = false, stop_bit_before = false;
        int moves = 0;
        while (std::getline(in, line)) {
            if (line.rfind("la ", 0) != 0) continue;
            const bool move = line.find(" class=10 cmd=14 ") != std::string::npos;
            if (move) {
                ++moves;
                const int factor = std::stoi(line.substr(line.find(" factor=") + 8));
                EXPECT_GE(factor, DECEL_FACTOR_MIN) << name << ": " << line;
                EXPECT_LE(factor, DECEL_FACTOR_MAX) << name << ": " << line;
                stop_bit_before = line.find(" stop=1 ") != std::string::npos;
            } else if (line.find(" class=6 ") == std::string::npos &&
                       line.find(" class=14 ") == std::string::npos && move_before) {
                EXPECT_TRUE(stop_bit_before) << name << ": " << line;
            }
            move_before = move;
        }
        EXPECT_GT(moves, 0) << name;
    }
    EXPECT_GE(files, 3);
}

} // namespace
