// GOTO loops through the block loop over a program of 100,000 numbered
// lines, with the block-number index on (parameter 145 bit 1) and off: every
// pass jumps from the top to the last block and back. With the index the
// first forward jump scans the program once; without it every one does.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "zph10/executive/block_loop.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/sysvars.h"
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
    char tmpl[] = "/tmp/zph10_goto_bench_XXXXXX";
    root = mkdtemp(tmpl);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    });
    std::filesystem::create_directories(root + "/c/jobs");
    setenv("ZPH10_ROOT", (root + "/").c_str(), 1);
    machine_info_alloc();
    control_info.default_units_of_measure = 20;
    control_info.display_units_of_measure = 20;
    const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
    for (int a = 0; a < 5; ++a)
        axis_info[a].label = letters[a];
    jp_env_alloc();
    // A graph preview: nothing reaches a card.
    jp_set_environment(JP_ENV_SIMULATION);
    jp_set_master_phase(EXEC_PHASE);
    jp_set_master_phase(PARSE_PHASE);
    parse_ipmodal->WCS_number = 1;
    parse_ipmodal->mfunc_macro_level = -1;
    cncreg_init();
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "%s",
                  "c:\\jobs\\loop.cnc");
    write_program();
    ready = true;
}

// The job runner's loop over level 0; the number of lines processed.
int64_t run_job() {
    jpm_reset_parse();
    ipmodal_mark_unchanged(parse_ipmodal);
    int status = 0;
    job_stream->cncf_stream = cncfs_create_stream(0, 1, &status);
    cncreg_clear();
    const int program = cncreg_register_file(job_data.current_job_path);
    parse_info->stack_program[0] = program;
    cncfs_open_program(job_stream->cncf_stream, program, &status);
    int64_t lines = 0;
    parse_info->stack_line[0] = 1;
    for (; status == 0; ++parse_info->stack_line[0]) {
        int offset = 0;
        char* text =
            cncfs_get_line(job_stream->cncf_stream, parse_info->stack_line[0], &offset, &status);
        if (status) break;
        parse_info->stack_line_offset[0] = offset;
        job_stream->block_text = text;
        process_blocks(&status);
        ++lines;
    }
    cncfs_destroy_stream(job_stream->cncf_stream);
    job_stream->cncf_stream = nullptr;
    int s = 0;
    if (status != STATUS_END_OF_PROGRAM || get_system_variable(100, &s) != PASSES + 1) std::abort();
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
