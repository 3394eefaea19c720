// The run families of comp_run_families.h at parameter 99 of 1, 5 and 50,
// held to the reach rule by the outside measure: cut whole, or refused with
// no move of the run sent and naming a line of the run; cut when the
// measure's reference path is clean. Walls are read as a cylinder tool meets
// them: a wall programmed at height h stands from h upward, so a tool whose
// tip is at or below h plus the tolerance meets it and a tool above passes
// over it. Laps, ramps and helices over the same walls meet the same walls
// in the plane, so the flat measure judges them; a stepped pocket is judged
// layer by layer. Leads keep their own height: the lead-in's end takes the
// first copy's start in the plane only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "comp_reach_fixture.h"
#include "comp_reach_programs.h"
#include "comp_reach_random_runs.h"
#include "comp_run_families.h"

namespace {

using namespace comp_reach;

// A carried move's heights, by the order the moves went out.
struct carried_height {
    double z0, z1;
};
std::vector<carried_height> heights;

void catch_with_height(const op_node* node, const segment_record* s) {
    catch_segment(node, s);
    heights.push_back({s->seg_start[2], s->seg_end[2]});
}

class CompRunFamilies : public CompReachTest {
  protected:
    void SetUp() override {
        CompReachTest::SetUp();
        executive_ports p = installed_executive_ports();
        p.trace_segment = catch_with_height;
        install_executive_ports(p);
    }

    static const family_program& find(const std::string& name) {
        static const std::vector<family_program> all = family_programs();
        for (const family_program& f : all)
            if (f.name == name) return f;
        ADD_FAILURE() << "no family program " << name;
        return all.front();
    }

    // The heights of each carried move of the run, in the order of the
    // run's moves.
    static std::vector<move_heights> run_heights(const program_run& p) {
        std::vector<move_heights> z;
        for (size_t i = 0; i < carried.size(); ++i)
            if (carried[i].line >= p.first_line && carried[i].line <= p.last_line)
                z.push_back({heights[i].z0, heights[i].z1});
        return z;
    }

    run_result run_family(const family_program& f, int hold) {
        const program_run p = read_program_run(f.text);
        tool_library->diameter_offsets[61] = static_cast<float>(2 * f.r);
        if (f.r2 > 0) tool_library->diameter_offsets[62] = static_cast<float>(2 * f.r2);
        heights.clear();
        return run_text(f.text, false, hold, p.first_line, p.walls_line, p.last_line);
    }

    // Runs a family program at a hold-back (COMP_REACH_TRACE=1 says how it
    // came out) and, when it is cut, holds it to the measure layer by layer.
    run_result run_judged_in_layers(const family_program& f, const program_run& p, int hold) {
        const run_result got = run_family(f, hold);
        if (std::getenv("COMP_REACH_TRACE"))
            std::printf("%s at P99 %d: %s\n", f.name.c_str(), hold, got.finished() ? "cut" : got.where().c_str());
        if (got.finished()) {
            const verdict v = judge_in_layers(p.run, heights_by_line(f.text), got.moves, run_heights(p),
                                              held_radius(f.r, false), TOL_INCH);
            EXPECT_TRUE(v.clean()) << v.text() << "\n" << got.where();
        }
        return got;
    }

    // A refusal before any move of the run, naming a line of it.
    static void expect_refused_before_any_move(const run_result& got, const program_run& p) {
        EXPECT_EQ(got.status, 30) << got.where();
        EXPECT_TRUE(got.moves.empty()) << got.moves.size() << " moves of the run went out\n" << got.where();
        const int line = got.named_line();
        EXPECT_TRUE(line >= p.first_line && line <= p.last_line) << "names line " << line << "\n" << got.where();
    }

    // Holds each program of a family (its name begins with `family`) to the
    // rule at each hold-back.
    void hold_family(const std::string& family) {
        int programs = 0;
        for (const family_program& f : family_programs()) {
            if (f.name.rfind(family, 0) != 0 || f.layered || f.r2 > 0) continue;
            ++programs;
            const program_run p = read_program_run(f.text);
            for (int hold : {1, 5, 50}) {
                SCOPED_TRACE(f.name + " at P99 " + std::to_string(hold));
                const run_result got = run_family(f, hold);
                // A cut is judged layer by layer (a lap passes over the
                // walls below it); a refusal is held to the rule.
                if (got.finished()) {
                    const verdict v = judge_in_layers(p.run, heights_by_line(f.text), got.moves,
                                                      run_heights(p), held_radius(f.r, false), TOL_INCH);
                    EXPECT_TRUE(v.clean()) << v.text() << "\n" << got.where();
                    if (!v.clean()) break;
                } else if (!holds_rule(p.run, p.from, p.to, held_radius(f.r, false), TOL_INCH,
                                       p.first_line, p.last_line, got)) {
                    break;
                }
            }
        }
        EXPECT_GT(programs, 0);
    }

    // Runs each program of a family at P99 1, 5 and 50; each run must finish
    // and be cut whole by the flat judge, and `more` checks what else it owes.
    template <class More>
    int cut_whole_each(const std::string& family, More more) {
        return each_run(family, [&](const family_program& f, const program_run& p, int hold) {
            const run_result got = run_family(f, hold);
            EXPECT_TRUE(got.finished()) << got.where();
            if (!got.finished()) return;
            const verdict v = judge(p.run, got.moves, held_radius(f.r, false), TOL_INCH);
            EXPECT_TRUE(v.clean()) << v.text() << "\n" << got.where();
            more(f, p, got);
        });
    }

