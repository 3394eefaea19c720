// The distance of a path from plain walls and the check that it keeps a
// tool's radius from them, on the wall grid and the exact measures; the
// tolerances of every clearance judgement.
#include "zph10/geometry/path_clearance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "zph10/geometry/piece_measure.h"
#include "zph10/geometry/wall_grid.h"

double tg_path_wall_distance(const tg_path_piece* path, size_t n_path, const tg_path_piece* walls,
                             size_t n_walls, tg_clearance_clash* nearest) {
    if (n_path == 0 || n_walls == 0) return FAR_AWAY;
    pc_wall_grid grid;
    pc_build_grid(walls, n_walls, &grid);
    const pc_box grid_box = {grid.x0, grid.y0, grid.x0 + grid.cell * static_cast<double>(grid.nx),
                             grid.y0 + grid.cell * static_cast<double>(grid.ny)};
    const double span = std::hypot(grid_box.x1 - grid_box.x0, grid_box.y1 - grid_box.y0);
    pc_best overall = {FAR_AWAY, path[0].start};
    size_t overall_path = 0, overall_wall = 0;
    for (size_t p = 0; p < n_path; ++p) {
        const pc_shape piece = pc_make_shape(path[p]);
        // Widen the search until a wall within reach is found or the reach
        // passes the nearest distance already known.
        pc_best best = overall;
        size_t wall = overall_wall;
        for (double reach = grid.cell;; reach *= 2.0) {
            const double limit = std::min(reach, overall.distance);
            pc_measure_near(&grid, piece, limit, &best, &wall);
            // Done when a wall within the reach was found (none nearer lies
            // outside it), when the reach passes what is already known, or
            // when it holds the whole grid.
            if (best.distance <= limit || limit >= overall.distance ||
                reach > span + pc_box_gap(piece.box, grid_box))
                break;
        }
        if (best.distance < overall.distance) {
            overall = best;
            overall_path = p;
            overall_wall = wall;
        }
    }
    if (nearest) *nearest = {overall_path, overall_wall, overall.distance, overall.at};
    return overall.distance;
}

bool tg_path_clears_walls(const tg_path_piece* path, size_t n_path, const tg_path_piece* walls,
                          size_t n_walls, double radius, double tolerance,
                          tg_clearance_clash* clash) {
    if (n_path == 0 || n_walls == 0) return true;
    const double limit = radius - tolerance;
    pc_wall_grid grid;
    pc_build_grid(walls, n_walls, &grid);
    for (size_t p = 0; p < n_path; ++p) {
        const pc_shape piece = pc_make_shape(path[p]);
        pc_best best = {FAR_AWAY, pc_end0(piece)};
        size_t wall = 0;
        pc_measure_near(&grid, piece, std::max(limit, 0.0), &best, &wall);
        if (best.distance < limit) {
            if (clash) *clash = {p, wall, best.distance, best.at};
            return false;
        }
    }
    return true;
}

// ---- walls indexed for a stream of pieces ----

struct tg_wall_index {
    pc_wall_grid grid;
    // The finer grid over the walls' box: per cell, how many cells (in the
    // larger of the two directions) it lies from a cell that a wall's box
    // touches; a point of the cell then keeps (k - 1) cells from every wall.
    double x0 = 0, y0 = 0, cell = 1;
    long nx = 0, ny = 0;
    std::vector<uint32_t> cells_off;
};

void tg_wall_index_free::operator()(tg_wall_index* index) const {
    delete index;
}

