// Automatic tuning's derivations: the friction gains and their limits, the
// result file appended and read back, and the analyses run on captures
// recorded from the simulated card's servo model, whose own parameters say
// what they must find.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/sim/sim_card.h"
#include "zph10/base/safe_write.h"
#include "zph10/card/data_capture.h"
#include "zph10/tuning/autotune.h"
#include "zph10/tuning/tests/tuning_fixture.h"

namespace tuning_test {
namespace {

TEST(FrictionGains, Table) {
    struct Case {
        double m_plus, m_minus;
        int kv1, kg;
        bool excessive;
    } cases[] = {
        {10, -10, 10, 0, false},
        {30, 10, 10, 20, false},  // gravity: both ways need more up than down
        {140, 60, 27, 100, true}, // Kv1 40 is excessive, then limited by Kg 100
        {-5, 5, 0, 0, false},     // a negative Kv1 becomes 0
        {300, 200, 0, 127, true}, // Kg at its limit leaves no room for Kv1
        // Excessive only above 35, judged on the rounded Kv1.
        {35, -35, 35, 0, false},
        {36, -36, 36, 0, true},
        {35.8, -35, 35, 0, false},   // 35.4 rounds down to the limit
        {36, -35, 36, 1, true},      // 35.5 rounds away from zero past it
        // Kg + Kv1 exactly 127, and Kg - Kv1 exactly -127, are kept.
        {127, 57, 35, 92, false},
        {128, 58, 34, 93, false},
        {-57, -127, 35, -92, false},
        {-58, -128, 34, -93, false},
    };
    for (const Case& c : cases) {
        int kv1 = -1, kg = -1;
        EXPECT_EQ(friction_gains(c.m_plus, c.m_minus, &kv1, &kg), c.excessive) << c.m_plus;
        EXPECT_EQ(kv1, c.kv1) << c.m_plus;
        EXPECT_EQ(kg, c.kg) << c.m_plus;
    }
}

// A tuned maximum rate below a jog rate takes the jog rate down with it;
// a higher one leaves the jog rates as they are.
TEST(SetMaxRate, JogRatesFollowALowerMaximum) {
    struct rate_case {
        double rate, slow, fast;
    };
    const rate_case cases[] = {
        {500, 50, 200}, // raised: nothing else moves
        {200, 50, 200}, // exactly the fast jog: kept
        {100, 50, 100}, // below the fast jog only
        {50, 50, 50},   // exactly the slow jog: kept
        {30, 30, 30},   // below both
    };
    const axis_info_t saved = axis_info[1];
    for (const rate_case& c : cases) {
        axis_info[1].slow_jog = 50;
        axis_info[1].fast_jog = 200;
        axis_info[1].max_rate = 400;
        set_max_rate(c.rate, 1);
        EXPECT_EQ(axis_info[1].max_rate, c.rate);
        EXPECT_EQ(axis_info[1].slow_jog, c.slow) << c.rate;
        EXPECT_EQ(axis_info[1].fast_jog, c.fast) << c.rate;
    }
    axis_info[1] = saved;
}

struct AutotuneFile : TuningFixture {};

TEST_F(AutotuneFile, AppendedRunsAndTheLastRowWins) {
    autotune_suggestion s;
    EXPECT_EQ(read_autotune_file(&s), 0);
    PID_info[0].Kg = 3;
    PID_info[0].Kv1 = 11;
    axis_info[0].accel = 0.25;
    ASSERT_TRUE(write_autotune_file(AUTOTUNE_FILE, "Sun Dec 13 03:00:00 2026"));
    PID_info[0].Kg = 4;
    axis_info[0].max_rate = 150; // twice the suggestion's rate: half its SA
    ASSERT_TRUE(write_autotune_file(AUTOTUNE_FILE, "Mon Dec 14 04:00:00 2026"));
    const std::string text = read_text(dir / AUTOTUNE_FILE);
    EXPECT_EQ(text.rfind("Axis  Kg     Kv1     Ka    Fmax   Deadstart  SA    Units\n", 0), 0u);
    EXPECT_EQ(text.find("Axis", 1), std::string::npos); // one heading
    EXPECT_NE(text.find("; Sun Dec 13 03:00:00 2026 v. 2.38\nX     3      11       0    300.0"
                        "    0.000    0.250   0\n"),
              std::string::npos);
    axis_info[0].max_rate = 300;
    ASSERT_EQ(read_autotune_file(&s), 1);
    EXPECT_EQ(s.kg[0], 4);
    EXPECT_EQ(s.kv1[0], 11);
    EXPECT_DOUBLE_EQ(s.max_rate[0], 150);
    EXPECT_DOUBLE_EQ(s.suggest_accel[0], 0.5);
    EXPECT_EQ(s.comment, "  Mon Dec 14 04:00:00 2026 v. 2.38");
    // A row that does not scan zeroes everything.
    std::ofstream(dir / AUTOTUNE_FILE, std::ios::app) << "X 1 2\n";
    EXPECT_EQ(read_autotune_file(&s), 0);
    EXPECT_EQ(s.kg[0], 0);
    // A failed write keeps the file.
    const std::string before = read_text(dir / AUTOTUNE_FILE);
    safe_write_fault(SAFE_FAULT_CLOSE);
    EXPECT_FALSE(write_autotune_file(AUTOTUNE_FILE, "Tue Dec 15 05:00:00 2026"));
    safe_write_fault(SAFE_FAULT_NONE);
    EXPECT_EQ(read_text(dir / AUTOTUNE_FILE), before);
}

// ---- captures recorded from the servo model ----------------------------

void put16(std::vector<uint8_t>& r, int off, int v) {
    r[size_t(off)] = uint8_t(v);
    r[size_t(off) + 1] = uint8_t(v >> 8);
}

// The simulated card alone, stepped here; its captures land in move_data.
struct SimRecorder {
    sim::TSimCard card{true};
    uint32_t now = 0;
    SimRecorder() {
        std::vector<uint8_t> axes(96, 0);
        for (int a = 0; a < 5; ++a) {
            const float cpu = 40000.0f;
            std::memcpy(&axes[size_t(16 + 16 * a)], &cpu, 4);
            put16(axes, 22 + 16 * a, 10);
            put16(axes, 24 + 16 * a, 100);
            put16(axes, 26 + 16 * a, 300);
            const float accel = 0.1f;
            std::memcpy(&axes[size_t(28 + 16 * a)], &accel, 4);
        }
        send(axes);
        run(5);
    }
    void send(const std::vector<uint8_t>& rec) {
        uint8_t* m = card.memory();
        int w = m[1005] * 16;
        for (uint8_t b : rec) {
            m[w] = b;
            w = (w + 1) % 896;
        }
        m[1005] = uint8_t(w / 16);
    }
    void run(int ms) {
        for (int i = 0; i < ms; ++i)
            card.step(++now);
    }
    // Gains Kp 1, Ki 1/256, Kd 15 with the friction gains off.
    void pid(int axis, int density) {
        std::vector<uint8_t> r(96, 0);
        r[0] = 8;
        r[1] = uint8_t(axis + 1);
        r[2] = uint8_t((density - 1) & 0x1F);
        for (int a = 0; a < 5; ++a) {
            put16(r, 16 + 16 * a, 256);
            put16(r, 18 + 16 * a, 32000);
            put16(r, 22 + 16 * a, 256);
            put16(r, 26 + 16 * a, 3840);
        }
        send(r);
    }
    // A feed move of one axis at rate units per minute.
    void feed(int axis, int counts, double rate) {
        std::vector<uint8_t> r(32, 0);
        r[0] = 10;
        r[1] = 14;
        put16(r, 4, int(std::lround(rate * 40000 / 480)));
        r[11] = uint8_t(axis | 8);
        put16(r, 12, std::abs(counts));
        put16(r, 14 + 2 * axis, counts);
        send(r);
    }
    void full_effort(int axis, int32_t target) {
        std::vector<uint8_t> r(32, 0);
        r[0] = 10;
        r[1] = 12;
        r[11] = uint8_t(axis);
        put16(r, 12, 3);
        for (int i = 0; i < 4; ++i)
            r[size_t(16 + i)] = uint8_t(uint32_t(target) >> (8 * i));
        send(r);
    }
    // Function 3 and the 2000 records through the ring, then function 2.
    void collect() {
        uint8_t* m = card.memory();
        m[1003] = 3;
        run(1);
        int n = 0;
        ASSERT_TRUE(allocate_move_data());
        for (int ms = 0; ms < 60000 && n < CAPTURE_RECORDS; ++ms) {
            while (m[1004] != m[1005] && n < CAPTURE_RECORDS) {
                const int r = m[1004] * 16;
                capture_record_t c{};
                auto w = [&](int o) { return int16_t(m[r + o] | m[r + o + 1] << 8); };
                c = capture_record_t{w(0), w(2), w(4), w(6), w(8), uint16_t(w(10)),
                                     int32_t(uint32_t(m[r + 12]) | uint32_t(m[r + 13]) << 8 |
                                             uint32_t(m[r + 14]) << 16 | uint32_t(m[r + 15]) << 24)};
                capture_record_put(n++, c);
                m[1004] = uint8_t((r + 16) % 896 / 16);
            }
            run(1);
        }
        ASSERT_EQ(n, CAPTURE_RECORDS);
        m[1003] = 2;
        run(20);
        move_data_unwrap_times(CAPTURE_RECORDS);
    }
};

struct ModelCaptures : TuningFixture {
    void TearDown() override {
        release_move_data();
        TuningFixture::TearDown();
    }
    // The mean outputs of a slow move each way over its steady middle.
    void friction(SimRecorder& sim, int axis, double* m_plus, double* m_minus) {
        // 10 in/min is 1.67 counts a tick: 10000 counts take 6000 ticks;
        // density 4 spans 8000.
        const int density = tune_move_density(0.25, 10, 10, 0.1);
        EXPECT_EQ(density, 4);
        sim.pid(axis, density);
        sim.feed(axis, 10000, 10);
        sim.collect();
        *m_plus = mean_pid_output(CAPTURE_RECORDS, 1500, 5500);
        sim.pid(axis, density);
        sim.feed(axis, -10000, 10);
        sim.collect();
        *m_minus = mean_pid_output(CAPTURE_RECORDS, 1500, 5500);
    }
};

// What the model implies: Kg its gravity load, Kv1 its Coulomb friction plus
// the viscous part at the slow rate (8 + 0.3 x 1.67 = 8.5), within 1.5.
TEST_F(ModelCaptures, FrictionGainsMatchThePlant) {
    SimRecorder sim;
    sim::TSimCard::TServoPlant z;
    z.gravity = 20;
    sim.card.set_servo_plant(2, z);
    sim.run(5000); // Z settles under its weight
    for (int axis : {0, 2}) {
        double m_plus = 0, m_minus = 0;
        friction(sim, axis, &m_plus, &m_minus);
        int kv1 = 0, kg = 0;
        EXPECT_FALSE(friction_gains(m_plus, m_minus, &kv1, &kg));
        const sim::TSimCard::TServoPlant& p = sim.card.servo_plant(axis);
        EXPECT_NEAR(kg, p.gravity, 1.5) << axis;
        EXPECT_NEAR(kv1, p.coulomb + p.viscous * 10 * 40000 / 240000.0, 1.5) << axis;
    }
}

// A full-effort step: the rate found is the model's top speed (60 counts a
// tick = 360 in/min at 40000 counts per inch) within 10 %, a multiple of 5,
// and the acceleration time what the force over the inertia gives: top
// speed / ((127 - 8) / 600) ticks, in the analysis's scale (x 2 x 0.25 ms x
// 64 / 48), within 0.05 s.
TEST_F(ModelCaptures, MaxRateAndAccelerationMatchThePlant) {
    SimRecorder sim;
    sim.pid(0, 1);
    sim.run(5);
    sim.full_effort(0, 30000);
    sim.collect();
    double rate = 0, accel = 0;
    axis_info[0].counts_per_unit = 40000;
    ASSERT_EQ(analyse_max_rate(0, 0.0, &rate, &accel), 0);
    const sim::TSimCard::TServoPlant& p = sim.card.servo_plant(0);
    const double top = p.top_speed * 4000 * 60 / 40000;
    EXPECT_NEAR(rate, top, 0.1 * top);
    EXPECT_EQ(std::fmod(rate, 5.0), 0.0);
    const double ramp_ticks = p.top_speed / ((p.saturation - p.coulomb) / p.inertia);
    EXPECT_NEAR(accel, ramp_ticks * 2 * 0.00025 * 64 / 48, 0.05);
}

} // namespace
} // namespace tuning_test
