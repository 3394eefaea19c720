// Graphing generated programs: 1,000,000 lines of zigzag feed moves with an
// arc every tenth line, and straight moves, a mix with arcs and
// block-numbered lines with comments at 1 and 5 million lines. Lines per
// second of the drawing pass at full speed, the longest time between two key
// polls of the graph (the operator's keys must stay live: target 50 ms) and
// the process's peak memory (it must not grow with the program). The
// thread's CPU time across the longest gap tells work of our own from the
// process being descheduled on a loaded machine.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_root.h"
#include "bench/generated_programs.h"
#include "platform/ui/ui.h"
#include "zph10/base/clock.h"
#include "zph10/card/card_ports.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/cnc_stream.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/executive/flow_services.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/standalone_start.h"
#include "zph10/geometry/geometry.h"
#include "zph10/graph/graph_engine.h"
#include "zph10/graph/graph_ports.h"
#include "zph10/graph/graph_screen.h"
#include "zph10/graph/tests/graph_machine.h"
#include "zph10/screen/drawing.h"
#include "zph10/screen/fkey_form.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/text_layer.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

constexpr int LINES = 1000000;

std::string root;
std::unique_ptr<TCncForm> form;
std::unique_ptr<TBitmap> offscreen;
double parm7 = 0, parm9 = 0;

// Times in nanoseconds of the kernel's tick clock (CLOCK_MONOTONIC_COARSE),
// the clock the graph's key poll reads: a finer reading on every poll would
// cost about a twentieth of a drawn line. Gaps are measured in whole ticks (4
// ms on this machine class), within a tick of the truth: fine enough for a 50
// ms target.
int64_t tick_clock_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t last_poll = 0;
double longest_gap_ms = 0;
void (*engine_poll)(int*) = nullptr;

// The thread's CPU time, read at most once a tick (a read is a system call,
// a poll comes with every block): the CPU time of the window that holds the
// longest gap, which starts at most a tick before the gap.
int64_t last_cpu_read = 0;
double last_cpu_ms = 0;
double longest_gap_cpu_ms = 0;

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void start_poll_clocks() {
    last_poll = last_cpu_read = tick_clock_ns();
    last_cpu_ms = thread_cpu_ms();
}

// The engine's millisecond clock, read through the bench: the key poll
// reads it on every call, before any of its periodic work, and that reading
// is the poll's time. Kept per thread, so that no other thread's reading can
// stand for the poll's.
thread_local int64_t engine_clock_read = 0;
thread_local uint64_t engine_clock_reads = 0;

uint64_t engine_monotonic_ms() {
    engine_clock_read = tick_clock_ns();
    ++engine_clock_reads;
    return static_cast<uint64_t>(engine_clock_read / 1000000);
}

// Every poll of the executive's block loop and of the pacing, timed.
void timed_poll(int* status) {
    const uint64_t reads = engine_clock_reads;
    engine_poll(status);
    // A poll that read no clock is timed by a reading of its own.
    const int64_t now = engine_clock_reads != reads ? engine_clock_read : tick_clock_ns();
    // Most polls fall within the tick of the one before: no gap to weigh.
    if (now == last_poll) return;
    const double gap = static_cast<double>(now - last_poll) / 1e6;
    const bool longest = gap > longest_gap_ms;
    if (longest) longest_gap_ms = gap;
    if (now - last_cpu_read >= 1000000) {
        const double cpu = thread_cpu_ms();
        if (longest) longest_gap_cpu_ms = cpu - last_cpu_ms;
        last_cpu_ms = cpu;
        last_cpu_read = now;
    } else if (longest) {
        longest_gap_cpu_ms = gap; // within a tick: no read, count it as work
    }
    last_poll = now;
}

void write_program() {
    std::ofstream out(root + "/c/jobs/big.cnc", std::ios::binary);
    out << "G20 G90 G17\nG0 X0 Y0 Z0.1\nG1 Z-0.1 F200\n";
    for (int i = 3; i < LINES - 1; ++i) {
        // Serpentine rows of 200 points: no long jumps between rows.
        const int row = i / 200, col = i % 200;
        const double x = (row % 2 ? 199 - col : col) * 0.01;
        const double y = row * 0.001;
        if (i % 10 == 0 && col != 0)
            out << "G2 X" << x << " Y" << y << " R0.05\n";
        else
            out << "G1 X" << x << " Y" << y << "\n";
    }
    out << "M30\n";
}

