// The trimming's steps one by one: the clear stretches of a move, the
// bridge across a gap, the leads fitted to the path's ends.
#include "zph10/geometry/reach_trim_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double R = 0.1, TOL = 0.0005;
// What the trimming keeps from a wall: its radius less half the tolerance.
constexpr double KEEP = R - TOL / 2;

tg_path_piece line(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y1}, false, {0, 0}, false, 0};
}

tg_reach_wall wall(const tg_path_piece& p) {
    return {p, R, true, false, 0, 0};
}

// The distance from p to the segment a-b.
double to_segment(tg_pnt p, tg_pnt a, tg_pnt b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// A run's trimming over the moves against the walls.
struct trimming {
    std::vector<tg_trim_move> moves;
    tg_reach_walls_ptr walls;
    lp_vector<tg_trim_piece> path;
    pc_trim_run run;

    trimming(std::vector<tg_trim_move> m, const std::vector<tg_reach_wall>& w, double allowance = 0.0)
        : moves(std::move(m)),
          walls(tg_prepare_reach_walls(lp_vector<tg_reach_wall>(w.begin(), w.end()), TOL)) {
        EXPECT_TRUE(pc_start_trim(&run, moves.data(), moves.size(), walls.get(), TOL, allowance, &path));
    }
    tg_trim_piece whole(size_t m) const { return {moves[m].piece, m, 0.0, 1.0, false}; }
};

} // namespace

// A move that passes the top of a post is clear up to where it comes within
// the margin of the post's end and again from where it leaves it, each edge
// found to a hair on the clear side; a move the walls cannot reach is kept
// whole. With the allowance, a copy that runs a fifth of the tolerance
// inside the margin along its wall and comes clear across its joint is one
// stretch; without it, it ends where it comes nearer.
TEST(TrimSteps, TheClearStretchesOfAMoveEndWhereItComesWithinTheMargin) {
    const std::vector<tg_reach_wall> post = {wall(line(2, -0.3, 2, 0.15))};
    trimming t({{line(0.5, 0.2, 3.5, 0.2), 0, 0}, {line(0.5, 1, 3.5, 1), 0, 0}}, post);
    std::vector<pc_stretch> clear;
    pc_clear_stretches(&t.run, 0, &clear);
    ASSERT_EQ(clear.size(), 2u);
    const double half = std::sqrt(KEEP * KEEP - 0.05 * 0.05); // where the distance to (2, 0.15) is the margin
    EXPECT_EQ(clear[0].t0, 0.0);
    EXPECT_NEAR(0.5 + 3 * clear[0].t1, 2 - half, 1e-9);
    EXPECT_LE(0.5 + 3 * clear[0].t1, 2 - half);
    EXPECT_NEAR(0.5 + 3 * clear[1].t0, 2 + half, 1e-9);
    EXPECT_GE(0.5 + 3 * clear[1].t0, 2 + half);
    EXPECT_EQ(clear[1].t1, 1.0);
    EXPECT_FALSE(t.run.kept_near);
    pc_clear_stretches(&t.run, 1, &clear);
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ(clear[0].t0, 0.0);
    EXPECT_EQ(clear[0].t1, 1.0);

    const double near = R - 0.7 * TOL;
    const std::vector<tg_reach_wall> floor = {wall(line(0, 0, 4, 0))};
    const std::vector<tg_trim_move> along = {{line(0.5, R, 2, near), 0, 0}, {line(2, near, 3.5, R), 0, 0}};
    trimming with(along, floor, TOL / 4), without(along, floor, 0.0);
    pc_clear_stretches(&with.run, 0, &clear);
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ(clear[0].t1, 1.0);
    EXPECT_TRUE(with.run.kept_near);
    pc_clear_stretches(&without.run, 0, &clear);
    ASSERT_EQ(clear.size(), 1u);
    // The copy comes within the margin at (R - KEEP) / (R - near) of the way.
    EXPECT_NEAR(clear[0].t1, (R - KEEP) / (R - near), 1e-9);
    EXPECT_FALSE(without.run.kept_near);
}

// The straight way across a gap passes a post's top a hair inside the
// margin: the next piece's start backs off along it, no farther than the
// way needs (a fiftieth of a sampling step less is not clean), and the
// path's end stays. A post the way cannot pass within sixteen steps has no
// bridge, and the pieces stay as they were.
TEST(TrimSteps, ABridgesEndsBackOffNoFartherThanItNeeds) {
    for (const double top : {0.001, 0.06}) {
        SCOPED_TRACE(top);
        const std::vector<tg_reach_wall> post = {wall(line(2.15, -0.5, 2.15, top))};
        trimming t({{line(0, 0.1, 2, 0.1), 0, 0}, {line(2.3, 0.1, 2.3, 1), 0, 0}}, post);
        pc_add_kept(&t.run, t.whole(0));
        tg_trim_piece q = t.whole(1);
        const bool bridged = pc_bridge_to(&t.run, &q);
        ASSERT_EQ(t.path.size(), 1u);
        EXPECT_EQ(t.path[0].t1, 1.0);
        EXPECT_EQ(t.path[0].piece.end.x, 2.0);
        if (top > 0.01) {
            EXPECT_FALSE(bridged);
            EXPECT_EQ(q.t0, 0.0);
            EXPECT_EQ(q.piece.start.y, 0.1);
            continue;
        }
        ASSERT_TRUE(bridged);
        const tg_pnt post_top = {2.15, top}, from = t.path[0].piece.end;
        EXPECT_GT(q.t0, 0.0);
        EXPECT_EQ(q.piece.start.x, 2.3);
        EXPECT_NEAR(q.t0, (q.piece.start.y - 0.1) / 0.9, 1e-12);
        // Sampled finer than the tolerance: within a rounding of the margin.
        EXPECT_GE(to_segment(post_top, from, q.piece.start), KEEP - 1e-6);
        const tg_pnt less = {2.3, q.piece.start.y - t.run.step / 50};
        EXPECT_LT(to_segment(post_top, from, less), KEEP);
    }
}

// A lead-out whose line from the path's end passes a wall nearer than the
// check lets it moves the path's end back along its last piece to where
// the line keeps the margin, no farther (a twentieth of a step less does
// not); a lead the check lets pass leaves the path as it is.
TEST(TrimSteps, TheLeadsMoveThePathsEndBackOnlyAsFarAsTheyNeed) {
    const std::vector<tg_reach_wall> post = {wall(line(1.1, -0.3, 1.1, 0.1))};
    const tg_pnt post_top = {1.1, 0.1};
    for (const bool cuts : {true, false}) {
        SCOPED_TRACE(cuts);
        trimming t({{line(0, 0.1, 1, 0.1), 0, 0}}, post);
        pc_add_kept(&t.run, t.whole(0));
        tg_trim_leads leads{};
        leads.out_given = true;
        leads.out_to = cuts ? tg_pnt{1.2, 0.4} : tg_pnt{1.0, 0.6};
        ASSERT_EQ(to_segment(post_top, {1, 0.1}, leads.out_to) < R - TOL, cuts);
        pc_fit_leads(&t.run, leads);
        ASSERT_EQ(t.path.size(), 1u);
        const tg_pnt end = t.path[0].piece.end;
        if (!cuts) {
            EXPECT_EQ(end.x, 1.0);
            EXPECT_EQ(t.path[0].t1, 1.0);
            continue;
        }
        EXPECT_LT(end.x, 0.98);
        EXPECT_GT(end.x, 0.96);
        EXPECT_NEAR(t.path[0].t1, end.x, 1e-12);
        EXPECT_GE(to_segment(post_top, end, leads.out_to), KEEP - 1e-6);
        EXPECT_LT(to_segment(post_top, {end.x + t.run.step / 20, 0.1}, leads.out_to), KEEP);
    }
}
