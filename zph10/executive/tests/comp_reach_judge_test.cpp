// The outside measure itself: it finds a gouge, a wall left standing, and
// passes the exact offset; the reference path exists exactly where a tool
// can go round.
#include <gtest/gtest.h>

#include "comp_reach_fixture.h"

namespace {

using namespace comp_reach;

// A 2 x 1 pocket, counter-clockwise, the tool left of the walls.
run_walls rectangle() {
    run_walls w;
    w.side = 1;
    const pt v[] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k)
        w.walls.push_back({LINE, v[k], v[(k + 1) % 4], {}, 10 + k});
    return w;
}

std::vector<tool_move> polyline(const std::vector<pt>& p) {
    std::vector<tool_move> out;
    for (size_t i = 1; i < p.size(); ++i)
        out.push_back({{LINE, p[i - 1], p[i], {}, 20 + static_cast<int>(i)}, 0});
    return out;
}

TEST(CompReachJudge, TheExactOffsetPassesAndEachFaultIsSeen) {
    const run_walls run = rectangle();
    const double r = 0.2, tol = TOL_INCH;
    const std::vector<pt> exact = {{0.2, 0.2}, {1.8, 0.2}, {1.8, 0.8}, {0.2, 0.8}, {0.2, 0.2}};
    EXPECT_TRUE(judge(run, polyline(exact), r, tol).clean()) << judge(run, polyline(exact), r, tol).text();

    // 0.05 into the right-hand wall.
    std::vector<pt> deep = exact;
    deep[1].x = deep[2].x = 1.85;
    const verdict gouge = judge(run, polyline(deep), r, tol);
    EXPECT_EQ(gouge.gouging_moves, 3);
    EXPECT_NEAR(gouge.deepest, 0.05, 1e-9);
    EXPECT_EQ(gouge.gouged_wall_line, 11);

    // Just within the tolerance either way: no fault.
    std::vector<pt> near = exact;
    near[1].x = near[2].x = 1.8004;
    EXPECT_TRUE(judge(run, polyline(near), r, tol).clean());
    near[1].x = near[2].x = 1.7996;
    EXPECT_TRUE(judge(run, polyline(near), r, tol).clean());

    // The top wall's middle left: the path cuts under it.
    const std::vector<pt> short_cut = {{0.2, 0.2}, {1.8, 0.2}, {1.8, 0.8}, {1.4, 0.8},
                                       {1.0, 0.7}, {0.6, 0.8}, {0.2, 0.8}, {0.2, 0.2}};
    const verdict left = judge(run, polyline(short_cut), r, tol);
    EXPECT_EQ(left.gouging_moves, 0);
    EXPECT_GT(left.left, 0);
    EXPECT_EQ(left.left_wall_line, 12);
    EXPECT_NEAR(left.worst_left, 0.1, 0.01);
}

// A lead counts along its whole length, like every other move.
TEST(CompReachJudge, LeadsAreMeasuredAlongTheirLength) {
    run_walls run = rectangle();
    const double r = 0.2, tol = TOL_INCH;
    // The walls from the middle of the bottom: in from (1, 0.5).
    run.walls.front().a = {1, 0};
    run.walls.push_back({LINE, {0, 0}, {1, 0}, {}, 14});
    std::vector<tool_move> path = polyline({{1, 0.2}, {1.8, 0.2}, {1.8, 0.8}, {0.2, 0.8}, {0.2, 0.2}, {1, 0.2}});
    path.insert(path.begin(), {{LINE, {1, 0.5}, {1, 0.2}, {}, 3}, 1});
    path.push_back({{LINE, {1, 0.2}, {1, 0.5}, {}, 30}, 2});
    EXPECT_TRUE(judge(run, path, r, tol).clean()) << judge(run, path, r, tol).text();
    // A lead-in from a point 0.1 from the left wall.
    path.front().path.a = {0.1, 0.5};
    const verdict v = judge(run, path, r, tol);
    EXPECT_EQ(v.gouging_moves, 1);
    EXPECT_EQ(v.gouge_line, 3);
    EXPECT_NEAR(v.deepest, 0.1, 1e-3);
    // A lead-out that ends 0.15 from the corner it leaves cuts into it.
    path.back().path.b = {1.1, 0.15};
    EXPECT_EQ(judge(run, path, r, tol).gouging_moves, 2);

    // An open run: its free ends are points of its walls like any other. Leads
    // that keep r from them are clean; a lead-in coming onto the run past its
    // start nearer than r, or a lead-out leaving past its end so, takes
    // material from under the wall there.
    run_walls open;
    open.walls = {{LINE, {0, 0}, {2, 0}, {}, 10}, {LINE, {2, 0}, {2, 1}, {}, 11}};
    std::vector<tool_move> lead = {{{LINE, {-0.5, 0.2}, {0, 0.2}, {}, 3}, 1},
                                   {{LINE, {0, 0.2}, {1.8, 0.2}, {}, 10}, 0},
                                   {{LINE, {1.8, 0.2}, {1.8, 1}, {}, 11}, 0},
                                   {{LINE, {1.8, 1}, {1.8, 1.5}, {}, 12}, 2}};
    EXPECT_TRUE(judge(open, lead, r, tol).clean()) << judge(open, lead, r, tol).text();
    lead.front().path.a = {-0.5, -0.1};
    const verdict past_start = judge(open, lead, r, tol);
    EXPECT_EQ(past_start.gouging_moves, 1);
    EXPECT_EQ(past_start.gouged_wall_line, 10);
    lead.front().path.a = {-0.5, 0.2};
    lead.back().path.b = {2.3, 1.2};
    const verdict past_end = judge(open, lead, r, tol);
    EXPECT_EQ(past_end.gouging_moves, 1);
    EXPECT_EQ(past_end.gouged_wall_line, 11);
}

