#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "comp_reach_judge.h"
#include "exec_fixture.h"
#include "zph10/base/job_status.h"
#include "zph10/base/record_blocks.h"
#include "zph10/executive/cutter_comp.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/op_queue.h"
#include "zph10/geometry/tolerance_scope.h"

namespace {

constexpr double PI = 3.14159265358979323846;

struct pt {
    double x, y;
};

// One programmed segment: kind 1 line, 2 clockwise arc, 3 counter-clockwise.
struct seg_def {
    int kind;
    pt start, end, centre;
    double z0 = 0.0, z1 = 0.0;
};

op_node* make_chain(const std::vector<seg_def>& specs, int mode, double radius) {
    op_node* head = nullptr;
    int id = 1;
    for (const seg_def& sp : specs) {
        op_node* n = segment_node_create(OP_SEGMENT, id, 0, id, -1, 0);
        segment_record* s = n->u.segment;
        s->seg_kind = sp.kind;
        s->seg_start[0] = sp.start.x;
        s->seg_start[1] = sp.start.y;
        s->seg_start[2] = sp.z0;
        s->seg_end[0] = sp.end.x;
        s->seg_end[1] = sp.end.y;
        s->seg_end[2] = sp.z1;
        s->seg_center[0] = sp.centre.x;
        s->seg_center[1] = sp.centre.y;
        s->seg_radius = std::hypot(sp.start.x - sp.centre.x, sp.start.y - sp.centre.y);
        s->comp_mode = mode;
        s->comp_radius = radius;
        s->seg_flag_b = 1;
        s->seg_run_count = id;
        segchain_append(&head, n);
        ++id;
    }
    return head;
}

double dist(pt a, pt b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

pt xy_of(const double v[8]) {
    return {v[0], v[1]};
}

// Points along a segment record, ends included (chords of a tenth of a degree
// for arcs; computed here, not by the code under test).
std::vector<pt> sample(const segment_record* s, int steps = 64) {
    std::vector<pt> out;
    const pt a = xy_of(s->seg_start), b = xy_of(s->seg_end);
    if ((s->seg_kind != 2 && s->seg_kind != 3) || s->seg_radius == 0.0) {
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            out.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
        }
        return out;
    }
    const pt c = xy_of(s->seg_center);
    const double a0 = std::atan2(a.y - c.y, a.x - c.x);
    double sweep = std::atan2(b.y - c.y, b.x - c.x) - a0;
    if (s->seg_kind == 3) {
        while (sweep < 0)
            sweep += 2 * PI;
    } else {
        while (sweep > 0)
            sweep -= 2 * PI;
    }
    if (dist(a, b) < 1e-9) sweep = 0.0;
    for (int i = 0; i <= steps; ++i) {
        const double ang = a0 + sweep * i / steps;
        out.push_back({c.x + s->seg_radius * std::cos(ang), c.y + s->seg_radius * std::sin(ang)});
    }
    return out;
}

double length_of(const segment_record* s) {
    const std::vector<pt> p = sample(s, 2000);
    double len = 0;
    for (size_t i = 1; i < p.size(); ++i)
        len += dist(p[i - 1], p[i]);
    return len;
}

double dist_to_segment(pt p, pt a, pt b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2;
    t = std::fmax(0.0, std::fmin(1.0, t));
    return dist(p, {a.x + t * dx, a.y + t * dy});
}

// Distance from a point to a programmed segment (a line, an arc, or the
// point of a zero-length segment).
double dist_to_programmed(pt p, const segment_record* s) {
    const pt a = xy_of(s->seg_start), b = xy_of(s->seg_end);
    if (s->seg_kind != 2 && s->seg_kind != 3) return dist_to_segment(p, a, b);
    const std::vector<pt> arc = sample(s, 4000);
    double best = 1e100;
    for (size_t i = 1; i < arc.size(); ++i)
        best = std::fmin(best, dist_to_segment(p, arc[i - 1], arc[i]));
    return best;
}

bool proper_cross(pt p1, pt p2, pt q1, pt q2) {
    auto orient = [](pt a, pt b, pt c) {
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    };
    const double d1 = orient(q1, q2, p1), d2 = orient(q1, q2, p2);
    const double d3 = orient(p1, p2, q1), d4 = orient(p1, p2, q2);
    const double e = 1e-12;
    return ((d1 > e && d2 < -e) || (d1 < -e && d2 > e)) &&
           ((d3 > e && d4 < -e) || (d3 < -e && d4 > e));
}

std::vector<op_node*> path_of(op_node* first) {
    std::vector<op_node*> out;
    for (op_node* n = segchain_first(first); n; n = n->next)
        out.push_back(n);
    return out;
}

const segment_record* copy_rec(const op_node* n) {
    return n->u.segment->comp_seg ? n->u.segment->comp_seg->u.segment : n->u.segment;
}

// The checks every compensated path must pass.
void expect_sound_path(const std::vector<op_node*>& path, double r, const char* what) {
    SCOPED_TRACE(what);
    for (size_t i = 0; i < path.size(); ++i) {
        const segment_record* c = copy_rec(path[i]);
        ASSERT_NE(path[i]->u.segment->comp_seg, nullptr) << "segment " << i << " has no copy";
        for (const pt& p : sample(c, 16)) {
            ASSERT_NEAR(dist_to_programmed(p, path[i]->u.segment), std::fabs(r), 2e-6)
                << "copy " << i << " strays from its programmed segment";
        }
        if (i + 1 < path.size()) {
            ASSERT_LE(dist(xy_of(c->seg_end), xy_of(copy_rec(path[i + 1])->seg_start)), 1e-7)
                << "copies " << i << " and " << i + 1 << " do not meet";
        }
    }
    // No two copies that are not neighbours cross each other.
    std::vector<std::vector<pt>> polys;
    for (op_node* n : path)
        polys.push_back(sample(copy_rec(n), 48));
    for (size_t i = 0; i < polys.size(); ++i)
        for (size_t j = i + 2; j < polys.size(); ++j)
            for (size_t a = 1; a < polys[i].size(); ++a)
                for (size_t b = 1; b < polys[j].size(); ++b)
                    ASSERT_FALSE(
                        proper_cross(polys[i][a - 1], polys[i][a], polys[j][b - 1], polys[j][b]))
                        << "copies " << i << " and " << j << " cross";
}

// An open chain cannot see a loop around its own start: the contours start
// in the middle of their longest edge.
void start_on_longest_edge(std::vector<pt>& v) {
    size_t best = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (dist(v[i], v[(i + 1) % v.size()]) > dist(v[best], v[(best + 1) % v.size()])) best = i;
    std::rotate(v.begin(), v.begin() + static_cast<long>(best), v.end());
}

// A convex contour, counter-clockwise, started in the middle of its first
// edge: a convex polygon whose corners are rounded with radius `round` (0
// keeps them sharp).
std::vector<seg_def> convex_contour(std::mt19937& rng, double round, double* perimeter) {
    std::uniform_int_distribution<int> count(3, 10);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = count(rng);
    std::vector<double> ang;
    for (int i = 0; i < n; ++i)
        ang.push_back(unit(rng) * 2 * PI);
    std::sort(ang.begin(), ang.end());
    // Corners far enough apart that every edge has a length.
    for (int i = 1; i < n; ++i)
        if (ang[i] - ang[i - 1] < 0.2) ang[i] = ang[i - 1] + 0.2;
    if (ang.back() - ang.front() > 2 * PI - 0.2) ang.back() = ang.front() + 2 * PI - 0.2;
    // Corners on a circle: every corner turns the same way.
    const double big_r = 2.0 + 3.0 * unit(rng);
    std::vector<pt> v;
    for (double a : ang)
        v.push_back({1.0 + big_r * std::cos(a), -0.5 + big_r * std::sin(a)});
    start_on_longest_edge(v);
    std::vector<seg_def> edges;
    *perimeter = 2 * PI * round;
    for (int i = 0; i < n; ++i) {
        const pt a = v[i], b = v[(i + 1) % n];
        const double len = dist(a, b);
        const pt nrm{(b.y - a.y) / len, -(b.x - a.x) / len}; // outward for counter-clockwise
        edges.push_back({1,
                         {a.x + round * nrm.x, a.y + round * nrm.y},
                         {b.x + round * nrm.x, b.y + round * nrm.y},
                         {0, 0}});
        *perimeter += len;
    }
    std::vector<seg_def> out;
    const double t = 0.2 + 0.6 * unit(rng);
    const seg_def& e0 = edges[0];
    const pt mid{e0.start.x + t * (e0.end.x - e0.start.x),
                 e0.start.y + t * (e0.end.y - e0.start.y)};
    auto corner_after = [&](int i) {
        if (round == 0) return;
        const seg_def& e = edges[i];
        const seg_def& f = edges[(i + 1) % n];
        out.push_back({3, e.end, f.start, v[(i + 1) % n]});
    };
    out.push_back({1, mid, e0.end, {0, 0}});
    corner_after(0);
    for (int i = 1; i < n; ++i) {
        out.push_back(edges[i]);
        corner_after(i);
    }
    out.push_back({1, e0.start, mid, {0, 0}});
    return out;
}

std::vector<seg_def> reversed(const std::vector<seg_def>& in) {
    std::vector<seg_def> out;
    for (auto it = in.rbegin(); it != in.rend(); ++it) {
        seg_def s = *it;
        std::swap(s.start, s.end);
        if (s.kind == 2 || s.kind == 3) s.kind = 5 - s.kind;
        out.push_back(s);
    }
    return out;
}

// A star-shaped polygon (corners at random radii about a centre), counter-
// clockwise, started in the middle of its first edge; concave corners and
// narrow spikes included.
std::vector<seg_def> star_contour(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(5, 14);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int n = count(rng);
    std::vector<pt> v;
    for (int i = 0; i < n; ++i) {
        const double a = (i + 0.3 * unit(rng)) * 2 * PI / n;
        // The corners around the start are wide: an open chain cannot see a
        // loop that closes around its own start.
        const bool near_start = i <= 2 || i == n - 1;
        const double r = near_start ? 4.0 - 0.5 * (i == 2 || i == n - 1) : 1.0 + 3.0 * unit(rng);
        v.push_back({r * std::cos(a), r * std::sin(a)});
    }
    std::vector<seg_def> out;
    const pt mid{0.5 * (v[0].x + v[1].x), 0.5 * (v[0].y + v[1].y)};
    out.push_back({1, mid, v[1], {0, 0}});
    for (int i = 1; i < n; ++i)
        out.push_back({1, v[i], v[(i + 1) % n], {0, 0}});
    out.push_back({1, v[0], mid, {0, 0}});
    return out;
}

// The building passes alone: the copies, their corners joined.
int build_copies(op_node* first, const cc_comp_mode& mode) {
    return cc_build_comp_path(first, mode);
}

// A job's run on the test's channel: its tolerances and the compensation
// mode carried in the channel's record.
cc_comp_mode channel_mode() {
    return cc_channel_mode();
}

class CutterCompTest : public ::testing::Test {
  protected:
    void SetUp() override {
        exec_fixture_setup();
        tg_set_tolerance(1e-8);
        chain_mode = channel_mode();
    }
    void TearDown() override {
        segchain_free(chain);
        parse_info->chain_comp = 40;
        tg_set_tolerance(0.0001);
    }
    // Compensates a contour as the continuation of a compensated run.
    std::vector<op_node*> compensate(const std::vector<seg_def>& specs, int mode, double r) {
        segchain_free(chain);
        chain = make_chain(specs, mode, r);
        parse_info->chain_comp = mode;
        EXPECT_EQ(build_copies(chain, chain_mode), 0);
        chain = segchain_first(chain);
        return path_of(chain);
    }
    op_node* chain = nullptr;
    cc_comp_mode chain_mode; // how compensate() compensates
};

TEST_F(CutterCompTest, OutsideOffsetOfConvexContoursAddsTwoPiRToThePerimeter) {
    std::mt19937 rng(20261212);
    struct side {
        bool clockwise;
        int mode;
        double sign;
    };
    const side sides[] = {{false, 42, 1.0}, {false, 41, -1.0}, {true, 41, 1.0}};
    for (int trial = 0; trial < 60; ++trial) {
        const double round = (trial % 3 == 0) ? 0.0 : 0.1 + 0.4 * (trial % 5) / 5.0;
        double perimeter = 0;
        std::vector<seg_def> contour = convex_contour(rng, round, &perimeter);
        const side& sd = sides[trial % 3];
        if (sd.clockwise) contour = reversed(contour);
        const double r = sd.sign * (0.05 + 0.05 * (trial % 7));
        const auto path = compensate(contour, sd.mode, r);
        expect_sound_path(path, r, "convex outside");
        double len = 0;
        for (op_node* n : path)
            len += length_of(copy_rec(n));
        EXPECT_NEAR(len, perimeter + 2 * PI * std::fabs(r), 1e-5) << "trial " << trial;
        if (HasFatalFailure()) return;
    }
}

struct copy_expect {
    int kind;
    pt start, end;
};

void expect_copies(const std::vector<op_node*>& path, const std::vector<copy_expect>& want) {
    ASSERT_EQ(path.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const segment_record* c = copy_rec(path[i]);
        EXPECT_EQ(c->seg_kind, want[i].kind);
        EXPECT_NEAR(c->seg_start[0], want[i].start.x, 1e-7);
        EXPECT_NEAR(c->seg_start[1], want[i].start.y, 1e-7);
        EXPECT_NEAR(c->seg_end[0], want[i].end.x, 1e-7);
        EXPECT_NEAR(c->seg_end[1], want[i].end.y, 1e-7);
    }
}

// A square of side 2, counter-clockwise, started in the middle of its bottom.
std::vector<seg_def> square_ccw() {
    return {{1, {1, 0}, {2, 0}, {0, 0}},
            {1, {2, 0}, {2, 2}, {0, 0}},
            {1, {2, 2}, {0, 2}, {0, 0}},
            {1, {0, 2}, {0, 0}, {0, 0}},
            {1, {0, 0}, {1, 0}, {0, 0}}};
}

TEST_F(CutterCompTest, SquareInsideIsTrimmedAndOutsideGetsQuarterArcsAboutTheCorners) {
    expect_copies(compensate(square_ccw(), 41, 0.25), {{1, {1, 0.25}, {1.75, 0.25}},
                                                       {1, {1.75, 0.25}, {1.75, 1.75}},
                                                       {1, {1.75, 1.75}, {0.25, 1.75}},
                                                       {1, {0.25, 1.75}, {0.25, 0.25}},
                                                       {1, {0.25, 0.25}, {1, 0.25}}});
    const auto outside = compensate(square_ccw(), 42, 0.25);
    expect_copies(outside, {{1, {1, -0.25}, {2, -0.25}},
                            {3, {2, -0.25}, {2.25, 0}},
                            {1, {2.25, 0}, {2.25, 2}},
                            {3, {2.25, 2}, {2, 2.25}},
                            {1, {2, 2.25}, {0, 2.25}},
                            {3, {0, 2.25}, {-0.25, 2}},
                            {1, {-0.25, 2}, {-0.25, 0}},
                            {3, {-0.25, 0}, {0, -0.25}},
                            {1, {0, -0.25}, {1, -0.25}}});
    EXPECT_DOUBLE_EQ(copy_rec(outside[1])->seg_center[0], 2.0);
    EXPECT_DOUBLE_EQ(copy_rec(outside[1])->seg_center[1], 0.0);
}

// A D shape (a chord and the arc over it, counter-clockwise, started in the
// middle of the chord; arcs below 135 degrees, which stay whole) turned to
// many orientations: inside, the chord's copy
// and the arc's copy are trimmed back to the point where they cross, on both
// corners, and the arc keeps its centre.
TEST_F(CutterCompTest, LineToArcCornersAreTrimmedToTheirCrossingAtAnyOrientation) {
    const struct {
        double drop, r; // centre below the chord's middle, tool radius
    } shapes[] = {{0.5, 0.1}, {0.45, 0.25}, {3.0, 0.05}, {0.8, 0.15}, {1.5, 0.08}};
    for (const auto& sh : shapes)
        for (int deg = 0; deg < 360; deg += 25) {
            SCOPED_TRACE(std::to_string(deg) + " deg, drop " + std::to_string(sh.drop));
            const double a = deg * PI / 180.0, ca = std::cos(a), sa = std::sin(a);
            auto at = [&](double x, double y) {
                return pt{2.0 + x * ca - y * sa, -1.0 + x * sa + y * ca};
            };
            const double big = std::hypot(1.0, sh.drop);
            const pt centre = at(0, -sh.drop);
            const auto path = compensate({{1, at(0, 0), at(1, 0), {0, 0}},
                                          {3, at(1, 0), at(-1, 0), centre},
                                          {1, at(-1, 0), at(0, 0), {0, 0}}},
                                         41, sh.r);
            // The chord's copy at height r meets the arc's copy (radius
            // big - r about the centre) at x = +-xc.
            const double xc = std::sqrt(std::pow(big - sh.r, 2) - std::pow(sh.r + sh.drop, 2));
            expect_copies(path, {{1, at(0, sh.r), at(xc, sh.r)},
                                 {3, at(xc, sh.r), at(-xc, sh.r)},
                                 {1, at(-xc, sh.r), at(0, sh.r)}});
            const segment_record* arc = copy_rec(path[1]);
            EXPECT_NEAR(arc->seg_center[0], centre.x, 1e-7);
            EXPECT_NEAR(arc->seg_center[1], centre.y, 1e-7);
            if (HasFailure()) return;
        }
}

TEST_F(CutterCompTest, FullCircleAndHelixAreSplitIntoQuarters) {
    for (double depth : {0.0, -4.0}) {
        const auto path = compensate({{3, {1, 0}, {1, 0}, {0, 0}, 0.0, depth}}, 41, 0.1);
        ASSERT_EQ(path.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const segment_record* s = path[i]->u.segment;
            const tg_pnt a = position_xy(s->seg_start), b = position_xy(s->seg_end);
            EXPECT_NEAR(segment_sweep(s, &a, &b), PI / 2, 1e-9);
            EXPECT_NEAR(s->seg_end[2], depth * (i + 1) / 4.0, 1e-9);
            EXPECT_NEAR(copy_rec(path[i])->seg_radius, 0.9, 1e-9);
        }
        expect_sound_path(path, 0.1, "circle");
    }
}

TEST_F(CutterCompTest, StartAndEndOfCompensation) {
    // A start on a move in Z alone leaves the start to the next X-Y move.
    segchain_free(chain);
    chain = make_chain(
        {{1, {0, 0}, {0, 0}, {0, 0}, 0.0, -1.0}, {1, {0, 0}, {2, 1}, {0, 0}, -1.0, -1.0}}, 41,
        0.25);
    parse_info->chain_comp = 40;
    ASSERT_EQ(build_copies(chain, channel_mode()), 0);
    EXPECT_EQ(chain->u.segment->z_only_move, 1);
    EXPECT_EQ(chain->next->u.segment->lead_in_line, 1);
    EXPECT_EQ(parse_info->chain_comp, 41);
    // The lead-in runs from the programmed point to the offset end.
    const segment_record* lead_in = copy_rec(chain->next);
    EXPECT_DOUBLE_EQ(lead_in->seg_start[0], 0.0);
    EXPECT_DOUBLE_EQ(lead_in->seg_start[1], 0.0);
    EXPECT_NEAR(dist_to_programmed(xy_of(lead_in->seg_end), chain->next->u.segment), 0.25, 1e-9);

    // A lead-out (G40) leaves from the end of the last copy and ends exactly at
    // the programmed point.
    segchain_free(chain);
    chain = make_chain({{1, {0, 0}, {2, 0}, {0, 0}}, {1, {2, 0}, {2.7, -1.3}, {0, 0}}}, 41, 0.25);
    chain->next->u.segment->comp_mode = 40;
    parse_info->chain_comp = 41;
    ASSERT_EQ(build_copies(chain, channel_mode()), 0);
    const auto path = path_of(chain);
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(copy_rec(path[1])->seg_end[0], 2.7);
    EXPECT_EQ(copy_rec(path[1])->seg_end[1], -1.3);
    EXPECT_EQ(copy_rec(path[1])->seg_start[0], copy_rec(path[0])->seg_end[0]);
    EXPECT_EQ(copy_rec(path[1])->seg_start[1], copy_rec(path[0])->seg_end[1]);
    EXPECT_EQ(parse_info->chain_comp, 40);
}

TEST_F(CutterCompTest, ChangeOfSideMidContourIsBridgedByALine) {
    segchain_free(chain);
    chain = make_chain({{1, {0, 0}, {2, 0}, {0, 0}}, {1, {2, 0}, {4, 0}, {0, 0}}}, 41, 0.25);
    chain->next->u.segment->comp_mode = 42;
    parse_info->chain_comp = 41;
    ASSERT_EQ(build_copies(chain, channel_mode()), 0);
    expect_copies(
        path_of(chain),
        {{1, {0, 0.25}, {2, 0.25}}, {1, {2, 0.25}, {2, -0.25}}, {1, {2, -0.25}, {4, -0.25}}});
}

TEST_F(CutterCompTest, NeighboursThatOnlyTouchAtTheirJointDoNotCross) {
    segchain_free(chain);
    chain = make_chain({{1, {0, 0}, {2, 0}, {0, 0}}, {1, {2, 0}, {2, 2}, {0, 0}}}, 41, 0.25);
    parse_info->chain_comp = 41;
    ASSERT_EQ(build_copies(chain, channel_mode()), 0);
    // Neighbours whose copies meet only at their shared end.
    op_node* a = copy_rec(chain) == chain->u.segment ? chain : chain->u.segment->comp_seg;
    op_node* b = chain->next->u.segment->comp_seg;
    EXPECT_EQ(cc_seg_intersect(a, b, channel_mode()), 0);
    EXPECT_EQ(a->u.segment->chain_a, nullptr);
}

// Queues a contour, runs the compensation pass after every segment as the
// execution of queued ops does with `hold` segments held back, and takes the
// segments that the pass lets go; returns the copies in the order they went.
std::vector<segment_record> run_through_queue(const std::vector<seg_def>& specs, int mode, double r,
                                              int hold) {
    std::vector<segment_record> done;
    auto distinct_ids = [] {
        int t = 0, last = -1;
        for (op_node* n = SAQS->segment_queue_anchor.next; n != &SAQS->segment_queue_anchor;
             n = n->next)
            if (n->op_id != last) ++t, last = n->op_id;
        return t;
    };
    auto take = [&](int h) {
        int t = distinct_ids();
        while (t > h) {
            op_node* first = SAQS->segment_queue_anchor.next;
            const int id = first->op_id;
            while (SAQS->segment_queue_anchor.next != &SAQS->segment_queue_anchor &&
                   SAQS->segment_queue_anchor.next->op_id == id) {
                op_node* n = SAQS->segment_queue_anchor.next;
                op_buffer_unlink(n);
                done.push_back(*copy_rec(n));
                op_node_release(n);
            }
            --t;
        }
    };
    parse_info->cutter_comp = mode;
    parse_info->chain_comp = mode;
    int run_count = 0;
    for (const seg_def& sp : specs) {
        op_node* n = make_chain({sp}, mode, r);
        n->prev = n->next = n;
        n->u.segment->seg_run_count = ++run_count;
        saqs_enqueue(n);
        int status = -1;
        execute_comp_pass(distinct_ids(), hold, &status);
        EXPECT_EQ(status, 0);
        take(hold);
    }
    // Compensation off: the rest goes.
    parse_info->cutter_comp = 40;
    int status = -1;
    execute_comp_pass(distinct_ids(), 0, &status);
    EXPECT_EQ(status, 0);
    take(0);
    return done;
}

// Two tangent arcs (G2 then a long G3, split in parts) given to the four
// places of a program's words: their parts' centres sit a little apart, and
// so do the copies' ends where they meet. The copies still meet exactly: a
// gap left open would run as a feed of its own, a count long.
TEST_F(CutterCompTest, CopiesOfTangentArcsMeetExactly) {
    auto words = [](pt p) { return pt{std::round(p.x * 1e4) / 1e4, std::round(p.y * 1e4) / 1e4}; };
    int checked = 0;
    for (int deg = 4; deg < 360; deg += 23)
        for (const double r1 : {0.7, 1.0, 1.3}) {
            SCOPED_TRACE(std::to_string(deg) + " deg, radius " + std::to_string(r1));
            const double t = deg * PI / 180, r2 = 1.1;
            const pt s = words({r1 * std::cos(t + 1), r1 * std::sin(t + 1)});
            const pt j = words({r1 * std::cos(t), r1 * std::sin(t)});
            const pt c2 = words({j.x + r2 * std::cos(t), j.y + r2 * std::sin(t)});
            const pt e = words({c2.x + r2 * std::cos(t + PI - 1), c2.y + r2 * std::sin(t + PI - 1)});
            const auto path = compensate({{2, s, j, {0, 0}}, {3, j, e, c2}}, 42, 0.25);
            for (size_t i = 0; i + 1 < path.size(); ++i) {
                const segment_record* a = copy_rec(path[i]);
                const segment_record* b = copy_rec(path[i + 1]);
                EXPECT_EQ(a->seg_end[0], b->seg_start[0]) << i;
                EXPECT_EQ(a->seg_end[1], b->seg_start[1]) << i;
                ++checked;
            }
            if (HasFailure()) return;
        }
    EXPECT_GE(checked, 16 * 3 * 3);
}

// How a contour run through the queue ended: the status of the pass that
// stopped it (0: none did), the program lines of the moves that ran, and the
// line the job message named.
struct queue_run {
    int status = 0;
    std::vector<int> lines_run;
    int named_line = 0;
    std::vector<tg_path_piece> moves; // the copies that ran, in the plane
};

// The walls of a queued contour: every segment but the lead-in (the first)
// and the lead-out (the last).
std::vector<tg_path_piece> walls_of(const std::vector<seg_def>& specs) {
    std::vector<tg_path_piece> walls;
    for (size_t k = 1; k + 1 < specs.size(); ++k) {
        const seg_def& d = specs[k];
        if (d.kind == 1 && d.start.x == d.end.x && d.start.y == d.end.y) continue;
        tg_path_piece w{};
        w.start = {d.start.x, d.start.y};
        w.end = {d.end.x, d.end.y};
        w.is_arc = d.kind != 1;
        w.centre = {d.centre.x, d.centre.y};
        w.ccw = d.kind == 3;
        walls.push_back(w);
    }
    return walls;
}

// Whether every move that ran, leads included, keeps the radius less the
// tolerance from every wall.
bool keeps_off_the_walls(const queue_run& run, const std::vector<seg_def>& specs, double r) {
    const std::vector<tg_path_piece> walls = walls_of(specs);
    tg_clearance_clash clash{};
    const bool clear = tg_path_clears_walls(run.moves.data(), run.moves.size(), walls.data(), walls.size(), r,
                                            0.0005, &clash);
    EXPECT_TRUE(clear) << "move " << clash.path_index << " comes within " << clash.distance << " of wall "
                       << clash.wall_index;
    return clear;
}

// Runs segments through the queue as a job does: compensation (`mode`)
// starts on the first, the last is the G40 lead-out; the pass runs after
// every segment with `hold` held back and the segments it lets go run.
// Segment k comes from program line k + 2.
queue_run queue_contour(const std::vector<seg_def>& specs, int mode, double r, int hold) {
    queue_run out;
    saqs_clear(SAQS);
    parse_info->chain_comp = 40;
    last_job_error = {};
    auto distinct_ids = [] {
        int t = 0, last = -1;
        for (op_node* n = SAQS->segment_queue_anchor.next; n != &SAQS->segment_queue_anchor;
             n = n->next)
            if (n->op_id != last) ++t, last = n->op_id;
        return t;
    };
    auto take = [&](int h) {
        for (int t = distinct_ids(); t > h; --t) {
            const int id = SAQS->segment_queue_anchor.next->op_id;
            while (SAQS->segment_queue_anchor.next != &SAQS->segment_queue_anchor &&
                   SAQS->segment_queue_anchor.next->op_id == id) {
                op_node* n = SAQS->segment_queue_anchor.next;
                op_buffer_unlink(n);
                out.lines_run.push_back(n->line_number);
                if (const op_node* c = n->u.segment->comp_seg) {
                    const segment_record* cs = c->u.segment;
                    tg_path_piece m{};
                    m.start = {cs->seg_start[0], cs->seg_start[1]};
                    m.end = {cs->seg_end[0], cs->seg_end[1]};
                    m.is_arc = (cs->seg_kind == 2 || cs->seg_kind == 3) && cs->seg_radius > 0.0;
                    m.centre = {cs->seg_center[0], cs->seg_center[1]};
                    m.ccw = cs->seg_kind == 3;
                    out.moves.push_back(m);
                }
                op_node_release(n);
            }
        }
    };
    for (size_t k = 0; k < specs.size(); ++k) {
        const int m = k + 1 == specs.size() ? 40 : mode;
        // G40 leaves the D word's radius in force, as the queue records it.
        op_node* n = make_chain({specs[k]}, m, r);
        n->prev = n->next = n;
        n->line_number = static_cast<int>(k) + 2;
        n->u.segment->seg_run_count = static_cast<int>(k) + 1;
        parse_info->cutter_comp = m;
        saqs_enqueue(n);
        // As the executor holds them: a run not yet compensated is held
        // whole until it ends.
        const int h = m == 40 ? 0 : parse_info->chain_comp == 40 ? CC_RUN_LIMIT : hold;
        execute_comp_pass(distinct_ids(), h, &out.status);
        if (out.status) {
            out.named_line = last_job_error.line_number;
            break;
        }
        take(h);
    }
    saqs_clear(SAQS);
    parse_info->cutter_comp = 40;
    parse_info->chain_comp = 40;
    return out;
}

// A pocket through `corners` (counter-clockwise) turned by `turn` about the
// origin: in from `middle` to the point `along` past the first corner on the
// first wall, round, back to that point and out to the middle. Clockwise
// (for G42) it runs the other way from the same first corner.
std::vector<seg_def> pocket(std::vector<pt> corners, double along, pt middle, double turn, bool ccw) {
    for (pt& p : corners)
        p = {p.x * std::cos(turn) - p.y * std::sin(turn), p.x * std::sin(turn) + p.y * std::cos(turn)};
    middle = {middle.x * std::cos(turn) - middle.y * std::sin(turn),
              middle.x * std::sin(turn) + middle.y * std::cos(turn)};
    if (!ccw) std::reverse(corners.begin() + 1, corners.end());
    const pt a = corners[0], b = corners[1];
    const double len = dist(a, b);
    const pt entry{a.x + (b.x - a.x) / len * along, a.y + (b.y - a.y) / len * along};
    std::vector<seg_def> out{{1, middle, entry, {0, 0}}};
    pt at = entry;
    for (size_t k = 1; k <= corners.size(); ++k) {
        out.push_back({1, at, corners[k % corners.size()], {0, 0}});
        at = corners[k % corners.size()];
    }
    if (along > 0) out.push_back({1, at, entry, {0, 0}});
    out.push_back({1, entry, middle, {0, 0}});
    return out;
}

std::vector<pt> regular(int sides, double side) {
    const double circumradius = side / 2 / std::sin(PI / sides);
    std::vector<pt> v;
    for (int k = 0; k < sides; ++k)
        v.push_back({circumradius * std::cos(2 * PI * k / sides - PI / 2 - PI / sides),
                     circumradius * std::sin(2 * PI * k / sides - PI / 2 - PI / sides)});
    return v;
}

// A triangle with a corner of 63 degrees at the end of its first wall.
const std::vector<pt> TRIANGLE_63 = {{-1.5312, -0.9201}, {1.4688, -0.9201}, {0.0624, 1.8401}};

// A seven-sided pocket whose first wall starts at a corner of 50 degrees.
const std::vector<pt> HEPTAGON_50 = {{-1.25, -0.8},       {0.95, -0.8},       {1.2309, -0.1658},
                                     {1.2734, 0.2969},    {1.0777, 0.5880},   {0.6436, 0.7075},
                                     {-0.0287, 0.6555}};

// Entered within the tool's reach of the corner at the end of the first
// wall, the first wall's copy would stand in the next wall: the path starts
// where the copies first keep the radius from every wall, the lead-in runs
// there, and the whole run keeps off the walls, at any hold-back,
// orientation and direction.
TEST_F(CutterCompTest, PocketEntryWithinReachOfTheNextCornerStartsWhereTheToolFits) {
    const struct {
        const char* name;
        std::vector<pt> corners;
        double along, r;
    } cases[] = {{"triangle 63 deg, D 0.4, 0.2 before the corner", TRIANGLE_63, 2.8, 0.2},
                 {"square, 0.04 of the side before the corner", regular(4, 2.0), 1.92, 0.25},
                 {"hexagon, 0.04 of the side before the corner", regular(6, 2.0), 1.92, 0.25}};
    for (const auto& c : cases)
        for (double turn : {0.0, 0.4, 1.3, 2.9, 4.4})
            for (bool ccw : {true, false})
                for (int hold : {2, 5, 50}) {
                    SCOPED_TRACE(std::string(c.name) + " turn " + std::to_string(turn) +
                                 (ccw ? " G41" : " G42") + " hold " + std::to_string(hold));
                    // Clockwise the first wall runs to the other neighbour:
                    // enter as near to its end.
                    std::vector<pt> corners = c.corners;
                    if (!ccw) std::rotate(corners.begin(), corners.begin() + 1, corners.end());
                    const auto specs = pocket(corners, c.along, {0, 0}, turn, ccw);
                    const queue_run run = queue_contour(specs, ccw ? 41 : 42, c.r, hold);
                    EXPECT_EQ(run.status, 0) << last_job_error.text;
                    EXPECT_GE(run.lines_run.size(), specs.size());
                    keeps_off_the_walls(run, specs, c.r);
                    if (HasFailure()) return;
                }
}

// Walls count at the height they are cut: a plunge after a lead-in within
// reach of a corner would cut into the wall below it, so it comes down where
// the path starts; a move down onto a lower lap's wall is refused.
TEST_F(CutterCompTest, WallsAreMeasuredAtTheirDepth) {
    // Square pocket entered at Z0 0.08 before its corner (1, -1), the plunge after.
    std::vector<seg_def> plunge = {{1, {0, 0}, {0.92, -1}, {0, 0}, 0, 0},
                                   {1, {0.92, -1}, {0.92, -1}, {0, 0}, 0, -0.1}};
    const std::vector<pt> square = {{0.92, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {0.92, -1}};
    for (size_t k = 1; k < square.size(); ++k)
        plunge.push_back({1, square[k - 1], square[k], {0, 0}, -0.1, -0.1});
    plunge.push_back({1, {0.92, -1}, {0, 0}, {0, 0}, -0.1, -0.1});
    // The first wall's copy lies within the radius of the wall through
    // (1, -1) upwards: the path starts where the next copy is clear, and the
    // lead-in and the plunge go there.
    const queue_run entered = queue_contour(plunge, 41, 0.25, 5);
    EXPECT_EQ(entered.status, 0) << last_job_error.text;
    keeps_off_the_walls(entered, plunge, 0.25);

    // Entered at Z-0.1 in the middle of a side 0.4 outside the walls of a
    // smaller pocket cut next at Z-0.2: the outer contour passes within the
    // tool's reach of the smaller pocket's walls, but above them; the
    // step-over to the smaller pocket, at its height, comes onto its bottom
    // side from outside: refused as a step-over that crosses its wall.
    std::vector<seg_def> steps = {{1, {0, 0}, {0, -1}, {0, 0}, -0.1, -0.1}};
    const std::vector<pt> outer = {{0, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}, {0, -1}};
    const std::vector<pt> inner = {{0, -0.6}, {0.6, -0.6}, {0.6, 0.6}, {-0.6, 0.6}, {-0.6, -0.6}, {0, -0.6}};
    for (size_t k = 1; k < outer.size(); ++k)
        steps.push_back({1, outer[k - 1], outer[k], {0, 0}, -0.1, -0.1});
    steps.push_back({1, {0, -1}, {0, -1}, {0, 0}, -0.1, -0.2});
    steps.push_back({1, {0, -1}, {0, -0.6}, {0, 0}, -0.2, -0.2});
    for (size_t k = 1; k < inner.size(); ++k)
        steps.push_back({1, inner[k - 1], inner[k], {0, 0}, -0.2, -0.2});
    steps.push_back({1, {0, -0.6}, {0, 0}, {0, 0}, -0.2, -0.2});
    for (int hold : {2, 5, 50}) {
        SCOPED_TRACE(hold);
        const queue_run run = queue_contour(steps, 41, 0.25, hold);
        EXPECT_EQ(run.status, 30);
        EXPECT_EQ(run.named_line, 9);
        EXPECT_NE(std::string(last_job_error.text).find("@COMP_STEP_OVER_MESSAGE"), std::string::npos)
            << last_job_error.text;
        EXPECT_TRUE(run.lines_run.empty());
    }
}

// A slot pocket with round ends: the full circle of each end runs through
// the slot, within the tool's reach of its straight sides' path; only the
// arcs are walls, so the slot is cut whole at any orientation and hold-back.
TEST_F(CutterCompTest, ArcWallsAreMeasuredToTheirArcNotTheirCircle) {
    for (double turn : {0.0, 0.3, 1.2, 2.5, 4.0})
        for (int hold : {1, 5, 50}) {
            SCOPED_TRACE("turn " + std::to_string(turn) + " hold " + std::to_string(hold));
            auto at = [&](double x, double y) {
                return pt{x * std::cos(turn) - y * std::sin(turn), x * std::sin(turn) + y * std::cos(turn)};
            };
            const std::vector<seg_def> slot = {
                {1, at(0, 0), at(0, -0.6), {0, 0}},     {1, at(0, -0.6), at(1, -0.6), {0, 0}},
                {3, at(1, -0.6), at(1, 0.6), at(1, 0)}, {1, at(1, 0.6), at(-1, 0.6), {0, 0}},
                {3, at(-1, 0.6), at(-1, -0.6), at(-1, 0)}, {1, at(-1, -0.6), at(0, -0.6), {0, 0}},
                {1, at(0, -0.6), at(0, 0), {0, 0}}};
            const queue_run run = queue_contour(slot, 41, 0.25, hold);
            EXPECT_EQ(run.status, 0) << last_job_error.text;
            for (int line = 2; line < 2 + static_cast<int>(slot.size()); ++line)
                EXPECT_NE(std::find(run.lines_run.begin(), run.lines_run.end(), line), run.lines_run.end())
                    << "line " << line << " never ran";
            if (HasFailure()) return;
        }
}

// A lead-in that runs across the contour it leads onto cuts into a wall
// that the contour itself keeps clear of: refused before it moves, naming
// the lead and saying that a lead cut a wall.
TEST_F(CutterCompTest, ALeadThatCutsAWallIsRefusedAsALead) {
    // Outside a 2 x 2 square (G42, counterclockwise), entered on its bottom
    // from above its left side.
    const std::vector<seg_def> specs = {{1, {-1, 1}, {1, 0}, {0, 0}},  {1, {1, 0}, {2, 0}, {0, 0}},
                                        {1, {2, 0}, {2, 2}, {0, 0}},   {1, {2, 2}, {0, 2}, {0, 0}},
                                        {1, {0, 2}, {0, 0}, {0, 0}},   {1, {0, 0}, {1, 0}, {0, 0}},
                                        {1, {1, 0}, {-1, 1}, {0, 0}}};
    for (int hold : {1, 5, 50}) {
        SCOPED_TRACE(hold);
        const queue_run run = queue_contour(specs, 42, 0.25, hold);
        EXPECT_EQ(run.status, 30);
        EXPECT_TRUE(run.lines_run.empty());
        EXPECT_EQ(run.named_line, 2); // the lead-in, across the left side
        EXPECT_NE(std::string(last_job_error.text).find("@COMP_LEAD_GOUGE_MESSAGE"), std::string::npos)
            << last_job_error.text;
    }
}

// The closed-contour mode belongs to the pocket clean-out's own calls: a
// job's compensation pass builds and checks its run as an open chain.
TEST_F(CutterCompTest, AJobsRunIsCompensatedAsAnOpenChain) {
    const auto specs = pocket(regular(4, 2.0), 1.92, {0, 0}, 0.4, true);
    const queue_run run = queue_contour(specs, 41, 0.25, 5);
    EXPECT_EQ(run.status, 0) << last_job_error.text;
    keeps_off_the_walls(run, specs, 0.25);
}

// A long run is held, compensated and checked whole: a pocket of 600 sides
// runs whole.
TEST_F(CutterCompTest, ALongRunRunsWhole) {
    const int sides = 600;
    std::vector<seg_def> specs = {{1, {0, 0}, {3, 0}, {0, 0}}};
    for (int k = 1; k <= sides; ++k) {
        const double a0 = 2 * PI * (k - 1) / sides, a1 = 2 * PI * k / sides;
        specs.push_back({1, {3 * std::cos(a0), 3 * std::sin(a0)}, {3 * std::cos(a1), 3 * std::sin(a1)}, {0, 0}});
    }
    specs.push_back({1, specs.back().end, {0, 0}, {0, 0}});
    for (int hold : {2, 8}) {
        const queue_run run = queue_contour(specs, 41, 0.2, hold);
        EXPECT_EQ(run.status, 0) << hold << " " << last_job_error.text;
        EXPECT_EQ(run.lines_run.size(), specs.size()) << hold;
    }
}

// Entered within the tool's reach of the corner where the contour closes:
// the run is read whole before it moves, so a pocket entered at its corner
// is trimmed where it closes, and one entered just past its corner starts
// where its first copy is clear of the closing wall; each is cut whole and
// keeps off the walls.
TEST_F(CutterCompTest, PocketEntryWithinReachOfTheClosingCornerStartsWhereTheToolFits) {
    const struct {
        const char* name;
        std::vector<pt> corners;
        double along, r;
    } cases[] = {{"heptagon, D 0.24, 0.205 after its 50 deg corner", HEPTAGON_50, 0.205, 0.12},
                 {"square entered at a corner", regular(4, 2.0), 0.0, 0.25},
                 {"triangle 0.1 after a corner", regular(3, 2.0), 0.1, 0.2}};
    for (const auto& c : cases)
        for (double turn : {0.0, 1.1, 3.7})
            for (int hold : {2, 5, 50}) {
                SCOPED_TRACE(std::string(c.name) + " turn " + std::to_string(turn) + " hold " +
                             std::to_string(hold));
                const auto specs = pocket(c.corners, c.along, {0, 0}, turn, true);
                const queue_run run = queue_contour(specs, 41, c.r, hold);
                EXPECT_EQ(run.status, 0) << last_job_error.text;
                EXPECT_GE(run.lines_run.size(), specs.size());
                keeps_off_the_walls(run, specs, c.r);
                if (HasFailure()) return;
            }
}

// A pocket through `corners` (counter-clockwise) turned by `turn` about the
// origin whose first side is an arc of radius 2 bulging out of the pocket
// (`out`) or into it. Compensation starts on that arc, with no lead-in line,
// `before` (along the arc) short of the corner at its end: round the pocket,
// back along the arc to the entry and out to the origin. Clockwise (for G42)
// it runs the other way from the same first corner.
struct arc_pocket {
    std::vector<seg_def> specs;
    pt entry;                // programmed start of the first arc
    pt centre;               // its centre
    bool tool_toward_centre; // the tool stands on the centre's side of it
};

arc_pocket pocket_entered_on_arc(std::vector<pt> corners, bool out, double before, double turn,
                                 bool ccw) {
    for (pt& p : corners)
        p = {p.x * std::cos(turn) - p.y * std::sin(turn),
             p.x * std::sin(turn) + p.y * std::cos(turn)};
    if (!ccw) std::reverse(corners.begin() + 1, corners.end());
    const double R = 2.0;
    const pt a = corners[0], b = corners[1];
    const double half = dist(a, b) / 2;
    const pt left{-(b.y - a.y) / (2 * half), (b.x - a.x) / (2 * half)};
    // The pocket lies left of the travel when counter-clockwise; an arc
    // bulging out of it has its centre on the pocket's side.
    const double side = (ccw ? 1.0 : -1.0) * (out ? 1.0 : -1.0);
    const double h = std::sqrt(R * R - half * half);
    const pt c{(a.x + b.x) / 2 + left.x * h * side, (a.y + b.y) / 2 + left.y * h * side};
    const int kind = side > 0 ? 3 : 2; // centre on the left of the travel: counter-clockwise
    const double at_b = std::atan2(b.y - c.y, b.x - c.x);
    const double at_e = kind == 3 ? at_b - before / R : at_b + before / R;
    const pt e{c.x + R * std::cos(at_e), c.y + R * std::sin(at_e)};
    arc_pocket p{{{kind, e, b, c}}, e, c, out};
    for (size_t k = 2; k <= corners.size(); ++k)
        p.specs.push_back({1, corners[k - 1], corners[k % corners.size()], {0, 0}});
    p.specs.push_back({kind, a, e, c});
    p.specs.push_back({1, e, {0, 0}, {0, 0}});
    return p;
}

// Where a tool of radius r stands when compensation has taken it onto the
// first arc, and how far that is from the pocket's straight wall `k` (its
// index in `specs`), or from all of them (k = 0).
pt arc_entry_tool_point(const arc_pocket& p, double r) {
    const double R = dist(p.entry, p.centre);
    const double s = p.tool_toward_centre ? 1.0 : -1.0;
    return {p.entry.x + s * r * (p.centre.x - p.entry.x) / R,
            p.entry.y + s * r * (p.centre.y - p.entry.y) / R};
}

double clearance_from_lines(const arc_pocket& p, double r, size_t k) {
    const pt t = arc_entry_tool_point(p, r);
    double nearest = 1e100;
    for (size_t w = 1; w + 2 < p.specs.size(); ++w)
        if (k == 0 || w == k)
            nearest = std::fmin(nearest, dist_to_segment(t, p.specs[w].start, p.specs[w].end));
    return nearest - r;
}

// Compensation that starts on an arc puts the tool at the arc's offset start.
// Entered 0.3 short of the corner at the arc's end, or 0.3 past the corner
// at its start, a tool that reaches the straight wall there is refused
// before anything moves, at any hold-back. So is a smaller tool: it stands
// on the arc's wall when compensation starts. Arcs bulging out of the pocket and into it, both
// ways round (counter-clockwise and clockwise arcs under G41 and G42), at
// several orientations; the reach is measured here on the programmed walls,
// and the tools are 0.6 and 1.4 of it.
TEST_F(CutterCompTest, PocketEnteredOnAnArcWithinReachOfACornerIsRefused) {
    const struct {
        const char* name;
        std::vector<pt> corners;
    } shapes[] = {{"triangle", regular(3, 2.0)}, {"square", regular(4, 2.0)}};
    for (const auto& shape : shapes)
        for (bool at_closure : {false, true})
            for (bool out : {true, false})
                for (double degrees : {0.0, 30.0, 45.0, 120.0, 200.0})
                    for (bool ccw : {true, false}) {
                        // Sides of 2 make arcs of 60 degrees.
                        const double before = at_closure ? 2.0 * PI / 3 - 0.3 : 0.3;
                        const arc_pocket p = pocket_entered_on_arc(shape.corners, out, before,
                                                                   degrees * PI / 180, ccw);
                        const size_t near_wall = at_closure ? p.specs.size() - 3 : 1;
                        // The tool radius that just reaches the wall.
                        double lo = 0.01, hi = 1.0;
                        ASSERT_GT(clearance_from_lines(p, lo, near_wall), 0.0);
                        ASSERT_LT(clearance_from_lines(p, hi, near_wall), 0.0);
                        while (hi - lo > 1e-9) {
                            const double mid = (lo + hi) / 2;
                            (clearance_from_lines(p, mid, near_wall) > 0.0 ? lo : hi) = mid;
                        }
                        for (double share : {0.6, 1.4}) {
                            const double r = share * lo;
                            // The smaller tool clears every straight wall.
                            if (share < 1.0) {
                                ASSERT_GT(clearance_from_lines(p, r, 0), 0.01);
                            }
                            for (int hold : {1, 5, 50}) {
                                SCOPED_TRACE(
                                    std::string(shape.name) +
                                    (at_closure ? " at its closure" : " at its next corner") +
                                    (out ? ", arc out" : ", arc in") + ", " +
                                    std::to_string(degrees) + " deg, " + (ccw ? "G41" : "G42") +
                                    (p.specs[0].kind == 3 ? " G3" : " G2") + ", r " +
                                    std::to_string(r) + ", hold " + std::to_string(hold));
                                last_job_error = {};
                                const queue_run run =
                                    queue_contour(p.specs, ccw ? 41 : 42, r, hold);
                                // The tool stands on the arc's wall when
                                // compensation takes it onto the arc: its first
                                // move cuts into that wall whatever the tool's
                                // size. Refused before anything moves, naming a
                                // wall, not the lead-out, and saying that the
                                // lead cut it.
                                EXPECT_EQ(run.status, 30);
                                EXPECT_GE(run.named_line, 2);
                                EXPECT_LE(run.named_line, static_cast<int>(p.specs.size()));
                                EXPECT_TRUE(run.lines_run.empty());
                                EXPECT_NE(std::string(last_job_error.text)
                                              .find("@COMP_LEAD_GOUGE_MESSAGE"),
                                          std::string::npos)
                                    << last_job_error.text;
                                if (HasFailure()) return;
                            }
                        }
                    }
}

// An outside contour entered 0.3 along its first wall whose lead-out runs
// back over the first wall's offset and past its far corner at the tool's
// radius from it: its copy crosses the first copy where the contour closes,
// and every wall runs. A lead-out along the wall's own line passes the
// corner nearer than the radius and would nick it: refused before any move.
TEST_F(CutterCompTest, LeadOutPastTheFirstCornerKeepsTheWholeContourAtAnyHoldBack) {
    for (int sides : {4, 5, 6})
        for (double turn : {0.0, 0.7, 2.2, 5.0})
            for (int hold : {2, 5, 50}) {
                SCOPED_TRACE(std::to_string(sides) + " sides, turn " + std::to_string(turn) +
                             ", hold " + std::to_string(hold));
                std::vector<pt> v = regular(sides, 2.0);
                for (pt& p : v)
                    p = {p.x * std::cos(turn) - p.y * std::sin(turn),
                         p.x * std::sin(turn) + p.y * std::cos(turn)};
                // Clockwise from corner 0, G41 keeps the tool outside.
                std::reverse(v.begin() + 1, v.end());
                const pt entry{0.7 * v[0].x + 0.3 * v[1].x, 0.7 * v[0].y + 0.3 * v[1].y};
                const double d = std::hypot(entry.x, entry.y);
                const pt lead_in{entry.x * (d + 1) / d, entry.y * (d + 1) / d};
                const double len = dist(v[0], v[1]);
                const pt u{(v[1].x - v[0].x) / len, (v[1].y - v[0].y) / len};
                // Left of the travel is outside: the tool's side.
                const pt lead_out{v[1].x + u.x - 0.4 * u.y, v[1].y + u.y + 0.4 * u.x};
                const pt on_line{v[1].x + u.x, v[1].y + u.y};
                std::vector<seg_def> specs{{1, lead_in, entry, {0, 0}}, {1, entry, v[1], {0, 0}}};
                for (size_t k = 2; k <= v.size(); ++k)
                    specs.push_back({1, v[k - 1], v[k % v.size()], {0, 0}});
                specs.push_back({1, v[0], entry, {0, 0}});
                specs.push_back({1, entry, lead_out, {0, 0}});
                // To the places of a program's words: the lead-out passes the
                // corner beside it, not through it.
                for (seg_def& sd : specs)
                    for (pt* p : {&sd.start, &sd.end})
                        *p = {std::round(p->x * 1e4) / 1e4, std::round(p->y * 1e4) / 1e4};
                const queue_run run = queue_contour(specs, 41, 0.4, hold);
                EXPECT_EQ(run.status, 0);
                for (int line = 3; line < 4 + sides; ++line)
                    EXPECT_NE(std::find(run.lines_run.begin(), run.lines_run.end(), line),
                              run.lines_run.end())
                        << "wall of line " << line << " never ran";
                specs.back().end = {std::round(on_line.x * 1e4) / 1e4, std::round(on_line.y * 1e4) / 1e4};
                const queue_run nicked = queue_contour(specs, 41, 0.4, hold);
                EXPECT_EQ(nicked.status, 30);
                EXPECT_TRUE(nicked.lines_run.empty());
                if (HasFailure()) return;
            }
}

TEST_F(CutterCompTest, HeldBackBatchesGiveTheSamePathAsOneChain) {
    std::vector<seg_def> contour = square_ccw();
    // A step down in Z alone halfway up the right side.
    contour[1].end = {2, 1};
    contour.insert(contour.begin() + 2,
                   {{1, {2, 1}, {2, 1}, {0, 0}, 0.0, -0.1}, {1, {2, 1}, {2, 2}, {0, 0}}});
    for (size_t i = 3; i < contour.size(); ++i)
        contour[i].z0 = contour[i].z1 = -0.1;
    contour[2].z0 = -0.1;
    for (int hold : {1, 3, 50}) {
        SCOPED_TRACE(hold);
        saqs_clear(SAQS);
        const auto done = run_through_queue(contour, 42, 0.25, hold);
        const std::vector<copy_expect> want = {
            {1, {1, -0.25}, {2, -0.25}}, {3, {2, -0.25}, {2.25, 0}}, {1, {2.25, 0}, {2.25, 1}},
            {1, {2.25, 1}, {2.25, 1}},   {1, {2.25, 1}, {2.25, 2}},  {3, {2.25, 2}, {2, 2.25}},
            {1, {2, 2.25}, {0, 2.25}},   {3, {0, 2.25}, {-0.25, 2}}, {1, {-0.25, 2}, {-0.25, 0}},
            {3, {-0.25, 0}, {0, -0.25}}, {1, {0, -0.25}, {1, -0.25}}};
        ASSERT_EQ(done.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(done[i].seg_kind, want[i].kind);
            EXPECT_NEAR(done[i].seg_start[0], want[i].start.x, 1e-7);
            EXPECT_NEAR(done[i].seg_start[1], want[i].start.y, 1e-7);
            EXPECT_NEAR(done[i].seg_end[0], want[i].end.x, 1e-7);
            EXPECT_NEAR(done[i].seg_end[1], want[i].end.y, 1e-7);
        }
        // The step in Z stays in the path where it was programmed.
        EXPECT_DOUBLE_EQ(done[3].seg_end[2], -0.1);
        EXPECT_DOUBLE_EQ(done[2].seg_end[2], 0.0);
    }
}

// Random chains of lines, arcs with inconsistent centres, closed arcs, Z
// moves and changes of side and radius: compensation must keep one chain
// with a copy for every segment (and, in the sanitized build, lose nothing).
TEST_F(CutterCompTest, RandomChainsStayOneChainWithACopyForEverySegment) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-3, 3);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int trial = 0; trial < 400; ++trial) {
        op_node* head = nullptr;
        double x = 0, y = 0, z = 0;
        const int n = 2 + trial % 15;
        for (int i = 0; i < n; ++i) {
            op_node* nd = segment_node_create(OP_SEGMENT, i + 1, 0, i + 1, -1, 0);
            segment_record* s = nd->u.segment;
            const int c = pick(rng);
            double ex = c == 0 ? x : coord(rng), ey = c == 0 ? y : coord(rng);
            const double ez = c == 1 ? z - 0.5 : z;
            s->seg_kind = c < 6 ? 1 : (c < 8 ? 2 : 3);
            if (s->seg_kind != 1) {
                s->seg_center[0] = coord(rng);
                s->seg_center[1] = coord(rng);
                s->seg_radius = std::hypot(x - s->seg_center[0], y - s->seg_center[1]) + 1e-8;
                if (c == 9) ex = x, ey = y; // a full circle
            }
            s->seg_start[0] = x, s->seg_start[1] = y, s->seg_start[2] = z;
            s->seg_end[0] = ex, s->seg_end[1] = ey, s->seg_end[2] = ez;
            const int m = pick(rng);
            s->comp_mode = m < 1 ? 40 : (m < 8 ? 41 : 42);
            s->comp_radius = (pick(rng) < 8 ? 1 : -1) * (0.05 + 0.1 * pick(rng));
            s->seg_flag_b = 1;
            s->seg_run_count = i + 1;
            segchain_append(&head, nd);
            x = ex, y = ey, z = ez;
        }
        parse_info->chain_comp = trial % 3 == 0 ? 40 : 41;
        const int status = build_copies(head, channel_mode());
        ASSERT_EQ(status, 0) << "trial " << trial;
        ASSERT_EQ(head->prev, nullptr) << "trial " << trial;
        int count = 0;
        for (op_node* m = head; m; m = m->next) {
            ASSERT_LT(++count, 1000) << "trial " << trial << ": the chain runs in a circle";
            ASSERT_NE(m->u.segment->comp_seg, nullptr) << "trial " << trial;
            if (m->next) {
                ASSERT_EQ(m->next->prev, m) << "trial " << trial;
            }
        }
        segchain_free(head);
    }
}

TEST_F(CutterCompTest, RadiusChangeAtAnOutsideCornerMeetsTheNextCopy) {
    for (const double second : {0.15, 0.35}) {
        SCOPED_TRACE(second);
        segchain_free(chain);
        chain = make_chain({{1, {0, 0}, {2, 0}, {0, 0}}, {1, {2, 0}, {1, 2}, {0, 0}}}, 42, 0.25);
        chain->next->u.segment->comp_radius = second;
        parse_info->chain_comp = 42;
        ASSERT_EQ(build_copies(chain, channel_mode()), 0);
        const auto path = path_of(chain);
        ASSERT_EQ(path.size(), 3u);
        const segment_record* arc = copy_rec(path[1]);
        ASSERT_EQ(arc->seg_kind, 3);
        EXPECT_NEAR(arc->seg_radius, std::fmax(0.25, second), 1e-9);
        for (const double* end : {arc->seg_start, arc->seg_end})
            EXPECT_NEAR(dist(xy_of(end), {2, 0}), arc->seg_radius, 1e-9);
        for (size_t i = 0; i + 1 < path.size(); ++i)
            EXPECT_LE(
                dist(xy_of(copy_rec(path[i])->seg_end), xy_of(copy_rec(path[i + 1])->seg_start)),
                1e-7);
        EXPECT_NEAR(dist_to_programmed(xy_of(copy_rec(path[2])->seg_start), path[2]->u.segment),
                    second, 1e-9);
    }
}

TEST_F(CutterCompTest, QueuedBatchesOfConvexContoursMatchTheWholeChain) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 24; ++trial) {
        double perimeter = 0;
        const std::vector<seg_def> contour = convex_contour(rng, trial % 2 ? 0.2 : 0.0, &perimeter);
        std::vector<segment_record> whole;
        for (op_node* n : compensate(contour, 42, 0.1))
            whole.push_back(*copy_rec(n));
        const int hold = 1 + trial % 4;
        saqs_clear(SAQS);
        const auto done = run_through_queue(contour, 42, 0.1, hold);
        ASSERT_EQ(done.size(), whole.size()) << "trial " << trial << " hold " << hold;
        for (size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(done[i].seg_kind, whole[i].seg_kind);
            for (int k = 0; k < 2; ++k) {
                EXPECT_NEAR(done[i].seg_start[k], whole[i].seg_start[k], 1e-9) << "trial " << trial;
                EXPECT_NEAR(done[i].seg_end[k], whole[i].seg_end[k], 1e-9) << "trial " << trial;
            }
        }
    }
}

// Random runs through the queue with compensation switched on, off and
// across sides, moves in Z alone and arcs: after every pass the queue keeps
// program order and every segment the pass saw has its copy.
TEST_F(CutterCompTest, RandomRunsThroughTheQueueKeepOrderAndCopies) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coord(-3, 3);
    std::uniform_int_distribution<int> pick(0, 9);
    auto distinct_ids = [] {
        int t = 0, last = -1;
        for (op_node* n = SAQS->segment_queue_anchor.next; n != &SAQS->segment_queue_anchor;
             n = n->next)
            if (n->op_id != last) ++t, last = n->op_id;
        return t;
    };
    auto check_queue = [](int trial) {
        int last = 0;
        for (op_node* n = SAQS->segment_queue_anchor.next; n != &SAQS->segment_queue_anchor;
             n = n->next) {
            ASSERT_GE(n->op_id, last) << "trial " << trial << ": the queue left program order";
            ASSERT_NE(n->u.segment->comp_seg, nullptr) << "trial " << trial;
            last = n->op_id;
        }
    };
    // Random zigzags often bring the tool onto a wall of their run (a side
    // switched from G41 to G42 crosses the path): those runs are refused;
    // the queue must hold for both kinds, and enough run to their end.
    int completed = 0;
    for (int trial = 0; trial < 600; ++trial) {
        saqs_clear(SAQS);
        parse_info->chain_comp = 40;
        const int hold = trial % 6;
        double x = 0, y = 0, z = 0;
        int mode = 40, run = 0;
        bool refused = false;
        for (int i = 0; i < 25; ++i) {
            const int c = pick(rng);
            if (c <= 2) mode = 40 + c;
            parse_info->cutter_comp = mode;
            seg_def d{1, {x, y}, {coord(rng), coord(rng)}, {0, 0}, z, z};
            const int kind = pick(rng);
            if (kind == 0) d.end = d.start;
            if (kind == 1) d.z1 = z - 0.3;
            const double len = dist(d.start, d.end);
            if (kind >= 6 && len > 1e-6) {
                // Centre on the bisector of the chord.
                const double h = coord(rng);
                d.kind = kind < 8 ? 2 : 3;
                d.centre = {0.5 * (d.start.x + d.end.x) - (d.end.y - d.start.y) / len * h,
                            0.5 * (d.start.y + d.end.y) + (d.end.x - d.start.x) / len * h};
            }
            op_node* n = make_chain({d}, mode, 0.01 + 0.01 * pick(rng));
            n->prev = n->next = n;
            n->u.segment->seg_run_count = ++run;
            n->u.segment->z_only_move = kind == 1 && len < 1e-6;
            saqs_enqueue(n);
            const int h = mode == 40 ? 0 : hold;
            const int queued = distinct_ids();
            int status = -1;
            execute_comp_pass(queued, h, &status);
            // A run whose path comes within the tool radius of one of its
            // walls is refused, and the job ends there.
            ASSERT_TRUE(status == 0 || status == 30) << status;
            if (status == 0 && mode != 40 && queued > h) check_queue(trial);
            if (HasFatalFailure()) return;
            if (status == 30) {
                refused = true;
                break;
            }
            // Execution takes what is not held back.
            for (int t = distinct_ids(); t > h; --t) {
                const int id = SAQS->segment_queue_anchor.next->op_id;
                while (SAQS->segment_queue_anchor.next != &SAQS->segment_queue_anchor &&
                       SAQS->segment_queue_anchor.next->op_id == id) {
                    op_node* first = SAQS->segment_queue_anchor.next;
                    op_buffer_unlink(first);
                    op_node_release(first);
                }
            }
            x = d.end.x, y = d.end.y, z = d.z1;
            if (mode == 40) parse_info->chain_comp = 40;
        }
        parse_info->cutter_comp = 40;
        if (refused) {
            saqs_clear(SAQS);
            continue;
        }
        int status = -1;
        execute_comp_pass(distinct_ids(), 0, &status);
        ASSERT_TRUE(status == 0 || status == 30) << status;
        if (status == 0) ++completed;
        saqs_clear(SAQS);
    }
    saqs_clear(SAQS);
    EXPECT_GE(completed, 20);
}

} // namespace

