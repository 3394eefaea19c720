// Cutter compensation through the segment queue: a closed contour of 10,000
// lines and arcs, held whole while compensation is on (as queued-op
// execution holds a run) and compensated, built and judged at its end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace {

constexpr int SEGMENTS = 10000;
constexpr double TOOL_RADIUS = 0.05;
constexpr double AWAY_X = 101.0; // where the run comes on and goes off, outside the contour

struct seg_spec {
    int kind;
    double sx, sy, ex, ey, cx, cy;
};

// A wavy circle of radius 100 (corners 0.02 in and out, so some are concave),
// every fourth piece an arc bulging outward.
std::vector<seg_spec> make_contour() {
    std::vector<seg_spec> out;
    std::vector<double> px, py;
    for (int i = 0; i <= SEGMENTS; ++i) {
        const double a = 2.0 * M_PI * i / SEGMENTS;
        const double r = 100.0 + ((i % 2) ? 0.02 : -0.02) * (i != SEGMENTS);
        px.push_back(r * std::cos(a));
        py.push_back(r * std::sin(a));
    }
    for (int i = 0; i < SEGMENTS; ++i) {
        seg_spec s{1, px[i], py[i], px[i + 1], py[i + 1], 0, 0};
        if (i % 4 == 3) {
            // Centre on the inner side of the chord at three chords' radius.
            const double mx = 0.5 * (s.sx + s.ex), my = 0.5 * (s.sy + s.ey);
            const double dx = s.ex - s.sx, dy = s.ey - s.sy, len = std::hypot(dx, dy);
            const double rad = 3.0 * len, h = std::sqrt(rad * rad - 0.25 * len * len);
            s.kind = 3;
            s.cx = mx - dy / len * h;
            s.cy = my + dx / len * h;
        }
        out.push_back(s);
    }
    return out;
}

void setup_executive() {
    static bool ready = false;
    if (ready) return;
    machine_info_alloc();
    control_info.default_units_of_measure = 20;
    control_info.display_units_of_measure = 20;
    tg_set_default_units(20);
    const char letters[5] = {'X', 'Y', 'Z', 'N', 'N'};
    for (int a = 0; a < 5; ++a)
        axis_info[a].label = letters[a];
    jp_env_alloc();
    jp_set_environment(JP_ENV_ACTUAL);
    jp_set_master_phase(EXEC_PHASE);
    jp_set_master_phase(PARSE_PHASE);
    jpm_reset_parse();
    ready = true;
}

op_node* make_node(const seg_spec& sp, int run_count, int comp_mode = 42) {
    op_node* n = segment_node_create(OP_SEGMENT, -1, 0, -1, -1, 0);
    n->prev = n->next = n;
    segment_record* s = n->u.segment;
    s->seg_kind = sp.kind;
    s->seg_start[0] = sp.sx;
    s->seg_start[1] = sp.sy;
    s->seg_end[0] = sp.ex;
    s->seg_end[1] = sp.ey;
    s->seg_center[0] = sp.cx;
    s->seg_center[1] = sp.cy;
    s->seg_radius = std::hypot(sp.sx - sp.cx, sp.sy - sp.cy) + 1e-8;
    s->comp_mode = comp_mode;
    s->comp_radius = TOOL_RADIUS - 1e-8;
    s->seg_run_count = run_count;
    return n;
}

// Takes every op the pass left in the queue.
void take_all() {
    op_node* anchor = &SAQS->segment_queue_anchor;
    while (anchor->next != anchor) {
        op_node* n = anchor->next;
        op_buffer_unlink(n);
        op_node_release(n);
    }
}

void BM_CompensatedContour(benchmark::State& state) {
    setup_executive();
    const std::vector<seg_spec> contour = make_contour();
    for (auto _ : state) {
        saqs_clear(SAQS);
        parse_info->cutter_comp = 42;
        parse_info->chain_comp = 40;
        int queued = 0, run_count = 0, status = 0;
        // The run is held: nothing of it is compensated before it ends. It
        // comes on from outside the contour and goes off back there.
        const seg_spec lead_in{1, AWAY_X, 0.0, contour.front().sx, contour.front().sy, 0, 0};
        const seg_spec lead_out{1, contour.back().ex, contour.back().ey, AWAY_X, 0.0, 0, 0};
        saqs_enqueue(make_node(lead_in, ++run_count));
        ++queued;
        for (const seg_spec& sp : contour) {
            saqs_enqueue(make_node(sp, ++run_count));
            ++queued;
        }
        parse_info->cutter_comp = 40;
        saqs_enqueue(make_node(lead_out, ++run_count, 40));
        ++queued;
        execute_comp_pass(queued, 0, &status);
        if (status != 0) {
            state.SkipWithError("compensation refused the contour");
            break;
        }
        take_all();
    }
    state.counters["segments_per_s"] =
        benchmark::Counter(SEGMENTS, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CompensatedContour)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