// Owed points: not inside a corner's reach, not in a notch narrower than the
// tool, not on an inside arc smaller than r; yes inside a wide notch.
TEST(CompReachJudge, OwedPointsAreThoseADiscCanTouch) {
    const double r = 0.2, tol = TOL_INCH;
    auto owed_count = [&](const run_walls& run) {
        const piece_grid grid(run.walls, r + tol);
        int owed = 0;
        owed_points(run, grid, r, tol, 0.01, [&](const piece&, pt) { ++owed; });
        return owed;
    };
    // A notch 0.3 deep in the bottom of the rectangle: 0.3 wide, none of its
    // walls is owed; 0.5 wide, its bottom is. A hair wider than the tool, the
    // middle of its bottom is owed, though that stretch is far narrower than
    // the spacing of the samples; a hair narrower (a tenth of the
    // tolerance), no disc gets down without crossing a side, and nothing of
    // the bottom is owed: the tolerance belongs to the path, not to what is
    // owed.
    for (double width : {0.3, 0.5, 2 * r + 0.1 * tol, 2 * r - 0.1 * tol}) {
        run_walls run;
        run.side = 1;
        std::vector<piece> p;
        outline_maker::chain_to(p, {0, 0}, {{0.8, 0}, {0.8, -0.3}, {0.8 + width, -0.3}, {0.8 + width, 0},
                                             {2, 0}, {2, 1}, {0, 1}, {0, 0}});
        run.walls = p;
        const piece_grid grid(run.walls, r + tol);
        int bottom = 0;
        owed_points(run, grid, r, tol, 0.01, [&](const piece& w, pt) { bottom += w.a.y == -0.3 && w.b.y == -0.3; });
        if (width < 2 * r)
            EXPECT_EQ(bottom, 0) << width;
        else
            EXPECT_GT(bottom, 0) << width;
    }
    // An inside fillet of radius 0.1 < r in a corner: none of it owed; of 0.3, all.
    for (double rho : {0.1, 0.3}) {
        run_walls run;
        run.side = 1;
        run.walls = {{LINE, {0, 0}, {2 - rho, 0}, {}},
                     {CCW, {2 - rho, 0}, {2, rho}, {2 - rho, rho}},
                     {LINE, {2, rho}, {2, 1}, {}},
                     {LINE, {2, 1}, {0, 1}, {}},
                     {LINE, {0, 1}, {0, 0}, {}}};
        run_walls fillet_only = run;
        const piece_grid grid(run.walls, r + tol);
        int on_fillet = 0, all = 0;
        owed_points(run, grid, r, tol, 0.01, [&](const piece& w, pt) {
            ++all;
            on_fillet += w.kind == CCW;
        });
        if (rho < r)
            EXPECT_EQ(on_fillet, 0);
        else
            EXPECT_GT(on_fillet, 10);
        EXPECT_GT(all, 300);
    }
    EXPECT_GT(owed_count(rectangle()), 0);
}