tg_wall_index_ptr tg_index_walls(const tg_path_piece* walls, size_t n_walls, double fine_cell) {
    tg_wall_index_ptr index(new tg_wall_index);
    if (n_walls == 0) return index;
    pc_build_grid(walls, n_walls, &index->grid);
    const pc_wall_grid& g = index->grid;
    pc_box all = {FAR_AWAY, FAR_AWAY, -FAR_AWAY, -FAR_AWAY};
    for (size_t i = 0; i < g.walls.size(); ++i) {
        const pc_box b = g.walls.exact_box(i);
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1), std::max(all.y1, b.y1)};
    }
    const double width = all.x1 - all.x0, height = all.y1 - all.y0;
    // At most 1024 cells a side.
    index->cell = std::max({fine_cell, std::max(width, height) / 1024.0, 1e-9});
    index->x0 = all.x0;
    index->y0 = all.y0;
    index->nx = static_cast<long>(width / index->cell) + 1;
    index->ny = static_cast<long>(height / index->cell) + 1;
    const long nx = index->nx, ny = index->ny;
    constexpr uint32_t FAR_CELLS = UINT32_MAX / 2;
    std::vector<uint32_t>& k = index->cells_off;
    k.assign(static_cast<size_t>(nx * ny), FAR_CELLS);
    for (size_t w = 0; w < g.walls.size(); ++w) {
        const pc_box b = g.walls.exact_box(w);
        const long i0 = pc_cell_of(b.x0, index->x0, index->cell, nx);
        const long i1 = pc_cell_of(b.x1, index->x0, index->cell, nx);
        const long j0 = pc_cell_of(b.y0, index->y0, index->cell, ny);
        const long j1 = pc_cell_of(b.y1, index->y0, index->cell, ny);
        for (long j = j0; j <= j1; ++j)
            for (long i = i0; i <= i1; ++i) k[static_cast<size_t>(j * nx + i)] = 0;
    }
    // The cells' distance in the larger direction, in two sweeps.
    auto relax = [&](long i, long j, long di, long dj) {
        const long a = i + di, b = j + dj;
        if (a < 0 || b < 0 || a >= nx || b >= ny) return;
        uint32_t& here = k[static_cast<size_t>(j * nx + i)];
        here = std::min(here, k[static_cast<size_t>(b * nx + a)] + 1);
    };
    for (long j = 0; j < ny; ++j)
        for (long i = 0; i < nx; ++i) {
            relax(i, j, -1, 0);
            relax(i, j, -1, -1);
            relax(i, j, 0, -1);
            relax(i, j, 1, -1);
        }
    for (long j = ny - 1; j >= 0; --j)
        for (long i = nx - 1; i >= 0; --i) {
            relax(i, j, 1, 0);
            relax(i, j, 1, 1);
            relax(i, j, 0, 1);
            relax(i, j, -1, 1);
        }
    return index;
}

size_t tg_indexed_walls(const tg_wall_index* index) {
    return index ? index->grid.walls.size() : 0;
}

namespace {

// The least distance from any point of the box to the walls that the finer
// grid vouches for: 0 when the box leaves the grid or lies near a wall.
double pc_vouched_clearance(const tg_wall_index& x, const pc_box& b) {
    if (x.cells_off.empty()) return FAR_AWAY;
    if (b.x0 < x.x0 || b.y0 < x.y0 || b.x1 > x.x0 + x.cell * static_cast<double>(x.nx) ||
        b.y1 > x.y0 + x.cell * static_cast<double>(x.ny))
        return 0.0;
    const long i0 = pc_cell_of(b.x0, x.x0, x.cell, x.nx), i1 = pc_cell_of(b.x1, x.x0, x.cell, x.nx);
    const long j0 = pc_cell_of(b.y0, x.y0, x.cell, x.ny), j1 = pc_cell_of(b.y1, x.y0, x.cell, x.ny);
    // A long piece's box holds too many cells to read: it is measured.
    if ((i1 - i0 + 1) * (j1 - j0 + 1) > 4096) return 0.0;
    uint32_t least = UINT32_MAX;
    for (long j = j0; j <= j1 && least > 1; ++j)
        for (long i = i0; i <= i1; ++i) least = std::min(least, x.cells_off[static_cast<size_t>(j * x.nx + i)]);
    return least <= 1 ? 0.0 : static_cast<double>(least - 1) * x.cell;
}

} // namespace

bool tg_indexed_path_clears(tg_wall_index* index, const tg_path_piece* path, size_t n_path, double radius,
                            double tolerance, tg_clearance_clash* clash) {
    if (n_path == 0 || !index || index->grid.walls.empty()) return true;
    const double limit = radius - tolerance;
    for (size_t p = 0; p < n_path; ++p) {
        const pc_shape piece = pc_make_shape(path[p]);
        if (pc_vouched_clearance(*index, piece.box) >= limit) continue;
        pc_best best = {FAR_AWAY, pc_end0(piece)};
        size_t wall = 0;
        pc_measure_near(&index->grid, piece, std::max(limit, 0.0), &best, &wall);
        if (best.distance < limit) {
            if (clash) *clash = {p, wall, best.distance, best.at};
            return false;
        }
    }
    return true;
}

float tg_float_below(double v) {
    if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
    if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::max();
    if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float tg_float_above(double v) {
    return -tg_float_below(-v);
}

double tg_clearance_tolerance(bool millimetres) {
    return millimetres ? TG_CLEARANCE_TOLERANCE_MM : TG_CLEARANCE_TOLERANCE_INCH;
}

double tg_clearance_tolerance_in(int judged_units, int expressed_units) {
    const bool judged_mm = judged_units == 21, expressed_mm = expressed_units == 21;
    const double tolerance = tg_clearance_tolerance(judged_mm);
    if (judged_mm == expressed_mm) return tolerance;
    return judged_mm ? tolerance / 25.4 : tolerance * 25.4;
}

double tg_build_tolerance(int units) {
    const double inch = TG_CLEARANCE_TOLERANCE_INCH, mm = TG_CLEARANCE_TOLERANCE_MM / 25.4;
    const double finer = std::min(inch, mm);
    return units == 21 ? finer * 25.4 : finer;
}
