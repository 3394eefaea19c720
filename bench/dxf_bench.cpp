// Drawing import at 10k and 100k entities: reading the file, adding the snap
// points, stringing every entity into chains (as engraving does) and the
// nearest-first order of those chains. The drawing is a grid of squares of
// four lines each, every second line stored backwards. Engraving's chain
// build also on one path of up to 400,000 connected lines stored in a
// shuffled order, and on lines that meet in one point, whose inner ends
// scatter closely about it, or crowd one cell of the gap (with the order of
// their chains). Chains and order of scattered segments beside the same
// with a stray segment far away, in two clusters far apart, or far out.
// Whole engravings of 10,000 to 1,000,000 entities (sheets, scattered
// segments, one chain), with the time of each long step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_root.h"
#include "zph10/base/clock.h"
#include "zph10/base/key_codes.h"
#include "zph10/dxf/dxf2vtx.h"
#include "zph10/dxf/dxf_engrave.h"
#include "zph10/dxf/dxf_entities.h"
#include "zph10/dxf/dxf_ports.h"
#include "zph10/geometry/geometry.h"
#include "zph10/screen/key_queue.h"
#include "zph10/screen/screen_blank.h"
#include "zph10/screen/step_cancel.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/operation_names.h"

namespace {

// A drawing file's entities section around what `entities` writes to it.
template <typename F> std::string write_drawing(const std::string& path, F entities) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "0\nSECTION\n2\nENTITIES\n");
    entities(f);
    std::fprintf(f, "0\nENDSEC\n0\nEOF\n");
    std::fclose(f);
    return path;
}

void write_line(FILE* f, double x1, double y1, double x2, double y2, int decimals = 4) {
    std::fprintf(f, "0\nLINE\n8\n0\n10\n%.*f\n20\n%.*f\n30\n0\n11\n%.*f\n21\n%.*f\n31\n0\n", decimals, x1,
                 decimals, y1, decimals, x2, decimals, y2);
}

std::string drawing_file(int entities) {
    return write_drawing("/tmp/dxf_bench_" + std::to_string(entities) + ".dxf", [entities](FILE* f) {
        const int squares = entities / 4;
        int side = 1;
        while (side * side < squares)
            ++side;
        for (int i = 0; i < squares; ++i) {
            const double x = (i % side) * 3.0, y = (i / side) * 3.0;
            const double p[5][2] = {{x, y}, {x + 2, y}, {x + 2, y + 2}, {x, y + 2}, {x, y}};
            for (int k = 0; k < 4; ++k) {
                const int a = k % 2 ? k + 1 : k, b = k % 2 ? k : k + 1;
                write_line(f, p[a][0], p[a][1], p[b][0], p[b][1]);
            }
        }
    });
}

// One zigzag path of n lines, stored in a shuffled order, every second line
// backwards.
std::string path_file(int n) {
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::mt19937 gen(7);
    std::shuffle(order.begin(), order.end(), gen);
    auto point = [](int i, double* x, double* y) {
        *x = (i % 1000) * 1.0 + ((i / 1000) % 2 ? 0.5 : 0.0);
        *y = (i / 1000) * 2.0 + (i % 2) * 0.7;
    };
    return write_drawing("/tmp/dxf_bench_path_" + std::to_string(n) + ".dxf", [&](FILE* f) {
        for (int k : order) {
            double x1, y1, x2, y2;
            point(k, &x1, &y1);
            point(k + 1, &x2, &y2);
            if (k % 2) std::swap(x1, x2), std::swap(y1, y2);
            write_line(f, x1, y1, x2, y2);
        }
    });
}

// Where the inner ends of a star's lines lie: on one point, scattered
// within 1e-6 of it (much closer than the chaining gap), or the lines cut
// short and strewn over one cell of the gap's size.
enum star_t { ONE_POINT, SCATTERED, ONE_CELL };
const char* const STAR_NAMES[] = {"one_point", "scattered_1e-6", "short_in_one_cell"};