namespace {

// ---- Closed contours with their leads, compensated whole

// How a chain comes onto a closed contour and leaves it.
enum lead_kind {
    RADIAL,            // in and out square to the contour, at the middle of a side or a corner
    PAST_FIRST_CORNER, // in square to the contour, out (G40) along the first side past its end
    ARC_IN,            // in by a tangent arc of radius 0.4 onto the first side, out square to it
};

// A regular polygon with sides 2 long about the origin, turned by `turn`,
// run counter-clockwise or clockwise: its corners in the order run.
std::vector<pt> polygon_corners(int sides, double turn, bool ccw) {
    const double circumradius = 1.0 / std::sin(PI / sides);
    std::vector<pt> v;
    for (int k = 0; k < sides; ++k) {
        const double a = turn + 2 * PI * (ccw ? k : -k) / sides;
        v.push_back({circumradius * std::cos(a), circumradius * std::sin(a)});
    }
    return v;
}

// The chain a job's run holds for a closed contour through `corners`: the
// lead-in (compensation starts on it; a line, or a line and a tangent arc),
// the walls from the entry (the first corner, or the middle of the first
// side) once round, and a G40 lead-out. The walls are segments 2 to
// `*last_wall` counted from 1 (the arc, when there is one, is segment 2).
std::vector<seg_def> led_contour(const std::vector<pt>& corners, bool inside, bool ccw,
                                 bool at_corner, lead_kind lead, int* first_wall, int* last_wall) {
    const size_t n = corners.size();
    const pt a = corners[0], b = corners[1];
    const pt entry = at_corner ? a : pt{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const double len = dist(a, b);
    const pt d{(b.x - a.x) / len, (b.y - a.y) / len};
    // Inside a counter-clockwise contour the tool keeps left of the path.
    const bool left = inside == ccw;
    const pt toward_tool = left ? pt{-d.y, d.x} : pt{d.y, -d.x};
    const double from_entry = inside ? 0.7 * dist(entry, {0, 0}) : 1.0;
    const pt lead_point{entry.x + from_entry * toward_tool.x, entry.y + from_entry * toward_tool.y};
    std::vector<seg_def> specs;
    if (lead == ARC_IN) {
        const double rho = 0.4;
        const pt c{entry.x + rho * toward_tool.x, entry.y + rho * toward_tool.y};
        const pt on{c.x - rho * d.x, c.y - rho * d.y};
        specs.push_back({1, lead_point, on, {0, 0}});
        specs.push_back({left ? 3 : 2, on, entry, c});
    } else {
        specs.push_back({1, lead_point, entry, {0, 0}});
    }
    *first_wall = static_cast<int>(specs.size()) + 1;
    pt at = entry;
    for (size_t k = 1; k <= n; ++k) {
        specs.push_back({1, at, corners[k % n], {0, 0}});
        at = corners[k % n];
    }
    if (!at_corner) specs.push_back({1, at, entry, {0, 0}});
    *last_wall = static_cast<int>(specs.size());
    const pt out = lead == PAST_FIRST_CORNER ? pt{b.x + 0.7 * d.x, b.y + 0.7 * d.y}
                                             : pt{entry.x + toward_tool.x, entry.y + toward_tool.y};
    specs.push_back({1, entry, out, {0, 0}});
    return specs;
}

// A closed contour's run compensated whole, the way a job's run and a
// digitized chain are, judged by the outside measure: cut clean, or refused
// only where the measure's own reference path finds no clean path either.
// The walls are the run's moves between its G41/G42 move and its G40 move.
struct judged_run {
    int status;
    bool clean;          // cut, and the measure finds no gouge and no wall left
    bool clean_exists;   // the measure's reference path passes it
    std::string what;
};
judged_run compensate_and_judge(op_node* chain, const std::vector<seg_def>& specs, int side, double r) {
    namespace cr = comp_reach;
    const double tol = cr::TOL_INCH;
    cr::run_walls written;
    written.side = side == 41 ? 1 : -1;
    for (size_t k = 1; k + 1 < specs.size(); ++k)
        written.walls.push_back({specs[k].kind, {specs[k].start.x, specs[k].start.y},
                                 {specs[k].end.x, specs[k].end.y}, {specs[k].centre.x, specs[k].centre.y},
                                 static_cast<int>(k) + 1});
    cc_refusal refusal{};
    judged_run out{cc_compensate_run(chain, cc_channel_mode(), &refusal), false, false, {}};
    const cr::pt from{specs.front().start.x, specs.front().start.y}, to{specs.back().end.x, specs.back().end.y};
    const std::vector<cr::tool_move> reference = cr::reference_path(written, from, to, r, tol);
    out.clean_exists = !reference.empty() && cr::judge(written, reference, r, tol).clean();
    if (out.status != 0) return out;
    std::vector<cr::tool_move> moves;
    const int last = static_cast<int>(specs.size());
    for (op_node* n = segchain_first(chain); n; n = n->next) {
        const segment_record* c = copy_rec(n);
        cr::piece p{c->seg_kind == 2 || c->seg_kind == 3 ? c->seg_kind : 1, {c->seg_start[0], c->seg_start[1]},
                    {c->seg_end[0], c->seg_end[1]}, {c->seg_center[0], c->seg_center[1]}, n->op_id};
        if (p.kind != cr::LINE && (cr::radius_of(p) < 1e-9 || cr::norm(p.b - p.a) < 1e-9)) p.kind = cr::LINE;
        moves.push_back({p, n->op_id == 1 ? 1 : n->op_id == last ? 2 : 0});
    }
    const cr::verdict v = cr::judge(written, moves, r, tol);
    out.clean = v.clean();
    out.what = v.text();
    return out;
}

// Where the copies of a closed contour's elements cross its leads or one
// another where the contour closes (the lead-out starting where the contour
// starts, where a tangent arc lead-in ends; the contour closing at the
// arc's end), the crossing closes the contour: inside and outside
// triangles, squares and hexagons at many orientations, either way round,
// entered at a corner or at the middle of a side, are cut clean. Refused,
// and by the measure without a clean path: a lead-out run on along the
// first side past its corner (inside, its end lies beyond the wall; outside,
// its straight line from the contour passes within the radius of the first
// side's end), and inside a triangle or a square a lead-in square to the
// first side at its corner (it starts on or beyond the wall before it).
TEST_F(CutterCompTest, AClosedContourIsCutWholeWithItsLeadsOrRefusedWithoutACleanPath) {
    const double r = 0.25;
    int cases = 0, refused = 0;
    for (int sides : {3, 4, 6}) {
        for (int step = 0; step < 12; ++step) {
            const double turn = (4 + 30 * step) * PI / 180;
            for (bool inside : {true, false})
                for (bool ccw : {true, false})
                    for (bool at_corner : {false, true})
                        for (lead_kind lead : {RADIAL, PAST_FIRST_CORNER, ARC_IN}) {
                            // A tangent arc brings the tool onto a side.
                            if (lead == ARC_IN && at_corner) continue;
                            SCOPED_TRACE(testing::Message()
                                         << sides << " sides at " << 4 + 30 * step << " deg"
                                         << (inside ? " inside" : " outside")
                                         << (ccw ? " ccw" : " cw")
                                         << (at_corner ? " corner entry" : " side entry")
                                         << " lead " << lead);
                            int first_wall = 0, last_wall = 0;
                            std::vector<seg_def> specs =
                                led_contour(polygon_corners(sides, turn, ccw), inside, ccw,
                                            at_corner, lead, &first_wall, &last_wall);
                            const int side = inside == ccw ? 41 : 42;
                            segchain_free(chain);
                            chain = make_chain(specs, side, r);
                            segchain_last(chain)->u.segment->comp_mode = 40;
                            parse_info->chain_comp = 40;
                            const judged_run got = compensate_and_judge(chain, specs, side, r);
                            chain = segchain_first(chain);
                            ++cases;
                            if (got.status == 0) {
                                EXPECT_TRUE(got.clean) << got.what;
                                continue;
                            }
                            ++refused;
                            EXPECT_EQ(got.status, STATUS_COMP);
                            EXPECT_FALSE(got.clean_exists) << "refused though a clean path exists";
                            EXPECT_TRUE(lead == PAST_FIRST_CORNER ||
                                        (inside && at_corner && lead == RADIAL && sides <= 4))
                                << "refused";
                        }
        }
    }
    EXPECT_EQ(cases, 3 * 12 * 2 * 2 * 5);
    // Every lead-out past the first corner, and the corner entries inside
    // the triangles and the squares.
    EXPECT_EQ(refused, 3 * 12 * 2 * 2 * 2 + 2 * 12 * 2);
}

// The building passes work at 1e-8; the caller's round-off is back when
// they return, whichever way they return.
TEST_F(CutterCompTest, BuildingThePathLeavesTheCallersRoundOff) {
    const tg_tolerance_scope caller(0.0001);
    EXPECT_EQ(cc_build_comp_path(nullptr, chain_mode), 0);
    EXPECT_EQ(tg_get_tolerance(), 0.0001);
    chain = make_chain(square_ccw(), 41, 0.25);
    parse_info->chain_comp = 41;
    EXPECT_EQ(cc_build_comp_path(chain, chain_mode), 0);
    EXPECT_EQ(tg_get_tolerance(), 0.0001);
}

// Where each node's copy stands: what a run refused for memory must leave
// as built.
struct copy_shape {
    const op_node* node;
    bool has_copy;
    int kind;
    double start[3], end[3], centre[2], radius;
    bool operator==(const copy_shape&) const = default;
};
std::vector<copy_shape> copy_shapes(op_node* chain) {
    std::vector<copy_shape> out;
    for (op_node* n = segchain_first(chain); n; n = n->next) {
        const segment_record* c = copy_rec(n);
        out.push_back({n, n->u.segment->comp_seg != nullptr, c->seg_kind,
                       {c->seg_start[0], c->seg_start[1], c->seg_start[2]},
                       {c->seg_end[0], c->seg_end[1], c->seg_end[2]},
                       {c->seg_center[0], c->seg_center[1]},
                       c->seg_radius});
    }
    return out;
}

// A run's path goes into the chain all or nothing: whichever record the
// construction fails to get, the chain is whole, as built (every node with
// its copy as built, none added), and the run stops with 210; or the take
// only cost a saving and the run is cut. The runs are squares led in on a
// tangent arc, inside and outside.
TEST_F(CutterCompTest, ARunOutOfMemoryAtAnyTakeLeavesTheChainAsBuilt) {
    for (bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "inside" : "outside");
        int first_wall = 0, last_wall = 0;
        const std::vector<seg_def> specs =
            led_contour(polygon_corners(4, 0.3, true), inside, true, false, ARC_IN, &first_wall, &last_wall);
        const int side = inside ? 41 : 42;
        auto build = [&](cc_run_record* run) {
            segchain_free(chain);
            chain = make_chain(specs, side, 0.25);
            segchain_last(chain)->u.segment->comp_mode = 40;
            parse_info->chain_comp = 40;
            cc_refusal refusal{};
            EXPECT_EQ(cc_build_run(chain, cc_channel_mode(), run, &refusal), 0);
        };
        // The records a construction takes when it gets them all.
        cc_run_record whole_run;
        build(&whole_run);
        constexpr long PLENTY = 1L << 40;
        rb_takes_before_failure = PLENTY;
        int status = 0;
        cc_refusal refusal{};
        const bool cut = cc_construct_run(chain, &whole_run, &refusal, &status);
        const long takes = PLENTY - rb_takes_before_failure;
        rb_takes_before_failure = -1;
        ASSERT_TRUE(cut);
        int stopped = 0;
        for (long k = 0; k < takes; ++k) {
            SCOPED_TRACE(k);
            cc_run_record run;
            build(&run);
            const std::vector<copy_shape> as_built = copy_shapes(chain);
            rb_takes_before_failure = k;
            status = 0;
            const bool made = cc_construct_run(chain, &run, &refusal, &status);
            rb_takes_before_failure = -1;
            if (made) {
                EXPECT_EQ(status, 0);
                continue;
            }
            ++stopped;
            EXPECT_EQ(status, STATUS_NO_MEMORY);
            EXPECT_TRUE(copy_shapes(chain) == as_built);
            if (HasFailure()) return;
        }
        EXPECT_GT(stopped, 0);
    }
}

// Features smaller than the tool, each compensated whole by the
// construction and judged by the outside measure: the insides of star
// contours with spikes narrower than the tool, an inside arc smaller than
// the tool, a slot narrower than it, and slots as wide as it to within the
// tolerance. Each is cut clean or refused only where the measure's own path
// finds no clean path either; the slots as wide as the tool are cut, down to
// their bottoms.
TEST_F(CutterCompTest, FeaturesSmallerThanTheToolAreCutCleanOrRefusedWithoutACleanPath) {
    struct feature {
        std::string name;
        std::vector<seg_def> specs; // lead-in, walls, lead-out
        double r;
        bool cut; // a clean path exists and must be taken
    };
    std::vector<feature> features;
    // An open profile, the tool on its left, led in and out square to it.
    auto profile = [](std::vector<seg_def> walls) {
        walls.insert(walls.begin(), {1, {0, 0.6}, {0, 0}, {0, 0}});
        walls.push_back({1, walls.back().end, {walls.back().end.x, 0.6}, {0, 0}});
        return walls;
    };
    features.push_back({"inside arc smaller than the tool",
                        profile({{1, {0, 0}, {1, 0}, {0, 0}}, {3, {1, 0}, {1.2, 0}, {1.1, 0}}, {1, {1.2, 0}, {3, 0}, {0, 0}}}),
                        0.25, false});
    for (const double width : {0.3, 0.5, 0.5 - 4e-5, 0.5 + 1e-9})
        features.push_back({"slot " + std::to_string(width) + " wide",
                            profile({{1, {0, 0}, {1, 0}, {0, 0}},
                                     {1, {1, 0}, {1, -2}, {0, 0}},
                                     {1, {1, -2}, {1 + width, -2}, {0, 0}},
                                     {1, {1 + width, -2}, {1 + width, 0}, {0, 0}},
                                     {1, {1 + width, 0}, {3, 0}, {0, 0}}}),
                            0.25, width >= 0.5 - 4e-5});
    // Stars led in from their middle, which every corner sees.
    std::mt19937 rng(4242);
    for (int trial = 0; trial < 30; ++trial) {
        std::vector<seg_def> walls = star_contour(rng);
        walls.insert(walls.begin(), {1, {0, 0}, walls.front().start, {0, 0}});
        walls.push_back({1, walls.back().end, {0, 0}, {0, 0}});
        features.push_back({"star " + std::to_string(trial), walls, 0.05 + 0.1 * (trial % 5), false});
    }
    int cut = 0;
    for (const feature& f : features) {
        SCOPED_TRACE(f.name);
        segchain_free(chain);
        chain = make_chain(f.specs, 41, f.r);
        segchain_last(chain)->u.segment->comp_mode = 40;
        parse_info->chain_comp = 40;
        const judged_run got = compensate_and_judge(chain, f.specs, 41, f.r);
        chain = segchain_first(chain);
        if (got.status == 0) {
            EXPECT_TRUE(got.clean) << got.what;
            ++cut;
            continue;
        }
        EXPECT_EQ(got.status, STATUS_COMP);
        EXPECT_FALSE(got.clean_exists) << "refused though a clean path exists";
        EXPECT_FALSE(f.cut) << "refused";
    }
    // Most are cut: the spikes and the small arc are passed over.
    EXPECT_GT(cut, int(features.size()) / 2);
}

// The segments of a compensated run in program words, one move a line:
// "G0 X Y" where the tool stands, the G41/G42 lead-in, G1 lines and G2/G3
// arcs (I J from the start), the G40 lead-out. The lead-out is marked by
// comp mode 40 once the chain is made.
std::vector<seg_def> run_of(const char* text, int* side) {
    std::vector<seg_def> specs;
    std::istringstream in(text);
    std::string line;
    pt at{0, 0};
    int kind = 1;
    while (std::getline(in, line)) {
        auto word = [&](char w, double* v) {
            const size_t k = line.find(w);
            if (k == std::string::npos) return false;
            *v = std::stod(line.substr(k + 1));
            return true;
        };
        if (line.find("G41") != std::string::npos) *side = 41;
        if (line.find("G42") != std::string::npos) *side = 42;
        for (int g : {1, 2, 3})
            if (line.find("G" + std::to_string(g) + " ") != std::string::npos) kind = g;
        pt to = at;
        if (!word('X', &to.x) || !word('Y', &to.y)) continue;
        if (line.rfind("G0 ", 0) == 0 || line.find(" G0 ") != std::string::npos) {
            at = to;
            continue;
        }
        pt c{0, 0};
        if (kind != 1) {
            word('I', &c.x), word('J', &c.y);
            c = {at.x + c.x, at.y + c.y};
        }
        specs.push_back({kind, at, to, c});
        at = to;
    }
    return specs;
}

// Outlines entered where the copies of the contour's ends cross near the
// entry (a channel narrower than the tool, an arc entered at its start): the
// contour closes where they cross, and the run is cut clean.
TEST_F(CutterCompTest, AContourEnteredWhereItsEndsCrossClosesThere) {
    const struct {
        const char* name;
        double r;
        const char* text;
    } cases[] = {
        {"outside a star, entered in a channel narrower than the tool", 0.0984,
         "G0 X-0.1722 Y-0.9888\n"
         "G42 G1 X0.0613 Y-0.7833\n"
         "G1 X0.0629 Y-0.7830\n"
         "G3 X0.1611 Y-0.7311 I-0.0267 J0.1693\n"
         "G3 X0.6643 Y-0.1951 I1.0446 J-0.4765\n"
         "G1 X0.5552 Y0.3945\n"
         "G1 X-0.6429 Y0.8492\n"
         "G1 X-0.7990 Y0.2975\n"
         "G1 X-0.3562 Y-0.8491\n"
         "G1 X0.0349 Y-0.7875\n"
         "G1 X0.0613 Y-0.7833\n"
         "G40 G1 X-0.0555 Y-0.9673\n"},
        {"outside a star, entered onto an arc", 0.1818,
         "G0 X0.5195 Y-0.5818\n"
         "G42 G1 X0.5836 Y-0.2493\n"
         "G3 X0.0996 Y0.5351 I0.4544 J0.8219\n"
         "G1 X-0.7457 Y0.1136\n"
         "G1 X0.5836 Y-0.2493\n"
         "G40 G1 X0.3175 Y-0.7639\n"},
        {"outside a star, entered onto an arc, out the way it came", 0.2453,
         "G0 X1.1966 Y0.8461\n"
         "G42 G1 X0.8501 Y1.0273\n"
         "G3 X-1.0956 Y1.4103 I-0.6471 J1.8463\n"
         "G1 X-0.4183 Y-1.5001\n"
         "G1 X0.4062 Y-1.5541\n"
         "G1 X0.8501 Y1.0273\n"
         "G40 G1 X1.1966 Y0.8461\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int side = 0;
        const std::vector<seg_def> specs = run_of(c.text, &side);
        ASSERT_GE(specs.size(), 4u);
        segchain_free(chain);
        chain = make_chain(specs, side, c.r);
        segchain_last(chain)->u.segment->comp_mode = 40;
        parse_info->chain_comp = 40;
        const judged_run got = compensate_and_judge(chain, specs, side, c.r);
        chain = segchain_first(chain);
        ASSERT_EQ(got.status, 0);
        EXPECT_TRUE(got.clean) << got.what;
    }
}

} // namespace
