/*
 * Sorts walls into a grid of square cells so that a piece is measured only against walls near it.
 * Building turns the walls into shapes, chooses a cell size from their extents, and lists for each
 * cell the walls whose boxes reach it, packed into runs of consecutive indices. The nearest-wall
 * query then walks those cells, so the grid has to be indexed first and again whenever its walls
 * change.
 */
#include "zph10/geometry/wall_grid.h"

#include <cmath>
#include <vector>

// Needs g->walls filled with at least one wall, because the averages divide by their number.
void pc_index_walls(pc_wall_grid* g, double min_cell) {
    const size_t n_walls = g->walls.size();
    pc_box all = {FAR_AWAY, FAR_AWAY, -FAR_AWAY, -FAR_AWAY};
    double sizes = 0.0;
    for (size_t i = 0; i < n_walls; ++i) {
        const pc_box b = g->walls.exact_box(i);
        all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
               std::max(all.y1, b.y1)};
        sizes += std::max(b.x1 - b.x0, b.y1 - b.y0);
    }
    // Cells about as large as a typical wall, and about as many as walls.
    const double width = all.x1 - all.x0, height = all.y1 - all.y0;
    const double by_count = std::sqrt(std::max(width * height, 0.0) / static_cast<double>(n_walls));
    // The largest demand wins. 100 walls of length 1 in a 20 by 5 area give 1 by both averages.
    // The last term bounds the grid at about 4097 cells a side, and 1e-9 keeps the divisor above
    // zero.
    g->cell = std::max({sizes / static_cast<double>(n_walls), by_count, 1e-9, min_cell,
                        std::max(width, height) / 4096.0});
    g->x0 = all.x0;
    g->y0 = all.y0;
    // The extra column takes walls on the far edge: width 20 with cell 1 has its edge in column
    // 20, the 21st.
    g->nx = static_cast<long>(width / g->cell) + 1;
    g->ny = static_cast<long>(height / g->cell) + 1;
    const size_t n_cells = static_cast<size_t>(g->nx * g->ny);
    // Count each cell's walls, then place them in their order (a compressed
    // cell list), then gather each cell's into runs.
    lp_vector<uint32_t> at(n_cells + 1, 0), items;
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint32_t> fill;
        if (pass == 1) {
            // Turns counts into starts: counts 2, 0, 3 become 0, 2, 2, 5. The copy in fill
            // advances as walls are placed, while at keeps the starts.
            for (size_t c = 0; c < n_cells; ++c)
                at[c + 1] += at[c];
            items.resize(at[n_cells]);
            fill.assign(at.begin(), at.end() - 1);
        }
        // Going through walls in ascending order leaves each cell's list ascending, which the
        // merging into runs below depends on.
        for (size_t w = 0; w < n_walls; ++w) {
            long i0, j0, i1, j1;
            pc_cell_range(*g, g->walls.exact_box(w), &i0, &j0, &i1, &j1);
            for (long j = j0; j <= j1; ++j)
                for (long i = i0; i <= i1; ++i) {
                    const size_t c = static_cast<size_t>(j * g->nx + i);
                    if (pass == 0)
                        ++at[c + 1];
                    else
                        items[fill[c]++] = static_cast<uint32_t>(w);
                }
        }
    }
    g->first.assign(n_cells + 1, 0);
    g->runs.clear();
    g->runs.reserve(items.size() / 2 + 1);
    for (size_t c = 0; c < n_cells; ++c) {
        g->first[c] = static_cast<uint32_t>(g->runs.size());
        for (uint32_t k = at[c]; k < at[c + 1]; ++k) {
            const uint32_t w = items[k];
            const pc_box b = g->walls.box(w);
            // Keeps a run of the previous cell from being extended by this one.
            if (g->runs.size() > g->first[c]) {
                pc_cell_run& run = g->runs.back();
                // Only the next index can join: walls 3, 4, 5, 9 become a run of three from 3 and
                // a run of one from 9, if the limit allows.
                if (run.first + run.count == w && run.count < PC_RUN_WALLS) {
                    // Bounds are rounded outward to float, so the narrower type cannot cut a wall
                    // out of its run's box.
                    run.x0 = std::min(run.x0, tg_float_below(b.x0));
                    run.y0 = std::min(run.y0, tg_float_below(b.y0));
                    run.x1 = std::max(run.x1, tg_float_above(b.x1));
                    run.y1 = std::max(run.y1, tg_float_above(b.y1));
                    ++run.count;
                    continue;
                }
            }
            g->runs.push_back({tg_float_below(b.x0), tg_float_below(b.y0), tg_float_above(b.x1), tg_float_above(b.y1), w, 1});
        }
    }
    // The closing entry lets the last cell's runs end at first[c + 1] like the others.
    g->first[n_cells] = static_cast<uint32_t>(g->runs.size());
    g->seen.assign(n_walls, PC_NOT_SEEN);
}

void pc_build_grid(const tg_path_piece* walls, size_t n_walls, pc_wall_grid* g) {
    size_t n_arcs = 0;
    for (size_t i = 0; i < n_walls; ++i)
        n_arcs += walls[i].is_arc ? 1 : 0;
    g->walls.reserve(n_walls, n_arcs);
    for (size_t i = 0; i < n_walls; ++i)
        g->walls.push_back(pc_make_shape(walls[i]));
    pc_index_walls(g, 0.0);
}

// The caller sets best->distance beforehand; best and wall change only for a strictly nearer wall,
// so ties keep the one met first.
void pc_measure_near(pc_wall_grid* g, const pc_shape& piece, double reach, pc_best* best,
                     size_t* wall) {
    pc_walk_cells(g, piece.box, reach, [&](uint32_t w) {
        // The limit shrinks as nearer walls are found, which spares later ones the exact
        // measurement.
        if (pc_box_gap_past(piece.box, g->walls.box(w), std::min(reach, best->distance), false)) return false;
        tg_pnt at;
        const double d = pc_piece_distance(piece, g->walls[w], &at);
        if (d < best->distance) {
            *best = {d, at};
            *wall = w;
        }
        return false;
    });
}
