// Parse throughput of the block parser on generated programs of 100,000 lines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/parser.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

// Measures how many program lines a second the block parser takes. A run sets up the executive's
// shared state once, generates the program as text and copies each line into a buffer of its own,
// all before timing starts. The timed loop then only points job_stream at one buffer after another
// and parses it into parse_block. The two benchmarks differ only in the text: bare G1 moves, or
// the same moves with a line number and a trailing comment.
std::vector<std::string> make_program(bool numbered) {
    std::vector<std::string> lines;
    lines.reserve(100000);
    char buf[160];
    for (int i = 0; i < 100000; ++i) {
        // The unequal cycle lengths vary the number text from line to line: i = 51 gives X6.2934
        // Y22.0371 Z-0.0125 F61.0000.
        const double x = (i % 997) * 0.1234, y = (i % 613) * 0.4321, z = -(i % 50) * 0.0125,
                     f = 10 + i % 90;
        if (numbered)
            std::snprintf(buf, sizeof buf, "N%d G1 X%.4f Y%.4f Z%.4f F%.4f ; pass %d", i + 1, x, y,
                          z, f, i % 7);
        else
            std::snprintf(buf, sizeof buf, "G1 X%.4f Y%.4f Z%.4f F%.4f", x, y, z, f);
        lines.emplace_back(buf);
    }
    return lines;
}

void setup_executive() {
    // Both benchmarks run in one process and share these globals, so the allocations are made only
    // for the first.
    static bool ready = false;
    if (ready) return;
    machine_info_alloc();
    control_info.default_units_of_measure = 20;
    control_info.display_units_of_measure = 20;
    const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
    for (int a = 0; a < 5; ++a)
        axis_info[a].label = letters[a];
    jp_env_alloc();
    jp_set_environment(JP_ENV_ACTUAL);
    jp_set_master_phase(EXEC_PHASE);
    jp_set_master_phase(PARSE_PHASE);
    jpm_reset_parse();
    ready = true;
}

void run(benchmark::State& state, bool numbered) {
    setup_executive();
    std::vector<std::string> lines = make_program(numbered);
    std::vector<std::vector<char>> texts;
    texts.reserve(lines.size());
    for (auto& l : lines)
        texts.emplace_back(l.begin(), l.end() + 1);
    int64_t blocks = 0;
    for (auto _ : state) {
        for (auto& t : texts) {
            job_stream->block_text = t.data();
            // Reset for each block, so an error from one line is not counted against the next.
            int status = 0;
            parse_block_text(1, &status);
            if (status != 0) state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(parse_block->axis_value[0]);
        }
        // Each pass adds the whole program, so three passes count 300,000 blocks; the rate counter
        // divides the sum by the elapsed time.
        blocks += static_cast<int64_t>(texts.size());
    }
    state.counters["blocks_per_second"] =
        benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
}

void BM_parse_plain(benchmark::State& state) {
    run(state, false);
}
void BM_parse_numbered_commented(benchmark::State& state) {
    run(state, true);
}

} // namespace

BENCHMARK(BM_parse_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_numbered_commented)->Unit(benchmark::kMillisecond);
