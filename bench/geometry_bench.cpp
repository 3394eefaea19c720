// Hot routines of the geometry library: tolerance compares in the inner
// loops of cutter compensation, and line and arc intersections.
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/path_clearance.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Count of raw doubles per input set, not of shapes: a segment uses four of them and a circle
// three, so a set holds 256 segments or 341 circles, with one double left over.
constexpr size_t N = 1024;

// The fixed seed makes the data repeat. The benchmark library may call a function several times
// while it settles on an iteration count, and each call must time the same inputs.
std::vector<double> random_values(unsigned seed, double lo, double hi) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> v(N);
    for (double& x : v)
        x = dist(gen);
    return v;
}

// Cuts the flat array into groups of four, x and y of one end and then of the other, so both ends
// fall anywhere in the square from -10 to 10.
std::vector<tg_ls> random_segments(unsigned seed) {
    const std::vector<double> v = random_values(seed, -10.0, 10.0);
    std::vector<tg_ls> s(N / 4);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = {{v[4 * i], v[4 * i + 1]}, {v[4 * i + 2], v[4 * i + 3]}};
    return s;
}

// Takes centre x, centre y and radius from each group of three. The radius is the absolute value
// plus 1, so it stays between 1 and 6 and no circle is degenerate: a raw -2.5 gives 3.5.
std::vector<tg_circle> random_circles(unsigned seed) {
    const std::vector<double> v = random_values(seed, -5.0, 5.0);
    std::vector<tg_circle> c(N / 3);
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = {v[3 * i], v[3 * i + 1], std::fabs(v[3 * i + 2]) + 1.0};
    return c;
}

void BM_Compares(benchmark::State& state) {
    // Set in the benchmark itself, because a filter can run it alone, with no earlier one to set
    // the tolerance.
    tg_set_tolerance(TG_TOL_INCH);
    const std::vector<double> a = random_values(1, -1.0, 1.0);
    const std::vector<double> b = random_values(2, -1.0, 1.0);
    for (auto _ : state) {
        int hits = 0;
        for (size_t i = 0; i < N; ++i)
            hits += parmeq(a[i], b[i]) + parmlt(a[i], b[i]) + parmge(a[i], b[i]) +
                    parmle(a[i], b[i]) + parmzero(a[i]);
        // Keeps the sum in use; otherwise the optimizer could drop compares whose results go
        // nowhere.
        benchmark::DoNotOptimize(hits);
    }
    // Five compares per index, so one pass counts 5120 items. Change the 5 together with the list
    // of calls above.
    state.SetItemsProcessed(state.iterations() * N * 5);
}
BENCHMARK(BM_Compares);

void BM_IntSegments(benchmark::State& state) {
    tg_set_tolerance(TG_TOL_INCH);
    const std::vector<tg_ls> s = random_segments(3);
    for (auto _ : state) {
        int found = 0;
        tg_pnt p;
        // Pairs each segment with its neighbour, 255 pairs from 256 segments.
        for (size_t i = 0; i + 1 < s.size(); ++i)
            found += intsegments(&s[i], &s[i + 1], &p);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * (s.size() - 1));
}
BENCHMARK(BM_IntSegments);

void BM_IntCircleLnLs(benchmark::State& state) {
    tg_set_tolerance(TG_TOL_INCH);
    const std::vector<tg_ls> s = random_segments(4);
    const std::vector<tg_circle> c = random_circles(5);
    // The two sets differ in length, 256 segments against 341 circles, so the shorter one bounds
    // the index.
    const size_t n = std::min(s.size(), c.size());
    for (auto _ : state) {
        int total = 0;
        tg_pnt p1, p2;
        int16_t count;
        for (size_t i = 0; i < n; ++i) {
            intcircleln_ls(&c[i], &s[i], &p1, &p2, &count);
            total += count;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IntCircleLnLs);

void BM_IntCircles(benchmark::State& state) {
    tg_set_tolerance(TG_TOL_INCH);
    const std::vector<tg_circle> c = random_circles(6);
    for (auto _ : state) {
        int total = 0;
        tg_pnt p1, p2;
        int16_t count;
        // Neighbouring circles give 340 pairs. Centres and radii both vary, so the pairs can
        // cross, lie apart or lie one inside the other.
        for (size_t i = 0; i + 1 < c.size(); ++i) {
            intcircles(&c[i], &c[i + 1], &p1, &p2, &count);
            total += count;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * (c.size() - 1));
}
BENCHMARK(BM_IntCircles);

void BM_ArcExtents(benchmark::State& state) {
    tg_set_tolerance(TG_TOL_INCH);
    const std::vector<double> ang = random_values(7, 0.0, 6.28);
    const tg_circle circle = {1.0, -2.0, 3.0};
    std::vector<tg_pnt> pts(N);
    const tg_pnt centre = {circle.cx, circle.cy};
    // The arc ends are worked out before the timed loop, so that only arcextents is measured.
    for (size_t i = 0; i < N; ++i)
        pntangledist(1, &centre, circle.r, ang[i], &pts[i]);
    for (auto _ : state) {
        tg_box box;
        double sum = 0.0;
        for (size_t i = 0; i + 1 < N; ++i) {
            arcextents(&circle, &pts[i], &pts[i + 1], &box);
            sum += box.xmax - box.xmin;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (N - 1));
}
BENCHMARK(BM_ArcExtents);

// A tool path of 100,000 short lines and arcs (an offset of a serpentine)
// against 10,000 walls of the same kind: the path-to-walls check.
void BM_PathClearsWalls(benchmark::State& state) {
    // Each row is 100 pieces of 0.2, all running left to right, with rows 0.5 apart and no piece
    // joining them. Every fourth piece is an arc centred 0.05 below the middle of its chord.
    std::vector<tg_path_piece> path, walls;
    const auto serpentine = [](std::vector<tg_path_piece>* out, size_t n, double y_off) {
        const size_t per_row = 100;
        for (size_t i = 0; i < n; ++i) {
            const double row = double(i / per_row) * 0.5, x = double(i % per_row) * 0.2;
            const tg_pnt a = {x, row + y_off}, b = {x + 0.2, row + y_off};
            if (i % 4 == 3)
                out->push_back({a, b, true, {x + 0.1, row + y_off - 0.05}, true, long(i)});
            else
                out->push_back({a, b, false, {0, 0}, false, long(i)});
        }
    };
    serpentine(&path, 100000, 0.0);
    // The offset of 0.25 puts the straight wall pieces midway between path rows. The walls fill
    // 100 rows and the path 1000, so most of the path has no wall near it.
    serpentine(&walls, 10000, 0.25);
    for (auto _ : state) {
        tg_clearance_clash clash;
        benchmark::DoNotOptimize(tg_path_clears_walls(path.data(), path.size(), walls.data(),
                                                      walls.size(), 0.1, 0.0005, &clash));
    }
    // Items are path pieces only; the number of walls affects the time but not this count.
    state.SetItemsProcessed(state.iterations() * path.size());
}
BENCHMARK(BM_PathClearsWalls)->Unit(benchmark::kMillisecond);

} // namespace
