// The rule for every compensated run, on random outlines: each run is cut
// whole (no gouge, no reachable wall point left, by the outside measure) or
// refused with status 30 before any move of the run; and a run whose
// reference path (the loop-removed offset of comp_reach_judge.h) passes the
// measure is cut, never refused. The seed and the case count come from
// COMP_REACH_SEED and COMP_REACH_CASES when set; tools/comp_reach_sweep.sh
// runs a larger sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "comp_reach_fixture.h"
#include "comp_reach_programs.h"
#include "comp_reach_random_runs.h"

namespace {

using namespace comp_reach;

// A fixed program of the rule's tables: its tool radius in program units and
// the hold-back it runs at.
struct fixed_program {
    const char* name;
    double r;
    int hold;
    const char* text;
};

class CompReachRule : public CompReachTest {
  protected:
    // Runs each fixed program of a table at its hold-back and holds it to the
    // rule; want 'c' asks that each be cut, and that the measure's own
    // reference path pass; 'w' that each be cut whole, whatever that path
    // does (a V it cannot follow). An entry arc (marked "; lead-in") is a
    // wall: where the closing copy runs into it the run may be refused, so a
    // program with one is held to the rule alone.
    template <size_t N>
    void hold_each(const fixed_program (&cases)[N], char want = 0) {
        for (const fixed_program& k : cases) {
            SCOPED_TRACE(k.name);
            const program_run p = read_program_run(k.text);
            tool_library->diameter_offsets[p.tool] = static_cast<float>(2 * k.r / (p.mm ? MM_PER_INCH : 1.0));
            const run_result got = run_text(k.text, p.mm, k.hold, p.first_line, p.walls_line, p.last_line);
            if (want == 'w') {
                EXPECT_TRUE(got.finished()) << got.where();
            }
            const char held = want == 'w' || (want == 'c' && !p.run.lead_in.empty()) ? 0 : want;
            EXPECT_TRUE(holds_rule(p.run, p.from, p.to, held_radius(k.r, p.mm), tolerance(p.mm), p.first_line,
                                   p.last_line, got, held));
        }
    }

    // Holds one run to the rule; returns false when it broke it.
    bool holds(const contour_run& c, const std::string& label, char want = 0) {
        SCOPED_TRACE(label + ": " + c.name + " r " + std::to_string(c.r) + " P99 " + std::to_string(c.hold) +
                     (c.mm ? " mm" : " inch") + " side " + std::to_string(c.run.side));
        const run_result got = run_contour(c);
        return holds_rule(c.run, c.from, c.to, held_radius(c.r, c.mm), tolerance(c.mm), G41_LINE, g40_line(c),
                          got, want);
    }

    // A random closed or open run of 3 to 40 pieces (comp_reach_random_runs.h).
    contour_run small_run(outline_maker& m) { return random_small_run(m); }

