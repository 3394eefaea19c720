// The grid over the walls' boxes that the clearance measures search: each
// path piece, or each point, is measured only against the walls near it.
// The judge holds its path in one too, to find the steps near a wall's
// point. Inside the geometry library only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "zph10/base/large_pages.h"
#include "zph10/geometry/piece_measure.h"

// Walls listed in one cell that follow one another in their order (up to
// PC_RUN_WALLS of them), with a box holding theirs: a query whose reach
// ends short of the run's box ends short of each of its walls' boxes, so
// the run is passed over whole. A contour's walls come in such runs, and a
// query near a contour then looks at a few runs instead of every wall of
// its cells.
struct pc_cell_run {
    float x0, y0, x1, y1; // the box, rounded outward: it only passes runs over
    uint32_t first, count;
};

constexpr uint32_t PC_RUN_WALLS = 8;

// No query yet has measured the wall.
constexpr uint32_t PC_NOT_SEEN = UINT32_MAX;

// A uniform grid over the walls' boxes: each cell lists the walls whose box
// touches it, in their order, as runs.
struct pc_wall_grid {
    pc_shape_list walls;
    lp_vector<double> z_low, z_high; // per wall, when heights are judged
    lp_vector<double> z_top;         // per wall: the height it stands to (none: the stock's top)
    double x0 = 0, y0 = 0, cell = 1;
    long nx = 1, ny = 1;
    lp_vector<uint32_t> first; // cell i's runs are runs[first[i] .. first[i+1])
    lp_vector<pc_cell_run> runs;
    lp_vector<uint32_t> seen; // per wall: the last query that measured it
    uint32_t query = 0;
};

// The cell column (or row) holding coordinate v, clamped to the grid.
inline long pc_cell_of(double v, double origin, double cell, long n) {
    // Between the ends the floor of a positive quotient is its integer part.
    const double q = (v - origin) / cell;
    if (!(q > 0.0)) return 0;
    if (q >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<long>(q);
}

inline void pc_cell_range(const pc_wall_grid& g, const pc_box& b, long* i0, long* j0, long* i1,
                          long* j1) {
    *i0 = pc_cell_of(b.x0, g.x0, g.cell, g.nx);
    *i1 = pc_cell_of(b.x1, g.x0, g.cell, g.nx);
    *j0 = pc_cell_of(b.y0, g.y0, g.cell, g.ny);
    *j1 = pc_cell_of(b.y1, g.y0, g.cell, g.ny);
}

// Indexes the shapes already in g->walls; cells are at least min_cell wide.
void pc_index_walls(pc_wall_grid* g, double min_cell);

// Holds the walls' shapes and indexes them.
void pc_build_grid(const tg_path_piece* walls, size_t n_walls, pc_wall_grid* g);

// Visits once each wall listed in a cell that the box b grown by `reach`
// touches, in the cells' order and each cell's, but for the walls of runs
// whose box lies farther than `reach` from b (every visit passes those
// over); stops when visit returns true, and returns whether it did.
template <class Visit>
bool pc_walk_cells(pc_wall_grid* g, const pc_box& b, double reach, Visit&& visit) {
    const pc_box grown = {b.x0 - reach, b.y0 - reach, b.x1 + reach, b.y1 + reach};
    const double gx1 = g->x0 + g->cell * static_cast<double>(g->nx);
    const double gy1 = g->y0 + g->cell * static_cast<double>(g->ny);
    if (grown.x1 < g->x0 || grown.y1 < g->y0 || grown.x0 > gx1 || grown.y0 > gy1) return false;
    long i0, j0, i1, j1;
    pc_cell_range(*g, grown, &i0, &j0, &i1, &j1);
    // Before the count would reach the mark of a wall no query measured,
    // every mark is cleared and the count starts again.
    if (g->query == PC_NOT_SEEN - 1) {
        std::fill(g->seen.begin(), g->seen.end(), PC_NOT_SEEN);
        g->query = 0;
    }
    ++g->query;
    for (long j = j0; j <= j1; ++j)
        for (long i = i0; i <= i1; ++i) {
            const size_t c = static_cast<size_t>(j * g->nx + i);
            for (uint32_t k = g->first[c]; k < g->first[c + 1]; ++k) {
                const pc_cell_run& run = g->runs[k];
                if (pc_box_gap_past(b, {run.x0, run.y0, run.x1, run.y1}, reach, false)) continue;
                for (uint32_t w = run.first; w < run.first + run.count; ++w) {
                    if (g->seen[w] == g->query) continue;
                    g->seen[w] = g->query;
                    if (visit(w)) return true;
                }
            }
        }
    return false;
}

// Measures the piece against every wall whose box lies within `reach` of the
// piece's box; keeps the nearest in *best and its wall in *wall.
void pc_measure_near(pc_wall_grid* g, const pc_shape& piece, double reach, pc_best* best,
                     size_t* wall);

// Visits every item whose box lies within `reach` of box b and that meets
// a tool or wall at heights [z_low, z_high] (within z_tol); stops when visit
// returns true. In a grid of walls a wall is passed over when the lowest tip
// of the query stands at or above its top less the tolerance (a step meets
// what its lowest tip meets); in a grid of steps, a step is credited with
// cutting the query's wall only when its highest tip lies within the
// tolerance of the height the wall is cut to, so that a ramp is not
// credited along a step with the depth of its foot.
template <class Visit>
bool pc_visit_near(pc_wall_grid* g, const pc_box& b, double reach, double z_low, double z_high,
                   double z_tol, bool items_are_walls, Visit&& visit) {
    return pc_walk_cells(g, b, reach, [&](uint32_t w) {
        if (items_are_walls ? !g->z_top.empty() && z_low >= g->z_top[w] - z_tol : g->z_high[w] > z_high + z_tol)
            return false;
        if (pc_box_gap_past(b, g->walls.box(w), reach, false)) return false;
        return visit(w);
    });
}
