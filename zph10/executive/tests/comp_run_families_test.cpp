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
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "comp_reach_fixture.h"
#include "comp_reach_programs.h"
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

    run_result run_family(const family_program& f, int hold) {
        const program_run p = read_program_run(f.text);
        tool_library->diameter_offsets[61] = static_cast<float>(2 * f.r);
        if (f.r2 > 0) tool_library->diameter_offsets[62] = static_cast<float>(2 * f.r2);
        heights.clear();
        return run_text(f.text, false, hold, p.first_line, p.walls_line, p.last_line);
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
                if (!holds_rule(p.run, p.from, p.to, held_radius(f.r, false), TOL_INCH,
                                p.first_line, p.last_line, got))
                    break;
            }
        }
        EXPECT_GT(programs, 0);
    }
};

// The height a program's blocks end at, by line (Z modal, from 0).
std::map<int, double> heights_by_line(const std::string& text) {
    std::map<int, double> out;
    std::istringstream in(text);
    double z = 0;
    int line = 0;
    for (std::string l; std::getline(in, l);) {
        ++line;
        const size_t at = l.find('Z');
        if (at != std::string::npos && l.find(';') > at) z = std::atof(l.c_str() + at + 1);
        out[line] = z;
    }
    return out;
}

// The measure layer by layer for runs of flat laps at different heights:
// a move meets the walls standing at or above its lowest point less the
// tolerance; a wall at height h is owed what a disc at h touches without
// crossing the walls a tool at h meets, and is reached by the moves at or
// below h plus the tolerance.
verdict judge_in_layers(const run_walls& run, const std::map<int, double>& wall_height,
                        const std::vector<tool_move>& moves, const std::vector<double>& move_low,
                        double r, double tol) {
    verdict v;
    auto standing = [&](double z) {
        run_walls met{{}, run.side, {}};
        for (const piece& w : run.walls)
            if (wall_height.at(w.line) >= z - tol) met.walls.push_back(w);
        return met;
    };
    std::set<double> lows(move_low.begin(), move_low.end());
    for (double z : lows) {
        std::vector<tool_move> at_z;
        for (size_t i = 0; i < moves.size(); ++i)
            if (move_low[i] == z) at_z.push_back(moves[i]);
        const verdict g = judge(standing(z), at_z, r, tol);
        v.gouging_moves += g.gouging_moves;
        if (g.deepest > v.deepest) {
            v.deepest = g.deepest, v.gouge_at = g.gouge_at;
            v.gouge_line = g.gouge_line, v.gouged_wall_line = g.gouged_wall_line;
        }
    }
    std::set<double> levels;
    for (const piece& w : run.walls)
        levels.insert(wall_height.at(w.line));
    for (double h : levels) {
        const run_walls met = standing(h);
        const piece_grid walls(met.walls, r + tol);
        std::vector<piece> path;
        for (size_t i = 0; i < moves.size(); ++i)
            if (move_low[i] <= h + tol) path.push_back(moves[i].path);
        const piece_grid on_path(path, r + tol);
        owed_points(met, walls, r, tol, std::min(r / 4, 25 * tol), [&](const piece& w, pt p) {
            if (std::fabs(wall_height.at(w.line) - h) > tol) return;
            ++v.owed;
            const double d = path.empty() ? 2 * r : on_path.nearest(p, 2 * r);
            if (d <= r + tol) return;
            ++v.left;
            if (d - r > v.worst_left)
                v.worst_left = d - r, v.left_at = p, v.left_wall_line = w.line;
        });
    }
    return v;
}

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
    std::vector<double> low(moves.size(), -0.1);
    for (const tool_move& m : rect(0.25, 0.75, 1.25, 1.25, 11)) {
        moves.push_back(m);
        low.push_back(-0.3);
    }
    const verdict clean = judge_in_layers(p.run, h, moves, low, r, TOL_INCH);
    EXPECT_TRUE(clean.clean()) << clean.text();
    EXPECT_GT(clean.owed, 0);
    // The flat measure takes the upper lap across the step's walls.
    EXPECT_FALSE(judge(p.run, moves, r, TOL_INCH).clean());

    std::vector<double> all_low(moves.size(), -0.3);
    const verdict gouged = judge_in_layers(p.run, h, moves, all_low, r, TOL_INCH);
    EXPECT_GT(gouged.gouging_moves, 0) << gouged.text();

    moves.resize(4);
    low.resize(4);
    const verdict unvisited = judge_in_layers(p.run, h, moves, low, r, TOL_INCH);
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
TEST_F(CompRunFamilies, DISABLED_ContoursAtSeveralDepthsAreCutWhole) {
    // Disabled: the laps are cut, but the flat judge still holds a helix's
    // lead-in above the bottom lap against the bottom lap's walls, and a
    // lap round the bottom of a 360-facet ramp is still refused.
    hold_family("depths/");
}

