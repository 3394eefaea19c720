// Card-feed headroom of the deceleration look-ahead: 0.001 in segments at
// F100 along a circle (about 1,700 blocks a second in real time) pass the
// look-ahead and the card's command ring, the card taking every record at
// once. Reports blocks per second, the headroom over real time and the 99th
// percentile of the time per block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "zph10/card/dual_port.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/lookahead.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

constexpr double COUNTS_PER_INCH = 10000.0;
constexpr double FEED = 100.0;    // in/min
constexpr double SEGMENT = 0.001; // in
constexpr double REAL_TIME_BLOCKS = FEED / 60.0 / SEGMENT;

void set_up_machine() {
    static bool done = false;
    if (done) return;
    done = true;
    machine_info_alloc();
    machine_info->p[35] = 7;
    control_info.default_units_of_measure = 20;
    const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
    for (int a = 0; a < 5; ++a) {
        axis_info[a].label = letters[a];
        axis_info[a].counts_per_unit = a < 3 ? COUNTS_PER_INCH : 0.0;
        axis_info[a].max_rate = 200.0;
        axis_info[a].deadstart = 2.0;
        axis_info[a].delta_vmax = 10.0;
    }
    max_accel_time = 0.2;
    jp_env_alloc();
    jp_set_environment(JP_ENV_ACTUAL);
    dual_init(0, 0); // a window of our own: the ring is drained below
    run_state.control_mode = 1;
}

// Segments of SEGMENT inches along a circle of one inch radius; the counts
// carry their rounding on so that the path closes.
std::vector<std::array<uint8_t, 32>> circle_segments(int n) {
    std::vector<std::array<uint8_t, 32>> out(n);
    const uint16_t speed = static_cast<uint16_t>(COUNTS_PER_INCH * FEED / 480.0);
    double x = 1.0, y = 0.0;
    long cx = std::lround(x * COUNTS_PER_INCH), cy = 0;
    for (int i = 0; i < n; ++i) {
        const double angle = (i + 1) * SEGMENT;
        x = std::cos(angle);
        y = std::sin(angle);
        const long nx = std::lround(x * COUNTS_PER_INCH), ny = std::lround(y * COUNTS_PER_INCH);
        const int dx = int(nx - cx), dy = int(ny - cy);
        cx = nx;
        cy = ny;
        auto& c = out[i];
        c.fill(0);
        c[0] = 10;
        c[1] = 14;
        const int k = std::abs(dx) >= std::abs(dy) ? 0 : 1;
        le::put_u16(c.data(), 4, speed);
        c[11] = static_cast<uint8_t>(k | 0x80);
        le::put_i16(c.data(), 12, static_cast<int16_t>(std::abs(k == 0 ? dx : dy)));
        le::put_i16(c.data(), 14, static_cast<int16_t>(dx));
        le::put_i16(c.data(), 16, static_cast<int16_t>(dy));
        c[24] = 0xC2;
    }
    return out;
}

void BM_LookaheadCardFeed(benchmark::State& state) {
    set_up_machine();
    decel_init();
    const auto segments = circle_segments(6283);
    std::vector<double> ns;
    ns.reserve(1 << 20);
    size_t i = 0;
    for (auto _ : state) {
        uint8_t command[32];
        std::copy(segments[i].begin(), segments[i].end(), command);
        if (++i == segments.size()) i = 0;
        const auto t0 = std::chrono::steady_clock::now();
        int status = 0;
        decel_lookahead(command, 0, &status);
        // The card takes what reached the ring.
        dual_set_ring_read_pos(dual_ring_write_pos());
        const auto t1 = std::chrono::steady_clock::now();
        if (status) state.SkipWithError("look-ahead refused a block");
        if (ns.size() < ns.capacity())
            ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    std::sort(ns.begin(), ns.end());
    const double p99 = ns.empty() ? 0.0 : ns[ns.size() * 99 / 100];
    double total = 0;
    for (double v : ns)
        total += v;
    const double per_second = ns.empty() ? 0.0 : 1e9 * double(ns.size()) / total;
    state.counters["blocks_per_s"] = per_second;
    state.counters["headroom_x"] = per_second / REAL_TIME_BLOCKS;
    state.counters["p99_ns"] = p99;
    state.counters["p99_headroom_x"] = p99 > 0 ? 1e9 / p99 / REAL_TIME_BLOCKS : 0.0;
}
BENCHMARK(BM_LookaheadCardFeed)->Iterations(500000);

} // namespace

