// GOTO loops through the job's line loop, as a graph preview runs it, over a
// program of 100,000 numbered lines, with the block-number index on
// (parameter 145 bit 1) and off: every pass jumps from the top to the last
// block and back. With the index the first forward jump scans the program
// once; without it every one does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_root.h"
#include "zph10/card/card_ports.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_loop.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/standalone_start.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

constexpr int LINES = 100000;
constexpr int PASSES = 20;

std::string root;

// Line 1 counts the passes, line 2 ends the program after the last one, line
// 3 jumps forward to the last block, which jumps back to the top.
void write_program() {
    std::ofstream out(root + "/c/jobs/loop.cnc", std::ios::binary);
    out << "N1 #100 = #100 + 1\n";
    out << "IF [#100 GT " << PASSES << "] THEN M30\n";
    out << "GOTO " << LINES << "\n";
    for (int n = 4; n < LINES; ++n)
        out << "N" << n << " #101 = " << n << "\n";
    out << "N" << LINES << " GOTO 1\n";
}

void setup_executive() {
    static bool ready = false;
    if (ready) return;
    root = bench_root("zph10_goto_bench", "c/jobs");
    machine_info_alloc();
    control_info.default_units_of_measure = 20;
    control_info.display_units_of_measure = 20;
    const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
    for (int a = 0; a < 5; ++a)
        axis_info[a].label = letters[a];
    executive_standalone_start();
    // A graph preview: the machine's state copied into the simulation
    // environment, nothing reaches a card.
    jp_copy_environment(JP_ENV_SIMULATION);
    jp_set_environment(JP_ENV_SIMULATION);
    tg_set_tolerance(tg_standard_tolerance());
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "c:\\jobs\\loop.cnc");
    cncreg_set_home_directory("c:\\jobs\\");
    write_program();
    ready = true;
}

// One run of the program through the job's line loop; the number of lines
// handed to the block loop. Every pass runs lines 1 to 3 and the last line,
// the final pass lines 1 and 2.
int64_t run_job() {
    int64_t lines = 0;
    job_loop_watch watch;
    watch.after_line = [&lines](int, int) { ++lines; };
    const int status = job_run_program(0, &watch);
    if (status != 0 || lines != 4 * PASSES + 2) std::abort();
    return lines;
}

void goto_loops(benchmark::State& state, bool index_on) {
    setup_executive();
    machine_info->p[145] = index_on ? 1 : 0;
    int64_t lines = 0;
    for (auto _ : state)
        lines += run_job();
    state.counters["jumps"] = benchmark::Counter(double(state.iterations()) * (2 * PASSES + 1),
                                                 benchmark::Counter::kIsRate);
    state.counters["executed_lines"] =
        benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}

void BM_GotoLoopsIndexOn(benchmark::State& state) {
    goto_loops(state, true);
}
void BM_GotoLoopsIndexOff(benchmark::State& state) {
    goto_loops(state, false);
}

BENCHMARK(BM_GotoLoopsIndexOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GotoLoopsIndexOff)->Unit(benchmark::kMillisecond);

} // namespace