// An arc's end written a rounding off the circle through its start bounds a
// disc at both: the circle up to the end's angle and the end as written.
// An open chain (G42) whose first arc's far side is reached only by discs
// that cross the second arc's circle at its end by 0.00006 (its written end
// lies 0.0001 farther out): that side is not owed, and the path that runs
// from the first corner straight to the last wall leaves nothing.
TEST(CompReachJudge, AnArcsCircleUpToItsEndBoundsTheDiscsAsItsWrittenEndDoes) {
    const double r = 0.1831, tol = TOL_INCH;
    run_walls run;
    run.side = -1;
    run.walls = {{LINE, {0, 0}, {0.2030, -0.4437}, {}, 4},
                 {CW, {0.2030, -0.4437}, {0.6796, -0.7059}, {0.1337, -1.1338}, 5},
                 {LINE, {0.6796, -0.7059}, {0.4926, -1.1180}, {}, 6},
                 {CW, {0.4926, -1.1180}, {0.3130, -0.8495}, {0.6844, -0.7955}, 7},
                 {LINE, {0.3130, -0.8495}, {-0.3399, -0.6010}, {}, 8}};
    std::vector<tool_move> path = {
        {{LINE, {-0.5956, -0.3562}, {-0.16650, -0.07618}, {}, 3}, 1},
        {{LINE, {-0.16650, -0.07618}, {0.03650, -0.51988}, {}, 4}, 0},
        {{CCW, {0.03650, -0.51988}, {0.05913, -0.55696}, {0.2030, -0.4437}, 4}, 0},
        {{LINE, {0.05913, -0.55696}, {-0.27477, -0.42988}, {}, 8}, 0},
        {{LINE, {-0.27477, -0.42988}, {-0.2125, 0.0841}, {}, 9}, 2}};
    const verdict v = judge(run, path, r, tol);
    EXPECT_TRUE(v.clean()) << v.text();
    // A tool 0.0003 smaller fits in past that end by 0.00024: the far side
    // is owed, and the same path leaves it.
    const verdict smaller = judge(run, path, r - 0.0003, tol);
    EXPECT_GT(smaller.left, 0) << smaller.text();
    EXPECT_EQ(smaller.left_wall_line, 5);
}

// The reference path goes round a pocket with a narrow notch, leaves a
// pocket entered beside a notch without passing its far corner, and finds
// none through a neck narrower than the tool.
TEST(CompReachJudge, TheReferencePathExistsWhereAToolCanGoRound) {
    const double r = 0.2, tol = TOL_INCH;
    for (double width : {0.3, 0.5}) {
        SCOPED_TRACE(width);
        run_walls notch;
        notch.side = 1;
        outline_maker::chain_to(notch.walls, {0.4, 0}, {{0.8, 0}, {0.8, -0.3}, {0.8 + width, -0.3},
                                                        {0.8 + width, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}, {0.4, 0}});
        const std::vector<tool_move> path = reference_path(notch, {1, 0.5}, {1, 0.5}, r, tol);
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(judge(notch, path, r, tol).clean()) << judge(notch, path, r, tol).text();
    }
    // Entered at a corner of a notch the tolerance wider than the tool, led
    // out past the notch's far corner: the path goes round the closing
    // corner and leaves from where it came in.
    {
        const double w = 2 * r + tol;
        run_walls entered;
        entered.side = 1;
        outline_maker::chain_to(entered.walls, {0.8 + w, 0}, {{2, 0}, {2, 1}, {0, 1}, {0, 0}, {0.8, 0},
                                                             {0.8, -0.3}, {0.8 + w, -0.3}, {0.8 + w, 0}});
        const std::vector<tool_move> path = reference_path(entered, {0.5, 0.5}, {0.5, 0.5}, r, tol);
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(judge(entered, path, r, tol).clean()) << judge(entered, path, r, tol).text();
    }
    const auto o = outline_maker::neck(1.0, 0.6, 0.3);
    for (double neck_r : {0.1, 0.2}) {
        SCOPED_TRACE(neck_r);
        run_walls run;
        run.side = 1;
        run.walls = o.pieces;
        const pt at = run.walls.front().a + pt{0.3, 0.3};
        const std::vector<tool_move> path = reference_path(run, at, at, neck_r, tol);
        if (neck_r < 0.15) {
            ASSERT_FALSE(path.empty());
            EXPECT_TRUE(judge(run, path, neck_r, tol).clean()) << judge(run, path, neck_r, tol).text();
        } else {
            EXPECT_TRUE(path.empty() || !judge(run, path, neck_r, tol).clean());
        }
    }
}

} // namespace

// Where along a wall a point lies, by which a ramp's wall is owed at its
// height there: an arc's start read a rounding before it is at its start,
// not at its end (a ramped arc's first point was owed at its foot).
TEST(CompReachJudge, APointARoundingBeforeAnArcsStartIsAtItsStart) {
    const piece quarter{CCW, {1, 0}, {0, 1}, {0, 0}, 1};
    EXPECT_NEAR(fraction_at(quarter, {1, 0}), 0.0, 1e-12);
    EXPECT_NEAR(fraction_at(quarter, {1, -1e-12}), 0.0, 1e-12);
    EXPECT_NEAR(fraction_at(quarter, point_at(quarter, 0.5)), 0.5, 1e-9);
    EXPECT_NEAR(fraction_at(quarter, {-1e-12, 1}), 1.0, 1e-12);
    EXPECT_NEAR(fraction_at(quarter, {-1, -0.2}), 1.0, 1e-12);  // nearer its end
    EXPECT_NEAR(fraction_at(quarter, {0.2, -1}), 0.0, 1e-12);   // nearer its start
    const piece turned{CW, {0, 1}, {1, 0}, {0, 0}, 1};
    EXPECT_NEAR(fraction_at(turned, {-1e-12, 1}), 0.0, 1e-12);
}
