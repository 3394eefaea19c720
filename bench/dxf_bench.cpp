// Drawing import at 10k and 100k entities: reading the file, adding the snap
// points, stringing every entity into chains (as engraving does) and the
// nearest-first order of those chains. The drawing is a grid of squares of
// four lines each, every second line stored backwards. Engraving's chain
// build also on one path of up to 400,000 connected lines stored in a
// shuffled order, and on lines that meet in one point, whose inner ends
// scatter closely about it, or crowd one cell of the gap (with the order of
// their chains). Chains and order of scattered segments beside the same
// with a stray segment far away, in two clusters far apart, or far out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_root.h"
#include "zph10/dxf/dxf2vtx.h"
#include "zph10/dxf/dxf_engrave.h"
#include "zph10/dxf/dxf_entities.h"
#include "zph10/dxf/dxf_ports.h"
#include "zph10/geometry/geometry.h"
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

// The whole engraving of a drawing of 10,000 entities a copy: reading,
// chains, nearest-first order, operations, and the posted G-code file.
void BM_EngraveDrawing(benchmark::State& state) {
    const int copies = static_cast<int>(state.range(0));
    const std::string path = sheet_file(copies);
    for (auto _ : state) {
        state.PauseTiming();
        engraving_state();
        TEntityList drawing;
        state.ResumeTiming();
        if (drawing.Read(path.c_str()) != 0) state.SkipWithError("drawing not read");
        if (!dxf_engrave_drawing(&drawing, 0.001, path, true)) state.SkipWithError("not engraved");
        state.PauseTiming();
        for (int i = 0; i < VTX_LIST_COUNT; ++i)
            vtx_list_clear(i);
        state.ResumeTiming();
    }
    state.counters["entities"] = 10000.0 * copies;
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_EngraveDrawing)->Arg(1)->Arg(3)->Arg(10)->Arg(30)->Iterations(1)->Unit(benchmark::kMillisecond)->Complexity();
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
