// The whole simulation path of a graph preview, through the job's line loop:
// program lines read through the line stream, parsed, executed as blocks,
// queued, and executed into card commands in counts. Two generated programs: 1,000,000 lines of
// "G1 X.. Y.. Z.. F.." (blocks per second), and 100,000 lines mixing G0, G1,
// G2 and G3 (blocks and chords per second).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_root.h"
#include "bench/generated_programs.h"
#include "zph10/card/card_ports.h"
#include "zph10/executive/block_execution.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/evaluator.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_loop.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/op_queue.h"
#include "zph10/executive/parser.h"
#include "zph10/executive/standalone_start.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

int64_t commands_sent = 0;
int64_t chords_sent = 0;

// Counts the commands; in the mixed program every feed move off the Z axis
// is a chord of an arc (or an arc's closing move).
void count_command(const uint8_t* command, int, int* status) {
    ++commands_sent;
    if ((command[11] & 0x80) && (command[11] & 7) != 2) ++chords_sent;
    *status = 0;
}

// Writes the program (straight feed moves, or the mix with arcs) and returns
// its drive-letter path.
std::string write_program(const char* name, bool mixed, int lines) {
    const std::string native = bench_root("zph10_bench", "c") + "/c/" + name;
    if (!bench_programs::write_program(
            native, mixed ? bench_programs::ARC_MIX : bench_programs::STRAIGHT, lines, nullptr))
        std::abort();
    return std::string("c:\\") + name;
}

// The simulation environment in the parse phase, as a graph preview starts
// it, on an inch mill of 10000 counts per inch.
void setup_executive() {
    static bool ready = false;
    if (ready) return;
    machine_info_alloc();
    control_info.default_units_of_measure = 20;
    control_info.display_units_of_measure = 20;
    tg_set_default_units(20);
    const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
    for (int a = 0; a < 5; ++a) {
        axis_info[a].label = letters[a];
        axis_info[a].counts_per_unit = a < 3 ? 10000.0 : 0.0;
        axis_info[a].max_rate = 200.0;
    }
    machine_info->p[35] = 7;
    alloc_tool_tables();
    tool_defaults(TOOL_CONTROL_LIBRARY);
    offset_defaults(TOOL_CONTROL_OFFSETS);
    alloc_job_data();
    job_defaults();
    std::memset(&wcs_data, 0, sizeof wcs_data);
    executive_standalone_start();
    jp_copy_environment(JP_ENV_SIMULATION);
    jp_set_environment(JP_ENV_SIMULATION);
    {
        executive_ports p = installed_executive_ports();
        p.graph_simulate_command = count_command;
        install_executive_ports(p);
    }
    ready = true;
}

// Runs the program once through the job's line loop, as a graph preview
// does; the number of lines run.
int64_t run_program(benchmark::State& state, const std::string& path) {
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  path.c_str());
    tg_set_tolerance(tg_standard_tolerance());
    int64_t lines = 0;
    job_loop_watch watch;
    watch.after_line = [&lines](int, int) { ++lines; };
    if (job_run_program(0, &watch) != 0) state.SkipWithError("the run failed");
    return lines;
}

void run(benchmark::State& state, bool mixed, int lines) {
    setup_executive();
    static std::string paths[2];
    std::string& path = paths[mixed];
    if (path.empty()) path = write_program(mixed ? "mixed.nc" : "g1.nc", mixed, lines);
    int64_t blocks = 0;
    commands_sent = 0;
    chords_sent = 0;
    for (auto _ : state)
        blocks += run_program(state, path);
    state.counters["blocks_per_second"] =
        benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
    state.counters["commands_per_second"] =
        benchmark::Counter(static_cast<double>(commands_sent), benchmark::Counter::kIsRate);
    if (mixed)
        state.counters["chords_per_second"] =
            benchmark::Counter(static_cast<double>(chords_sent), benchmark::Counter::kIsRate);
}

void BM_sim_path_g1_1M(benchmark::State& state) {
    run(state, false, 1000000);
}
void BM_sim_path_mixed_arcs_100k(benchmark::State& state) {
    run(state, true, 100000);
}

} // namespace

BENCHMARK(BM_sim_path_g1_1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_sim_path_mixed_arcs_100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