void setup() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    root = bench_root("zph10_graph_bench", "c/jobs");
    graph_test::configure_machine();
    executive_standalone_start();
    tg_set_tolerance(tg_standard_tolerance());
    cncreg_set_home_directory("c:\\jobs\\");
    write_program();

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui_app();
    ui_set_screen_size(640, 480);
    form = std::make_unique<TCncForm>();
    offscreen = std::make_unique<TBitmap>(form->surface_width, form->surface_height);
    // The form and its bitmap go before the display platform does (it ends
    // with the process, after this).
    std::atexit([] {
        offscreen.reset();
        form.reset();
    });
    gr_attach_screen(form.get(), offscreen.get());
    scr_set_scheme_parameter(&parm7);
    mlgt_set_language_parameter(&parm9);
    scr_graphics_init(1);
    key_queue_init();
    screen_blank(2);
    graph_alloc_saved_globals();
    {
        executive_ports p = installed_executive_ports();
        graph_executive_ports(p);
        install_executive_ports(p);
    }
    graph_init_color();
    {
        graph_ports p = installed_graph_ports();
        p.override_percent = [] { return 100; };
        p.pause_input = [] { return false; };
        p.background_pass = [] {};
        p.get_key = [] { return 0; };
        install_graph_ports(p);
    }
    // The engine's clock goes on from where the system's stands.
    set_ms_clock_source(engine_monotonic_ms, ms_clock());
    engine_poll = installed_executive_ports().graph_poll_keys;
    {
        executive_ports p = installed_executive_ports();
        p.graph_poll_keys = timed_poll;
        install_executive_ports(p);
    }
}

// A hash of the drawn graph area: a change that makes drawing faster must
// leave it as it was.
std::string picture_hash() {
    uint32_t h = 2166136261u;
    for (int y = region_graph.top; y <= region_graph.bottom; ++y)
        for (int x = region_graph.left; x <= region_graph.right; ++x) {
            h ^= static_cast<uint32_t>(offscreen->canvas()->pixel(x, y));
            h *= 16777619u;
        }
    char text[16];
    std::snprintf(text, sizeof text, "%08x", h);
    return text;
}

double peak_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Draws the current job once per iteration, with the drawing box given.
void draw(benchmark::State& state, double max_x, double max_y, long lines,
          const std::string& label) {
    graph_prepare_area();
    graph_pass_screen().status_update = nullptr;
    graph_set_view(0);
    // A fixed box: the extents pass of the screen stops after 1.5 s anyway.
    graph_state.graph_extents.min[0] = graph_state.graph_extents.min[1] = 0;
    graph_state.graph_extents.max[0] = max_x;
    graph_state.graph_extents.max[1] = max_y;
    graph_fit_box();
    graph_zoom_all_scale();
    graph_reset_extents();
    gr_set_viewport(region_graph.left, region_graph.top, region_graph.right, region_graph.bottom);
    longest_gap_ms = longest_gap_cpu_ms = 0;
    graph_message[0] = '\0';
    for (auto _ : state) {
        start_poll_clocks();
        graph_run_job(2, 0);
    }
    // A run that stopped before the program's far corner is no figure.
    if (graph_state.graph_extents.max[0] < max_x - 0.01 ||
        graph_state.graph_extents.max[1] < max_y - 0.01 || graph_message[0])
        state.SkipWithError(graph_message[0] ? graph_message : "the run stopped early");
    state.counters["lines_per_s"] = benchmark::Counter(
        static_cast<double>(lines) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["longest_poll_gap_ms"] = longest_gap_ms;
    state.counters["its_cpu_ms"] = longest_gap_cpu_ms;
    state.counters["peak_MiB"] = peak_mib();
    state.SetLabel(label + (label.empty() ? "" : " ") + "picture " + picture_hash());
}

void BM_GraphMillionLines(benchmark::State& state) {
    setup();
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "c:\\jobs\\big.cnc");
    // The last row lies at Y 4.999.
    draw(state, 1.99, 4.99, LINES, "");
}
BENCHMARK(BM_GraphMillionLines)->Unit(benchmark::kSecond)->Iterations(1);

// Args: the program's kind (bench_programs::kind) and its length.
void BM_GraphGenerated(benchmark::State& state) {
    setup();
    const int kind = static_cast<int>(state.range(0));
    const long lines = static_cast<long>(state.range(1));
    const std::string name = std::string(bench_programs::kind_name(kind)) + "_" +
                             std::to_string(lines) + ".cnc";
    bench_programs::reach r;
    if (!bench_programs::write_program(root + "/c/jobs/" + name, kind, lines, &r)) {
        state.SkipWithError("the program cannot be written");
        return;
    }
    std::snprintf(job_data.current_job_path, sizeof job_data.current_job_path, "c:\\jobs\\%s",
                  name.c_str());
    draw(state, r.max_x, r.max_y, lines, name);
    std::error_code ec;
    std::filesystem::remove(root + "/c/jobs/" + name, ec);
}
BENCHMARK(BM_GraphGenerated)
    ->ArgsProduct({{bench_programs::STRAIGHT, bench_programs::ARC_MIX, bench_programs::NUMBERED},
                   {1000000, 5000000}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace
