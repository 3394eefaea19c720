// The pocket clean-out's rings: a round boundary of 2,000 lines and arcs
// with 20 or 50 round islands, a half-inch tool at 10 % stepover; the
// tree of rough offsets is built as the End Pocket Cleanout builds it. The
// time per ring is the build time over the rings of the tree.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "zph10/executive/op_queue.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"
#include "zph10/toolpath/cleanout_contour.h"

namespace {

constexpr int SEGMENTS = 2000;
constexpr double POCKET_RADIUS = 4.0;
constexpr double TOOL_RADIUS = 0.25;
constexpr double STEPOVER = 0.05; // 10 % of the tool's diameter

op_node* segment(int kind, double sx, double sy, double ex, double ey, double cx, double cy, int id) {
    op_node* n = segment_node_create(OP_SEGMENT, id, 0, id, -1, 0);
    segment_record* s = n->u.segment;
    s->seg_kind = kind;
    s->seg_start[0] = sx, s->seg_start[1] = sy;
    s->seg_end[0] = ex, s->seg_end[1] = ey;
    s->seg_center[0] = cx, s->seg_center[1] = cy;
    s->seg_radius = std::hypot(sx - cx, sy - cy);
    s->seg_plane = 17;
    s->comp_mode = 40;
    s->check_flag = 1;
    s->seg_flag_b = 1;
    return n;
}

// A round boundary of lines, every fourth piece an arc of the circle.
op_node* boundary() {
    op_node* head = nullptr;
    std::vector<double> px, py;
    for (int i = 0; i <= SEGMENTS; ++i) {
        const double a = 2.0 * M_PI * i / SEGMENTS;
        px.push_back(POCKET_RADIUS * std::cos(a));
        py.push_back(POCKET_RADIUS * std::sin(a));
    }
    for (int i = 0; i < SEGMENTS; ++i) {
        int kind = 1;
        double cx = 0, cy = 0;
        if (i % 4 == 3) kind = 3; // an arc of the circle itself
        segchain_append(&head, segment(kind, px[i], py[i], px[i + 1], py[i + 1], cx, cy, i + 1));
    }
    return head;
}

// Round islands of radius 0.05 on three rings about the centre, far enough
// apart that their offsets stay apart: the rough rings merge them one by one.
void add_islands(cleanout_contour_list* islands, int count) {
    const int per_ring[3] = {count / 6, count / 3, count - count / 6 - count / 3};
    for (int ring = 0; ring < 3; ++ring)
        for (int i = 0; i < per_ring[ring]; ++i) {
            const double a = 2.0 * M_PI * i / per_ring[ring] + 0.4 * ring;
            const double x = (ring + 1) * std::cos(a), y = (ring + 1) * std::sin(a), r = 0.05;
            op_node* head = nullptr;
            segchain_append(&head, segment(3, x - r, y, x + r, y, x, y, 1));
            segchain_append(&head, segment(3, x + r, y, x - r, y, x, y, 2));
            cleanout_list_add(islands, head);
        }
}

int count_rings(const cleanout_contour_list* list) {
    if (!list) return 0;
    int n = 0;
    for (const cleanout_contour* c = list->first; c; c = c->next) n += 1 + count_rings(c->children);
    return n;
}

void BM_CleanoutRings(benchmark::State& state) {
    if (!machine_info) machine_info_alloc();
    control_info.default_units_of_measure = 20;
    tg_set_default_units(20);
    georoundoff = 5e-9;
    int rings = 0;
    for (auto _ : state) {
        cleanout_contour_list boundaries{}, islands{};
        cleanout_list_init(&boundaries);
        cleanout_list_init(&islands);
        cleanout_list_add(&boundaries, boundary());
        add_islands(&islands, int(state.range(0)));
        for (cleanout_contour* c = boundaries.first; c; c = c->next) {
            cleanout_close_contour(c);
            cleanout_orient_contour(c, 1, false);
        }
        for (cleanout_contour* c = islands.first; c; c = c->next) {
            cleanout_close_contour(c);
            cleanout_orient_contour(c, 1, true);
        }
        if (cleanout_build_tree(&boundaries, &islands, TOOL_RADIUS, STEPOVER) > 0)
            state.SkipWithError("the tree could not be built");
        rings = count_rings(&boundaries);
        cleanout_list_empty(&boundaries);
        cleanout_list_empty(&islands);
        cleanout_free_snapshots();
    }
    state.counters["rings"] = rings;
    state.counters["s_per_ring"] =
        benchmark::Counter(rings, benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}

BENCHMARK(BM_CleanoutRings)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