// n lines from points on a circle towards its centre, their inner ends as
// the kind says.
std::string star_file(int n, star_t kind = ONE_POINT) {
    const std::string path = "/tmp/dxf_bench_star_" + std::to_string(n) + "_" + STAR_NAMES[kind] + ".dxf";
    return write_drawing(path, [n, kind](FILE* f) {
        std::mt19937 gen(31);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        for (int k = 0; k < n; ++k) {
            const double a = 6.283185307179586 * k / n, c = std::cos(a), s = std::sin(a);
            if (kind == ONE_POINT) write_line(f, 100 * c, 100 * s, 0, 0, 6);
            // Ends within 1e-6 of the centre, written to the last digit a
            // double keeps.
            if (kind == SCATTERED) write_line(f, 100 * c, 100 * s, 7e-7 * unit(gen), 7e-7 * unit(gen), 12);
            // Lines of 0.0008 inside the square of 0.001 at the centre.
            if (kind == ONE_CELL) {
                const double x = 0.0005 + 0.00009 * unit(gen), y = 0.0005 + 0.00009 * unit(gen);
                write_line(f, x + 0.0004 * c, y + 0.0004 * s, x - 0.0004 * c, y - 0.0004 * s, 9);
            }
        }
    });
}

// Engraving's chain build, and with `order` the nearest-first order of its
// chains, timed together.
void engrave_chains(const std::string& path, bool order, benchmark::State& state) {
    // The inch tolerance an engraving reads with: lines shorter than the
    // chaining gap stay lines.
    tg_set_tolerance(0.0001);
    TEntityList drawing;
    for (auto _ : state) {
        state.PauseTiming();
        drawing.Read(path.c_str());
        TEntityListSet set;
        state.ResumeTiming();
        dxf_engrave_chains(&drawing, 0.001, &set);
        if (order) set.OrderNearestFirst();
        benchmark::DoNotOptimize(set.Count());
        state.PauseTiming();
        set.Clear();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

void BM_EngraveChainsOnePath(benchmark::State& state) {
    engrave_chains(path_file(static_cast<int>(state.range(0))), false, state);
}

void BM_EngraveChainsStar(benchmark::State& state) {
    engrave_chains(star_file(static_cast<int>(state.range(0))), false, state);
}

// On lines that all meet in one point, or nearly.
void BM_EngraveChainsAndOrderStar(benchmark::State& state) {
    const star_t kind = static_cast<star_t>(state.range(1));
    state.SetLabel(STAR_NAMES[kind]);
    engrave_chains(star_file(static_cast<int>(state.range(0)), kind), true, state);
}

void chain_all(TEntityList& drawing, TEntityListSet& set) {
    TEntityPtrList scratch;
    for (TEntityNode* n = drawing.Head(); n; n = n->next) {
        if (!n->entity->IsDrawingEntity() || n->entity->IsSelected()) continue;
        auto* chain = new TEntityPtrList;
        n->entity->Select();
        chain->Append(n);
        chain->BuildChain(&drawing, &scratch, 0xFFFF, 0.001);
        chain->Reverse();
        chain->BuildChain(&drawing, &scratch, 0xFFFF, 0.001);
        set.Add(chain);
    }
}

void BM_Read(benchmark::State& state) {
    const std::string path = drawing_file(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TEntityList drawing;
        benchmark::DoNotOptimize(drawing.Read(path.c_str()));
    }
    state.SetComplexityN(state.range(0));
}

void BM_SnapPoints(benchmark::State& state) {
    const std::string path = drawing_file(static_cast<int>(state.range(0)));
    TEntityList drawing;
    drawing.Read(path.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        drawing.Read(path.c_str());
        state.ResumeTiming();
        drawing.AddSnapPoints(0.001);
    }
    state.SetComplexityN(state.range(0));
}

// Every entity of a drawing file strung into chains, timed.
void chain_drawing(const std::string& path, benchmark::State& state) {
    TEntityList drawing;
    for (auto _ : state) {
        state.PauseTiming();
        drawing.Read(path.c_str());
        TEntityListSet set;
        state.ResumeTiming();
        chain_all(drawing, set);
        benchmark::DoNotOptimize(set.Count());
    }
}

// The nearest-first order of a drawing file's chains, timed.
void order_drawing(const std::string& path, benchmark::State& state) {
    TEntityList drawing;
    drawing.Read(path.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        drawing.DeselectAll();
        TEntityListSet set;
        chain_all(drawing, set);
        state.ResumeTiming();
        set.OrderNearestFirst();
    }
}

void BM_Chain(benchmark::State& state) {
    chain_drawing(drawing_file(static_cast<int>(state.range(0))), state);
    state.SetComplexityN(state.range(0));
}

void BM_OrderNearestFirst(benchmark::State& state) {
    order_drawing(drawing_file(static_cast<int>(state.range(0))), state);
    state.SetComplexityN(state.range(0));
}

// Where the segments of a drawing lie: spread over one sheet, the same
// with one stray segment far away or at the origin of a site's coordinates,
// in two clusters far apart, or the whole sheet far out.
enum layout_t { SPREAD, STRAY_FAR, STRAY_AT_ORIGIN, TWO_CLUSTERS, FAR_OUT };
const char* const LAYOUT_NAMES[] = {"spread", "stray_far", "stray_at_origin", "two_clusters",
                                    "far_out"};

// n short segments scattered over a square sheet (about one in nine
// square units), placed by the layout.
std::string segments_file(int n, layout_t layout) {
    const std::string path = "/tmp/dxf_bench_segments_" + std::to_string(n) + "_" +
                             LAYOUT_NAMES[layout] + ".dxf";
    return write_drawing(path, [n, layout](FILE* f) {
        auto segment = [f](double x, double y, double a) {
            write_line(f, x, y, x + 0.3 * std::cos(a), y + 0.3 * std::sin(a));
        };
        std::mt19937 gen(23);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double side = 3 * std::sqrt(static_cast<double>(n));
        const double offset = layout == STRAY_AT_ORIGIN ? 5e5 : layout == FAR_OUT ? 1e13 : 0;
        for (int k = 0; k < n; ++k) {
            const double shift = layout == TWO_CLUSTERS && k % 2 ? 1e6 : 0;
            segment(offset + shift + side * unit(gen), offset + shift + side * unit(gen),
                    6.283185307179586 * unit(gen));
        }
        if (layout == STRAY_FAR) segment(1e6, 1e6, 0);
        if (layout == STRAY_AT_ORIGIN) segment(0, 0, 0);
    });
}

// Chains and the nearest-first order of n segments in each layout: the
// times should not depend on where the segments lie.
void BM_ChainLayout(benchmark::State& state) {
    const layout_t layout = static_cast<layout_t>(state.range(1));
    state.SetLabel(LAYOUT_NAMES[layout]);
    chain_drawing(segments_file(static_cast<int>(state.range(0)), layout), state);
}

void BM_OrderLayout(benchmark::State& state) {
    const layout_t layout = static_cast<layout_t>(state.range(1));
    state.SetLabel(LAYOUT_NAMES[layout]);
    order_drawing(segments_file(static_cast<int>(state.range(0)), layout), state);
}

// A drawing as a sign maker's: `copies` copies side by side of one sheet
// of 10,000 entities (short open strokes of lines and arcs, each a chain of
// a few entities, and scattered single segments).
std::string sheet_file(int copies) {
    return write_drawing("/tmp/dxf_bench_sheet_" + std::to_string(copies) + ".dxf", [copies](FILE* f) {
        std::mt19937 gen(11);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int c = 0; c < copies; ++c) {
            const double ox = (c % 6) * 120.0, oy = (c / 6) * 120.0;
            // 1,000 strokes of a line, an arc and a line (3,000 entities) ...
            for (int k = 0; k < 1000; ++k) {
                const double x = ox + (k % 40) * 2.5, y = oy + (k / 40) * 4.0;
                write_line(f, x, y, x, y + 1);
                std::fprintf(f, "0\nARC\n8\n0\n10\n%.4f\n20\n%.4f\n30\n0\n40\n0.5\n50\n0\n51\n180\n", x + 0.5,
                             y + 1);
                write_line(f, x + 1, y + 1, x + 1, y);
            }
            // ... and 7,000 scattered segments.
            for (int k = 0; k < 7000; ++k) {
                const double x = ox + 100 * unit(gen), y = oy + 100 * unit(gen);
                const double a = 6.283185307179586 * unit(gen);
                write_line(f, x, y, x + 0.3 * std::cos(a), y + 0.3 * std::sin(a));
            }
        }
    });
}

bool accept_form() {
    return true;
}

// The conversational state an engraving starts from: inch units, the
// machine's parameters, empty lists and the posting folder.
void engraving_state() {
    const std::string& root = bench_root("dxf_bench", "c/posts");
    if (!machine_info) machine_info_alloc();
    control_info.default_units_of_measure = 20;
    vm_axis_mode = 3;
    vtx_lists_init();
    vm_init_op_names();
    vm_init_setup_values();
    vm_reset_master_rates();
    tg_set_tolerance(0.0001);
    std::snprintf(vtx_post_path, sizeof vtx_post_path, "%s/c/posts/", root.c_str());
    dxf_ports ports;
    ports.engrave_form = accept_form;
    install_dxf_ports(ports);
    dxf_cam_entry = true;
    dxf_insert_before = nullptr;
    dxf_engrave_clearance = 0.1;
    dxf_engrave_depth = 0.01;
    dxf_engrave_plunge_rate = 5;
    dxf_engrave_feedrate = 10;
    dxf_engrave_tool = 1;
    dxf_engrave_spindle_speed = 1000;
}

// The processor time each long step of an engraving took, read from the
// stretch the steps name (read, chains, first chain, tree, order,
// conversion, post copy, post) whenever the steps read the clock.
using steady = std::chrono::steady_clock;
double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
struct stretch_times_t {
    std::string current;
    double since = 0;
    std::vector<std::pair<std::string, double>> ms;
    void note(double t) {
        const char* now = step_cancel_stretch();
        if (current == now) return;
        close(t);
        current = now;
        since = t;
    }
    void close(double t) {
        if (current.empty()) return;
        for (auto& [name, total] : ms)
            if (name == current) {
                total += t - since;
                return;
            }
        ms.emplace_back(current, t - since);
    }
} g_stretch_times;

uint64_t stretch_clock() {
    g_stretch_times.note(thread_cpu_ms());
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(steady::now().time_since_epoch()).count());
}

