// The simulated card's cost per 1 ms tick with the servo model of five axes
// running (it runs on the card's own 1 ms thread): at rest, with an axis
// jogging, and while a collection samples and sends through the ring. The
// idle control must stay under 3 % of a core, so a tick must stay far below
// 30 us.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/sim/sim_card.h"

namespace {

void put16(std::vector<uint8_t>& r, int off, int v) {
    r[size_t(off)] = uint8_t(v);
    r[size_t(off) + 1] = uint8_t(v >> 8);
}

struct TCard {
    sim::TSimCard card{true};
    uint32_t now = 0;
    TCard() {
        std::vector<uint8_t> axes(96, 0);
        for (int a = 0; a < 5; ++a) {
            const float cpu = 40000.0f, accel = 0.1f;
            std::memcpy(&axes[size_t(16 + 16 * a)], &cpu, 4);
            put16(axes, 22 + 16 * a, 10);
            put16(axes, 24 + 16 * a, 100);
            put16(axes, 26 + 16 * a, 300);
            std::memcpy(&axes[size_t(28 + 16 * a)], &accel, 4);
        }
        send(axes);
        std::vector<uint8_t> pid(96, 0);
        pid[0] = 8;
        pid[1] = 1;
        for (int a = 0; a < 5; ++a) {
            put16(pid, 16 + 16 * a, 256);
            put16(pid, 18 + 16 * a, 32000);
            put16(pid, 22 + 16 * a, 256);
            put16(pid, 26 + 16 * a, 3840);
        }
        send(pid);
        sim::TSimCard::TServoPlant z;
        z.gravity = 20;
        card.set_servo_plant(2, z);
        for (int i = 0; i < 100; ++i)
            card.step(++now);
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
};

void BM_ServoTickAtRest(benchmark::State& state) {
    TCard c;
    for (auto _ : state)
        c.card.step(++c.now);
}
BENCHMARK(BM_ServoTickAtRest);

void BM_ServoTickJogging(benchmark::State& state) {
    TCard c;
    c.card.memory()[966] = 76;
    for (auto _ : state) {
        c.card.step(++c.now);
        if (c.now % 4000 == 0) c.card.memory()[966] = (c.now / 4000) % 2 ? 12 : 77; // turn about
    }
}
BENCHMARK(BM_ServoTickJogging);

// A collection that samples every tick and sends through the ring, the
// control taking the records as they come.
void BM_ServoTickCollecting(benchmark::State& state) {
    TCard c;
    uint8_t* m = c.card.memory();
    c.card.memory()[966] = 76;
    c.card.step(++c.now);
    m[1003] = 3;
    for (auto _ : state) {
        c.card.step(++c.now);
        m[1004] = m[1005];
        if (c.card.capture_sent() >= 2000) {
            state.PauseTiming();
            m[1003] = 2;
            c.card.step(++c.now);
            std::vector<uint8_t> pid(c.card.setup_record(8));
            c.send(pid);
            c.card.step(++c.now);
            m[1003] = 3;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ServoTickCollecting);

} // namespace


