// The pocket clean-out's rings: a round boundary of 2,000 lines and arcs
// with 20 or 50 round islands, a half-inch tool at 10 % stepover; the
// tree of rough offsets is built as the End Pocket Cleanout builds it. The
// time per ring is the build time over the rings of the tree.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_root.h"

#include "zph10/executive/op_queue.h"
#include "zph10/geometry/geometry.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/paths_file.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/tool_files.h"
#include "zph10/toolpath/cleanout_contour.h"
#include "zph10/toolpath/post_clearance.h"
#include "zph10/toolpath/post_output.h"
#include "zph10/vantorix/current_values.h"
#include "zph10/vantorix/operation_lists.h"
#include "zph10/vantorix/operation_names.h"
#include "zph10/vantorix/parameter_blocks.h"
#include "zph10/vantorix/post_settings.h"
#include "zph10/vantorix/program_file.h"

namespace {

constexpr int SEGMENTS = 2000;
constexpr double POCKET_RADIUS = 4.0;
constexpr double TOOL_RADIUS = 0.25;
constexpr double STEPOVER = 0.05; // 10 % of the tool's diameter

op_node* segment(int kind, double sx, double sy, double ex, double ey, double cx, double cy,
                 int id) {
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
    for (const cleanout_contour* c = list->first; c; c = c->next)
        n += 1 + count_rings(c->children);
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
    }
    state.counters["rings"] = rings;
    state.counters["s_per_ring"] = benchmark::Counter(
        rings, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_CleanoutRings)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- A whole clean-out posted ----
//
// The End Pocket Cleanout of the round boundary of 2,000 pieces with 40
// round islands, a half-inch tool at 10 % stepover, ten levels, posted to a
// file: the rings, the writers, and the post's guard, which measures every
// cut against the walls and the floor the cuts leave. The guard's share is
// timed apart by measuring the posted program's cuts again on their own
// (the walls and the cuts as the guard records them, then its measure).

namespace post_bench {

constexpr int ISLANDS = 40;

vtx_operation* append(int type) {
    vtx_operation* op = vtx_op_alloc(type);
    vtx_op_insert_after(op, vtx_op_lists[VTX_LIST_PROGRAM].previous_operation);
    vm_op_init_params(op);
    return op;
}

void linear(double x, double y) {
    vtx_operation* l = append(VTX_LINEAR);
    vp_set_f64(l, line_p::END, x);
    vp_set_f64(l, line_p::END + 8, y);
    vp_set_f64(l, line_p::FEEDRATE, 10.0);
}

void arc(double x, double y, double cx, double cy) {
    vtx_operation* a = append(VTX_ARC);
    vp_set_u8(a, arc_p::ARC_TYPE, ARC_CP_EP);
    vp_set_f64(a, arc_p::END, x);
    vp_set_f64(a, arc_p::END + 8, y);
    vp_set_f64(a, arc_p::CENTER, cx);
    vp_set_f64(a, arc_p::CENTER + 8, cy);
    vp_set_u8(a, arc_p::PLANE_DIR, arc_plane_dir(17, 3));
    vp_set_f64(a, arc_p::FEEDRATE, 10.0);
}

// The islands' centres: on three rings about the middle, as above.
// Starts a program whose only cut is a clean-out with tool 1 (the rough and
// the finish tool), from a surface at 0, clearance 0.1, 0.1 a pass: its
// boundary and islands follow, then end_cleanout.
void begin_cleanout(double depth, double stepover, double finish_amount) {
    for (int i = 0; i < VTX_LIST_COUNT; ++i)
        vtx_list_clear(i);
    append(VTX_HEADER);
    vtx_operation* tool = append(VTX_TOOL_CHANGE);
    vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
    vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
    vtx_operation* c = append(VTX_CLEANOUT);
    vp_set_f64(c, clean_p::SURFACE, 0.0);
    vp_set_f64(c, clean_p::CLEARANCE, 0.1);
    vp_set_i32(c, clean_p::CLEARANCE_INC, 1);
    vp_set_f64(c, clean_p::RAPID_DEPTH, 0.05);
    vp_set_i32(c, clean_p::RAPID_DEPTH_INC, 1);
    vp_set_f64(c, clean_p::DEPTH, depth);
    vp_set_f64(c, clean_p::DEPTH_PER_PASS, 0.1);
    vp_set_f64(c, clean_p::STEPOVER, stepover);
    vp_set_f64(c, clean_p::ROUGH_FEED, 20.0);
    vp_set_f64(c, clean_p::FINISH_FEED, 8.0);
    vp_set_f64(c, clean_p::PLUNGE_RATE, 3.0);
    vp_set_f64(c, clean_p::FINISH_AMOUNT, finish_amount);
    vp_set_i32(c, clean_p::ROUGH_DIR, 1);
    vp_set_i32(c, clean_p::FINISH_DIR, finish_amount > 0.0 ? 1 : 0);
    vp_set_i32(c, clean_p::FINISH_TOOL, 1);
    vp_set_i16(c, clean_p::CLEANOUT_TYPE, 0);
}

// Ends the clean-out and the program and marks the clean-out's operations.
void end_cleanout() {
    append(VTX_END_CLEANOUT);
    append(VTX_END_PROGRAM);
    vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
    for (vtx_operation* op = vtx_op_at_block(VTX_LIST_PROGRAM, 4);
         op->operation_type != VTX_END_PROGRAM; op = op->next_operation)
        op->in_cleanout = 1;
}

// A round island of radius r about (x, y), as two half circles.
void round_island(double x, double y, double r) {
    vtx_operation* start = append(VTX_ISLAND_START);
    vp_set_f64(start, rapid_p::END, x + r);
    vp_set_f64(start, rapid_p::END + 8, y);
    vp_set_f64(start, rapid_p::END + 16, 0.0);
    arc(x - r, y, x, y);
    arc(x + r, y, x, y);
}

std::vector<std::array<double, 2>> island_centres(int count) {
    std::vector<std::array<double, 2>> out;
    const int per_ring[3] = {count / 6, count / 3, count - count / 6 - count / 3};
    for (int ring = 0; ring < 3; ++ring)
        for (int i = 0; i < per_ring[ring]; ++i) {
            const double a = 2.0 * M_PI * i / per_ring[ring] + 0.4 * ring;
            out.push_back({(ring + 1) * std::cos(a), (ring + 1) * std::sin(a)});
        }
    return out;
}
constexpr double ISLAND_RADIUS = 0.05;

// The program: Header, T1, the clean-out block of the boundary and the
// islands, End Pocket Cleanout, End of Program.
void build_program(double stepover = STEPOVER) {
    begin_cleanout(1.0, stepover, 0.0);
    linear(POCKET_RADIUS, 0.0);
    for (int i = 1; i <= SEGMENTS; ++i) {
        const double a = 2.0 * M_PI * i / SEGMENTS;
        const double x = POCKET_RADIUS * std::cos(a), y = POCKET_RADIUS * std::sin(a);
        if (i % 4 == 0)
            arc(x, y, 0.0, 0.0);
        else
            linear(x, y);
    }
    for (const auto& at : island_centres(ISLANDS)) {
        round_island(at[0], at[1], ISLAND_RADIUS);
    }
    end_cleanout();
}

// The conversational state a post starts from: inch units, the machine's
// parameters cleared, a half-inch tool 1, the program's folder.
const std::string& post_state() {
    const std::string& root = bench_root("cleanout_bench", "c/vantorix");
    if (!machine_info) machine_info_alloc();
    for (double& p : machine_info->p)
        p = 0.0;
    control_info.default_units_of_measure = 20;
    vtx_post_settings_from_setup();
    tg_set_default_units(20);
    std::snprintf(vantorix_path, sizeof vantorix_path, "%s/c/vantorix/", root.c_str());
    std::snprintf(vtx_program_path, sizeof vtx_program_path, "%s/c/vantorix/part.vtx",
                  root.c_str());
    vtx_lists_init();
    vm_init_op_names();
    vm_init_setup_values();
    vm_reset_master_rates();
    alloc_tool_tables();
    tool_library->tools[1] = tool_record_t{1, 0, 9, 3, 2000, -1, -1, 0, "mill"};
    tool_library->diameter_offsets[1] = float(2 * TOOL_RADIUS);
    tool_library->length_offsets[0] = 0.0f;
    return root;
}

long peak_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The posted program's moves handed to a guard on the pocket's walls, as
// the writers hand them over, then its measure; true when it clears.
bool guard_again(const std::vector<std::array<double, 6>>& moves) {
    vm_guard_state guard;
    vm_guard_start(guard, 0.0, TOOL_RADIUS);
    vm_guard_floor_outline(guard, false);
    for (int i = 0; i < SEGMENTS; ++i) {
        const double a0 = 2.0 * M_PI * i / SEGMENTS, a1 = 2.0 * M_PI * (i + 1) / SEGMENTS;
        const double x0 = POCKET_RADIUS * std::cos(a0), y0 = POCKET_RADIUS * std::sin(a0);
        const double x1 = POCKET_RADIUS * std::cos(a1), y1 = POCKET_RADIUS * std::sin(a1);
        if ((i + 1) % 4 == 0)
            vm_guard_wall_arc(guard, x0, y0, x1, y1, 0.0, 0.0, 3);
        else
            vm_guard_wall_line(guard, x0, y0, x1, y1);
    }
    for (const auto& at : island_centres(ISLANDS)) {
        vm_guard_floor_outline(guard, true);
        const double x = at[0], y = at[1], r = ISLAND_RADIUS;
        vm_guard_wall_arc(guard, x + r, y, x - r, y, x, y, 3);
        vm_guard_wall_arc(guard, x - r, y, x + r, y, x, y, 3);
    }
    for (const auto& m : moves) {
        const double end[3] = {m[1], m[2], m[3]}, centre[3] = {m[4], m[5], 0.0};
        vm_guard_note_move(guard, int(m[0]), end, centre);
    }
    return vm_guard_finish(guard) == 0;
}

// The posted file's moves: G0/G1/G2/G3 with X, Y and Z words (absolute),
// arcs' centres as I and J from their start: kind, end, centre.
std::vector<std::array<double, 6>> moves_of(const std::string& path, long* lines) {
    std::vector<std::array<double, 6>> out;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return out;
    char line[512];
    double at[3] = {0, 0, 0};
    int motion = 0;
    *lines = 0;
    while (std::fgets(line, sizeof line, f)) {
        ++*lines;
        bool moved = false;
        double ij[2] = {0, 0};
        const double from[2] = {at[0], at[1]};
        for (char* p = line; *p;) {
            const char c = *p;
            if (c == ';' || c == '(') break;
            char* end = nullptr;
            const double v = std::strtod(p + 1, &end);
            if (end == p + 1 ||
                (c != 'G' && c != 'X' && c != 'Y' && c != 'Z' && c != 'I' && c != 'J')) {
                ++p;
                continue;
            }
            if (c == 'G' && v >= 0 && v <= 3) motion = int(v);
            if (c == 'I' || c == 'J') ij[c - 'I'] = v;
            if (c == 'X' || c == 'Y' || c == 'Z') at[c - 'X'] = v, moved = true;
            p = end;
        }
        if (moved)
            out.push_back({double(motion), at[0], at[1], at[2], from[0] + ij[0], from[1] + ij[1]});
    }
    std::fclose(f);
    return out;
}

// The median length of the moves that cut across (G1, G2, G3 moving in X
// or Y), from the moves as `moves_of` reads them.
double median_move(const std::vector<std::array<double, 6>>& moves) {
    std::vector<double> lengths;
    for (size_t k = 1; k < moves.size(); ++k) {
        const auto &a = moves[k - 1], &b = moves[k];
        const double chord = std::hypot(b[1] - a[1], b[2] - a[2]);
        if (b[0] < 1 || chord == 0.0) continue;
        if (b[0] == 1) {
            lengths.push_back(chord);
            continue;
        }
        const double r = std::hypot(a[1] - b[4], a[2] - b[5]);
        double sweep = std::atan2(b[2] - b[5], b[1] - b[4]) - std::atan2(a[2] - b[5], a[1] - b[4]);
        if (b[0] == 2) sweep = -sweep;
        while (sweep <= 0)
            sweep += 2 * M_PI;
        lengths.push_back(r * sweep);
    }
    if (lengths.empty()) return 0.0;
    std::nth_element(lengths.begin(), lengths.begin() + long(lengths.size() / 2), lengths.end());
    return lengths[lengths.size() / 2];
}

// Posts the program `make` builds to a file below `root`, timed without the building;
// the lines and bytes written, the median move and the peak memory.
template <typename F>
void post_and_count(benchmark::State& state, const std::string& root, F make) {
    const std::string out = root + "/c/vantorix/posted.cnc";
    for (auto _ : state) {
        state.PauseTiming();
        make();
        state.ResumeTiming();
        if (vtx_post_to_file(out.c_str()) != 0) state.SkipWithError(vtx_post_error_msg);
    }
    long lines = 0;
    const std::vector<std::array<double, 6>> moves = moves_of(out, &lines);
    state.counters["lines"] = double(lines);
    state.counters["bytes"] = double(std::filesystem::file_size(out));
    state.counters["median_move"] = median_move(moves);
    state.counters["peak_MiB"] = double(peak_kib()) / 1024.0;
    for (int i = 0; i < VTX_LIST_COUNT; ++i)
        vtx_list_clear(i);
}

// The argument: the stepover in thousandths of an inch.
void BM_CleanoutPost(benchmark::State& state) {
    post_and_count(state, post_state(), [&] { build_program(double(state.range(0)) / 1000.0); });
}

// The guard alone on the posted program's cuts (the same post first).
void BM_CleanoutGuard(benchmark::State& state) {
    const std::string& root = post_state();
    const std::string out = root + "/c/vantorix/posted.cnc";
    build_program();
    if (vtx_post_to_file(out.c_str()) != 0) state.SkipWithError(vtx_post_error_msg);
    for (int i = 0; i < VTX_LIST_COUNT; ++i)
        vtx_list_clear(i);
    long lines = 0;
    const std::vector<std::array<double, 6>> moves = moves_of(out, &lines);
    for (auto _ : state)
        if (!guard_again(moves)) state.SkipWithError("the guard refused the posted program");
    state.counters["moves"] = double(moves.size());
}

// A notched pocket: a 4 x 3 rectangle whose long sides carry 20 notches
// each 0.09 wide (narrower than the tool), 0.3 deep and 0.19 apart, cleared
// at one level by a quarter-inch tool
// at 0.04 stepover; the whole post.
void BM_NotchedPost(benchmark::State& state) {
    const std::string& root = post_state();
    tool_library->diameter_offsets[1] = 0.25f;
    const std::string out = root + "/c/vantorix/posted.cnc";
    for (auto _ : state) {
        state.PauseTiming();
        begin_cleanout(0.1, 0.04, 0.0);
        linear(-2.0, -1.5);
        for (int side = 0; side < 2; ++side) {
            const double y = side ? 1.5 : -1.5, in = side ? -0.3 : 0.3;
            for (int k = 0; k < 20; ++k) {
                const double x0 = side ? 1.95 - 0.19 * k : -1.95 + 0.19 * k,
                             w = side ? -0.09 : 0.09;
                linear(x0, y);
                linear(x0, y + in);
                linear(x0 + w, y + in);
                linear(x0 + w, y);
            }
            linear(side ? -2.0 : 2.0, y);
            linear(side ? -2.0 : 2.0, side ? -1.5 : 1.5);
        }
        end_cleanout();
        state.ResumeTiming();
        if (vtx_post_to_file(out.c_str()) != 0) state.SkipWithError(vtx_post_error_msg);
    }
    long lines = 0;
    moves_of(out, &lines);
    state.counters["lines"] = double(lines);
    for (int i = 0; i < VTX_LIST_COUNT; ++i)
        vtx_list_clear(i);
}

// A notched pocket with islands: a 4 x 3 rectangle with rounded
// corners whose four sides carry notches 0.09 wide (narrower than the
// quarter-inch tool) and 0.3 deep with round bottoms, 0.19 apart, and
// eight islands (round ones and squares, one with a notch of its own),
// cleared at 0.04 stepover with a finish pass of 0.01 at one level.
// `W` and `H` are half the width and height; the islands' places scale with
// them.
// With `piece` above 0 the boundary's lines and arcs are each given as
// pieces about that long (a wall as some drawings give it).
void notched_arc_program(double stepover = 0.04, double W = 2.0, double H = 1.5, double depth = 0.1,
                         double piece = 0.0) {
    begin_cleanout(depth, stepover, 0.01);
    double at[2] = {-W + 0.25, -H};
    const auto linear = [&](double x, double y) {
        const int n = piece > 0 ? std::max(1, int(std::hypot(x - at[0], y - at[1]) / piece)) : 1;
        for (int k = 1; k <= n; ++k)
            post_bench::linear(at[0] + (x - at[0]) * k / n, at[1] + (y - at[1]) * k / n);
        at[0] = x, at[1] = y;
    };
    const auto arc = [&](double x, double y, double cx, double cy) {
        const double r = std::hypot(at[0] - cx, at[1] - cy),
                     a0 = std::atan2(at[1] - cy, at[0] - cx);
        double sweep = std::atan2(y - cy, x - cx) - a0;
        while (sweep <= 1e-9)
            sweep += 2 * M_PI;
        const int n = piece > 0 ? std::max(1, int(r * sweep / piece)) : 1;
        for (int k = 1; k < n; ++k)
            post_bench::arc(cx + r * std::cos(a0 + sweep * k / n),
                            cy + r * std::sin(a0 + sweep * k / n), cx, cy);
        post_bench::arc(x, y, cx, cy);
        at[0] = x, at[1] = y;
    };
    // Counter-clockwise from the bottom left corner's end: each side runs
    // from one rounded corner to the next, its notches 0.09 wide, their
    // bottoms half circles.
    const double R = 0.25, NW = 0.09, ND = 0.3, PITCH = 0.19, sx = W / 2.0, sy = H / 1.5;
    linear(-W + R, -H);
    struct side {
        double x0, y0, dx, dy; // start and direction along the side
        double length;
        double cx, cy, ex, ey; // the next corner's centre and end
    };
    const side sides[4] = {{-W + R, -H, 1, 0, 2 * (W - R), W - R, -H + R, W, -H + R},
                           {W, -H + R, 0, 1, 2 * (H - R), W - R, H - R, W - R, H},
                           {W - R, H, -1, 0, 2 * (W - R), -W + R, H - R, -W, H - R},
                           {-W, H - R, 0, -1, 2 * (H - R), -W + R, -H + R, -W + R, -H}};
    for (const side& sd : sides) {
        const double nx = -sd.dy, ny = sd.dx; // into the pocket is left of the way
        const int count = int((sd.length - 0.2) / PITCH);
        for (int k = 0; k < count; ++k) {
            const double t = 0.15 + k * PITCH;
            const double ax = sd.x0 + sd.dx * t, ay = sd.y0 + sd.dy * t;
            const double bx = ax + sd.dx * NW, by = ay + sd.dy * NW;
            linear(ax, ay);
            // Out of the pocket (right of the way), round at the bottom.
            linear(ax - nx * (ND - NW / 2), ay - ny * (ND - NW / 2));
            const double mx = (ax + bx) / 2 - nx * (ND - NW / 2),
                         my = (ay + by) / 2 - ny * (ND - NW / 2);
            arc(bx - nx * (ND - NW / 2), by - ny * (ND - NW / 2), mx, my);
            linear(bx, by);
        }
        linear(sd.x0 + sd.dx * sd.length, sd.y0 + sd.dy * sd.length);
        arc(sd.ex, sd.ey, sd.cx, sd.cy);
    }
    const double round_islands[4][2] = {{-1.2, -0.6}, {-1.2, 0.6}, {0.0, 0.0}, {1.2, 0.55}};
    for (const auto& at : round_islands) {
        round_island(at[0] * sx, at[1] * sy, 0.15);
    }
    const double square_islands[4][2] = {{-0.55, -0.75}, {0.6, -0.7}, {-0.5, 0.75}, {1.2, -0.35}};
    for (int k = 0; k < 4; ++k) {
        const double x = square_islands[k][0] * sx, y = square_islands[k][1] * sy, h = 0.16;
        vtx_operation* start = append(VTX_ISLAND_START);
        vp_set_f64(start, rapid_p::END, x - h);
        vp_set_f64(start, rapid_p::END + 8, y - h);
        vp_set_f64(start, rapid_p::END + 16, 0.0);
        post_bench::linear(x + h, y - h);
        if (k == 1) {
            // A notch narrower than the tool into the island's right side.
            post_bench::linear(x + h, y - 0.04);
            post_bench::linear(x + h - 0.12, y - 0.04);
            post_bench::linear(x + h - 0.12, y + 0.04);
            post_bench::linear(x + h, y + 0.04);
        }
        post_bench::linear(x + h, y + h);
        post_bench::linear(x - h, y + h);
        post_bench::linear(x - h, y - h);
    }
    end_cleanout();
}

// The argument: the tool's diameter in thousandths of an inch, the
// stepover 0.04 for the quarter-inch tool, else a quarter of the diameter.
// With a 0.375 in tool the tree's offsets run back through the islands and
// its rings are built as polygons.
void BM_NotchedArcPost(benchmark::State& state) {
    const std::string& root = post_state();
    const double diameter = double(state.range(0)) / 1000.0;
    tool_library->diameter_offsets[1] = float(diameter);
    post_and_count(state, root,
                   [&] { notched_arc_program(state.range(0) == 250 ? 0.04 : diameter / 4); });
}

// The notched pocket made 3 x 2 in, three levels of 0.1, a quarter of the
// tool's diameter as stepover; the arguments: the diameter in thousandths
// of an inch, and the length of the boundary's pieces in ten-thousandths
// (0: its lines and arcs as drawn; 110: pieces of 0.011 in, the moves of
// the dusty posts seen).
void BM_Notched3x2Post(benchmark::State& state) {
    const std::string& root = post_state();
    const double diameter = double(state.range(0)) / 1000.0;
    tool_library->diameter_offsets[1] = float(diameter);
    post_and_count(state, root, [&] {
        notched_arc_program(diameter / 4, 1.5, 1.0, 0.3, double(state.range(1)) / 10000.0);
    });
}

BENCHMARK(BM_CleanoutPost)->Arg(50)->Arg(40)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NotchedArcPost)->Arg(250)->Arg(375)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Notched3x2Post)
    ->Args({250, 0})
    ->Args({375, 0})
    ->Args({500, 0})
    ->Args({250, 110})
    ->Args({375, 110})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CleanoutGuard)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NotchedPost)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace post_bench

} // namespace