// A whole engraving of a drawing file (read, chains, order, operations,
// posted file), with each long step's share as a counter in ms.
void engrave_file(const std::string& path, double entities, benchmark::State& state) {
    set_ms_clock_source(stretch_clock, 0);
    for (auto _ : state) {
        state.PauseTiming();
        engraving_state();
        TEntityList drawing;
        g_stretch_times = {};
        state.ResumeTiming();
        if (drawing.Read(path.c_str()) != 0) state.SkipWithError("drawing not read");
        if (!dxf_engrave_drawing(&drawing, 0.001, path, true)) state.SkipWithError("not engraved");
        state.PauseTiming();
        g_stretch_times.close(thread_cpu_ms());
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        state.ResumeTiming();
    }
    set_ms_clock_source(nullptr, 0);
    for (const auto& [name, ms] : g_stretch_times.ms)
        state.counters[name + "_ms"] = ms;
    state.counters["entities"] = entities;
}

// The whole engraving of a drawing of 10,000 entities a copy.
void BM_EngraveDrawing(benchmark::State& state) {
    const int copies = static_cast<int>(state.range(0));
    engrave_file(sheet_file(copies), 10000.0 * copies, state);
    state.SetComplexityN(state.range(0));
}

// n short segments scattered over a sheet, each a chain of its own.
void BM_EngraveScattered(benchmark::State& state) {
    engrave_file(segments_file(static_cast<int>(state.range(0)), SPREAD), static_cast<double>(state.range(0)), state);
}