    void finish(contour_run& c, outline_maker& m) { finish_random_run(c, m); }
};

TEST_F(CompReachRule, RandomOutlinesAreCutWholeOrRefusedBeforeTheyMove) {
    // COMP_REACH_ONLY picks one case of the seed to look at; a sweep sets
    // COMP_REACH_MAX_BROKEN to count every broken case, not the first five.
    const random_sweep w = random_sweep_from_env("COMP_REACH_SEED", 78, "COMP_REACH_CASES", 200);
    outline_maker m(w.seed);
    int broken = 0;
    for (int k = 0; k < w.cases && broken < w.max_broken; ++k) {
        contour_run c = small_run(m);
        finish(c, m);
        if (w.only >= 0 && k != w.only) continue;
        broken += !holds(c, "seed " + std::to_string(w.seed) + " case " + std::to_string(k));
    }
}

// Random closed outlines left along a tangent arc from the point where they
// close (an exit wall: its copy and the first wall's cross there, so the
// loop between is cut or the run refused, never cut through), held to the
// rule like the rest. COMP_EXIT_SEED and COMP_EXIT_CASES widen the sweep.
TEST_F(CompReachRule, RandomOutlinesLeftAlongAnArcAreCutWholeOrRefusedBeforeTheyMove) {
    const random_sweep w = random_sweep_from_env("COMP_EXIT_SEED", 79, "COMP_EXIT_CASES", 200);
    outline_maker m(w.seed);
    int left_along_arcs = 0, broken = 0;
    for (int k = 0; k < w.cases && broken < w.max_broken; ++k) {
        contour_run c = random_small_run(m);
        const bool closes = run_closes(c);
        if (closes) leave_along_arc(c, m);
        finish_random_run(c, m);
        if (!closes || (w.only >= 0 && k != w.only)) continue;
        ++left_along_arcs;
        broken += !holds(c, "exit seed " + std::to_string(w.seed) + " case " + std::to_string(k));
    }
    if (w.only < 0) {
        EXPECT_GT(left_along_arcs, w.cases / 4);
    }
}

// An open chain with a concave arc (R 0.194) a little larger than the tool
// (r 0.1808) between two convex joins: its copy, a small arc, crosses the
// copy of the large arc before it within the unit tolerance of a touch, and
// the path is trimmed there, not swung round the corner into the small arc.
TEST_F(CompReachRule, ASmallConcaveArcBetweenConvexJoinsIsCut) {
    const std::string text = "G90 G17 G40 G20\n"
                             "G0 X0.1772 Y0.4357 Z0\n"
                             "G41 D61 G1 X0.0000 Y0.0000 F20\n"
                             "G1 X0.3633 Y-0.3913\n"
                             "G1 X0.5622 Y-1.1157\n"
                             "G1 X0.1406 Y-1.2310\n"
                             "G2 X-0.3324 Y-1.5239 I-0.6215 J0.4752\n"
                             "G1 X-0.4081 Y-1.1637\n"
                             "G2 X-0.9962 Y-1.0199 I-0.1061 J0.8411\n"
                             "G3 X-1.2850 Y-1.1485 I-0.0987 J-0.1669\n"
                             "G1 X-1.7411 Y-1.2774\n"
                             "G40 G1 X-1.6000 Y-1.7600\n"
                             "M2\n";
    const program_run p = read_program_run(text);
    const double r = 0.1808;
    tool_library->diameter_offsets[p.tool] = static_cast<float>(2 * r);
    for (int hold : {1, 5, 50}) {
        SCOPED_TRACE("P99 " + std::to_string(hold));
        const run_result got = run_text(text, false, hold, p.first_line, p.walls_line, p.last_line);
        EXPECT_TRUE(holds_rule(p.run, p.from, p.to, held_radius(r, false), tolerance(false), p.first_line,
                               p.last_line, got, 'c'));
    }
}

// Runs with wall points the tool only just reaches, each cut whole or
// refused before it moves: chains whose disc fits a narrow place (in the
// first with about 0.025 mm to spare) between a quarter radius's samples,
// and a joint of two arcs reached at the written end of the first within
// the tolerance.
TEST_F(CompReachRule, NarrowlyReachablePointsAreNotMissed) {
    static const fixed_program cases[] = {
        {"narrow place on an open chain", 9.285, 50,
         "G90 G17 G40 G21\n"
         "G0 X18.657 Y6.383 Z0\n"
         "G41 D61 G1 X0.000 Y0.000 F20\n"
         "G1 X18.954 Y-19.992\n"
         "G1 X-9.965 Y-53.182\n"
         "G1 X-38.385 Y-46.604\n"
         "G3 X-76.576 Y-30.323 I-28.011 J-12.773\n"
         "G2 X-102.725 Y-54.477 I-49.415 J27.267\n"
         "G1 X-94.566 Y-33.089\n"
         "G1 X-132.019 Y-14.259\n"
         "G1 X-161.244 Y1.142\n"
         "G1 X-140.705 Y39.923\n"
         "G3 X-178.992 Y21.701 I-2.066 J-44.993\n"
         "G1 X-208.695 Y23.222\n"
         "G1 X-206.553 Y41.553\n"
         "G1 X-186.207 Y57.085\n"
         "G3 X-207.926 Y66.255 I-14.271 J-3.495\n"
         "G1 X-214.351 Y29.396\n"
         "G1 X-243.771 Y58.328\n"
         "G1 X-244.628 Y81.763\n"
         "G1 X-255.823 Y70.503\n"
         "G1 X-297.845 Y74.877\n"
         "G1 X-318.988 Y86.630\n"
         "G3 X-347.609 Y102.433 I-24.406 J-10.383\n"
         "G40 G1 X-359.933 Y68.680\n"
         "M2\n"},
        {"joint of two arcs outside a star", 0.326, 5,
         "G90 G17 G40 G21\n"
         "G0 X-11.791 Y-28.622 Z0\n"
         "G41 D61 G1 X-11.834 Y-27.348 F20\n"
         "G1 X-13.304 Y-26.759\n"
         "G1 X-18.577 Y-24.643\n"
         "G2 X-20.330 Y-22.811 I1.143 J2.848\n"
         "G2 X-30.053 Y4.904 I-53.321 J-3.142\n"
         "G1 X-29.751 Y6.154\n"
         "G1 X-28.545 Y11.154\n"
         "G1 X-27.791 Y14.279\n"
         "G1 X-27.037 Y17.404\n"
         "G1 X-26.283 Y20.529\n"
         "G1 X-25.529 Y23.654\n"
         "G1 X-24.775 Y26.779\n"
         "G1 X-0.375 Y33.252\n"
         "G1 X16.441 Y32.302\n"
         "G1 X16.280 Y29.466\n"
         "G1 X22.229 Y29.131\n"
         "G1 X22.389 Y31.966\n"
         "G1 X37.247 Y31.127\n"
         "G1 X41.322 Y-13.002\n"
         "G2 X39.133 Y-17.914 I-5.472 J-0.505\n"
         "G1 X23.841 Y-29.307\n"
         "G1 X27.315 Y-33.970\n"
         "G1 X23.027 Y-37.165\n"
         "G1 X19.553 Y-32.501\n"
         "G1 X13.063 Y-37.336\n"
         "G1 X10.953 Y-36.490\n"
         "G1 X2.516 Y-33.105\n"
         "G1 X-2.757 Y-30.990\n"
         "G1 X-8.031 Y-28.874\n"
         "G1 X-11.834 Y-27.348\n"
         "G40 G1 X-11.791 Y-28.622\n"
         "M2\n"},
        {"corner's reach on an open chain", 8.229, 5,
         "G90 G17 G40 G21\n"
         "G0 X-8.470 Y-10.086 Z0\n"
         "G41 D61 G1 X0.000 Y0.000 F20\n"
         "G2 X5.426 Y18.223 I13.801 J5.810\n"
         "G1 X21.853 Y23.163\n"
         "G1 X39.158 Y39.983\n"
         "G1 X44.637 Y64.468\n"
         "G1 X27.057 Y72.108\n"
         "G2 X6.687 Y50.809 I-28.668 J7.028\n"
         "G1 X15.873 Y71.336\n"
         "G1 X31.607 Y82.649\n"
         "G3 X43.917 Y97.125 I-11.642 J22.372\n"
         "G1 X58.598 Y102.010\n"
         "G3 X30.212 Y108.081 I-19.333 J-20.994\n"
         "G1 X25.251 Y91.215\n"
         "G1 X13.705 Y109.161\n"
         "G40 G1 X-15.270 Y104.834\n"
         "M2\n"},
        {"short inch chain", 0.2675, 5,
         "G90 G17 G40 G20\n"
         "G0 X-0.9319 Y0.4527 Z0\n"
         "G41 D61 G1 X0.0000 Y0.0000 F20\n"
         "G2 X0.6067 Y0.0440 I0.3203 J-0.2114\n"
         "G1 X-0.1895 Y-0.6917\n"
         "G1 X-1.0876 Y-1.3091\n"
         "G3 X-1.4428 Y-1.2084 I-0.2298 J-0.1339\n"
         "G40 G1 X-1.2236 Y-2.0941\n"
         "M2\n"},
    };
    hold_each(cases);
}

// Closed contours led in by a tangent arc wider than the concave fillet it
// joins: the arc runs through the wall before the fillet, which the contour
// comes back along at its end (or, clear of the walls, its copy crosses the
// copy of a corner the contour closes past). A clean path exists (the arc's
// copy ends where it meets that wall's copy), so each is cut whole, never
// refused.
TEST_F(CompReachRule, ATangentArcLeadInWiderThanItsFilletIsCut) {
    static const fixed_program cases[] = {
        {"outside a star, G42", 0.1542, 5,
         "G90 G17 G40 G20\n"
         "G0 X-0.3062 Y-1.1795 Z0\n"
         "G42 D61 G1 X-0.1510 Y-0.8210 F20\n"
         "G2 X0.2492 Y-0.5090 I0.3561 J-0.0441 ; lead-in\n"
         "G2 X0.2661 Y-0.5118 I-0.0269 J-0.2176\n"
         "G1 X0.8678 Y-0.6344\n"
         "G1 X0.9852 Y0.3592\n"
         "G1 X0.1827 Y0.8279\n"
         "G3 X-0.0932 Y0.8611 I-0.1763 J-0.3018\n"
         "G1 X-0.1870 Y0.8332\n"
         "G1 X-0.3371 Y0.7885\n"
         "G1 X-0.3747 Y0.7774\n"
         "G3 X-0.4905 Y0.6926 I0.0608 J-0.2045\n"
         "G1 X-0.8495 Y0.1631\n"
         "G3 X-0.8562 Y-0.1073 I0.2071 J-0.1404\n"
         "G1 X-0.5744 Y-0.5712\n"
         "G1 X0.2045 Y-0.5081\n"
         "G2 X0.2492 Y-0.5090 I0.0177 J-0.2185\n"
         "G40 G1 X-0.3062 Y-1.1795\n"
         "M2\n"},
        {"star pocket, G41", 0.1585, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.3355 Y-0.8744 Z0\n"
         "G41 D61 G1 X0.5853 Y-0.9624 F20\n"
         "G3 X1.0345 Y-0.7889 I0.1379 J0.3114 ; lead-in\n"
         "G3 X1.0496 Y-0.7411 I-0.2066 J0.0915\n"
         "G1 X1.4497 Y1.2890\n"
         "G1 X0.4891 Y1.1701\n"
         "G1 X0.0750 Y1.1655\n"
         "G1 X-0.5875 Y1.1580\n"
         "G1 X-0.7532 Y1.1562\n"
         "G1 X-1.4118 Y0.1861\n"
         "G3 X-1.4720 Y-0.0937 I0.3158 J-0.2144\n"
         "G1 X-1.2833 Y-1.1779\n"
         "G1 X0.4006 Y-1.1274\n"
         "G1 X0.9173 Y-0.9050\n"
         "G3 X1.0345 Y-0.7889 I-0.0894 J0.2076\n"
         "G40 G1 X0.3355 Y-0.8744\n"
         "M2\n"},
        {"rounded rectangle pocket entered on a corner fillet", 0.1907, 5,
         "G90 G17 G40 G20\n"
         "G0 X-1.0901 Y0.2783 Z0\n"
         "G41 D61 G1 X-1.2197 Y0.0811 F20\n"
         "G3 X-1.4068 Y-0.4442 I0.1691 J-0.3562 ; lead-in\n"
         "G3 X-1.2035 Y-0.5727 I0.2032 J0.0965\n"
         "G1 X1.2035 Y-0.5727\n"
         "G3 X1.4285 Y-0.3477 I0.0000 J0.2250\n"
         "G1 X1.4285 Y0.3477\n"
         "G3 X1.2035 Y0.5727 I-0.2250 J0.0000\n"
         "G1 X-1.2035 Y0.5727\n"
         "G3 X-1.4285 Y0.3477 I0.0000 J-0.2250\n"
         "G1 X-1.4285 Y-0.3477\n"
         "G3 X-1.4068 Y-0.4442 I0.2250 J0.0000\n"
         "G40 G1 X-1.0901 Y0.2783\n"
         "M2\n"},
        {"millimetre star pocket, arc clear of the walls, its copy crossing the closing corner's", 3.025, 1,
         "G90 G17 G40 G21\n"
         "G0 X27.792 Y19.159 Z0\n"
         "G42 D61 G1 X25.165 Y12.588 F20\n"
         "G2 X17.997 Y6.904 I-6.426 J0.742 ; lead-in\n"
         "G3 X21.472 Y-7.244 I-0.892 J-7.720\n"
         "G2 X19.292 Y-10.463 I-5.817 J1.591\n"
         "G1 X8.975 Y-18.265\n"
         "G1 X-4.217 Y-18.650\n"
         "G2 X-10.108 Y-16.076 I-0.219 J7.526\n"
         "G1 X-19.446 Y-5.383\n"
         "G2 X-20.851 Y-1.209 I4.330 J3.782\n"
         "G1 X-19.040 Y25.312\n"
         "G1 X9.220 Y36.469\n"
         "G2 X23.457 Y8.928 I38.127 J2.259\n"
         "G2 X24.135 Y2.497 I-7.902 J-4.085\n"
         "G3 X17.997 Y6.904 I-7.029 J-3.313\n"
         "G40 G1 X25.257 Y15.003\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// Long runs: outlines in 900 to 5,000 pieces with a neck or notches past
// piece 500 (and past 1,000), and open runs whose late pass comes back over walls past wall
// 1,000 closer than the tool (inside the U its loop is cut out; outside it
// the offset is clean).
TEST_F(CompReachRule, LongRunsAreJudgedWhole) {
    outline_maker m(env_number("COMP_REACH_SEED", 78) + 1);
    int k = 0;
    // A pocket with a neck, entered in the middle of the far side of one
    // chamber so that the neck comes past piece 500.
    for (double neck_width : {0.15, 0.5}) {
        const outline_maker::outline o = outline_maker::densified(outline_maker::neck(1.2, 0.4, neck_width), 2400);
        const int pieces = static_cast<int>(o.pieces.size());
        int side = pieces - 1;
        while (side > 0 && o.pieces[static_cast<size_t>(side - 1)].a.x < -1.3)
            --side;
        contour_run c = m.closed_run(o, 0.1, true, true, (side + pieces) / 2);
        finish(c, m);
        holds(c, "neck " + std::to_string(++k));
    }
    // Combs of narrow teeth far along a bottom of short pieces: 900 pieces,
    // and 5,000 with the teeth past piece 1,000.
    for (int pieces : {900, 5000}) {
        outline_maker::outline o = outline_maker::comb(3, 0.12, 0.3);
        o = outline_maker::densified(o, pieces);
        // Entered in the middle of the top, so that the teeth come after
        // the top and the left-hand side.
        int top = 0, top_end = 0;
        auto on_top = [&](int i) {
            const piece& p = o.pieces[static_cast<size_t>(i)];
            return p.a.y > 0.9 && p.b.y > 0.9 && p.b.x < p.a.x;
        };
        while (top + 1 < static_cast<int>(o.pieces.size()) && !on_top(top))
            ++top;
        for (top_end = top; top_end + 1 < static_cast<int>(o.pieces.size()) && on_top(top_end + 1);)
            ++top_end;
        contour_run c = m.closed_run(o, 0.1, true, true, (top + top_end) / 2);
        finish(c, m);
        holds(c, "comb " + std::to_string(++k));
    }
    // Out along y = 0 in 1,200 pieces, up 0.15, back over walls 1,050 to
    // 1,200, and away.
    for (int side : {1, -1}) {
        std::vector<piece> chain;
        pt at{0, 0};
        auto to = [&](pt p) {
            chain.push_back({LINE, at, p, {}});
            at = p;
        };
        for (int i = 1; i <= 1200; ++i)
            to({0.01 * i, 0});
        to({12, 0.15});
        for (int i = 1; i <= 150; ++i)
            to({12 - 0.01 * i, 0.15});
        to({10.5, 1.0});
        contour_run c;
        c.name = "returning pass";
        c.r = 0.1;
        c.run = {chain, side, {}, {}, {}};
        c.from = {-0.3, side * 0.3};
        c.to = {10.5 + side * -0.4, 1.0};
        finish(c, m);
        holds(c, "returning pass " + std::to_string(++k));
    }
}

// Outlines entered at their closing corner, where an arc meets a line and the
// copies cross (a concave corner of the offset): the arc's copy starts, or
// ends, at the crossing with the other side's copy, as a line's does; left
// whole, its part before the crossing and the lead onto it ran inside the
// other wall's reach. An outline entered inside a channel narrower than the
// tool (between the start of a wide arc and the last side) is closed where the
// copies of the arc and of the last side cross: the channel is the loop, not
// all the outline between the two.
TEST_F(CompReachRule, AnArcAtTheClosingCornerIsTrimmedWhereTheCopiesCross) {
    static const fixed_program cases[] = {
        {"outside a star, entered in a channel narrower than the tool", 0.0984, 50,
         "G90 G17 G40 G20\n"
         "G0 X-0.1722 Y-0.9888 Z0\n"
         "G42 D61 G1 X0.0613 Y-0.7833 F20\n"
         "G1 X0.0629 Y-0.7830\n"
         "G3 X0.1611 Y-0.7311 I-0.0267 J0.1693\n"
         "G3 X0.6643 Y-0.1951 I1.0446 J-0.4765\n"
         "G1 X0.5552 Y0.3945\n"
         "G1 X-0.6429 Y0.8492\n"
         "G1 X-0.7990 Y0.2975\n"
         "G1 X-0.3562 Y-0.8491\n"
         "G1 X0.0349 Y-0.7875\n"
         "G1 X0.0613 Y-0.7833\n"
         "G40 G1 X-0.0555 Y-0.9673\n"
         "M2\n"},
        {"outside a star, entered onto an arc", 0.1818, 50,
         "G90 G17 G40 G20\n"
         "G0 X0.5195 Y-0.5818 Z0\n"
         "G42 D61 G1 X0.5836 Y-0.2493 F20\n"
         "G3 X0.0996 Y0.5351 I0.4544 J0.8219\n"
         "G1 X-0.7457 Y0.1136\n"
         "G1 X0.5836 Y-0.2493\n"
         "G40 G1 X0.3175 Y-0.7639\n"
         "M2\n"},
        {"outside a star, entered onto an arc, out the way it came", 0.2453, 5,
         "G90 G17 G40 G20\n"
         "G0 X1.1966 Y0.8461 Z0\n"
         "G42 D61 G1 X0.8501 Y1.0273 F20\n"
         "G3 X-1.0956 Y1.4103 I-0.6471 J1.8463\n"
         "G1 X-0.4183 Y-1.5001\n"
         "G1 X0.4062 Y-1.5541\n"
         "G1 X0.8501 Y1.0273\n"
         "G40 G1 X1.1966 Y0.8461\n"
         "M2\n"},
        {"outside a star, closed by an arc (mm)", 0.734, 1,
         "G90 G17 G40 G21\n"
         "G0 X12.271 Y-32.745 Z0\n"
         "G41 D61 G1 X13.525 Y-32.042 F20\n"
         "G1 X-23.060 Y-16.040\n"
         "G1 X-27.971 Y13.666\n"
         "G1 X-17.306 Y12.180\n"
         "G1 X-16.714 Y16.433\n"
         "G1 X-12.592 Y15.858\n"
         "G1 X-13.184 Y11.605\n"
         "G1 X15.995 Y7.538\n"
         "G3 X13.525 Y-32.042 I-73.558 J-15.277\n"
         "G40 G1 X12.271 Y-32.745\n"
         "M2\n"},
        {"outside a star, closed by an arc whose reach spans the first side (mm)", 4.58, 5,
         "G90 G17 G40 G21\n"
         "G0 X16.604 Y-27.657 Z0\n"
         "G41 D61 G1 X13.695 Y-10.562 F20\n"
         "G1 X11.280 Y-11.046\n"
         "G1 X1.620 Y-12.982\n"
         "G1 X-4.417 Y-14.193\n"
         "G1 X-18.837 Y-5.671\n"
         "G1 X-0.339 Y15.065\n"
         "G1 X17.892 Y7.033\n"
         "G2 X13.695 Y-10.562 I7.405 J-11.064\n"
         "G40 G1 X16.604 Y-27.657\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// Notches a hair narrower than the tool: the arcs round the corners at
// their mouth cross by less than the tolerance and were taken for touching
// at the point between their centres, nearer each corner than the radius.
// The path turns from one arc to the other where they cross.
TEST_F(CompReachRule, CornerArcsThatJustCrossMeetWhereTheyCross) {
    static const fixed_program cases[] = {
        {"notch outside a star (mm)", 2.455, 5,
         "G90 G17 G40 G21\n"
         "G0 X33.333 Y6.057 Z0\n"
         "G41 D61 G1 X27.975 Y6.088 F20\n"
         "G3 X24.618 Y3.675 I-0.472 J-2.885 ; lead-in\n"
         "G1 X22.478 Y-9.410\n"
         "G1 X3.440 Y-28.347\n"
         "G2 X-14.513 Y-10.377 I-28.447 J-10.468\n"
         "G1 X-20.260 Y9.027\n"
         "G1 X-9.843 Y17.593\n"
         "G1 X-5.727 Y12.587\n"
         "G1 X-1.972 Y15.676\n"
         "G1 X-6.088 Y20.681\n"
         "G1 X1.656 Y27.048\n"
         "G1 X26.220 Y13.468\n"
         "G1 X24.618 Y3.675\n"
         "G40 G1 X33.333 Y6.057\n"
         "M2\n"},
        {"slot in the side of a pocket", 0.0908, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.7536 Y0.1909 Z0\n"
         "G42 D61 G1 X1.0059 Y0.0000 F20\n"
         "G1 X0.8094 Y0.0000\n"
         "G1 X0.8094 Y-0.1473\n"
         "G1 X0.6295 Y-0.1473\n"
         "G1 X0.6295 Y0.0000\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.0000 Y1.1473\n"
         "G1 X1.5000 Y1.1473\n"
         "G1 X1.5000 Y0.0000\n"
         "G1 X1.0059 Y0.0000\n"
         "G40 G1 X0.7536 Y0.1909\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// Notches a hair wider than the tool: the copies of the arcs round their
// mouths' corners come within the round-off of touching but do not cross, so
// the tool goes into the notch and cuts its walls; taken for a loop, the
// notch would be passed over and the run refused.
TEST_F(CompReachRule, ANotchAHairWiderThanTheToolIsCut) {
    static const fixed_program cases[] = {
        {"inch pocket entered beside the notch", 0.0637, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.6407 Y0.1537 Z0\n"
         "G41 D61 G1 X0.5971 Y0.0000 F20\n"
         "G1 X0.7793 Y0.0000\n"
         "G1 X0.7793 Y-0.1641\n"
         "G1 X0.9091 Y-0.1641\n"
         "G1 X0.9091 Y0.0000\n"
         "G1 X2.0000 Y0.0000\n"
         "G1 X2.0000 Y1.1641\n"
         "G1 X0.0000 Y1.1641\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.5971 Y0.0000\n"
         "G40 G1 X0.6973 Y0.2150\n"
         "M2\n"},
        {"mm pocket entered on its side, G42", 1.95, 1,
         "G90 G17 G40 G21\n"
         "G0 X32.033 Y28.743 Z0\n"
         "G42 D61 G1 X37.296 Y28.904 F20\n"
         "G1 X37.296 Y0.000\n"
         "G1 X27.481 Y0.000\n"
         "G1 X27.481 Y-7.108\n"
         "G1 X23.555 Y-7.108\n"
         "G1 X23.555 Y0.000\n"
         "G1 X0.000 Y0.000\n"
         "G1 X0.000 Y32.508\n"
         "G1 X37.296 Y32.508\n"
         "G1 X37.296 Y28.904\n"
         "G40 G1 X32.033 Y28.743\n"
         "M2\n"},
        {"inch outside between two teeth, tangent arc lead-in", 0.1802, 1,
         "G90 G17 G40 G20\n"
         "G0 X4.9054 Y-0.4998 Z0\n"
         "G41 D61 G1 X5.0690 Y-0.1802 F20\n"
         "G3 X4.8888 Y0.0000 I-0.1802 J0.0000 ; lead-in\n"
         "G1 X4.7002 Y0.0000\n"
         "G1 X4.7002 Y-0.4754\n"
         "G1 X4.4591 Y-0.4754\n"
         "G1 X4.4591 Y0.0000\n"
         "G1 X4.0976 Y0.0000\n"
         "G1 X4.0976 Y-0.4754\n"
         "G1 X3.8565 Y-0.4754\n"
         "G1 X3.8565 Y0.0000\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.0000 Y1.4754\n"
         "G1 X5.3027 Y1.4754\n"
         "G1 X5.3027 Y0.0000\n"
         "G1 X4.8888 Y0.0000\n"
         "G40 G1 X5.0526 Y-0.5519\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// Pockets entered at a corner of a notch narrower than the tool: the notch's
// loop spans the point where the contour closes. The corner there is filled
// before the lead-out, so the loop closes and is cut out, and the lead-out
// leaves from where the lead-in came. Entered into the notch (or down a tooth
// outside), the loop holds the first copies: the lead-in ends and the
// lead-out starts where the loop closes. Entered at the notch's bottom
// corner, the loop closes where the corner arcs at its mouth cross. Each is
// cut whole, never refused.
TEST_F(CompReachRule, ANotchEnteredAtItsCornerIsCut) {
    static const fixed_program cases[] = {
        {"inch pocket, G42", 0.1774, 5,
         "G90 G17 G40 G20\n"
         "G0 X1.8294 Y0.3304 Z0\n"
         "G42 D61 G1 X1.5026 Y0.0000 F20\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.0000 Y1.2253\n"
         "G1 X3.0000 Y1.2253\n"
         "G1 X3.0000 Y0.0000\n"
         "G1 X1.7531 Y0.0000\n"
         "G1 X1.7531 Y-0.2253\n"
         "G1 X1.5026 Y-0.2253\n"
         "G1 X1.5026 Y0.0000\n"
         "G40 G1 X1.9123 Y0.4763\n"
         "M2\n"},
        {"mm pocket, G41", 5.338, 5,
         "G90 G17 G40 G21\n"
         "G0 X76.844 Y17.687 Z0\n"
         "G41 D61 G1 X71.623 Y0.000 F20\n"
         "G1 X90.000 Y0.000\n"
         "G1 X90.000 Y30.491\n"
         "G1 X0.000 Y30.491\n"
         "G1 X0.000 Y0.000\n"
         "G1 X64.084 Y0.000\n"
         "G1 X64.084 Y-5.091\n"
         "G1 X71.623 Y-5.091\n"
         "G1 X71.623 Y0.000\n"
         "G40 G1 X79.079 Y11.197\n"
         "M2\n"},
        {"inch pocket entered into the notch, G42", 0.1565, 1,
         "G90 G17 G40 G20\n"
         "G0 X2.7828 Y0.1640 Z0\n"
         "G42 D61 G1 X2.9530 Y0.0000 F20\n"
         "G1 X2.9530 Y-0.4132\n"
         "G1 X2.7069 Y-0.4132\n"
         "G1 X2.7069 Y0.0000\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.0000 Y1.4132\n"
         "G1 X5.4139 Y1.4132\n"
         "G1 X5.4139 Y0.0000\n"
         "G1 X2.9530 Y0.0000\n"
         "G40 G1 X2.7828 Y0.1640\n"
         "M2\n"},
        {"mm outside entered at a tooth narrower than the tool, G42", 5.243, 50,
         "G90 G17 G40 G21\n"
         "G0 X-8.025 Y-9.440 Z0\n"
         "G42 D61 G1 X7.131 Y0.000 F20\n"
         "G1 X7.131 Y-2.725\n"
         "G1 X14.262 Y-2.725\n"
         "G1 X14.262 Y0.000\n"
         "G1 X49.918 Y0.000\n"
         "G1 X49.918 Y28.125\n"
         "G1 X0.000 Y28.125\n"
         "G1 X0.000 Y0.000\n"
         "G1 X7.131 Y0.000\n"
         "G40 G1 X-8.025 Y-9.440\n"
         "M2\n"},
        {"inch pocket entered at a notch's bottom corner, G41", 0.1599, 50,
         "G90 G17 G40 G20\n"
         "G0 X2.9393 Y0.2487 Z0\n"
         "G41 D61 G1 X2.9318 Y-0.3678 F20\n"
         "G1 X3.1490 Y-0.3678\n"
         "G1 X3.1490 Y0.0000\n"
         "G1 X3.6919 Y0.0000\n"
         "G1 X3.6919 Y1.3678\n"
         "G1 X0.0000 Y1.3678\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X2.9318 Y0.0000\n"
         "G1 X2.9318 Y-0.3678\n"
         "G40 G1 X2.9393 Y0.2487\n"
         "M2\n"},
        {"mm pocket entered at a notch's bottom corner, G42", 2.077, 1,
         "G90 G17 G40 G21\n"
         "G0 X23.383 Y4.889 Z0\n"
         "G42 D61 G1 X24.985 Y-2.804 F20\n"
         "G1 X21.416 Y-2.804\n"
         "G1 X21.416 Y0.000\n"
         "G1 X0.000 Y0.000\n"
         "G1 X0.000 Y28.204\n"
         "G1 X51.756 Y28.204\n"
         "G1 X51.756 Y0.000\n"
         "G1 X24.985 Y0.000\n"
         "G1 X24.985 Y-2.804\n"
         "G40 G1 X23.383 Y4.889\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// Pockets of two chambers joined by a neck as wide as the tool within the
// tolerance: the corner copies at the neck's mouth cross by a hair (the neck
// 0.0001 in narrower than the tool), or touch within the round-off (0.0014
// in wider). The tool passes the neck; cut out as a loop, the far chamber
// was left standing and the run refused.
TEST_F(CompReachRule, ANeckAsWideAsTheToolIsPassed) {
    static const fixed_program cases[] = {
        {"neck a hair narrower than the tool, mm", 2.055, 5,
         "G90 G17 G40 G21\n"
         "G0 X10.658 Y1.011 Z0\n"
         "G41 D61 G1 X7.592 Y5.489 F20\n"
         "G1 X7.592 Y2.053\n"
         "G1 X-7.592 Y2.053\n"
         "G1 X-7.592 Y11.077\n"
         "G1 X-29.746 Y11.077\n"
         "G1 X-29.746 Y-11.077\n"
         "G1 X-7.592 Y-11.077\n"
         "G1 X-7.592 Y-2.053\n"
         "G1 X7.592 Y-2.053\n"
         "G1 X7.592 Y-11.077\n"
         "G1 X29.746 Y-11.077\n"
         "G1 X29.746 Y11.077\n"
         "G1 X7.592 Y11.077\n"
         "G1 X7.592 Y5.489\n"
         "G40 G1 X10.658 Y1.011\n"
         "M2\n"},
        {"neck a hair wider than the tool", 0.0859, 1,
         "G90 G17 G40 G20\n"
         "G0 X-0.5405 Y-0.5710 Z0\n"
         "G41 D61 G1 X-0.6098 Y-0.7441 F20\n"
         "G1 X-0.1135 Y-0.7441\n"
         "G1 X-0.1135 Y-0.0866\n"
         "G1 X0.1135 Y-0.0866\n"
         "G1 X0.1135 Y-0.7441\n"
         "G1 X1.6016 Y-0.7441\n"
         "G1 X1.6016 Y0.7441\n"
         "G1 X0.1135 Y0.7441\n"
         "G1 X0.1135 Y0.0866\n"
         "G1 X-0.1135 Y0.0866\n"
         "G1 X-0.1135 Y0.7441\n"
         "G1 X-1.6016 Y0.7441\n"
         "G1 X-1.6016 Y-0.7441\n"
         "G1 X-0.6098 Y-0.7441\n"
         "G40 G1 X-0.8042 Y-0.5711\n"
         "M2\n"},
        {"neck a hair wider, G42 with an arc lead-in", 0.1237, 5,
         "G90 G17 G40 G20\n"
         "G0 X1.2166 Y-0.4456 Z0\n"
         "G42 D61 G1 X1.1850 Y-0.5321 F20\n"
         "G2 X1.0614 Y-0.6558 I-0.1237 J0.0000 ; lead-in\n"
         "G1 X0.3579 Y-0.6558\n"
         "G1 X0.3579 Y-0.1237\n"
         "G1 X-0.3579 Y-0.1237\n"
         "G1 X-0.3579 Y-0.6558\n"
         "G1 X-1.6695 Y-0.6558\n"
         "G1 X-1.6695 Y0.6558\n"
         "G1 X-0.3579 Y0.6558\n"
         "G1 X-0.3579 Y0.1237\n"
         "G1 X0.3579 Y0.1237\n"
         "G1 X0.3579 Y0.6558\n"
         "G1 X1.6695 Y0.6558\n"
         "G1 X1.6695 Y-0.6558\n"
         "G1 X1.0614 Y-0.6558\n"
         "G40 G1 X1.2166 Y-0.4456\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// A notch as wide as the tool (0.00002 in narrower) outside a star: the
// copies of its sides lie on one line, and the copy of its bottom, cut back
// to where the first side's copy crosses it, is crossed by the second
// side's copy a round-off behind that point. The path turns there and runs
// out of the notch; filled round the corner instead, it swung into the
// notch's side. The same for notches 0.0001 and 0.0002 in narrower than the
// tool (a bump of a star pocket, a tooth of a comb), whose walls the tool
// still reaches within the tolerance.
TEST_F(CompReachRule, ANotchAsWideAsTheToolIsCutInAndOut) {
    static const fixed_program cases[] = {
        {"outside a star, G41, tangent arc lead-in", 0.2004, 50,
         "G90 G17 G40 G20\n"
         "G0 X1.6894 Y0.4933 Z0\n"
         "G41 D61 G1 X1.3831 Y0.5867 F20\n"
         "G3 X1.1388 Y0.4431 I-0.0503 J-0.1939 ; lead-in\n"
         "G1 X0.7849 Y-0.9210\n"
         "G1 X-0.1482 Y-1.1346\n"
         "G1 X-0.4070 Y-0.9772\n"
         "G1 X-0.1097 Y-0.4885\n"
         "G1 X-0.4521 Y-0.2802\n"
         "G1 X-0.7494 Y-0.7689\n"
         "G1 X-1.3130 Y-0.4260\n"
         "G2 X-0.8199 Y0.3463 I-0.3663 J0.7774\n"
         "G1 X-0.7549 Y0.3776\n"
         "G1 X-0.4950 Y0.5027\n"
         "G1 X-0.3325 Y0.5809\n"
         "G1 X-0.1700 Y0.6590\n"
         "G1 X-0.0075 Y0.7372\n"
         "G1 X0.1550 Y0.8154\n"
         "G1 X0.3175 Y0.8936\n"
         "G1 X1.2473 Y0.8610\n"
         "G1 X1.1388 Y0.4431\n"
         "G40 G1 X1.6894 Y0.4933\n"
         "M2\n"},
        {"star pocket, G41, notch 0.0001 narrower", 0.108, 5,
         "G90 G17 G40 G20\n"
         "G0 X-0.6886 Y0.9500 Z0\n"
         "G41 D61 G1 X-1.0444 Y0.9327 F20\n"
         "G1 X-1.4085 Y0.2803\n"
         "G1 X-1.5883 Y0.3807\n"
         "G1 X-1.6935 Y0.1922\n"
         "G1 X-1.5137 Y0.0918\n"
         "G1 X-1.7327 Y-0.3007\n"
         "G1 X-0.7103 Y-0.5655\n"
         "G1 X0.3470 Y-1.1236\n"
         "G3 X0.8330 Y-1.0365 I0.1873 J0.3548\n"
         "G1 X1.4076 Y-0.3953\n"
         "G1 X0.8844 Y0.3826\n"
         "G2 X0.8779 Y0.3926 I0.3291 J0.2214\n"
         "G1 X0.4846 Y1.0167\n"
         "G1 X-0.7625 Y1.4378\n"
         "G1 X-1.0444 Y0.9327\n"
         "G40 G1 X-0.6886 Y0.9500\n"
         "M2\n"},
        {"comb pocket, G42, notch 0.0002 narrower", 0.0723, 50,
         "G90 G17 G40 G20\n"
         "G0 X0.1237 Y0.7178 Z0\n"
         "G42 D61 G1 X0.0000 Y0.8518 F20\n"
         "G1 X0.0000 Y1.3702\n"
         "G1 X1.7326 Y1.3702\n"
         "G1 X1.7326 Y0.0000\n"
         "G1 X1.3717 Y0.0000\n"
         "G1 X1.3717 Y-0.3702\n"
         "G1 X1.2273 Y-0.3702\n"
         "G1 X1.2273 Y0.0000\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.0000 Y0.8518\n"
         "G40 G1 X0.1237 Y0.7178\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// Pockets whose arc of nearly half a circle is written with its end a
// round-off farther from the centre than its start. Set on a circle through
// both ends at the radius of the start, the centre would swing up to 0.005
// along the chord's bisector and the arc's copy with it: away from the wall
// at one side (a wall left) and into it at the other (a gouge). Each is cut,
// the pockets and the outside of a star entered in the middle of such an arc
// with a small tool.
TEST_F(CompReachRule, AnArcOfNearlyHalfACircleKeepsItsCentre) {
    static const fixed_program cases[] = {
        {"entered at a joint of two arcs of one circle, G42", 0.0875, 1,
         "G90 G17 G40 G20\n"
         "G0 X-1.2971 Y-0.3341 Z0\n"
         "G42 D61 G1 X-1.4744 Y-0.3914 F20\n"
         "G2 X-0.5253 Y-0.0264 I0.4622 J0.2145\n"
         "G3 X-0.5213 Y0.0825 I-0.3049 J0.0656\n"
         "G1 X-0.5705 Y0.4337\n"
         "G1 X-0.1252 Y0.6173\n"
         "G2 X0.2011 Y0.5768 I0.1273 J-0.3087\n"
         "G1 X0.6347 Y0.2550\n"
         "G1 X0.8446 Y-0.2393\n"
         "G1 X0.0754 Y-0.6091\n"
         "G1 X-0.6304 Y-0.5144\n"
         "G2 X-1.4744 Y-0.3914 I-0.3818 J0.3375\n"
         "G40 G1 X-1.2971 Y-0.3341\n"
         "M2\n"},
        {"millimetres, the arc written second", 2.618, 1,
         "G90 G17 G40 G21\n"
         "G0 X11.261 Y-81.690 Z0\n"
         "G42 D61 G1 X11.243 Y-71.428 F20\n"
         "G3 X20.940 Y11.945 I-11.982 J43.644\n"
         "G1 X13.575 Y-2.526\n"
         "G2 X11.898 Y-4.420 I-4.488 J2.284\n"
         "G1 X-2.076 Y-13.819\n"
         "G1 X-22.184 Y-5.547\n"
         "G1 X-19.122 Y2.340\n"
         "G1 X-23.255 Y3.945\n"
         "G1 X-22.672 Y5.446\n"
         "G1 X-18.539 Y3.841\n"
         "G1 X-14.018 Y15.484\n"
         "G3 X11.243 Y-71.428 I13.279 J-43.267\n"
         "G40 G1 X11.261 Y-81.690\n"
         "M2\n"},
        {"copy swung into the wall, tangent arc lead-in", 0.0223, 5,
         "G90 G17 G40 G20\n"
         "G0 X-1.3962 Y-1.8332 Z0\n"
         "G41 D61 G1 X-1.4579 Y-1.8307 F20\n"
         "G3 X-1.4598 Y-1.8622 I0.0148 J-0.0166 ; lead-in\n"
         "G3 X-0.4220 Y-1.0537 I0.4924 J0.4382\n"
         "G1 X-0.0535 Y-0.8676\n"
         "G1 X-0.1220 Y-0.7321\n"
         "G1 X-0.0474 Y-0.6945\n"
         "G1 X0.0211 Y-0.8300\n"
         "G1 X0.4155 Y-0.6308\n"
         "G3 X0.4505 Y-0.6051 I-0.0597 J0.1181\n"
         "G1 X0.8160 Y-0.2309\n"
         "G1 X1.0507 Y0.2925\n"
         "G1 X0.9626 Y0.4107\n"
         "G1 X0.8745 Y0.5290\n"
         "G1 X0.7864 Y0.6472\n"
         "G1 X0.6454 Y0.8363\n"
         "G1 X0.6101 Y0.8836\n"
         "G1 X-0.4001 Y0.9085\n"
         "G3 X-1.1117 Y0.6424 I-0.6284 J0.5959\n"
         "G1 X-1.1218 Y0.4220\n"
         "G1 X-1.0099 Y0.4169\n"
         "G1 X-1.0141 Y0.3247\n"
         "G1 X-1.1260 Y0.3298\n"
         "G1 X-1.1334 Y0.1691\n"
         "G1 X-0.9547 Y-0.7649\n"
         "G3 X-1.4598 Y-1.8622 I-0.0126 J-0.6591\n"
         "G40 G1 X-1.4450 Y-1.8033\n"
         "M2\n"},
        {"copy swung into the wall, three sides", 0.2288, 50,
         "G90 G17 G40 G20\n"
         "G0 X-1.9173 Y-1.4489 Z0\n"
         "G42 D61 G1 X-2.3378 Y-1.3757 F20\n"
         "G2 X-1.2992 Y0.1706 I1.2079 J0.3106\n"
         "G2 X0.3438 Y1.5217 I-0.1084 J1.8064\n"
         "G1 X0.0877 Y-0.7947\n"
         "G2 X-2.3378 Y-1.3757 I-1.2175 J-0.2704\n"
         "G40 G1 X-1.6405 Y-0.8775\n"
         "M2\n"},
        {"outside a star, entered mid-arc", 0.0183, 50,
         "G90 G17 G40 G20\n"
         "G0 X-2.0252 Y1.1893 Z0\n"
         "G42 D61 G1 X-2.0417 Y1.1591 F20\n"
         "G3 X-1.3679 Y-0.2446 I0.3906 J-0.6760\n"
         "G1 X-0.5513 Y-1.2680\n"
         "G3 X-0.3671 Y-1.3121 I0.1205 J0.0961\n"
         "G1 X0.0185 Y-1.1369\n"
         "G1 X0.4040 Y-0.9617\n"
         "G1 X0.7895 Y-0.7864\n"
         "G1 X1.4064 Y-0.5060\n"
         "G1 X1.5606 Y-0.4359\n"
         "G3 X1.6079 Y-0.3454 I-0.0344 J0.0756\n"
         "G1 X1.2890 Y1.3911\n"
         "G1 X-0.0218 Y0.8936\n"
         "G1 X-0.8712 Y0.5216\n"
         "G3 X-2.0417 Y1.1591 I-0.7798 J-0.0386\n"
         "G40 G1 X-2.0252 Y1.1893\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// Arcs written with their end a rounding off the circle of their start. On
// a circle through both ends, an arc of most of a circle strays inside the
// margin the trimming keeps from the written wall on one side (by about its
// radius times the round-off over the chord: for 335 degrees of R 5.33,
// more than the tolerance), and so does a long one of a small tool's pocket
// by a hair. Bridged across, the stretch left the wall the chord passes by
// and the run was refused. The arcs of most of a circle keep their written
// centre; the other, a hair inside, is kept as it runs. Each is cut.
TEST_F(CompReachRule, AnArcOnACircleThroughItsEndsIsKeptWhereItRunsInsideTheMargin) {
    static const fixed_program cases[] = {
        {"337 degrees of R 4.09, its end 0.0002 off", 0.1576, 5,
         "G90 G17 G40 G20\n"
         "G0 X0.3137 Y-0.8008 Z0\n"
         "G42 D61 G1 X0.6549 Y-0.6750 F20\n"
         "G1 X0.6017 Y-1.1304\n"
         "G2 X-0.7327 Y-0.2023 I-2.9563 J-2.8276\n"
         "G1 X0.3636 Y0.3302\n"
         "G2 X0.7409 Y0.0623 I0.1153 J-0.2373\n"
         "G1 X0.6774 Y-0.4819\n"
         "G1 X0.2782 Y-0.4353\n"
         "G1 X0.2557 Y-0.6284\n"
         "G1 X0.6549 Y-0.6750\n"
         "G40 G1 X0.3137 Y-0.8008\n"
         "M2\n"},
        {"R 2.74 side of a pocket, tool r 0.0173", 0.0173, 1,
         "G90 G17 G40 G20\n"
         "G0 X-0.6426 Y-0.1966 Z0\n"
         "G42 D61 G1 X-0.6753 Y-0.2522 F20\n"
         "G1 X-0.7441 Y-0.1643\n"
         "G2 X-0.7615 Y0.0194 I0.1346 J0.1054\n"
         "G1 X-0.3138 Y0.8884\n"
         "G1 X0.4051 Y0.2732\n"
         "G1 X0.6663 Y-0.1549\n"
         "G2 X-0.3635 Y-0.6504 I0.6456 J-2.6590\n"
         "G1 X-0.6753 Y-0.2522\n"
         "G40 G1 X-0.6426 Y-0.1966\n"
         "M2\n"},
        {"335 degrees of R 5.33, its end 0.00013 off", 0.2405, 50,
         "G90 G17 G40 G20\n"
         "G0 X-0.3131 Y-0.2693 Z0\n"
         "G41 D61 G1 X-0.8865 Y-0.0165 F20\n"
         "G1 X-0.9439 Y-0.0719\n"
         "G3 X1.2778 Y-0.5851 I-0.0611 J-5.3288\n"
         "G1 X0.1891 Y0.4893\n"
         "G1 X-0.0831 Y0.7579\n"
         "G1 X-0.2265 Y0.6196\n"
         "G1 X-0.3700 Y0.4813\n"
         "G1 X-0.5135 Y0.3430\n"
         "G1 X-0.6569 Y0.2047\n"
         "G1 X-0.8865 Y-0.0165\n"
         "G40 G1 X-0.5661 Y-0.3973\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// An open chain that turns back into a lens narrower than the tool past a
// corner (lines 16 to 19): the copies of the lens's walls are clear along
// a stretch inside it, but no clean bridge reaches that stretch from the
// corner. It is passed by, and the path turns down the next wall's copy;
// the lens's walls owe nothing the tool can reach. Refused before, as the
// trimming stopped at the first stretch it could not bridge to.
TEST_F(CompReachRule, AStretchNoCleanBridgeReachesIsPassedBy) {
    static const fixed_program cases[] = {
        {"a lens past a corner, tool r 0.0868", 0.0868, 1,
         "G90 G17 G40 G20\n"
         "G0 X-0.0463 Y-0.2314 Z0\n"
         "G42 D61 G1 X0.0000 Y0.0000 F20\n"
         "G1 X0.2203 Y0.0523\n"
         "G1 X0.3519 Y0.3038\n"
         "G1 X0.3042 Y0.6605\n"
         "G3 X0.2137 Y0.8930 I-0.4410 J-0.0380\n"
         "G1 X0.5118 Y0.9225\n"
         "G1 X0.6158 Y1.4500\n"
         "G3 X0.1374 Y1.6324 I-0.3617 J-0.2301\n"
         "G1 X-0.1378 Y1.5139\n"
         "G1 X-0.1047 Y1.1090\n"
         "G2 X-0.4140 Y1.3744 I0.2086 J0.5561\n"
         "G1 X-0.2214 Y1.7708\n"
         "G1 X-0.2990 Y2.2417\n"
         "G1 X0.0516 Y2.5933\n"
         "G1 X-0.3941 Y2.6507\n"
         "G2 X0.1493 Y2.7275 I0.3265 J-0.3491\n"
         "G2 X0.0628 Y2.1729 I-0.3145 J-0.2350\n"
         "G1 X-0.0632 Y1.9178\n"
         "G3 X0.1864 Y1.9750 I0.0539 J0.3378\n"
         "G1 X0.4942 Y1.9703\n"
         "G1 X0.8811 Y1.6895\n"
         "G1 X1.4039 Y1.7567\n"
         "G1 X1.8148 Y1.4939\n"
         "G1 X1.8517 Y1.2591\n"
         "G1 X1.7586 Y0.8320\n"
         "G1 X1.3844 Y0.4643\n"
         "G1 X1.6663 Y0.1877\n"
         "G1 X2.0809 Y0.6020\n"
         "G1 X2.0978 Y1.2235\n"
         "G2 X2.0469 Y1.5535 I0.0934 J0.1833\n"
         "G3 X2.1916 Y1.7580 I-0.0418 J0.1831\n"
         "G1 X2.5454 Y1.7916\n"
         "G1 X2.9367 Y1.8880\n"
         "G1 X3.1560 Y2.1633\n"
         "G3 X3.6078 Y1.9304 I0.3224 J0.0708\n"
         "G3 X3.9097 Y2.2196 I-0.0177 J0.3208\n"
         "G2 X4.0657 Y2.3711 I0.1607 J-0.0095\n"
         "G1 X3.7880 Y2.6418\n"
         "G40 G1 X3.7839 Y2.8473\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// Millimetre pockets with a notch a hair narrower than the tool (by about
// 0.03 mm): the corner arcs at its mouth cross about 0.2 mm from where
// circles that only touch would meet. Crossings are sought with the
// round-off of the machine's units (here inch); with the millimetre
// round-off taken for inches the arcs seemed to touch, the notch's loop was
// left in or the path joined the arcs between their crossings, and the run
// was refused. Each is cut.
TEST_F(CompReachRule, ANotchAHairNarrowerThanTheToolIsCutOverItsMouth) {
    static const fixed_program cases[] = {
        {"notch on the bottom", 1.048, 50,
         "G90 G17 G40 G21\n"
         "G0 X-7.201 Y-11.241 Z0\n"
         "G42 D61 G1 X-7.032 Y-14.528 F20\n"
         "G2 X-7.633 Y-14.295 I0.860 J3.116\n"
         "G1 X-10.384 Y-12.901\n"
         "G1 X-21.385 Y-7.324\n"
         "G1 X-13.639 Y6.039\n"
         "G1 X-14.403 Y19.665\n"
         "G1 X10.491 Y16.813\n"
         "G2 X12.237 Y14.816 I-0.224 J-1.959\n"
         "G1 X12.005 Y3.065\n"
         "G1 X12.579 Y0.149\n"
         "G1 X14.874 Y-11.515\n"
         "G1 X10.365 Y-13.371\n"
         "G1 X11.135 Y-15.240\n"
         "G1 X9.223 Y-16.027\n"
         "G1 X8.454 Y-14.158\n"
         "G1 X2.967 Y-16.417\n"
         "G1 X-6.769 Y-14.589\n"
         "G2 X-7.032 Y-14.528 I0.597 J3.176\n"
         "G40 G1 X-5.248 Y-12.280\n"
         "M2\n"},
        {"two notches", 1.484, 1,
         "G90 G17 G40 G21\n"
         "G0 X28.352 Y3.465 Z0\n"
         "G41 D61 G1 X30.885 Y0.993 F20\n"
         "G1 X30.811 Y1.410\n"
         "G1 X30.021 Y5.836\n"
         "G1 X29.823 Y6.942\n"
         "G1 X26.171 Y27.509\n"
         "G1 X-11.841 Y42.173\n"
         "G3 X-19.984 Y39.263 I-2.383 J-6.177\n"
         "G1 X-30.251 Y21.159\n"
         "G1 X-31.601 Y8.489\n"
         "G1 X-26.543 Y7.950\n"
         "G1 X-26.995 Y3.709\n"
         "G1 X-32.053 Y4.248\n"
         "G1 X-33.274 Y-7.206\n"
         "G1 X-25.720 Y-17.774\n"
         "G3 X-23.019 Y-19.584 I3.754 J2.684\n"
         "G1 X-17.020 Y-20.990\n"
         "G1 X-18.428 Y-26.997\n"
         "G1 X-15.565 Y-27.668\n"
         "G1 X-14.157 Y-21.661\n"
         "G1 X-0.734 Y-24.808\n"
         "G1 X12.602 Y-18.662\n"
         "G1 X32.786 Y-9.653\n"
         "G1 X32.292 Y-6.887\n"
         "G1 X31.798 Y-4.122\n"
         "G1 X31.305 Y-1.356\n"
         "G1 X30.885 Y0.993\n"
         "G40 G1 X28.352 Y3.465\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// Millimetre runs whose lead-in starts 0.013 mm inside the radius from a
// wall: the tool stands there before the run, within the tolerance a
// millimetre program is judged to (an arc lead-in onto a corner fillet, a
// line lead-in beside a neck). Judged to 0.0005 in, both were refused.
TEST_F(CompReachRule, AMillimetreLeadInStartingAtTheToleranceIsCut) {
    static const fixed_program cases[] = {
        {"arc lead-in, rounded rectangle, G42", 2.739, 50,
         "G90 G17 G40 G21\n"
         "G0 X-22.103 Y12.566 Z0\n"
         "G42 D61 G1 X-23.761 Y13.519 F20\n"
         "G2 X-22.866 Y21.824 I4.600 J3.705 ; lead-in\n"
         "G2 X-19.563 Y22.989 I3.303 J-4.101\n"
         "G1 X19.563 Y22.989\n"
         "G2 X24.829 Y17.723 I0.000 J-5.266\n"
         "G1 X24.829 Y-17.723\n"
         "G2 X19.563 Y-22.989 I-5.266 J0.000\n"
         "G1 X-19.563 Y-22.989\n"
         "G2 X-24.829 Y-17.723 I0.000 J5.266\n"
         "G1 X-24.829 Y17.723\n"
         "G2 X-22.866 Y21.824 I5.266 J0.000\n"
         "G40 G1 X-22.103 Y12.566\n"
         "M2\n"},
        {"line lead-in beside a neck", 2.876, 50,
         "G90 G17 G40 G21\n"
         "G0 X-5.498 Y-6.329 Z0\n"
         "G41 D61 G1 X-8.473 Y-14.022 F20\n"
         "G1 X-2.635 Y-14.022\n"
         "G1 X-2.635 Y-3.160\n"
         "G1 X2.635 Y-3.160\n"
         "G1 X2.635 Y-14.022\n"
         "G1 X30.680 Y-14.022\n"
         "G1 X30.680 Y14.022\n"
         "G1 X2.635 Y14.022\n"
         "G1 X2.635 Y3.160\n"
         "G1 X-2.635 Y3.160\n"
         "G1 X-2.635 Y14.022\n"
         "G1 X-30.680 Y14.022\n"
         "G1 X-30.680 Y-14.022\n"
         "G1 X-8.473 Y-14.022\n"
         "G40 G1 X-7.746 Y-8.060\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// A comb pocket entered at the corner of its last notch, the notches 0.2505
// wide: a tool as wide as a notch within the tolerance (D 0.25) or a little
// narrower goes into the notch, and no loop closes where the contour does;
// led out from the last copy, the tool would pass the notch's far corner
// 0.11 in from it. It goes round the closing corner and leaves from where it
// came in; a tool wider than the notch cuts the notch's loop out there.
TEST_F(CompReachRule, APocketEnteredBesideANotchAsWideAsTheToolIsLedOutClear) {
    static const fixed_program cases[] = {
        {"D 0.25", 0.125, 5,
         "G90 G17 G40 G20\n"
         "G0 X1.8294 Y0.3304 Z0\n"
         "G42 D25 G1 X1.5026 Y0.0000 F20\n"
         "G1 X1.1270 Y0.0000\n"
         "G1 X1.1270 Y-0.2253\n"
         "G1 X0.8765 Y-0.2253\n"
         "G1 X0.8765 Y0.0000\n"
         "G1 X0.5009 Y0.0000\n"
         "G1 X0.5009 Y-0.2253\n"
         "G1 X0.2504 Y-0.2253\n"
         "G1 X0.2504 Y0.0000\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.0000 Y1.2253\n"
         "G1 X4.2575 Y1.2253\n"
         "G1 X4.2575 Y0.0000\n"
         "G1 X3.6314 Y0.0000\n"
         "G1 X3.6314 Y-0.2253\n"
         "G1 X3.3809 Y-0.2253\n"
         "G1 X3.3809 Y0.0000\n"
         "G1 X3.0053 Y0.0000\n"
         "G1 X3.0053 Y-0.2253\n"
         "G1 X2.7548 Y-0.2253\n"
         "G1 X2.7548 Y0.0000\n"
         "G1 X2.3792 Y0.0000\n"
         "G1 X2.3792 Y-0.2253\n"
         "G1 X2.1287 Y-0.2253\n"
         "G1 X2.1287 Y0.0000\n"
         "G1 X1.7531 Y0.0000\n"
         "G1 X1.7531 Y-0.2253\n"
         "G1 X1.5026 Y-0.2253\n"
         "G1 X1.5026 Y0.0000\n"
         "G40 G1 X1.9123 Y0.4763\n"
         "M2\n"},
        {"D 0.24", 0.12, 1,
         "G90 G17 G40 G20\n"
         "G0 X1.8294 Y0.3304 Z0\n"
         "G42 D24 G1 X1.5026 Y0.0000 F20\n"
         "G1 X1.1270 Y0.0000\n"
         "G1 X1.1270 Y-0.2253\n"
         "G1 X0.8765 Y-0.2253\n"
         "G1 X0.8765 Y0.0000\n"
         "G1 X0.5009 Y0.0000\n"
         "G1 X0.5009 Y-0.2253\n"
         "G1 X0.2504 Y-0.2253\n"
         "G1 X0.2504 Y0.0000\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.0000 Y1.2253\n"
         "G1 X4.2575 Y1.2253\n"
         "G1 X4.2575 Y0.0000\n"
         "G1 X3.6314 Y0.0000\n"
         "G1 X3.6314 Y-0.2253\n"
         "G1 X3.3809 Y-0.2253\n"
         "G1 X3.3809 Y0.0000\n"
         "G1 X3.0053 Y0.0000\n"
         "G1 X3.0053 Y-0.2253\n"
         "G1 X2.7548 Y-0.2253\n"
         "G1 X2.7548 Y0.0000\n"
         "G1 X2.3792 Y0.0000\n"
         "G1 X2.3792 Y-0.2253\n"
         "G1 X2.1287 Y-0.2253\n"
         "G1 X2.1287 Y0.0000\n"
         "G1 X1.7531 Y0.0000\n"
         "G1 X1.7531 Y-0.2253\n"
         "G1 X1.5026 Y-0.2253\n"
         "G1 X1.5026 Y0.0000\n"
         "G40 G1 X1.9123 Y0.4763\n"
         "M2\n"},
        {"D 0.26", 0.13, 50,
         "G90 G17 G40 G20\n"
         "G0 X1.8294 Y0.3304 Z0\n"
         "G42 D26 G1 X1.5026 Y0.0000 F20\n"
         "G1 X1.1270 Y0.0000\n"
         "G1 X1.1270 Y-0.2253\n"
         "G1 X0.8765 Y-0.2253\n"
         "G1 X0.8765 Y0.0000\n"
         "G1 X0.5009 Y0.0000\n"
         "G1 X0.5009 Y-0.2253\n"
         "G1 X0.2504 Y-0.2253\n"
         "G1 X0.2504 Y0.0000\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.0000 Y1.2253\n"
         "G1 X4.2575 Y1.2253\n"
         "G1 X4.2575 Y0.0000\n"
         "G1 X3.6314 Y0.0000\n"
         "G1 X3.6314 Y-0.2253\n"
         "G1 X3.3809 Y-0.2253\n"
         "G1 X3.3809 Y0.0000\n"
         "G1 X3.0053 Y0.0000\n"
         "G1 X3.0053 Y-0.2253\n"
         "G1 X2.7548 Y-0.2253\n"
         "G1 X2.7548 Y0.0000\n"
         "G1 X2.3792 Y0.0000\n"
         "G1 X2.3792 Y-0.2253\n"
         "G1 X2.1287 Y-0.2253\n"
         "G1 X2.1287 Y0.0000\n"
         "G1 X1.7531 Y0.0000\n"
         "G1 X1.7531 Y-0.2253\n"
         "G1 X1.5026 Y-0.2253\n"
         "G1 X1.5026 Y0.0000\n"
         "G40 G1 X1.9123 Y0.4763\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// A comb pocket entered at the mouth of its last slot, the slots narrower
// than the tool, led out back over the tooth beside the entry: the slot's
// loop spans the closing point, so the corner there is joined, and leaving
// from the end of that join (where the lead-in came) the lead-out would cut
// the tooth's corner. It runs on round the closing corner on the tool's
// radius and leaves from there.
TEST_F(CompReachRule, APocketClosingBesideASlotItCannotEnterLeavesFromRoundTheClosingCorner) {
    static const fixed_program cases[] = {
        {"D 0.3368", 0.1684, 50,
         "G90 G17 G40 G20\n"
         "G0 X1.8168 Y0.2987 Z0\n"
         "G42 D61 G1 X1.5371 Y0.0000 F20\n"
         "G1 X1.1528 Y0.0000\n"
         "G1 X1.1528 Y-0.2545\n"
         "G1 X0.8967 Y-0.2545\n"
         "G1 X0.8967 Y0.0000\n"
         "G1 X0.5124 Y0.0000\n"
         "G1 X0.5124 Y-0.2545\n"
         "G1 X0.2562 Y-0.2545\n"
         "G1 X0.2562 Y0.0000\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.0000 Y1.2545\n"
         "G1 X2.4338 Y1.2545\n"
         "G1 X2.4338 Y0.0000\n"
         "G1 X1.7933 Y0.0000\n"
         "G1 X1.7933 Y-0.2545\n"
         "G1 X1.5371 Y-0.2545\n"
         "G1 X1.5371 Y0.0000\n"
         "G40 G1 X1.6368 Y0.1470\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// A bore (or a pocket closed on a hollow arc) whose lead-out ends a little
// outside the last copy's circle, within the tolerance: the lead-out crosses
// that copy again on its way there.
// The arc is cut whole and the lead-out leaves from its end; cut back to the
// crossing, the wall between the crossing and the entry was left.
TEST_F(CompReachRule, ALeadOutEndingWithinTheToleranceOfAHollowArcsCopyLeavesFromItsEnd) {
    static const fixed_program cases[] = {
        {"bore, G41, inch", 0.2002, 50,
         "G90 G17 G40 G20\n"
         "G0 X0.1946 Y-0.0599 Z0\n"
         "G41 D61 G1 X0.4035 Y0.0000 F20\n"
         "G3 X-0.4035 Y0.0000 I-0.4035 J0.0000\n"
         "G3 X0.4035 Y0.0000 I0.4035 J0.0000\n"
         "G40 G1 X0.1946 Y-0.0599\n"
         "M2\n"},
        {"bore, G42, inch", 0.2002, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.1946 Y0.0599 Z0\n"
         "G42 D61 G1 X0.4035 Y0.0000 F20\n"
         "G2 X-0.4035 Y0.0000 I-0.4035 J0.0000\n"
         "G2 X0.4035 Y0.0000 I0.4035 J0.0000\n"
         "G40 G1 X0.1946 Y0.0599\n"
         "M2\n"},
        {"bore, G41, mm", 5.085, 5,
         "G90 G17 G40 G21\n"
         "G0 X4.947 Y-1.512 Z0\n"
         "G41 D61 G1 X10.250 Y0.000 F20\n"
         "G3 X-10.250 Y0.000 I-10.250 J0.000\n"
         "G3 X10.250 Y0.000 I10.250 J0.000\n"
         "G40 G1 X4.947 Y-1.512\n"
         "M2\n"},
        {"star pocket closed on a hollow arc, tiny tool", 0.0072, 1,
         "G90 G17 G40 G20\n"
         "G0 X-0.9654 Y0.7530 Z0\n"
         "G42 D61 G1 X-0.9574 Y0.7793 F20\n"
         "G2 X-0.9244 Y0.7832 I0.0201 J-0.0286\n"
         "G1 X-0.5019 Y0.6162\n"
         "G1 X-0.4573 Y0.7292\n"
         "G1 X-0.2769 Y0.6579\n"
         "G1 X-0.3216 Y0.5449\n"
         "G1 X0.6031 Y0.1793\n"
         "G1 X0.7531 Y-0.2256\n"
         "G1 X-0.3658 Y-0.6189\n"
         "G2 X-0.5299 Y-0.5395 I-0.0426 J0.1212\n"
         "G1 X-0.9703 Y0.7394\n"
         "G2 X-0.9574 Y0.7793 I0.0330 J0.0114\n"
         "G40 G1 X-0.9654 Y0.7530\n"
         "M2\n"},
        {"star pocket closed on a hollow arc, mm", 0.328, 1,
         "G90 G17 G40 G21\n"
         "G0 X0.781 Y-9.871 Z0\n"
         "G41 D61 G1 X1.001 Y-9.989 F20\n"
         "G3 X1.817 Y-9.828 I0.327 J0.488 ; lead-in\n"
         "G1 X8.256 Y-0.225\n"
         "G1 X11.609 Y-2.473\n"
         "G1 X13.499 Y0.346\n"
         "G1 X10.147 Y2.594\n"
         "G1 X12.502 Y6.107\n"
         "G3 X-14.864 Y9.952 I-5.296 J61.613\n"
         "G1 X-10.702 Y3.483\n"
         "G1 X-13.321 Y1.798\n"
         "G1 X-12.287 Y0.190\n"
         "G1 X-9.667 Y1.875\n"
         "G1 X-2.163 Y-9.790\n"
         "G3 X1.817 Y-9.828 I2.002 J1.288\n"
         "G40 G1 X1.234 Y-10.021\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// The run is judged with the tool's radius, not the hair less that its
// offsets run at: a lead-out ending exactly the tolerance inside the radius
// from a wall gouges by the tool's own measure, and is refused.
TEST_F(CompReachRule, TheRunIsJudgedWithTheToolsRadius) {
    static const fixed_program gouging[] = {
        {"rounded rectangle, lead-out ending the tolerance inside the radius", 0.2159, 1,
         "G90 G17 G40 G20\n"
         "G0 X-0.5644 Y-0.3912 Z0\n"
         "G41 D61 G1 X-0.9069 Y-0.1915 F20\n"
         "G1 X-0.9069 Y-0.7404\n"
         "G3 X-0.6768 Y-0.9706 I0.2301 J0.0000\n"
         "G1 X0.6768 Y-0.9706\n"
         "G3 X0.9069 Y-0.7404 I0.0000 J0.2301\n"
         "G1 X0.9069 Y0.7404\n"
         "G3 X0.6768 Y0.9706 I-0.2301 J0.0000\n"
         "G1 X-0.6768 Y0.9706\n"
         "G3 X-0.9069 Y0.7404 I0.0000 J-0.2301\n"
         "G1 X-0.9069 Y-0.1915\n"
         "G40 G1 X-0.6915 Y-0.1890\n"
         "M2\n"},
    };
    hold_each(gouging, 'r');
}

// A pocket entered where a closing piece a hair shorter than the closing
// corner's reach ends: the first copy crosses the copy of the wall before
// that piece, which lies wholly in the corner. The contour closes there; cut
// out as a loop, the crossing took the whole contour with it.
TEST_F(CompReachRule, AContourClosedByAPieceInsideItsCornersReachClosesWhereTheCopiesCross) {
    static const fixed_program cases[] = {
        {"shallow corner, inch", 0.25, 5,
         "G90 G17 G40 G20\n"
         "G0 X1.5000 Y1.0000 Z0\n"
         "G41 D61 G1 X0.0325 Y0.0000 F20\n"
         "G1 X3.0000 Y0.0000\n"
         "G1 X3.0000 Y2.0000\n"
         "G1 X-1.0000 Y2.0000\n"
         "G1 X-1.0000 Y0.2679\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.0325 Y0.0000\n"
         "G40 G1 X1.5000 Y1.0000\n"
         "M2\n"},
        {"shallow corner, mm", 6.35, 1,
         "G90 G17 G40 G21\n"
         "G0 X38.100 Y25.400 Z0\n"
         "G41 D61 G1 X0.826 Y0.000 F20\n"
         "G1 X76.200 Y0.000\n"
         "G1 X76.200 Y50.800\n"
         "G1 X-25.400 Y50.800\n"
         "G1 X-25.400 Y6.806\n"
         "G1 X0.000 Y0.000\n"
         "G1 X0.826 Y0.000\n"
         "G40 G1 X38.100 Y25.400\n"
         "M2\n"},
        {"star pocket split at its entry (generated), mm", 1.603, 1,
         "G90 G17 G40 G21\n"
         "G0 X-2.532 Y26.251 Z0\n"
         "G42 D61 G1 X-6.917 Y29.957 F20\n"
         "G1 X-5.020 Y29.947\n"
         "G1 X3.374 Y29.903\n"
         "G1 X8.620 Y29.875\n"
         "G2 X10.435 Y28.958 I-0.012 J-2.280\n"
         "G1 X12.063 Y26.775\n"
         "G1 X18.573 Y18.045\n"
         "G1 X22.642 Y12.588\n"
         "G2 X23.959 Y8.336 I-5.345 J-3.985\n"
         "G2 X23.430 Y-4.875 I28.378 J-7.753\n"
         "G2 X23.363 Y-5.499 I-4.681 J0.188\n"
         "G1 X19.920 Y-25.097\n"
         "G1 X15.865 Y-25.671\n"
         "G1 X14.797 Y-18.130\n"
         "G1 X6.462 Y-19.311\n"
         "G1 X7.530 Y-26.852\n"
         "G1 X0.380 Y-27.865\n"
         "G2 X-3.619 Y-26.805 I-0.745 J5.263\n"
         "G1 X-19.780 Y-14.292\n"
         "G1 X-32.524 Y-4.697\n"
         "G1 X-21.708 Y24.587\n"
         "G2 X-19.341 Y26.737 I3.250 J-1.200\n"
         "G1 X-7.118 Y29.958\n"
         "G1 X-6.917 Y29.957\n"
         "G40 G1 X-2.532 Y26.251\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}


// A tiny tool in a star's neck: the copies of the neck's walls cross at a
// shallow angle where the path turns back, and the wall points the tool
// reaches within the tolerance lie beyond what the crossing reaches. Both
// copies run on past the crossing and a line joins them; ended at the
// crossing, the run was refused.
TEST_F(CompReachRule, CopiesCrossingAtAShallowAngleRunOnPastTheCrossing) {
    static const fixed_program cases[] = {
        {"star pocket, G42, arc lead-in", 0.0097, 1,
         "G90 G17 G40 G20\n"
         "G0 X-1.2937 Y-0.7675 Z0\n"
         "G42 D61 G1 X-1.3208 Y-0.7778 F20\n"
         "G2 X-1.3326 Y-0.7848 I-0.0094 J0.0024 ; lead-in\n"
         "G1 X-1.4755 Y-0.7476\n"
         "G1 X-1.4677 Y-0.1851\n"
         "G1 X-1.6721 Y-0.1822\n"
         "G1 X-1.6714 Y-0.1308\n"
         "G1 X-1.4670 Y-0.1336\n"
         "G1 X-1.4639 Y0.0924\n"
         "G2 X-1.4495 Y0.1259 I0.0478 J-0.0007\n"
         "G1 X-0.8070 Y0.7526\n"
         "G1 X0.0757 Y1.3427\n"
         "G1 X0.4219 Y1.3752\n"
         "G1 X0.4260 Y1.3317\n"
         "G1 X0.5383 Y1.3422\n"
         "G1 X0.5342 Y1.3858\n"
         "G1 X0.9029 Y1.4204\n"
         "G2 X1.0558 Y1.2657 I0.0131 J-0.1399\n"
         "G1 X0.9612 Y0.3719\n"
         "G3 X1.0154 Y0.2580 I0.1201 J-0.0127\n"
         "G1 X1.4680 Y-0.0372\n"
         "G1 X1.5263 Y0.0523\n"
         "G1 X1.6004 Y0.0040\n"
         "G1 X1.5420 Y-0.0855\n"
         "G1 X1.8144 Y-0.2631\n"
         "G1 X0.6150 Y-0.8140\n"
         "G2 X0.5927 Y-0.8219 I-0.0548 J0.1194\n"
         "G3 X-0.2745 Y-1.0441 I-0.6445 J0.7121\n"
         "G2 X-0.3362 Y-1.0440 I-0.0306 J0.1196\n"
         "G1 X-0.6812 Y-0.9542\n"
         "G1 X-0.6690 Y-0.9074\n"
         "G1 X-0.8730 Y-0.8543\n"
         "G1 X-0.8852 Y-0.9012\n"
         "G1 X-1.3326 Y-0.7848\n"
         "G40 G1 X-1.2937 Y-0.7675\n"
         "M2\n"},
        {"outside a star, G41", 0.0073, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.2889 Y0.5424 Z0\n"
         "G41 D61 G1 X0.2801 Y0.5320 F20\n"
         "G2 X0.2848 Y0.5300 I-0.1063 J-0.2594\n"
         "G1 X0.9077 Y0.2615\n"
         "G2 X0.9400 Y0.1926 I-0.0227 J-0.0526\n"
         "G1 X0.8478 Y-0.1198\n"
         "G2 X0.7990 Y-0.1748 I-0.0831 J0.0245\n"
         "G1 X0.2104 Y-0.4283\n"
         "G3 X0.1637 Y-0.4688 I0.0403 J-0.0937\n"
         "G2 X-0.1553 Y-0.9900 I0.3881 J-0.5958\n"
         "G1 X-0.6949 Y-0.4258\n"
         "G1 X-0.6781 Y-0.3323\n"
         "G1 X-0.6110 Y0.0416\n"
         "G1 X-0.5691 Y0.2753\n"
         "G2 X-0.4863 Y0.4053 I0.1999 J-0.0359\n"
         "G2 X-0.1308 Y0.6563 I0.0029 J0.3732\n"
         "G2 X-0.0944 Y0.6615 I0.0233 J-0.0329\n"
         "G1 X0.2651 Y0.5377\n"
         "G2 X0.2801 Y0.5320 I-0.0913 J-0.2651\n"
         "G40 G1 X0.2889 Y0.5424\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// An outline with a spike whose sides (a wide arc and a line) meet turning
// back towards the tool: their copies part there, and the arc filled round
// the corner swings through the spike. Where a later copy crosses that arc,
// the path turns onto it where the arc's copy before the corner, carried on,
// meets it; trimmed on the corner arc, it ran through the spike's side.
TEST_F(CompReachRule, ACornerArcAtASpikeIsLeftOutWhole) {
    static const fixed_program cases[] = {
        {"outside a star, a spike between a wide arc and a line (mm)", 3.155, 50,
         "G90 G17 G40 G21\n"
         "G0 X-1.389 Y-27.574 Z0\n"
         "G42 D61 G1 X6.616 Y-17.891 F20\n"
         "G1 X13.658 Y-18.278\n"
         "G1 X25.137 Y-9.300\n"
         "G1 X24.437 Y1.715\n"
         "G3 X22.792 Y5.419 I-5.829 J-0.371\n"
         "G1 X8.086 Y20.519\n"
         "G3 X6.635 Y21.622 I-4.406 J-4.291\n"
         "G1 X-5.499 Y28.268\n"
         "G2 X-20.841 Y5.567 I19.869 J-29.964\n"
         "G1 X-24.327 Y-13.130\n"
         "G2 X-6.051 Y-17.117 I11.418 J8.458\n"
         "G3 X-5.072 Y-17.250 I1.319 J6.045\n"
         "G1 X6.616 Y-17.891\n"
         "G40 G1 X-1.389 Y-27.574\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// Combs whose teeth stand exactly the tool's radius proud: the concave
// corner at a tooth's foot cuts the copy of its side back to that copy's
// very end, which still stands on the circle round the tooth's outer
// corner. The path goes round that corner; joined straight to the next
// copy, it would cut the corner, and the run was refused.
TEST_F(CompReachRule, AToothAsTallAsTheToolsRadiusIsGoneRound) {
    static const fixed_program cases[] = {
        {"outside a comb", 0.1036, 5,
         "G90 G17 G40 G20\n"
         "G0 X2.6182 Y0.0994 Z0\n"
         "G42 D61 G1 X2.4156 Y0.3589 F20\n"
         "G1 X2.4156 Y1.1036\n"
         "G1 X0.0000 Y1.1036\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.1421 Y0.0000\n"
         "G1 X0.1421 Y-0.1036\n"
         "G1 X0.2842 Y-0.1036\n"
         "G1 X0.2842 Y0.0000\n"
         "G1 X0.4973 Y0.0000\n"
         "G1 X0.4973 Y-0.1036\n"
         "G1 X0.6394 Y-0.1036\n"
         "G1 X0.6394 Y0.0000\n"
         "G1 X2.4156 Y0.0000\n"
         "G1 X2.4156 Y0.3589\n"
         "G40 G1 X2.7165 Y0.4272\n"
         "M2\n"},
        {"inside a comb, G41", 0.1036, 1,
         "G90 G17 G40 G20\n"
         "G0 X1.0000 Y0.5000 Z0\n"
         "G41 D61 G1 X1.0000 Y0.0000 F20\n"
         "G1 X1.4000 Y0.0000\n"
         "G1 X1.4000 Y1.0000\n"
         "G1 X0.0000 Y1.0000\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.2500 Y0.0000\n"
         "G1 X0.2500 Y0.1036\n"
         "G1 X0.4000 Y0.1036\n"
         "G1 X0.4000 Y0.0000\n"
         "G1 X0.6500 Y0.0000\n"
         "G1 X0.6500 Y0.1036\n"
         "G1 X0.8000 Y0.1036\n"
         "G1 X0.8000 Y0.0000\n"
         "G1 X1.0000 Y0.0000\n"
         "G40 G1 X1.0000 Y0.5000\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// A comb pocket entered at the corner of a slot narrower than the tool,
// the lead-out going back over that slot: from where the lead-in came,
// the line would cut the corner by 0.02 mm. The path ends instead on the
// corner's join where the lead-out keeps clear, and the run is cut.
TEST_F(CompReachRule, ALeadOutBackOverTheClosingCornerLeavesWhereItKeepsClear) {
    static const fixed_program cases[] = {
        {"comb pocket (mm)", 4.056, 50, COMB_LED_OUT_OVER_ITS_SLOT_MM},
    };
    hold_each(cases, 'c');
}

// A rounded rectangle cut outside, entered in the middle of a corner's
// arc, its lead-out leaving up the outside: from the copy's end the line
// heads a hair inward and comes a hair nearer the arc than the limit, and
// backing along the copy only steepens it. The path runs on a hair
// over its first piece and the lead-out leaves from there: cut.
TEST_F(CompReachRule, ALeadOutThatWouldCutTheArcItLeavesRunsOnOverThePathsStart) {
    static const fixed_program cases[] = {
        {"rounded rectangle outside (mm)", 7.522, 1,
         "G90 G17 G40 G21\n"
         "G0 X29.870 Y21.687 Z0\n"
         "G42 D61 G1 X20.106 Y10.172 F20\n"
         "G3 X15.181 Y13.279 I-4.925 J-2.351\n"
         "G1 X-15.181 Y13.279\n"
         "G3 X-20.639 Y7.822 I0.000 J-5.457\n"
         "G1 X-20.639 Y-7.822\n"
         "G3 X-15.181 Y-13.279 I5.457 J0.000\n"
         "G1 X15.181 Y-13.279\n"
         "G3 X20.639 Y-7.822 I0.000 J5.457\n"
         "G1 X20.639 Y7.822\n"
         "G3 X20.106 Y10.172 I-5.457 J0.000\n"
         "G40 G1 X22.487 Y21.645\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// A four-sided pocket whose last wall is a hollow arc of three quarters of
// a turn, closing on the first wall at a convex corner: the copies do not
// meet there, and the lead-out from the arc's copy heads a hair toward the
// corner (seed 1068 case 322). The path goes round the corner on the
// tool's radius, as a join would, and the lead-out leaves from there: cut.
TEST_F(CompReachRule, ALeadOutFromAConvexClosingCornerLeavesFromRoundIt) {
    static const fixed_program cases[] = {
        {"pocket closed by a hollow arc", 0.0677, 5,
         "G90 G17 G40 G20\n"
         "G0 X-0.6816 Y-0.6298 Z0\n"
         "G41 D61 G1 X-0.5513 Y-0.8213 F20\n"
         "G1 X-0.0090 Y-0.8119\n"
         "G1 X-0.0057 Y-1.0034\n"
         "G1 X0.4856 Y-0.9948\n"
         "G1 X0.4823 Y-0.8034\n"
         "G1 X0.7443 Y-0.7988\n"
         "G1 X1.5429 Y0.8876\n"
         "G1 X-0.6839 Y0.6356\n"
         "G3 X-0.5513 Y-0.8213 I-0.7910 J-0.8064\n"
         "G40 G1 X-0.5136 Y-0.6768\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// Contours entered along a tangent arc that closes at a convex corner,
// left by a line the last copy's end cannot take clear (seed 7003, case
// 145; seed 7002, case 551; seed 7006, case 192): the entry arc's copy
// began the path, so going round the corner to the path's start did not
// end where the first wall's copy starts, and the run was refused though
// a clean path exists. The path goes round the corner to the first wall's
// copy and the lead-out leaves from there: cut.
TEST_F(CompReachRule, ALeadOutFromAConvexCornerEnteredAlongAnArcLeavesFromRoundIt) {
    static const fixed_program cases[] = {
        {"seven-pointed pocket closed by a hollow arc", 0.0273, 1,
         "G90 G17 G40 G20\n"
         "G0 X1.0246 Y0.1280 Z0\n"
         "G41 D61 G1 X1.0773 Y0.1776 F20\n"
         "G3 X1.0697 Y0.2757 I-0.0529 J0.0452 ; lead-in\n"
         "G1 X0.0730 Y1.1276\n"
         "G1 X-0.2413 Y0.8757\n"
         "G1 X-0.1369 Y0.7454\n"
         "G1 X-0.4224 Y0.5166\n"
         "G1 X-0.5268 Y0.6469\n"
         "G1 X-0.6927 Y0.5140\n"
         "G1 X-0.7816 Y0.1931\n"
         "G3 X-0.7870 Y0.1508 I0.1432 J-0.0397\n"
         "G1 X-0.7701 Y-0.8076\n"
         "G1 X0.0397 Y-0.7125\n"
         "G1 X0.9107 Y-0.7819\n"
         "G2 X1.0697 Y0.2757 I-2.3719 J0.8971\n"
         "G40 G1 X1.0246 Y0.1280\n"
         "M2\n"},
        {"comb cut outside, entered at a tooth's corner", 0.1407, 5,
         "G90 G17 G40 G20\n"
         "G0 X1.3652 Y-0.8108 Z0\n"
         "G41 D61 G1 X1.6083 Y-0.5269 F20\n"
         "G3 X1.2029 Y-0.1215 I-0.4054 J0.0000 ; lead-in\n"
         "G1 X0.9356 Y-0.1215\n"
         "G1 X0.9356 Y0.0000\n"
         "G1 X0.5346 Y0.0000\n"
         "G1 X0.5346 Y-0.1215\n"
         "G1 X0.2673 Y-0.1215\n"
         "G1 X0.2673 Y0.0000\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X0.0000 Y1.1215\n"
         "G1 X3.2077 Y1.1215\n"
         "G1 X3.2077 Y0.0000\n"
         "G1 X2.5394 Y0.0000\n"
         "G1 X2.5394 Y-0.1215\n"
         "G1 X2.2721 Y-0.1215\n"
         "G1 X2.2721 Y0.0000\n"
         "G1 X1.8712 Y0.0000\n"
         "G1 X1.8712 Y-0.1215\n"
         "G1 X1.6039 Y-0.1215\n"
         "G1 X1.6039 Y0.0000\n"
         "G1 X1.2029 Y0.0000\n"
         "G1 X1.2029 Y-0.1215\n"
         "G40 G1 X1.0298 Y-0.3608\n"
         "M2\n"},
        {"millimetre comb cut outside, entered at a tooth's corner", 2.403, 50,
         "G90 G17 G40 G21\n"
         "G0 X14.204 Y-15.592 Z0\n"
         "G42 D61 G1 X14.729 Y-11.681 F20\n"
         "G2 X20.994 Y-5.417 I6.264 J0.000 ; lead-in\n"
         "G1 X26.992 Y-5.417\n"
         "G1 X26.992 Y0.000\n"
         "G1 X35.989 Y0.000\n"
         "G1 X35.989 Y-5.417\n"
         "G1 X41.987 Y-5.417\n"
         "G1 X41.987 Y0.000\n"
         "G1 X50.984 Y0.000\n"
         "G1 X50.984 Y-5.417\n"
         "G1 X56.983 Y-5.417\n"
         "G1 X56.983 Y0.000\n"
         "G1 X65.980 Y0.000\n"
         "G1 X65.980 Y-5.417\n"
         "G1 X71.978 Y-5.417\n"
         "G1 X71.978 Y0.000\n"
         "G1 X80.975 Y0.000\n"
         "G1 X80.975 Y-5.417\n"
         "G1 X86.973 Y-5.417\n"
         "G1 X86.973 Y0.000\n"
         "G1 X95.971 Y0.000\n"
         "G1 X95.971 Y-5.417\n"
         "G1 X101.969 Y-5.417\n"
         "G1 X101.969 Y0.000\n"
         "G1 X110.966 Y0.000\n"
         "G1 X110.966 Y-5.417\n"
         "G1 X116.964 Y-5.417\n"
         "G1 X116.964 Y0.000\n"
         "G1 X131.960 Y0.000\n"
         "G1 X131.960 Y30.817\n"
         "G1 X0.000 Y30.817\n"
         "G1 X0.000 Y0.000\n"
         "G1 X5.998 Y0.000\n"
         "G1 X5.998 Y-5.417\n"
         "G1 X11.996 Y-5.417\n"
         "G1 X11.996 Y0.000\n"
         "G1 X20.994 Y0.000\n"
         "G1 X20.994 Y-5.417\n"
         "G40 G1 X26.512 Y-11.618\n"
         "M2\n"},
    };
    hold_each(cases, 'w');
}

// A rounded rectangle pocket entered along an arc of the tool's radius
// that ends on a corner arc (seed 1890, case 433): the straight lead-in to
// that arc's centre cuts into the arc's start, so the path's start moves on
// along the corner's copy until the lead keeps clear. Left at the doubling
// step that held (half a step), the corner's end beside the entry was
// 0.0007 in beyond reach, more than the tolerance; the start comes back by
// halving as far as the lead stays clear, and the corner is cut whole.
TEST_F(CompReachRule, ALeadsEndMovedAlongThePathComesBackAsFarAsTheLeadKeepsClear) {
    static const fixed_program cases[] = {
        {"rounded rectangle pocket entered along an arc", 0.1881, 50,
         "G90 G17 G40 G20\n"
         "G0 X-1.0888 Y0.0742 Z0\n"
         "G41 D61 G1 X-1.3368 Y-0.2465 F20\n"
         "G3 X-1.2280 Y-0.4893 I0.1758 J-0.0670 ; lead-in\n"
         "G3 X-1.1549 Y-0.5027 I0.0731 J0.1918\n"
         "G1 X1.1549 Y-0.5027\n"
         "G3 X1.3602 Y-0.2974 I0.0000 J0.2053\n"
         "G1 X1.3602 Y0.2974\n"
         "G3 X1.1549 Y0.5027 I-0.2053 J0.0000\n"
         "G1 X-1.1549 Y0.5027\n"
         "G3 X-1.3602 Y0.2974 I0.0000 J-0.2053\n"
         "G1 X-1.3602 Y-0.2974\n"
         "G3 X-1.2280 Y-0.4893 I0.2053 J0.0000\n"
         "G40 G1 X-1.0888 Y0.0742\n"
         "M2\n"},
    };
    hold_each(cases, 'w');
}

// A three-pointed pocket whose exit arc ends a little short of one of its
// sides, near a point (seed 678, case 182): the side beside the arc's end
// is reached only by a bridge that passes the arc's end by a hair. The
// bridge's ends back off along the copies in doubling steps until it keeps
// clear, then come forward again as far as it stays clear: left at the
// doubling step that held, the side's copy started beyond reach of the
// wall's first owed point, and the run was refused as a wall left. Cut.
TEST_F(CompReachRule, ABridgePastAnExitArcsEndGivesUpNoMoreOfTheSideThanItNeeds) {
    static const fixed_program cases[] = {
        {"pocket left along an exit arc (mm)", 3.58, 50,
         "G90 G17 G40 G21\n"
         "G0 X5.000 Y3.185 Z0\n"
         "G42 D61 G1 X4.838 Y7.527 F20\n"
         "G1 X17.907 Y12.458\n"
         "G1 X7.561 Y-15.531\n"
         "G1 X-18.507 Y-1.279\n"
         "G1 X-11.224 Y1.468\n"
         "G1 X4.838 Y7.527\n"
         "G2 X11.284 Y4.612 I1.766 J-4.681\n"
         "G40 G1 X7.649 Y-3.802\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// A seven-pointed pocket whose entry arc starts a hair from the last side
// but one (seed 1549, case 40): that side's copy is clear up to where it
// comes within the radius of the arc's start, but the straight bridge on to
// the next side keeps clear only from a little before: backed off by a
// doubling step, the bridge left the side's end. Backed off no farther
// than it needs, it leaves none of it: cut.
TEST_F(CompReachRule, AStretchEndingShortOfItsBridgeIsCutAsFarAsTheBridgeAllows) {
    static const fixed_program cases[] = {
        {"pocket entered along an arc", 0.2153, 50,
         "G90 G17 G40 G20\n"
         "G0 X-0.3735 Y0.2223 Z0\n"
         "G41 D61 G1 X-0.5914 Y0.3727 F20\n"
         "G3 X-0.8783 Y-0.3650 I0.2254 J-0.5122 ; lead-in\n"
         "G1 X-0.6793 Y-0.8172\n"
         "G1 X0.3596 Y-0.6128\n"
         "G1 X0.6113 Y-0.3306\n"
         "G1 X0.9209 Y0.1500\n"
         "G1 X0.2957 Y0.5375\n"
         "G1 X-0.2987 Y0.6681\n"
         "G1 X-1.0500 Y0.0254\n"
         "G1 X-0.8783 Y-0.3650\n"
         "G40 G1 X-0.3735 Y0.2223\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

// A notch narrower than the tool by a fraction of the tolerance to a few
// tolerances: no disc gets down to its floor without crossing a side, so
// the floor is not owed (the tolerance belongs to the path, not to what is
// owed). The offset cuts the notch out as a loop and the run is cut; the
// narrowest may also be cut going in along the copies. The generated star
// (seed 42 case 198, 0.018 mm narrower) is one of them.
TEST_F(CompReachRule, ANotchNarrowerThanTheToolIsCutOut) {
    static const fixed_program star[] = {
        {"mm outside, G41", 3.399, 50,
         "G90 G17 G40 G21\n"
         "G0 X-21.224 Y12.306 Z0\n"
         "G41 D61 G1 X-14.048 Y7.921 F20\n"
         "G1 X-1.835 Y12.045\n"
         "G1 X1.071 Y3.438\n"
         "G1 X7.495 Y5.607\n"
         "G1 X4.589 Y14.214\n"
         "G1 X22.173 Y20.151\n"
         "G1 X28.802 Y-13.730\n"
         "G3 X-12.835 Y-11.112 I-18.707 J34.879\n"
         "G1 X-15.039 Y7.587\n"
         "G1 X-14.048 Y7.921\n"
         "G40 G1 X-21.224 Y12.306\n"
         "M2\n"},
    };
    hold_each(star, 'w');
    // A 2 x 1 in pocket, a notch 0.3 deep in its bottom, tool 0.25.
    const double r = 0.125;
    const struct {
        double narrower; // than the tool, in tolerances
        char want;
    } rows[] = {{0.3, 'w'}, {1.0, 'w'}, {1.8, 'w'}, {2.6, 'w'}};
    for (const auto& row : rows) {
        const double w = 2 * r - row.narrower * TOL_INCH;
        char text[600];
        std::snprintf(text, sizeof text,
                      "G90 G17 G40 G20\nG0 X1.5 Y0.5 Z0\nG41 D61 G1 X1.5 Y0 F20\nG1 X2 Y0\nG1 X2 Y1\n"
                      "G1 X0 Y1\nG1 X0 Y0\nG1 X0.9 Y0\nG1 X0.9 Y-0.3\nG1 X%.5f Y-0.3\nG1 X%.5f Y0\n"
                      "G1 X1.5 Y0\nG40 G1 X1.5 Y0.5\nM2\n",
                      0.9 + w, 0.9 + w);
        SCOPED_TRACE(text);
        const fixed_program k[] = {{"notch", r, 5, text}};
        hold_each(k, row.want);
    }
}

// Two arcs of an outside whose circles nearly touch meet in a sharp inward
// turn (seed 46 case 176). The disc touching their joint from one wall
// stands behind the other, crossing it, so the joint is not owed: the loop
// the copies make there is cut out and the run is cut whole.
TEST_F(CompReachRule, AJointTurningBackTowardsTheToolIsCutOut) {
    static const fixed_program cases[] = {
        {"inch outside, G41", 0.0192, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.7856 Y-1.5457 Z0\n"
         "G41 D61 G1 X0.7303 Y-1.5386 F20\n"
         "G1 X0.5504 Y-1.6849\n"
         "G1 X0.4477 Y-1.5587\n"
         "G1 X0.2960 Y-1.6822\n"
         "G2 X-1.0142 Y-1.1103 I-1.9530 J-2.6879\n"
         "G2 X-1.1474 Y-0.8873 I0.0893 J0.2046\n"
         "G1 X-0.9881 Y1.0324\n"
         "G1 X0.3502 Y1.5819\n"
         "G2 X0.6211 Y1.5103 I0.0882 J-0.2147\n"
         "G1 X0.9649 Y1.0714\n"
         "G2 X0.9937 Y0.9950 I-0.1072 J-0.0839\n"
         "G1 X1.1013 Y-0.9510\n"
         "G2 X1.0488 Y-1.0697 I-0.1426 J-0.0079\n"
         "G1 X0.6511 Y-1.3933\n"
         "G1 X0.7538 Y-1.5195\n"
         "G1 X0.7303 Y-1.5386\n"
         "G40 G1 X0.7856 Y-1.5457\n"
         "M2\n"},
    };
    hold_each(cases, 'w');
    // A pocket's V notch of 3 degrees is cut the same way, and one of 11
    // degrees, its bottom beyond the reach of any disc.
    static const fixed_program notches[] = {
        {"V of 3 degrees", 0.125, 5,
         "G90 G17 G40 G20\nG0 X1.5 Y0.5 Z0\nG41 D61 G1 X1.5 Y0 F20\nG1 X2 Y0\nG1 X2 Y1\nG1 X0 Y1\n"
         "G1 X0 Y0\nG1 X0.9 Y0\nG1 X0.9131 Y-0.5\nG1 X0.9262 Y0\nG1 X1.5 Y0\nG40 G1 X1.5 Y0.5\nM2\n"},
    };
    hold_each(notches, 'w');
    static const fixed_program wider[] = {
        {"V of 11 degrees", 0.125, 5,
         "G90 G17 G40 G20\nG0 X1.5 Y0.5 Z0\nG41 D61 G1 X1.5 Y0 F20\nG1 X2 Y0\nG1 X2 Y1\nG1 X0 Y1\n"
         "G1 X0 Y0\nG1 X0.9 Y0\nG1 X0.95 Y-0.5\nG1 X1.0 Y0\nG1 X1.5 Y0\nG40 G1 X1.5 Y0.5\nM2\n"},
    };
    hold_each(wider, 'c');
}

// A tiny tool at the joint of a small fillet and a long arc of an outside,
// which meet in a V of 23 degrees (seed 63 case 975): just before the joint,
// over less than half the tolerance, a disc touching the fillet crosses the
// long arc by less than the tolerance. The check refined its samples no
// finer than half the tolerance, missed that stretch and cut the run,
// leaving it. Its entry arc, a wall then, is a lead now, and the path built
// without it reaches the stretch: cut whole (the measure refines its owed
// points far finer), or refused before any move.
TEST_F(CompReachRule, AnOwedStretchNarrowerThanHalfTheToleranceIsNotMissed) {
    static const fixed_program cases[] = {
        {"seed 63 case 975", 0.0067, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.8054 Y-1.0995 Z0\n"
         "G42 D61 G1 X0.7947 Y-1.0979 F20\n"
         "G2 X0.7843 Y-1.0822 I0.0027 J0.0131 ; lead-in\n"
         "G1 X0.9241 Y-0.3941\n"
         "G1 X1.2047 Y-0.4511\n"
         "G1 X1.2405 Y-0.2749\n"
         "G1 X0.9599 Y-0.2179\n"
         "G1 X1.2222 Y1.0740\n"
         "G3 X1.1358 Y1.1498 I-0.0649 J0.0132\n"
         "G3 X-0.6887 Y0.5249 I-1.6562 J1.8595\n"
         "G1 X-0.3611 Y-1.0067\n"
         "G1 X-0.1303 Y-1.1014\n"
         "G1 X-0.0010 Y-0.7863\n"
         "G1 X0.4928 Y-0.9891\n"
         "G1 X0.3635 Y-1.3041\n"
         "G1 X0.7103 Y-1.4465\n"
         "G1 X0.7843 Y-1.0822\n"
         "G40 G1 X0.8054 Y-1.0995\n"
         "M2\n"},
    };
    hold_each(cases);
}

// Runs whose copies' loop removal found no clean path though the walls'
// offset, kept where it clears every wall and bridged straight across the
// rest, is one (each refused before it moved, from the sweeps of seeds 51
// to 150): the fillet's middle a few tolerances beyond the sharp corner's
// reach, an entry on the floor of a notch narrower than the tool, a contour
// closed at a corner with its last side split in the corner's reach, a tip
// the tool passes within the tolerance, a tangent arc lead-in onto a
// contour that closes at a corner. The path built from the walls is judged
// by the same check, and each is cut.
TEST_F(CompReachRule, RunsTheLoopRemovalMissesAreCutAlongTheWallsOffset) {
    static const fixed_program cases[] = {
        {"rounded rectangle, fillets a few tolerances smaller than the tool, tangent arc lead-in", 0.0729, 5,
         "G90 G17 G40 G20\n"
         "G0 X1.1784 Y-0.1754 Z0\n"
         "G42 D61 G1 X1.3378 Y-0.2710 F20\n"
         "G2 X1.4107 Y-0.3439 I0.0000 J-0.0729 ; lead-in\n"
         "G1 X1.4107 Y-0.4638\n"
         "G2 X1.3391 Y-0.5355 I-0.0717 J0.0000\n"
         "G1 X-1.3391 Y-0.5355\n"
         "G2 X-1.4107 Y-0.4638 I0.0000 J0.0717\n"
         "G1 X-1.4107 Y0.4638\n"
         "G2 X-1.3391 Y0.5355 I0.0717 J0.0000\n"
         "G1 X1.3391 Y0.5355\n"
         "G2 X1.4107 Y0.4638 I0.0000 J-0.0717\n"
         "G1 X1.4107 Y-0.3439\n"
         "G40 G1 X1.2665 Y-0.2757\n"
         "M2\n"},
        {"rounded rectangle, fillets a few tolerances smaller than the tool, line lead-in", 0.1757, 5,
         "G90 G17 G40 G20\n"
         "G0 X-0.7539 Y-0.2098 Z0\n"
         "G42 D61 G1 X-0.9864 Y-0.3724 F20\n"
         "G1 X-0.9864 Y0.6897\n"
         "G2 X-0.8120 Y0.8641 I0.1744 J0.0000\n"
         "G1 X0.8120 Y0.8641\n"
         "G2 X0.9864 Y0.6897 I0.0000 J-0.1744\n"
         "G1 X0.9864 Y-0.6897\n"
         "G2 X0.8120 Y-0.8641 I-0.1744 J0.0000\n"
         "G1 X-0.8120 Y-0.8641\n"
         "G2 X-0.9864 Y-0.6897 I0.0000 J0.1744\n"
         "G1 X-0.9864 Y-0.3724\n"
         "G40 G1 X-0.4093 Y-0.3757\n"
         "M2\n"},
        {"outside of a neck, entered on the floor of a notch narrower than the tool", 0.2578, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.0108 Y-1.1705 Z0\n"
         "G42 D61 G1 X-0.1273 Y-0.1739 F20\n"
         "G1 X0.1273 Y-0.1739\n"
         "G1 X0.1273 Y-0.6545\n"
         "G1 X1.4363 Y-0.6545\n"
         "G1 X1.4363 Y0.6545\n"
         "G1 X0.1273 Y0.6545\n"
         "G1 X0.1273 Y0.1739\n"
         "G1 X-0.1273 Y0.1739\n"
         "G1 X-0.1273 Y0.6545\n"
         "G1 X-1.4363 Y0.6545\n"
         "G1 X-1.4363 Y-0.6545\n"
         "G1 X-0.1273 Y-0.6545\n"
         "G1 X-0.1273 Y-0.1739\n"
         "G40 G1 X0.0108 Y-1.1705\n"
         "M2\n"},
        {"pocket closed at a corner, its last side split inside the corner's reach", 0.2354, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.1457 Y-0.4457 Z0\n"
         "G41 D61 G1 X-0.4875 Y-0.5398 F20\n"
         "G1 X0.3091 Y-0.8905\n"
         "G1 X0.8835 Y-0.2055\n"
         "G1 X0.7589 Y0.4350\n"
         "G1 X0.0646 Y1.0550\n"
         "G1 X-1.0007 Y0.2005\n"
         "G1 X-0.9151 Y0.0771\n"
         "G1 X-0.8296 Y-0.0463\n"
         "G1 X-0.7441 Y-0.1697\n"
         "G1 X-0.6585 Y-0.2930\n"
         "G1 X-0.5217 Y-0.4905\n"
         "G1 X-0.4875 Y-0.5398\n"
         "G40 G1 X0.1457 Y-0.4457\n"
         "M2\n"},
        {"outside of a six-point star closed at a corner", 0.092, 5,
         "G90 G17 G40 G20\n"
         "G0 X0.8531 Y0.1578 Z0\n"
         "G41 D61 G1 X0.7882 Y0.4420 F20\n"
         "G1 X0.5123 Y-0.2824\n"
         "G2 X0.4245 Y-0.4159 I-0.3461 J0.1318\n"
         "G1 X0.0658 Y-0.7652\n"
         "G1 X0.0085 Y-0.7147\n"
         "G1 X-0.2205 Y-0.5127\n"
         "G1 X-0.3636 Y-0.3865\n"
         "G1 X-0.5068 Y-0.2602\n"
         "G1 X-0.6499 Y-0.1340\n"
         "G1 X-0.8213 Y0.6916\n"
         "G3 X0.1509 Y1.0193 I0.7780 J-0.7021\n"
         "G1 X0.7882 Y0.4420\n"
         "G40 G1 X0.8531 Y0.1578\n"
         "M2\n"},
        {"outside of a four-point star, small tool", 0.0263, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.8350 Y-0.7023 Z0\n"
         "G42 D61 G1 X0.7810 Y-0.6317 F20\n"
         "G3 X0.8530 Y-0.5518 I-0.0835 J0.1476\n"
         "G1 X1.3101 Y0.4981\n"
         "G1 X-0.2155 Y0.9766\n"
         "G3 X-0.4228 Y0.9036 I-0.0549 J-0.1751\n"
         "G1 X-0.7252 Y0.4525\n"
         "G1 X-0.7901 Y0.4959\n"
         "G1 X-0.9168 Y0.3068\n"
         "G1 X-0.8519 Y0.2633\n"
         "G1 X-1.5014 Y-0.7059\n"
         "G3 X-1.4144 Y-0.8521 I0.0782 J-0.0524\n"
         "G1 X0.7133 Y-0.6530\n"
         "G3 X0.7810 Y-0.6317 I-0.0158 J0.1688\n"
         "G40 G1 X0.7662 Y-0.6690\n"
         "M2\n"},
        {"eight-point star pocket, a tip the tool passes within the tolerance", 0.0908, 5,
         "G90 G17 G40 G20\n"
         "G0 X-0.1560 Y-0.9713 Z0\n"
         "G41 D61 G1 X-0.4088 Y-1.0007 F20\n"
         "G1 X-0.3003 Y-1.1058\n"
         "G1 X0.1121 Y-1.5054\n"
         "G1 X0.2152 Y-1.6054\n"
         "G3 X0.4053 Y-1.5874 I0.0874 J0.0902\n"
         "G1 X0.6851 Y-1.1893\n"
         "G1 X0.8290 Y-1.2905\n"
         "G1 X1.0452 Y-0.9829\n"
         "G1 X0.9013 Y-0.8817\n"
         "G1 X1.3867 Y-0.1910\n"
         "G1 X1.0378 Y0.5966\n"
         "G1 X0.8697 Y0.7070\n"
         "G1 X0.9388 Y0.8122\n"
         "G1 X0.6767 Y0.9843\n"
         "G1 X0.6076 Y0.8790\n"
         "G1 X0.4022 Y1.0138\n"
         "G1 X-0.7946 Y1.2198\n"
         "G3 X-0.9181 Y1.1773 I-0.0230 J-0.1339\n"
         "G1 X-1.0760 Y1.0038\n"
         "G1 X-0.9845 Y0.9205\n"
         "G1 X-1.0843 Y0.8108\n"
         "G1 X-1.1758 Y0.8941\n"
         "G1 X-1.4526 Y0.5900\n"
         "G1 X-1.3425 Y0.4408\n"
         "G1 X-1.0865 Y0.6296\n"
         "G1 X-0.8646 Y0.3288\n"
         "G1 X-1.1205 Y0.1400\n"
         "G1 X-0.9353 Y-0.1110\n"
         "G3 X-0.6197 Y-0.7704 I-0.2844 J-0.5414\n"
         "G3 X-0.5581 Y-0.8561 I0.2699 J0.1292\n"
         "G1 X-0.4088 Y-1.0007\n"
         "G40 G1 X-0.3419 Y-0.8335\n"
         "M2\n"},
        {"outside of a four-point star in millimetres, tangent arc lead-in", 1.594, 50,
         "G90 G17 G40 G21\n"
         "G0 X-123.104 Y0.805 Z0\n"
         "G41 D61 G1 X-121.126 Y0.757 F20\n"
         "G3 X-117.479 Y2.844 I0.780 J2.867 ; lead-in\n"
         "G2 X-17.867 Y5.598 I50.222 J-13.661\n"
         "G1 X-15.363 Y5.802\n"
         "G1 X-5.348 Y6.618\n"
         "G1 X0.912 Y7.128\n"
         "G1 X7.171 Y7.638\n"
         "G1 X13.431 Y8.148\n"
         "G1 X19.690 Y8.658\n"
         "G1 X25.950 Y9.168\n"
         "G2 X29.694 Y4.302 I0.297 J-3.645\n"
         "G1 X24.277 Y-10.991\n"
         "G1 X-16.403 Y-21.890\n"
         "G2 X-117.479 Y2.844 I-50.855 J11.073\n"
         "G40 G1 X-119.668 Y0.810\n"
         "M2\n"},
        {"three-point star pocket in millimetres", 2.58, 1,
         "G90 G17 G40 G21\n"
         "G0 X10.721 Y-0.005 Z0\n"
         "G41 D61 G1 X5.234 Y0.889 F20\n"
         "G1 X-3.209 Y-4.409\n"
         "G1 X-5.610 Y-0.584\n"
         "G1 X-8.784 Y-2.576\n"
         "G1 X-6.384 Y-6.402\n"
         "G1 X-15.433 Y-12.080\n"
         "G1 X14.646 Y-5.388\n"
         "G1 X14.183 Y6.506\n"
         "G1 X5.234 Y0.889\n"
         "G40 G1 X10.721 Y-0.005\n"
         "M2\n"},
        {"open chain of lines and arcs", 0.2498, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.7669 Y0.2451 Z0\n"
         "G41 D61 G1 X0.0000 Y0.0000 F20\n"
         "G1 X0.4442 Y-0.4690\n"
         "G1 X-0.3536 Y-1.1671\n"
         "G1 X-0.6582 Y-1.6236\n"
         "G3 X-1.4703 Y-2.1545 I0.3853 J-1.4760\n"
         "G1 X-2.0260 Y-1.6380\n"
         "G2 X-2.9987 Y-2.4245 I-2.3852 J1.9552\n"
         "G2 X-3.1783 Y-3.5824 I-1.5957 J-0.3454\n"
         "G1 X-2.9457 Y-4.7043\n"
         "G1 X-3.1961 Y-5.8101\n"
         "G1 X-3.2473 Y-6.3220\n"
         "G1 X-3.8287 Y-6.7125\n"
         "G1 X-4.9221 Y-6.8007\n"
         "G2 X-5.7791 Y-6.4600 I0.2155 J1.7904\n"
         "G1 X-6.2036 Y-7.0638\n"
         "G1 X-7.0037 Y-7.2450\n"
         "G2 X-7.4381 Y-7.7398 I-0.4520 J-0.0413\n"
         "G1 X-7.7457 Y-7.0051\n"
         "G3 X-7.9539 Y-7.4354 I0.3122 J-0.4165\n"
         "G1 X-8.1815 Y-8.0215\n"
         "G2 X-7.6271 Y-8.3795 I0.1232 J-0.4175\n"
         "G1 X-6.7315 Y-8.2235\n"
         "G2 X-6.9257 Y-8.7476 I-0.5223 J-0.1045\n"
         "G1 X-6.7265 Y-9.2323\n"
         "G1 X-6.4611 Y-9.5886\n"
         "G3 X-5.4155 Y-10.0036 I0.7620 J0.3950\n"
         "G1 X-4.8171 Y-10.2034\n"
         "G40 G1 X-4.1834 Y-9.7693\n"
         "M2\n"},
        {"outside of a comb in millimetres closed at a tooth's corner, tangent arc lead-in", 3.88, 5,
         "G90 G17 G40 G21\n"
         "G0 X-13.589 Y-14.886 Z0\n"
         "G41 D61 G1 X-3.362 Y-12.237 F20\n"
         "G3 X5.687 Y-3.188 I0.000 J9.050 ; lead-in\n"
         "G1 X5.687 Y0.000\n"
         "G1 X0.000 Y0.000\n"
         "G1 X0.000 Y28.588\n"
         "G1 X96.684 Y28.588\n"
         "G1 X96.684 Y0.000\n"
         "G1 X82.466 Y0.000\n"
         "G1 X82.466 Y-3.188\n"
         "G1 X76.779 Y-3.188\n"
         "G1 X76.779 Y0.000\n"
         "G1 X68.248 Y0.000\n"
         "G1 X68.248 Y-3.188\n"
         "G1 X62.560 Y-3.188\n"
         "G1 X62.560 Y0.000\n"
         "G1 X54.029 Y0.000\n"
         "G1 X54.029 Y-3.188\n"
         "G1 X48.342 Y-3.188\n"
         "G1 X48.342 Y0.000\n"
         "G1 X39.811 Y0.000\n"
         "G1 X39.811 Y-3.188\n"
         "G1 X34.124 Y-3.188\n"
         "G1 X34.124 Y0.000\n"
         "G1 X25.593 Y0.000\n"
         "G1 X25.593 Y-3.188\n"
         "G1 X19.906 Y-3.188\n"
         "G1 X19.906 Y0.000\n"
         "G1 X11.375 Y0.000\n"
         "G1 X11.375 Y-3.188\n"
         "G1 X5.687 Y-3.188\n"
         "G40 G1 X-13.589 Y-14.886\n"
         "M2\n"},
    };
    hold_each(cases, 'c');
}

} // namespace

// A pocket closed by a half circle whose written end lies off its circle by
// 0.000275 to 0.0005 in (the control takes up to 0.0005 in): the copy runs
// about that much inside the trimming's margin near the end, and is kept as
// it runs only within three sixteenths of the tolerance past the margin. The
// card's chords and counts take up to a quarter of the tolerance, so every
// run cut keeps its moves the radius less three quarters of the tolerance
// from the walls (sampled along each move; an arc's written end is a point
// of its wall); deeper stretches are refused.
TEST_F(CompReachRule, AStretchKeptInsideTheMarginLeavesTheCardItsShare) {
    const double r = 0.25;
    int cut = 0;
    for (int k = 11; k <= 20; ++k) {
        const double d = k * 0.000025;
        char text[400];
        std::snprintf(text, sizeof text,
                      "G90 G17 G40 G20\n"
                      "G0 X1.0000 Y0.5000 Z0\n"
                      "G41 D61 G1 X1.0000 Y0.0000 F20\n"
                      "G1 X2.0000 Y0.0000\n"
                      "G3 X%.6f Y0.0000 I-1.0000 J0.0000\n"
                      "G1 X1.0000 Y0.0000\n"
                      "G40 G1 X1.0000 Y0.5000\n"
                      "M2\n",
                      -d);
        SCOPED_TRACE(text);
        const program_run p = read_program_run(text);
        tool_library->diameter_offsets[p.tool] = static_cast<float>(2 * r);
        const run_result got = run_text(text, p.mm, 50, p.first_line, p.walls_line, p.last_line);
        if (!got.finished()) {
            EXPECT_EQ(got.status, 30) << got.where();
            EXPECT_TRUE(got.moves.empty()) << got.where();
            continue;
        }
        ++cut;
        const double held = held_radius(r, p.mm), tol = tolerance(p.mm);
        const verdict v = judge(p.run, got.moves, held, tol);
        EXPECT_TRUE(v.clean()) << v.text();
        double nearest = held;
        for (const tool_move& m : got.moves)
            for (int i = 0; i <= 400; ++i)
                for (const piece& w : p.run.walls)
                    nearest = std::min(nearest, distance_to(w, point_at(m.path, i / 400.0)));
        EXPECT_GE(nearest, held - 0.75 * tol) << got.where();
    }
    EXPECT_GT(cut, 0);
}