// The stepped pocket, judged layer by layer: the upper lap passes over the
// step's walls.
TEST_F(CompRunFamilies, ASteppedPocketIsCutLayerByLayer) {
    const family_program& f = find("depths/stepped pocket");
    const program_run p = read_program_run(f.text);
    const std::map<int, double> h = heights_by_line(f.text);
    for (int hold : {1, 5, 50}) {
        SCOPED_TRACE("P99 " + std::to_string(hold));
        const run_result got = run_family(f, hold);
        ASSERT_TRUE(got.finished()) << got.where();
        // The heights of the kept moves, in the order carried.
        std::vector<double> low;
        for (size_t i = 0; i < carried.size(); ++i)
            if (carried[i].line >= p.first_line && carried[i].line <= p.last_line)
                low.push_back(std::min(heights[i].z0, heights[i].z1));
        ASSERT_EQ(low.size(), got.moves.size());
        const verdict v = judge_in_layers(p.run, h, got.moves, low, f.r, TOL_INCH);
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
TEST_F(CompRunFamilies, DISABLED_LapsAreCutAsWritten) {
    // Disabled until laps are cut as written: today the first lap of a
    // finish pass is dropped as a loop and overlaps past the start refused.
    // The copy of the 3 x 2 rectangle at r 0.25 is 2.5 x 1.5 round: 8 in.
    const struct {
        const char* name;
        double length;
    } cases[] = {
        {"leads and laps/finish pass over the same pocket", 16.0},
        {"leads and laps/pocket whose last side runs on past the start", 8.0 + 1.15},
        {"leads and laps/pocket whose last side runs on round the first corner", 8.0 + 1.25 + 0.35},
    };
    for (const auto& k : cases) {
        const family_program& f = find(k.name);
        const program_run p = read_program_run(f.text);
        for (int hold : {1, 5, 50}) {
            SCOPED_TRACE(std::string(k.name) + " at P99 " + std::to_string(hold));
            const run_result got = run_family(f, hold);
            EXPECT_TRUE(holds_rule(p.run, p.from, p.to, held_radius(f.r, false), TOL_INCH,
                                   p.first_line, p.last_line, got, 'c'));
            EXPECT_NEAR(wall_path_length(got), k.length, 0.01) << got.where();
        }
    }
}

// A D change at a corner of a plain rectangle, pocket and outside: the
// corner is reachable by either tool, so the run is cut, each move clear of
// every wall by the radius in force at its line (D61 before the D62 line,
// D62 from it on).
TEST_F(CompRunFamilies, DISABLED_ADChangeAtACornerIsCut) {
    // Disabled until a radius change at a corner is built: today it is
    // refused before it moves, as a radius change the tool cannot follow.
    for (const char* name : {"leads and laps/D change at a corner, pocket",
                             "leads and laps/D change at a corner, outside"}) {
        const family_program& f = find(name);
        const program_run p = read_program_run(f.text);
        const int change = p.walls_line + 1;
        for (int hold : {1, 5, 50}) {
            SCOPED_TRACE(std::string(name) + " at P99 " + std::to_string(hold));
            const run_result got = run_family(f, hold);
            ASSERT_TRUE(got.finished()) << got.where();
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

} // namespace