// One path of n lines stored shuffled: one chain of n pieces.
void BM_EngraveOneChain(benchmark::State& state) {
    engrave_file(path_file(static_cast<int>(state.range(0))), static_cast<double>(state.range(0)), state);
}

// Engraving's chains, then their nearest-first order, of n scattered
// segments (range 1: 0) or of one path of n lines (1), each timed in
// processor time.
void BM_ChainsThenOrder(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string path = state.range(1) ? path_file(n) : segments_file(n, SPREAD);
    state.SetLabel(state.range(1) ? "one chain" : "scattered");
    tg_set_tolerance(0.0001);
    // Processor time, which the load of a shared host leaves alone.
    const auto cpu_ms = [] {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    };
    double chains_ms = 0, order_ms = 0;
    for (auto _ : state) {
        TEntityList drawing;
        drawing.Read(path.c_str());
        TEntityListSet set;
        const double t0 = cpu_ms();
        dxf_engrave_chains(&drawing, 0.001, &set);
        const double t1 = cpu_ms();
        set.OrderNearestFirst();
        const double t2 = cpu_ms();
        chains_ms = t1 - t0;
        order_ms = t2 - t1;
        benchmark::DoNotOptimize(set.Count());
    }
    state.counters["chains_ms"] = chains_ms;
    state.counters["order_ms"] = order_ms;
}

