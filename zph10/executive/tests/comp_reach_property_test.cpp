// The rule for every compensated run, on random outlines: each run is cut
// whole (no gouge, no reachable wall point left, by the outside measure) or
// refused with status 30 before any move of the run; and a run whose
// reference path (the loop-removed offset of comp_reach_judge.h) passes the
// measure is cut, never refused. The seed and the case count come from
// COMP_REACH_SEED and COMP_REACH_CASES when set; tools/comp_reach_sweep.sh
// runs a larger sweep.
#include <gtest/gtest.h>

#include <cstdlib>

#include "comp_reach_fixture.h"
#include "comp_reach_programs.h"

namespace {

using namespace comp_reach;

uint64_t env_number(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

class CompReachRule : public CompReachTest {
  protected:
    // Holds one run to the rule; returns false when it broke it.
    bool holds(const contour_run& c, const std::string& label, char want = 0) {
        SCOPED_TRACE(label + ": " + c.name + " r " + std::to_string(c.r) + " P99 " + std::to_string(c.hold) +
                     (c.mm ? " mm" : " inch") + " side " + std::to_string(c.run.side));
        const run_result got = run_contour(c);
        return holds_rule(c.run, c.from, c.to, held_radius(c.r, c.mm), tolerance(c.mm), G41_LINE, g40_line(c),
                          got, want);
    }

    // A random closed or open run of 3 to 40 pieces.
    contour_run small_run(outline_maker& m) {
        const int family = m.pick(0, 9);
        const double r0 = m.uniform(0.05, 0.25);
        outline_maker::outline o;
        double r = r0;
        if (family <= 3) {
            for (;;) {
                o = m.star(r0);
                if (o.pieces.size() <= 40 && outline_maker::simple(o.pieces, true, 0.01)) break;
            }
            r = std::min(r0, m.uniform(0.1, 0.75) * o.feature);
        } else if (family == 4) {
            const double rho = m.chance(0.3) ? 0.0 : m.uniform(0.05, 0.5);
            o = outline_maker::rounded_rectangle(m.uniform(1.2, 3), m.uniform(1.0, 2), rho);
            r = m.uniform(0.1, 0.75) * (rho > 0 ? rho * 2 : o.feature / 2);
        } else if (family == 5) {
            o = m.bore(m.uniform(0.3, 1.5));
            r = m.uniform(0.2, 1.2) * o.feature;
        } else if (family == 6) {
            o = outline_maker::neck(m.uniform(0.8, 1.5), m.uniform(0.2, 1.0), m.uniform(0.1, 0.5));
            r = m.uniform(0.3, 1.5) * o.feature / 2;
        } else if (family == 7) {
            o = outline_maker::comb(m.pick(1, 9), m.uniform(0.1, 0.3), m.uniform(0.1, 0.5));
            r = m.uniform(0.2, 1.5) * o.feature / 2;
        } else {
            const int n = m.pick(3, 40);
            const double size = m.uniform(0.2, 0.6);
            contour_run c = m.open_run(m.open_chain(n, size), m.uniform(0.1, 0.75) * size);
            return c;
        }
        const bool inside = family == 5 || m.chance(0.7);
        return m.closed_run(o, r, inside, m.chance(0.5));
    }

    void finish(contour_run& c, outline_maker& m) {
        static const int holds_of[] = {1, 5, 50};
        c.hold = holds_of[m.pick(0, 2)];
        c.mm = m.chance(0.3);
        if (c.mm) {
            for (std::vector<piece>* pieces : {&c.run.walls, &c.run.lead_in})
                for (piece& w : *pieces)
                    w.a = w.a * MM_PER_INCH, w.b = w.b * MM_PER_INCH, w.c = w.c * MM_PER_INCH;
            c.from = c.from * MM_PER_INCH, c.to = c.to * MM_PER_INCH, c.r *= MM_PER_INCH;
        }
        c.r = rounded(c.r, c.mm);
        round_as_written(c);
    }
};

TEST_F(CompReachRule, RandomOutlinesAreCutWholeOrRefusedBeforeTheyMove) {
    const uint64_t seed = env_number("COMP_REACH_SEED", 78);
    const int cases = static_cast<int>(env_number("COMP_REACH_CASES", 200));
    outline_maker m(seed);
    int broken = 0;
    // COMP_REACH_ONLY picks one case of the seed to look at.
    const int only = static_cast<int>(env_number("COMP_REACH_ONLY", 0)) - 1;
    for (int k = 0; k < cases && broken < 5; ++k) {
        contour_run c = small_run(m);
        finish(c, m);
        if (only >= 0 && k != only) continue;
        broken += !holds(c, "seed " + std::to_string(seed) + " case " + std::to_string(k));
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
        c.run = {chain, side, {}};
        c.from = {-0.3, side * 0.3};
        c.to = {10.5 + side * -0.4, 1.0};
        finish(c, m);
        holds(c, "returning pass " + std::to_string(++k));
    }
}

} // namespace