    // Hands each program of a family (its name begins with `family`), with
    // its reading, to `each` at P99 1, 5 and 50 in turn; returns how many
    // programs the family has.
    template <class Each>
    static int each_run(const std::string& family, Each each) {
        int programs = 0;
        for (const family_program& f : family_programs()) {
            if (f.name.rfind(family, 0) != 0) continue;
            ++programs;
            const program_run p = read_program_run(f.text);
            for (int hold : {1, 5, 50}) {
                SCOPED_TRACE(f.name + " at P99 " + std::to_string(hold));
                each(f, p, hold);
            }
        }
        return programs;
    }
};

// The XY length of the moves of the run's walls (leads left out).
double wall_path_length(const run_result& got) {
    double length = 0;
    for (const tool_move& m : got.moves)
        if (m.lead == 0) length += length_of(m.path);
    return length;
}

// The layered measure itself: a lap that passes over the lower step is
// clean, the same lap taken down to the step's height gouges it, and a
// step's walls left unvisited are owed.
TEST(CompLayeredMeasure, ReadsWallsAsACylinderToolMeetsThem) {
    const family_program& f = [] {
        static const std::vector<family_program> all = family_programs();
        for (const family_program& p : all)
            if (p.layered) return p;
        return all.front();
    }();
    ASSERT_TRUE(f.layered);
    const program_run p = read_program_run(f.text);
    const std::map<int, double> h = heights_by_line(f.text);
    // The offset laps by hand: the big rectangle at -0.1, the step at -0.3.
    auto rect = [](double x0, double y0, double x1, double y1, int line) {
        std::vector<tool_move> out;
        const pt c[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        for (int i = 0; i < 4; ++i)
            out.push_back({{LINE, c[i], c[i + 1], {}, line}, 0});
        return out;
    };
    const double r = 0.25;
    std::vector<tool_move> moves = rect(0.25, 0.25, 2.75, 1.75, 5);
    std::vector<move_heights> z(moves.size(), {-0.1, -0.1});
    for (const tool_move& m : rect(0.25, 0.75, 1.25, 1.25, 11)) {
        moves.push_back(m);
        z.push_back({-0.3, -0.3});
    }
    const verdict clean = judge_in_layers(p.run, h, moves, z, r, TOL_INCH);
    EXPECT_TRUE(clean.clean()) << clean.text();
    EXPECT_GT(clean.owed, 0);
    // The flat measure takes the upper lap across the step's walls.
    EXPECT_FALSE(judge(p.run, moves, r, TOL_INCH).clean());

    std::vector<move_heights> all_low(moves.size(), {-0.3, -0.3});
    const verdict gouged = judge_in_layers(p.run, h, moves, all_low, r, TOL_INCH);
    EXPECT_GT(gouged.gouging_moves, 0) << gouged.text();

    // The step's last side ramped down to its depth from the upper lap's:
    // it reaches the step's wall only near its foot.
    std::vector<move_heights> ramped = z;
    ramped.back() = {-0.1, -0.3};
    const verdict ramp = judge_in_layers(p.run, h, moves, ramped, r, TOL_INCH);
    EXPECT_GT(ramp.left, 0) << ramp.text();
    ramped.back() = {-0.3 + TOL_INCH, -0.3};
    EXPECT_TRUE(judge_in_layers(p.run, h, moves, ramped, r, TOL_INCH).clean());

    moves.resize(4);
    z.resize(4);
    const verdict unvisited = judge_in_layers(p.run, h, moves, z, r, TOL_INCH);
    EXPECT_GT(unvisited.left, 0) << unvisited.text();
    EXPECT_EQ(unvisited.gouging_moves, 0) << unvisited.text();
}

// Walls that meet the contour where it closes: the copies of the closing
// wall and of the entry (or exit) wall cross, so the loop between is cut or
// the run refused; the closing move never runs through the other wall.
TEST_F(CompRunFamilies, WallsAtTheClosingPointAreNeverCutThrough) {
    hold_family("closing point/");
}

// One contour at two to five depths in one run (Z steps, ramps, helices of
// line segments): the upper laps' walls are cut by the lower laps, none is a
// loop, and each run is cut whole.
TEST_F(CompRunFamilies, ContoursAtSeveralDepthsAreCutWhole) {
    hold_family("depths/");
}

// An open profile cut before or after a closed pocket in the same run: the
// moves between the way in (or out) and the move onto (or off) the point
// where the pocket closes are walls, so the tool keeps its radius from the
// profile: a notch narrower than the tool is passed over, not followed into
// (its copies cross), and a wider one is cut.
TEST_F(CompRunFamilies, AnOpenProfileBesideAClosedContourKeepsItsWalls) {
    for (const family_program& f : family_programs()) {
        if (f.name.rfind("profile and pocket/", 0) != 0) continue;
        const program_run p = read_program_run(f.text);
        EXPECT_EQ(p.run.walls.size(), 10u) << f.name;
        for (int hold : {1, 5, 50}) {
            SCOPED_TRACE(f.name + " at P99 " + std::to_string(hold));
            const run_result got = run_family(f, hold);
            ASSERT_TRUE(got.finished()) << got.where();
            const verdict v = judge(p.run, got.moves, held_radius(f.r, false), TOL_INCH);
            EXPECT_TRUE(v.clean()) << v.text() << "\n" << got.where();
        }
    }
}

// The stepped pocket, judged layer by layer: the upper lap passes over the
// step's walls.
// A helix pocket entered at depth: the lead-in at the first facet's height
// meets the wall that closes the helix below it, which stands up to the top
// of the stock; at a vertex, where the pocket closes in a concave corner, a
// lead-in to the first wall's offset nicks the closing facet. Each is cut
// whole by the layered measure, or refused before any move of the run
// naming a line of it (the flat measure's clean path is no proof that a
// clean one exists here: it does not read the ramp's heights). The few the
// suite runs (4 to 72 facets, and 36 facets in three turns) are cut: a
// facet's copy runs at the facet's height beside it, so where it is
// shortened in a concave corner it is no higher than the facet. The long sweep
// (COMP_FAMILIES_ALL=1) takes 4 to 360 facets and one to five turns;
// COMP_REACH_TRACE=1 says how each came out.
TEST_F(CompRunFamilies, HelixPocketsEnteredAtDepthAreCutWholeOrRefusedBeforeAnyMove) {
    const int programs = each_run("helix at depth/", [&](const family_program& f, const program_run& p, int hold) {
        const bool must_cut = !std::getenv("COMP_FAMILIES_ALL") ||
                              (f.name.find("36 facets") != std::string::npos && f.name.find("vertex") != std::string::npos);
        const run_result got = run_judged_in_layers(f, p, hold);
        if (got.finished()) return;
        EXPECT_FALSE(must_cut) << got.where();
        expect_refused_before_any_move(got, p);
    });
    EXPECT_GT(programs, 0);
}

// CAM finishing passes with tangent arc leads, pockets and outsides, G41
// and G42, control and wear mode, and full circles with arc leads: the
// leads are moves through waste, not walls, so each is cut whole.
TEST_F(CompRunFamilies, FinishingPassesWithTangentArcLeadsAreCutWhole) {
    const int programs = cut_whole_each("cam finishing/", [](const family_program& f, const program_run& p,
                                                             const run_result&) {
        EXPECT_EQ(p.run.lead_in.size(), 1u) << f.name;
        EXPECT_EQ(p.run.lead_out.size(), 1u) << f.name;
    });
    EXPECT_GT(programs, 0);
}

// Finishing passes left along an arc on the G40 block: the arc leaves the
// contour as an arc on the G41/G42 block enters it, on its copy at the
// tool's radius, and the tool then goes on to the block's end; a lead, not a
// wall, so each is cut whole, and the arc out is cut as an arc.
TEST_F(CompRunFamilies, AnArcOnTheG40BlockLeavesTheContourAsALead) {
    const int programs = cut_whole_each("arc out on the G40 block/", [](const family_program&, const program_run& p,
                                                                         const run_result& got) {
        // Off along the arc's copy, then to the G40 block's end.
        int arcs_out = 0;
        for (const tool_move& m : got.moves)
            arcs_out += m.path.line == p.last_line && m.path.kind != LINE;
        EXPECT_GE(arcs_out, 1) << got.where();
        ASSERT_FALSE(got.moves.empty());
        EXPECT_LT(norm(got.moves.back().path.b - p.to), 1e-4) << got.where();
    });
    EXPECT_GT(programs, 0);
}

TEST_F(CompRunFamilies, ASteppedPocketIsCutLayerByLayer) {
    const family_program& f = find("depths/stepped pocket");
    const program_run p = read_program_run(f.text);
    const std::map<int, double> h = heights_by_line(f.text);
    for (int hold : {1, 5, 50}) {
        SCOPED_TRACE("P99 " + std::to_string(hold));
        const run_result got = run_family(f, hold);
        ASSERT_TRUE(got.finished()) << got.where();
        const std::vector<move_heights> z = run_heights(p);
        ASSERT_EQ(z.size(), got.moves.size());
        const verdict v = judge_in_layers(p.run, h, got.moves, z, f.r, TOL_INCH);
        EXPECT_TRUE(v.clean()) << v.text() << "\n" << got.where();
    }
}

// A lead-in above the part, then a plunge in Z alone; a retract in Z alone,
// then the lead-out: the leads stay at the height they are programmed at,
// the plunge and the retract move in Z alone.
TEST_F(CompRunFamilies, LeadsKeepTheirOwnHeight) {
    const family_program& f =
        find("leads and laps/lead-in above the part, plunge, retract, lead-out");
    const program_run p = read_program_run(f.text);
    const int plunge = p.first_line + 1, retract = p.last_line - 1;
    for (int hold : {1, 5, 50}) {
        SCOPED_TRACE("P99 " + std::to_string(hold));
        const run_result got = run_family(f, hold);
        ASSERT_TRUE(got.finished()) << got.where();
        EXPECT_TRUE(holds_rule(p.run, p.from, p.to, held_radius(f.r, false), TOL_INCH, p.first_line,
                               p.last_line, got));
        int leads = 0;
        for (size_t i = 0; i < carried.size(); ++i) {
            const carried_move& m = carried[i];
            const carried_height& z = heights[i];
            if (m.line == p.first_line || m.line == p.last_line) {
                ++leads;
                EXPECT_NEAR(z.z0, 0.1, 1e-9) << "move " << i << " of line " << m.line;
                EXPECT_NEAR(z.z1, 0.1, 1e-9) << "move " << i << " of line " << m.line;
            }
            if (m.line == plunge || m.line == retract) {
                EXPECT_NEAR(norm(m.b - m.a), 0, 1e-9)
                    << "the move of line " << m.line << " leaves its point";
            }
        }
        EXPECT_GE(leads, 2);
    }
}

// A finish pass over the same pocket and laps that run on past the start
// are cut as written: the path is as long as the walls' copies.
TEST_F(CompRunFamilies, LapsAreCutAsWritten) {
    // The copy of the 3 x 2 rectangle at r 0.25 is 2.5 x 1.5 round: 8 in.
    const struct {
        const char* name;
        double length;
    } cases[] = {
        {"leads and laps/finish pass over the same pocket", 16.0},
        {"leads and laps/pocket whose last side runs on past the start", 8.0 + 1.15},
        // The path first comes back to the first corner: the half side
        // before it is the lead-in's (1.25 in of copy), the rest walls.
        {"leads and laps/pocket whose last side runs on round the first corner", 8.0 + 0.35},
    };
    for (const auto& k : cases) {
        const family_program& f = find(k.name);
        const program_run p = read_program_run(f.text);
        for (int hold : {1, 5, 50}) {
            SCOPED_TRACE(std::string(k.name) + " at P99 " + std::to_string(hold));
            const run_result got = run_family(f, hold);
            // The measure's own reference path does not run laps: the cut is
            // held to the rule alone.
            ASSERT_TRUE(got.finished()) << got.where();
            EXPECT_TRUE(holds_rule(p.run, p.from, p.to, held_radius(f.r, false), TOL_INCH,
                                   p.first_line, p.last_line, got));
            EXPECT_NEAR(wall_path_length(got), k.length, 0.01) << got.where();
        }
    }
}

// A D change at a corner of a plain rectangle, pocket and outside: cut, each
// move keeping off every wall by the radius in force at its line (D61
// before the D62 line, D62 from it on), or refused before it moves as a
// radius change at that corner, naming the D62 line: every wall is owed
// its own radius, so the first wall's larger radius keeps the smaller tool
// from the corner's end of the next wall.
TEST_F(CompRunFamilies, ADChangeAtACornerIsCutOrRefusedAsARadiusChange) {
    for (const char* name : {"leads and laps/D change at a corner, pocket",
                             "leads and laps/D change at a corner, outside"}) {
        const family_program& f = find(name);
        const program_run p = read_program_run(f.text);
        const int change = p.walls_line + 1;
        for (int hold : {1, 5, 50}) {
            SCOPED_TRACE(std::string(name) + " at P99 " + std::to_string(hold));
            const run_result got = run_family(f, hold);
            if (!got.finished()) {
                EXPECT_EQ(got.status, 30);
                EXPECT_TRUE(got.moves.empty()) << got.where();
                EXPECT_EQ(got.named_line(), change) << got.where();
                ASSERT_FALSE(got.messages.empty());
                EXPECT_NE(got.messages.back().find("@COMP_RADIUS_CHANGE_MESSAGE"), std::string::npos)
                    << got.where();
                continue;
            }
            EXPECT_TRUE(got.finished()) << got.where();
            if (!got.finished()) continue;
            std::vector<tool_move> before, after;
            for (const tool_move& m : got.moves)
                (m.path.line < change ? before : after).push_back(m);
            ASSERT_FALSE(after.empty()) << got.where();
            const verdict v1 = judge(p.run, before, f.r, TOL_INCH),
                          v2 = judge(p.run, after, f.r2, TOL_INCH);
            EXPECT_EQ(v1.gouging_moves + v2.gouging_moves, 0) << v1.text() << "\n"
                                                              << v2.text() << "\n"
                                                              << got.where();
        }
    }
}

// A D change within a straight side, pocket and outside, to a smaller and a
// larger radius, the D word on its own block and with the move: the path
// steps from the one copy to the other at the D block, under the smaller
// radius (the D block's move when the radius shrinks, the end of the move
// before when it grows), so each is cut: every move keeps off every wall
// by the radius in force at its line, and each wall is reached at its own
// (the walls before the D block at D61's, those after at D62's).
TEST_F(CompRunFamilies, ADChangeWithinASideStepsToTheOtherCopyAtTheDBlock) {
    const int programs = each_run("d within a side/", [&](const family_program& f, const program_run& p, int hold) {
        int change = 0;
        std::istringstream in(f.text);
        std::string l;
        for (int k = 1; change == 0 && std::getline(in, l); ++k)
            if (l.find("D62") != std::string::npos) change = k;
        ASSERT_GT(change, 0);
        run_walls walls_before{{}, p.run.side, {}, {}, {}}, walls_after{{}, p.run.side, {}, {}, {}};
        for (const piece& w : p.run.walls)
            (w.line < change ? walls_before : walls_after).walls.push_back(w);
        const run_result got = run_family(f, hold);
        ASSERT_TRUE(got.finished()) << got.where();
        std::vector<tool_move> before, after;
        for (const tool_move& m : got.moves)
            (m.path.line < change ? before : after).push_back(m);
        ASSERT_FALSE(after.empty()) << got.where();
        const verdict g1 = judge(p.run, before, held_radius(f.r, false), TOL_INCH),
                      g2 = judge(p.run, after, held_radius(f.r2, false), TOL_INCH);
        EXPECT_EQ(g1.gouging_moves + g2.gouging_moves, 0) << g1.text() << "\n" << g2.text() << "\n" << got.where();
        const verdict l1 = judge(walls_before, before, held_radius(f.r, false), TOL_INCH),
                      l2 = judge(walls_after, after, held_radius(f.r2, false), TOL_INCH);
        EXPECT_EQ(l1.left + l2.left, 0) << l1.text() << "\n" << l2.text() << "\n" << got.where();
    });
    EXPECT_EQ(programs, 16);
}

// A stepped run, the plunge before, along and after the step-over, pockets
// and bosses, either way round, judged layer by layer. The lower outline
// lies on the cutting side of the upper lap, so a step-over at the upper
// height passes over its walls: with the plunge after it (the corner into
// the lower outline gone round first, at the upper height), or where the
// lower outline closes where the upper does, each is cut whole. With the
// plunge before the step-over or along it, where the lower outline closes
// elsewhere, the step-over runs below the tops of the lower outline's
// walls (as the measure reads them) from off its cutting side onto its
// closing point, where its first and last walls meet: any path there
// crosses the lower outline below its top, so no clean path exists, and
// the run is refused before any move, naming the step-over as one that
// crosses a wall of the next contour.
TEST_F(CompRunFamilies, SteppedRunsAreCutWholeWhereverThePlungeIs) {
    const int programs = each_run("stepped runs/", [&](const family_program& f, const program_run& p, int hold) {
        const bool deep_step = (f.name.find("plunge before") != std::string::npos ||
                                f.name.find("plunge along") != std::string::npos) &&
                               f.name.find("sharing the left side") == std::string::npos;
        int step_line = 0;
        if (deep_step) {
            // The lower lap: the walls after the step-over, closed.
            const run_walls walls = all_walls(p.run, TOL_INCH);
            ASSERT_EQ(walls.walls.size(), 10u);
            const std::vector<piece> lower(walls.walls.begin() + 5, walls.walls.end());
            EXPECT_LT(norm(lower.back().b - lower.front().a), TOL_INCH);
            // The lower walls' tops as the measure reads them, and the
            // step-over's middle: below them all, off the lower lap's side.
            const std::map<int, double> h = heights_by_line(f.text);
            auto low = [&](const piece& w) { return std::min(h.at(w.line - 1), h.at(w.line)); };
            auto high = [&](const piece& w) { return std::max(h.at(w.line - 1), h.at(w.line)); };
            const std::vector<double> tops = wall_tops(walls, low, high, TOL_INCH);
            const double lowest_top = *std::min_element(tops.begin() + 5, tops.end());
            ASSERT_EQ(p.run.between.size(), 1u);
            const piece& step = p.run.between.front();
            step_line = step.line;
            EXPECT_LT((h.at(step.line - 1) + h.at(step.line)) / 2, lowest_top - TOL_INCH);
            EXPECT_FALSE(on_lap_cutting_side(lap_ring(lower), p.run.side, point_at(step, 0.5)));
        }
        const run_result got = run_judged_in_layers(f, p, hold);
        if (!deep_step) {
            EXPECT_TRUE(got.finished()) << got.where();
            return;
        }
        expect_refused_before_any_move(got, p);
        EXPECT_EQ(got.named_line(), step_line) << got.where();
        ASSERT_FALSE(got.messages.empty());
        EXPECT_EQ(got.messages.back().rfind("@COMP_STEP_OVER_MESSAGE", 0), 0u) << got.where();
    });
    EXPECT_EQ(programs, 37);
}

// Glyph outlines (comp_run_families_glyphs.h), each loop with the glyph on
// either side, cut flat, ramped down one lap and ramped down three laps
// with a flat lap at the bottom. Every wall stands to the top of the stock,
// so a ramped lap meets the walls in the plane as the flat lap does: each
// run is cut whole by the layered measure, or refused before any move of
// the run, naming a line of it, where the measure's reference path (a path
// in the plane) is not clean; and a loop cut flat is cut ramped.
// COMP_REACH_TRACE=1 says how each came out.
TEST_F(CompRunFamilies, GlyphOutlinesCutFlatAreCutRamped) {
    std::map<std::string, bool> flat_cut; // "<glyph loop, side> @<P99>"
    const int programs = each_run("glyph/", [&](const family_program& f, const program_run& p, int hold) {
        const size_t cut_at = f.name.rfind(", ");
        const bool flat = f.name.substr(cut_at + 2) == "flat";
        const std::string key = f.name.substr(0, cut_at) + " @" + std::to_string(hold);
        const run_result got = run_judged_in_layers(f, p, hold);
        if (flat) flat_cut[key] = got.finished();
        if (got.finished()) return;
        expect_refused_before_any_move(got, p);
        const double r = held_radius(f.r, false);
        const std::vector<tool_move> reference = reference_path(p.run, p.from, p.to, r, TOL_INCH);
        EXPECT_TRUE(reference.empty() || !judge(p.run, reference, r, TOL_INCH).clean())
            << "refused though a clean path exists\n" << got.where();
        if (!flat) {
            EXPECT_FALSE(flat_cut.at(key)) << "cut flat, refused ramped\n" << got.where();
        }
    });
    EXPECT_EQ(programs, 32 * 2 * 3);
}

// Holds a closed run written at several depths (random_layering) to the
// rule. Every lap runs over the same walls: a cut gouges no wall a move
// meets (each wall standing from its first lap's height), and the laps at
// the bottom alone reach every owed point of the outline; a refusal comes
// before any move and names a line of the run; and an outline without
// entry arcs that is cut at one depth is cut at several. An entry arc is a
// wall of the first depth that the laps below meet too, and it may bar
// their way back to where the outline starts. Returns whether the run kept
// the rule, and in *cut (may be null) whether it was cut;
// COMP_LAYERS_PRINT=1 prints its program.
class CompLayeredRuns : public CompRunFamilies {
  protected:
    bool holds_layered(const contour_run& c, const layering& l, bool* cut_out = nullptr) {
        const double r = held_radius(c.r, c.mm), tol = tolerance(c.mm);
        const std::string text = layered_program_text(c, l);
        if (std::getenv("COMP_LAYERS_PRINT")) std::fputs(text.c_str(), stdout);
        const program_run p = read_program_run(text);
        heights.clear();
        tool_library->diameter_offsets[61] = static_cast<float>(2 * c.r / (c.mm ? MM_PER_INCH : 1.0));
        const run_result got = run_text(text, c.mm, c.hold, p.first_line, p.walls_line, p.last_line);
        if (cut_out) *cut_out = got.finished();
        if (!got.finished()) {
            EXPECT_EQ(got.status, 30) << got.where();
            EXPECT_TRUE(got.moves.empty()) << got.moves.size() << " moves of the run went out\n" << got.where();
            const int line = got.named_line();
            EXPECT_TRUE(line >= p.first_line && line <= p.last_line) << "names line " << line << "\n"
                                                                      << got.where();
            bool kept = got.status == 30 && got.moves.empty() && line >= p.first_line && line <= p.last_line;
            if (c.run.lead_in.empty()) {
                const run_result flat = run_contour(c);
                EXPECT_FALSE(flat.finished()) << "refused at several depths, cut at one\n" << got.where();
                kept = kept && !flat.finished();
            }
            return kept;
        }
        // Each wall's top: its height in the first lap (where it starts, on
        // a ramp); the lead-in at the surface passes over them.
        const double step = layer_step(c.mm);
        const bool helix = l.helical_entry && !c.run.lead_in.empty();
        std::map<int, double> top;
        const int first = first_wall_line(c);
        for (int line = 1; line < first; ++line)
            top[line] = l.ramp || helix ? 0.0 : -step;
        const size_t na = c.run.lead_in.size(), n = c.run.walls.size();
        for (size_t i = 0; helix && i < na; ++i)
            top[G41_LINE + 1 + static_cast<int>(i)] = -step * static_cast<double>(i + 1) / static_cast<double>(na);
        for (size_t i = 0; i < n; ++i)
            top[first + static_cast<int>(i)] =
                l.ramp ? -step * static_cast<double>(i + 1) / static_cast<double>(n) : -step;
        std::vector<move_heights> z = run_heights(p);
        for (move_heights& m : z)
            m.z0 *= c.mm ? MM_PER_INCH : 1.0, m.z1 *= c.mm ? MM_PER_INCH : 1.0;
        const verdict cut = judge_in_layers(c.run, top, got.moves, z, r, tol);
        EXPECT_EQ(cut.gouging_moves, 0) << cut.text() << "\n" << got.where();
        // The laps at the bottom: the last lap's walls, and the lap before
        // it where a spring pass runs it again. The entry arcs are cut at
        // the first depth alone, by their own moves. A ramp running down to
        // the bottom cuts there too, where its tip is within the tolerance
        // of the bottom (a wall is cut by a tip at or below its height
        // plus the tolerance).
        const int at_bottom = l.spring ? 2 : 1;
        const int bottom = p.last_line - at_bottom * static_cast<int>(n) - (l.retract ? 1 : 0);
        double bottom_z = 0.0;
        for (const move_heights& m : z)
            bottom_z = std::min({bottom_z, m.z0, m.z1});
        std::vector<tool_move> last_laps;
        for (size_t i = 0; i < got.moves.size(); ++i) {
            const tool_move& mv = got.moves[i];
            if (mv.path.line >= bottom || (mv.path.line > p.first_line && mv.path.line < p.walls_line)) {
                last_laps.push_back(mv);
                continue;
            }
            if (i >= z.size()) continue;
            const double z0 = z[i].z0, z1 = z[i].z1, near = bottom_z + tol;
            if (std::min(z0, z1) > near) continue;
            // The part of the ramp from where its tip comes within reach.
            const double t = z0 == z1 ? 1.0 : std::clamp((near - z0) / (z1 - z0), 0.0, 1.0);
            tool_move part = mv;
            part.path = z1 < z0 ? part_of(mv.path, t, 1.0) : part_of(mv.path, 0.0, t);
            last_laps.push_back(part);
        }
        const verdict owed = judge(c.run, last_laps, r, tol);
        EXPECT_EQ(owed.left, 0) << "the laps at the bottom: " << owed.text() << "\n" << got.where();
        return cut.gouging_moves == 0 && owed.left == 0;
    }

    // The run of a program at one depth, its tool's radius r (program
    // units) at P99 `hold`.
    static contour_run contour_of(const program_run& one_depth, double r, bool mm, int hold) {
        contour_run c;
        c.run = one_depth.run;
        c.from = one_depth.from;
        c.to = one_depth.to;
        c.r = r;
        c.mm = mm;
        c.hold = hold;
        return c;
    }

    // A contour given at one depth with the tool's radius r: cut at one
    // depth and, written in the layers l, cut and held to the rule, at
    // every hold-back.
    void expect_cut_in_layers(const program_run& one_depth, double r, const layering& l) {
        contour_run c = contour_of(one_depth, r, false, 5);
        for (int hold : {1, 5, 50}) {
            SCOPED_TRACE("P99 " + std::to_string(hold));
            c.hold = hold;
            ASSERT_TRUE(run_contour(c).finished()) << "the contour at one depth";
            bool cut = false;
            EXPECT_TRUE(holds_layered(c, l, &cut));
            EXPECT_TRUE(cut);
        }
    }
};

// Random closed outlines (comp_reach_random_runs.h: stars, rounded
// rectangles, bores, necks, combs; line and arc entries; inch and
// millimetre; P99 1, 5 and 50) written as CAM writes a contour cut at
// several depths (random_layering): two to five laps, each after a step in
// Z alone (the last may run again at the depth before it, a spring pass;
// entry arcs may ramp down as a helix), or ramped down a step a lap and then
// a flat lap at the bottom; the tool may go back up before the lead-out.
// COMP_LAYERS_SEED and COMP_LAYERS_CASES widen the sweep; COMP_REACH_ONLY=
// <case + 1> looks at one case.
TEST_F(CompLayeredRuns, RandomOutlinesAtSeveralDepthsAreCutAsAtOneDepth) {
    const random_sweep w = random_sweep_from_env("COMP_LAYERS_SEED", 17, "COMP_LAYERS_CASES", 60);
    outline_maker m(w.seed);
    int layered = 0, broken = 0;
    for (int k = 0; k < w.cases && broken < w.max_broken; ++k) {
        contour_run c = random_small_run(m);
        finish_random_run(c, m);
        const layering l = random_layering(m);
        if (!run_closes(c) || (w.only >= 0 && k != w.only)) continue;
        ++layered;
        SCOPED_TRACE("seed " + std::to_string(w.seed) + " case " + std::to_string(k) + ": " + c.name + ", " +
                     layering_name(l) + ", r " + std::to_string(c.r) + (c.mm ? " mm" : " inch") + ", P99 " +
                     std::to_string(c.hold));
        broken += !holds_layered(c, l);
    }
    if (w.only < 0) {
        EXPECT_GT(layered, w.cases / 4);
    }
}

// A comb pocket cut in stepped laps with a spring pass (seed 900, case 286
// of the sweeps), as written at one depth.
const layering COMB_IN_STEPPED_LAPS = {5, false, true, false, false};
const char* const COMB_IN_STEPPED_LAPS_TEXT = "G90 G17 G40 G20\n"
                                              "G0 X0.2213 Y0.0780 Z0\n"
                                              "G42 D61 G1 X0.2731 Y0.0000 F20\n"
                                              "G1 X0.2731 Y-0.1853\n"
                                              "G1 X0.1365 Y-0.1853\n"
                                              "G1 X0.1365 Y0.0000\n"
                                              "G1 X0.0000 Y0.0000\n"
                                              "G1 X0.0000 Y1.1853\n"
                                              "G1 X0.6144 Y1.1853\n"
                                              "G1 X0.6144 Y0.0000\n"
                                              "G1 X0.2731 Y0.0000\n"
                                              "G40 G1 X0.2213 Y0.0780\n"
                                              "M2\n";

// Runs the sweeps found at fault, as the sweeps wrote them at one depth
// (the outlines their seeds made then), held to the rule as in the sweep:
// - seed 1326, case 1: a six-pointed pocket ramped down four laps, then cut
//   once round at the bottom. Its bottom lap, ended early so that the
//   lead-out keeps clear of the closing corner, left the end of its
//   closing wall to the ramp's last lap above it, whose tip there runs up
//   to twice the tolerance above the bottom.
// - seed 100, case 314: an outline with a neck, cut outside in three laps
//   ramped down, a retract to the first lap's top, then a lead-out across
//   the corner where the contour closes. Was refused: the path goes round
//   the corner before the retract, and the lead-out leaves from there.
// - seed 608, case 207 (an eight-pointed pocket in stepped laps with a
//   helical entry) and seed 900, case 286 (a comb pocket in stepped laps
//   with a spring pass): each was refused for a lead that cuts the corner
//   where the contour closes, each now leaves it from round that corner.
// - seed 941, case 138: a three-pointed outline cut outside in four laps
//   ramped down, entered beside a slot narrower than the tool. Trimmed at
//   its own heights, the first lap runs into the slot over the lower laps'
//   walls and finds no way out; trimmed as on one height, its lead-out
//   after the retract cuts the corner where the contour closes. Was
//   refused though the same outline at one depth is cut: trimmed as on one
//   height, the path goes round that corner before the retract, and is cut.
// - seed 619, case 288: a rounded rectangle pocket ramped down four laps,
//   cut once round at the bottom, a retract and a lead-out across the
//   closing corner. The bottom lap ends early so that the lead-out keeps
//   clear; the end of the closing wall is left to the ramp's last piece,
//   whose tip there is within the tolerance of the bottom: cut, as the
//   rule reads heights.
TEST_F(CompLayeredRuns, RunsTheSweepsFoundAreHeldToTheRule) {
    const struct {
        const char* name;
        double r;
        bool mm;
        int hold;
        layering l;
        const char* one_depth;
    } found[] = {
        {"seed 1326 case 1", 0.0849, false, 1, {4, true, false, false, false},
         "G90 G17 G40 G20\n"
         "G0 X-0.6515 Y-0.9439 Z0\n"
         "G41 D61 G1 X-0.8048 Y-1.0169 F20\n"
         "G1 X-0.7463 Y-1.0226\n"
         "G1 X-0.7329 Y-0.8840\n"
         "G1 X-0.2853 Y-0.9272\n"
         "G3 X-0.1721 Y-0.9051 I0.0195 J0.2016\n"
         "G3 X1.0962 Y-0.2431 I1.4859 J-1.3009\n"
         "G1 X1.1049 Y-0.1395\n"
         "G1 X1.1136 Y-0.0359\n"
         "G1 X1.1223 Y0.0677\n"
         "G1 X1.1310 Y0.1713\n"
         "G1 X1.1397 Y0.2749\n"
         "G1 X1.1536 Y0.4407\n"
         "G1 X1.1571 Y0.4821\n"
         "G1 X-0.3636 Y1.0065\n"
         "G3 X-1.4810 Y0.3439 I-1.0585 J0.5115\n"
         "G1 X-1.4530 Y-0.8145\n"
         "G1 X-1.1687 Y-0.8419\n"
         "G1 X-1.1821 Y-0.9805\n"
         "G1 X-0.8048 Y-1.0169\n"
         "G40 G1 X-0.7703 Y-0.7584\n"
         "M2\n"},
        {"seed 100 case 314", 0.2976, false, 1, {3, true, false, false, true},
         "G90 G17 G40 G20\n"
         "G0 X-0.0767 Y0.6964 Z0\n"
         "G42 D61 G1 X0.3335 Y0.4693 F20\n"
         "G1 X0.3335 Y0.2373\n"
         "G1 X-0.3335 Y0.2373\n"
         "G1 X-0.3335 Y0.4693\n"
         "G1 X-1.2722 Y0.4693\n"
         "G1 X-1.2722 Y-0.4693\n"
         "G1 X-0.3335 Y-0.4693\n"
         "G1 X-0.3335 Y-0.2373\n"
         "G1 X0.3335 Y-0.2373\n"
         "G1 X0.3335 Y-0.4693\n"
         "G1 X1.2722 Y-0.4693\n"
         "G1 X1.2722 Y0.4693\n"
         "G1 X0.3335 Y0.4693\n"
         "G40 G1 X-0.0767 Y0.6964\n"
         "M2\n"},
        {"seed 608 case 207", 0.1608, false, 1, {4, false, false, true, false},
         "G90 G17 G40 G20\n"
         "G0 X-0.9979 Y0.8563 Z0\n"
         "G42 D61 G1 X-1.1828 Y0.8562 F20\n"
         "G1 X-1.4555 Y1.1791\n"
         "G1 X-1.2615 Y1.3429\n"
         "G1 X-0.9888 Y1.0200\n"
         "G1 X-0.7879 Y1.1896\n"
         "G1 X-0.3394 Y1.2055\n"
         "G1 X-0.3283 Y0.8932\n"
         "G1 X0.0125 Y0.9053\n"
         "G1 X0.0013 Y1.2177\n"
         "G1 X0.8555 Y1.2481\n"
         "G1 X0.8589 Y0.4431\n"
         "G3 X0.9066 Y0.2630 I0.3699 J0.0015\n"
         "G1 X0.9316 Y0.2186\n"
         "G1 X1.0316 Y0.0411\n"
         "G1 X1.0942 Y-0.0698\n"
         "G1 X1.1567 Y-0.1808\n"
         "G1 X1.2193 Y-0.2917\n"
         "G1 X1.2818 Y-0.4027\n"
         "G1 X0.7887 Y-0.9763\n"
         "G1 X0.9928 Y-1.1517\n"
         "G1 X0.9021 Y-1.2572\n"
         "G1 X0.6980 Y-1.0817\n"
         "G1 X0.4099 Y-1.4169\n"
         "G1 X-0.4588 Y-1.6742\n"
         "G2 X-1.2493 Y-0.7078 I-2.0473 J-0.8682\n"
         "G1 X-1.6763 Y0.4396\n"
         "G1 X-1.1828 Y0.8562\n"
         "G40 G1 X-0.9979 Y0.8563\n"
         "M2\n"},
        {"seed 900 case 286", 0.0851, false, 50, COMB_IN_STEPPED_LAPS, COMB_IN_STEPPED_LAPS_TEXT},
        {"seed 941 case 138", 0.0672, false, 5, {4, true, false, false, true},
         "G90 G17 G40 G20\n"
         "G0 X-0.3985 Y0.6888 Z0\n"
         "G41 D61 G1 X-0.4581 Y0.6247 F20\n"
         "G1 X-0.4432 Y0.5174\n"
         "G1 X-0.3164 Y0.5350\n"
         "G1 X-0.3314 Y0.6423\n"
         "G1 X0.0797 Y0.6995\n"
         "G3 X0.4181 Y-1.1490 I-1.0343 J-1.1446\n"
         "G1 X-0.7662 Y0.5819\n"
         "G1 X-0.4581 Y0.6247\n"
         "G40 G1 X-0.3985 Y0.6888\n"
         "M2\n"},
        {"seed 619 case 288", 4.441, true, 50, {4, true, false, false, true},
         "G90 G17 G40 G21\n"
         "G0 X-15.691 Y-12.844 Z0\n"
         "G42 D61 G1 X-21.414 Y-19.525 F20\n"
         "G2 X-26.355 Y-14.583 I0.000 J4.941\n"
         "G1 X-26.355 Y14.583\n"
         "G2 X-21.414 Y19.525 I4.941 J0.000\n"
         "G1 X21.414 Y19.525\n"
         "G2 X26.355 Y14.583 I0.000 J-4.941\n"
         "G1 X26.355 Y-14.583\n"
         "G2 X21.414 Y-19.525 I-4.941 J0.000\n"
         "G1 X-21.414 Y-19.525\n"
         "G40 G1 X-27.790 Y-6.546\n"
         "M2\n"},
    };
    for (const auto& f : found) {
        SCOPED_TRACE(f.name);
        const contour_run c = contour_of(read_program_run(f.one_depth), f.r, f.mm, f.hold);
        ASSERT_TRUE(run_closes(c));
        EXPECT_TRUE(holds_layered(c, f.l));
    }
}

// Each way the construction tries after the first, with a run only it
// cuts: built any other way, each run is refused though a clean path
// exists. Each is cut whole.
// - The near allowance: a pocket closed by a half circle whose written end
//   lies 0.0003 in off the circle (the control takes up to 0.0005 in). Its
//   copy runs a rounding inside the trimming's margin; bridged across, it
//   leaves the wall beside the chord.
// - The path's ends moved along the straight leads: a comb pocket entered
//   at the corner of a slot narrower than the tool, led out back over it.
// - As on one height with the leads kept clear: the comb in stepped laps.
// - The leads given up for the straight lead lines: a pocket entered along a
//   tangent arc onto the bottom of a slot at its edge, the arc's copy
//   cutting the slot's corner; bridged past it, the path leaves the slot's
//   bottom and its side.
TEST_F(CompLayeredRuns, EachWayOfBuildingAPathCutsARunOnlyItCuts) {
    const struct {
        const char* way;
        double r;
        int hold;
        const char* text;
    } at_one_depth[] = {
        {"near allowance, G41", 0.25, 50,
         "G90 G17 G40 G20\n"
         "G0 X1.0000 Y0.5000 Z0\n"
         "G41 D61 G1 X1.0000 Y0.0000 F20\n"
         "G1 X2.0000 Y0.0000\n"
         "G3 X-0.0003 Y0.0000 I-1.0000 J0.0000\n"
         "G1 X1.0000 Y0.0000\n"
         "G40 G1 X1.0000 Y0.5000\n"
         "M2\n"},
        {"near allowance, G42", 0.1, 1,
         "G90 G17 G40 G20\n"
         "G0 X0.5000 Y-0.2500 Z0\n"
         "G42 D61 G1 X0.5000 Y0.0000 F20\n"
         "G1 X1.0000 Y0.0000\n"
         "G3 X0.0003 Y0.0000 I-0.5000 J0.0000\n"
         "G1 X0.5000 Y0.0000\n"
         "G40 G1 X0.5000 Y-0.2500\n"
         "M2\n"},
        {"ends moved along the leads", 4.056, 50, COMB_LED_OUT_OVER_ITS_SLOT_MM},
        {"leads given up for the straight lead lines", 0.08, 50,
         "G90 G17 G40 G20\n"
         "G0 X0.1600 Y0.3600 Z0\n"
         "G42 D61 G1 X0.3160 Y0.0860 F20\n"
         "G2 X0.0900 Y-0.1400 I-0.2260 J0.0000\n"
         "G1 X0.0000 Y-0.1400\n"
         "G1 X0.0000 Y0.0000\n"
         "G1 X-2.0000 Y0.0000\n"
         "G1 X-2.0000 Y1.0000\n"
         "G1 X1.0000 Y1.0000\n"
         "G1 X1.0000 Y0.0000\n"
         "G1 X0.2500 Y0.0000\n"
         "G1 X0.2500 Y-0.1400\n"
         "G1 X0.0900 Y-0.1400\n"
         "G40 G1 X0.1600 Y0.3600\n"
         "M2\n"},
    };
    for (const auto& w : at_one_depth) {
        SCOPED_TRACE(w.way);
        const program_run p = read_program_run(w.text);
        tool_library->diameter_offsets[p.tool] = static_cast<float>(2 * w.r / (p.mm ? MM_PER_INCH : 1.0));
        const run_result got = run_text(w.text, p.mm, w.hold, p.first_line, p.walls_line, p.last_line);
        EXPECT_TRUE(holds_rule(p.run, p.from, p.to, held_radius(w.r, p.mm), tolerance(p.mm), p.first_line,
                               p.last_line, got, 'w'));
    }
    SCOPED_TRACE("as on one height, the leads kept clear");
    const contour_run c = contour_of(read_program_run(COMB_IN_STEPPED_LAPS_TEXT), 0.0851, false, 50);
    bool cut = false;
    EXPECT_TRUE(holds_layered(c, COMB_IN_STEPPED_LAPS, &cut));
    EXPECT_TRUE(cut);
}

// A three-pointed pocket ramped down two laps, then cut once round at the
// bottom. Its lower point is narrower than the tool: the copy of the side
// running into it passes over the lower side beyond the point, so trimmed
// at its own height it runs on to where the tool, going on down, has no
// clean way out. Trimmed as on one height, it is cut, at every hold-back.
TEST_F(CompLayeredRuns, ARampIntoAPointNarrowerThanTheToolIsCut) {
    const program_run one_depth = read_program_run("G90 G17 G40 G20\n"
                                                   "G0 X-0.1253 Y0.1185 Z0\n"
                                                   "G41 D61 G1 X-0.4480 Y0.0610 F20\n"
                                                   "G1 X-0.1654 Y-0.2159\n"
                                                   "G1 X0.1172 Y-0.4929\n"
                                                   "G1 X0.5693 Y-0.9360\n"
                                                   "G1 X0.6824 Y-1.0468\n"
                                                   "G1 X0.3592 Y1.5915\n"
                                                   "G3 X-1.0132 Y0.6149 I-1.3373 J0.4268\n"
                                                   "G1 X-0.7306 Y0.3380\n"
                                                   "G1 X-0.4480 Y0.0610\n"
                                                   "G40 G1 X-0.1253 Y0.1185\n");
    layering l;
    l.laps = 2;
    l.ramp = true;
    expect_cut_in_layers(one_depth, 0.2294, l);
}

// A seven-pointed pocket with a lobe written as one arc of nearly a whole
// turn, its end a rounding off its circle, ramped down five laps. One of
// its points is narrower than the tool, so it is trimmed as on one height.
// On the circle through both ends of the arc, the lobe's copy ran a
// rounding inside the margin on the far side of the lobe and was bridged
// across, and the run was refused; the arc keeps its written centre and
// the pocket is cut, at every hold-back.
TEST_F(CompLayeredRuns, ARampedPocketWithALobeOfNearlyAWholeTurnIsCut) {
    const program_run one_depth = read_program_run("G90 G17 G40 G20\n"
                                                   "G0 X-0.1826 Y-0.4410 Z0\n"
                                                   "G41 D61 G1 X-0.7848 Y-0.3496 F20\n"
                                                   "G1 X-0.8029 Y-0.5106\n"
                                                   "G1 X-0.8252 Y-0.7084\n"
                                                   "G1 X-0.8474 Y-0.9062\n"
                                                   "G1 X-0.8830 Y-1.2227\n"
                                                   "G1 X-0.8919 Y-1.3018\n"
                                                   "G1 X0.2641 Y-0.9314\n"
                                                   "G1 X0.9339 Y-0.2811\n"
                                                   "G1 X0.5900 Y0.5503\n"
                                                   "G3 X-0.0483 Y1.2782 I1.1076 J1.6148\n"
                                                   "G1 X-0.7531 Y0.7649\n"
                                                   "G1 X-0.7585 Y-0.1150\n"
                                                   "G1 X-0.7807 Y-0.3128\n"
                                                   "G1 X-0.7848 Y-0.3496\n"
                                                   "G40 G1 X-0.1826 Y-0.4410\n");
    layering l;
    l.laps = 5;
    l.ramp = true;
    expect_cut_in_layers(one_depth, 0.2149, l);
}

} // namespace