// Esc during a whole engraving of 300,000 entities (the sheet, or one path
// of 300,000 lines for its one chain): the clock the long steps read presses
// Esc once the named stretch has run `after` ms. Measured from that press:
// the engraving's return, and the drawing and the lists cleared as the CAM
// entry does before its menu comes back.
const char* const ESC_STRETCHES[] = {"read", "chains", "first chain", "tree", "order",
                                     "conversion", "post copy", "post"};
const char* g_esc_stretch = nullptr;
uint64_t g_esc_after_ms = 0;
uint64_t g_stretch_seen_ms = 0;
bool g_stretch_seen = false;
bool g_esc_pressed = false;
steady::time_point g_esc_time;

uint64_t esc_clock() {
    const steady::time_point t = steady::now();
    const uint64_t now =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
    if (!g_esc_pressed && g_esc_stretch && std::strcmp(step_cancel_stretch(), g_esc_stretch) == 0) {
        if (!g_stretch_seen) g_stretch_seen_ms = now;
        g_stretch_seen = true;
        if (now - g_stretch_seen_ms >= g_esc_after_ms) {
            key_queue_unget(KEY_ESC);
            g_esc_pressed = true;
            g_esc_time = t;
        }
    }
    return now;
}

double ms_between(steady::time_point a, steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_EscDuringEngraving(benchmark::State& state) {
    const char* stretch = ESC_STRETCHES[state.range(0)];
    const bool one_path = std::strcmp(stretch, "first chain") == 0;
    const std::string path = one_path ? path_file(300000) : sheet_file(30);
    screen_blank(2);
    key_queue_init();
    set_ms_clock_source(esc_clock, 0);
    double to_return = 0, to_cleared = 0;
    std::string taken;
    for (auto _ : state) {
        engraving_state();
        key_queue_flush();
        TEntityList drawing;
        g_esc_stretch = stretch;
        g_esc_after_ms = static_cast<uint64_t>(state.range(1));
        g_stretch_seen = g_esc_pressed = false;
        bool engraved = drawing.Read(path.c_str()) == 0 && dxf_engrave_drawing(&drawing, 0.001, path, true);
        const steady::time_point returned = steady::now();
        taken = step_cancelled() ? step_cancel_stretch() : "not cancelled";
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        drawing.Clear();
        const steady::time_point cleared = steady::now();
        g_esc_stretch = nullptr;
        if (engraved || !g_esc_pressed) {
            state.SkipWithError("the stretch ended before the Esc");
            break;
        }
        to_return = ms_between(g_esc_time, returned);
        to_cleared = ms_between(g_esc_time, cleared);
    }
    set_ms_clock_source(nullptr, 0);
    state.SetLabel(std::string("cancelled in ") + taken);
    state.counters["esc_to_return_ms"] = to_return;
    state.counters["esc_to_cleared_ms"] = to_cleared;
}

} // namespace

BENCHMARK(BM_EscDuringEngraving)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 300}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngraveDrawing)->Arg(1)->Arg(3)->Arg(10)->Arg(30)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_EngraveScattered)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngraveOneChain)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainsThenOrder)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SnapPoints)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_Chain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_OrderNearestFirst)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_EngraveChainsOnePath)->Arg(16000)->Arg(32000)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_EngraveChainsStar)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_EngraveChainsAndOrderStar)
    ->ArgsProduct({{10000, 20000, 100000, 300000}, {ONE_POINT}})
    ->ArgsProduct({{10000, 20000, 100000}, {SCATTERED}})
    ->ArgsProduct({{5000, 10000, 20000}, {ONE_CELL}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderLayout)
    ->ArgsProduct({{10000, 25000, 100000}, {SPREAD, STRAY_FAR, STRAY_AT_ORIGIN, TWO_CLUSTERS}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainLayout)
    ->ArgsProduct({{10000, 25000, 100000}, {SPREAD, FAR_OUT}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
