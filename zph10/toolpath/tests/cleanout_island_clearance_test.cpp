// The pocket clean-out keeps its tool off the islands: islands of many
// shapes (squares, turned squares, stars, circles), one or two of them, at
// the pocket's middle and beside its walls, at several turns, tool sizes and
// stepovers. The posted G-code is read back here, every move below the
// surface is sampled densely, and each sample is measured against the
// walls' and islands' own outlines: no cut may come nearer than the tool
// radius, nor lie inside an island or outside the pocket.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zph10/base/messages.h"
#include "zph10/toolpath/tests/cleanout_measure.h"

namespace {

// A square of half-size h, its sides turned by `turn` from the axes.
shape turned_square(double h, double turn) {
    return placed(square(0, 0, h), turn, 1, 0, 0);
}

struct IslandClearance : ShapePocketFixture {
    // Posts the clean-out of one level with tool 1 of that diameter; the
    // post's status, the posted text in `text` (the refusal on failure).
    int post(const pocket& p, double tool_diameter, double stepover, std::string* text) {
        set_tool(1, tool_diameter);
        cleanout_params settings;
        settings.stepover = stepover, settings.depth = 0.1, settings.per_pass = 0.1;
        const std::string out = root.path("c/posted.cnc");
        std::remove(out.c_str());
        const int status = post_cleanout(p.boundary, p.islands, settings);
        *text = status ? std::string(vtx_post_error_msg) : read_text(out);
        return status;
    }
};

// The two examples seen cutting into their islands, each with the line that
// used to cut: a ring wholly inside the square island's offset, and the
// island's own ring straight across a star's tip.
TEST_F(IslandClearance, RingsKeepOffTheSquareIslandAndTheStarsTips) {
    const struct example {
        pocket p;
        const char* old_cut;
    } examples[] = {
        {{"0.8 square island", square(0, 0, 1.5), {square(0, 0, 0.4)}}, "X-0.4825 Y-0.4825"},
        {{"seven-pointed star", square(0, 0, 1.5), {star(7, 0.3, 0.35, 0.7)}}, ""},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.p.name);
        std::string text;
        ASSERT_EQ(post(e.p, 0.37, 0.1665, &text), 0) << text;
        if (*e.old_cut) {
            EXPECT_EQ(text.find(e.old_cut), std::string::npos);
        }
        const nearest_cut n = measure(e.p, moves_of(text), radius_of(0.37) - ALLOWANCE);
        EXPECT_GT(n.cuts, 0);
        EXPECT_GE(n.clearance, radius_of(0.37) - ALLOWANCE)
            << "at " << n.x << "," << n.y << ", line " << n.line << "\n" << text;
    }
}

// The island shapes, each about the origin with its outer size about 0.3 to
// 0.4: squares square to the pocket and turned, stars of 3 to 9 points with
// several inner ratios, a circle.
std::vector<std::pair<std::string, shape>> island_shapes() {
    std::vector<std::pair<std::string, shape>> out{{"square", square(0, 0, 0.4)},
                                                   {"square turned 30", turned_square(0.35, M_PI / 6)},
                                                   {"square turned 45", turned_square(0.3, M_PI / 4)},
                                                   {"circle", circle(0, 0, 0.3)}};
    const double ratios[] = {0.3, 0.4, 0.55};
    for (int points = 3; points <= 9; ++points)
        for (size_t k = 0; k < std::size(ratios); ++k)
            out.push_back({std::to_string(points) + "-pointed star, inner " + std::to_string(ratios[k]),
                           star(points, points == 4 ? 0.4 : 0.3, ratios[k], points == 4 ? M_PI / 4 : 0)});
    return out;
}

// One island at the middle, one beside a wall, or two side by side; the
// pocket a square of half-size `half`, the whole layout turned by `turn`.
pocket layout(const std::string& name, const shape& island, int where, double half, double turn) {
    pocket p{name, placed(square(0, 0, half), turn, 1, 0, 0), {}};
    const double c = std::cos(turn), s = std::sin(turn);
    auto at = [&](double x, double y) { return placed(island, turn, 1, c * x - s * y, s * x + c * y); };
    if (where == 0) {
        p.name += " at the middle";
        p.islands.push_back(at(0, 0));
    } else if (where == 1) {
        p.name += " beside a wall";
        p.islands.push_back(at(half - 0.62, 0.2));
    } else {
        p.name += " and another beside it";
        p.islands.push_back(at(-0.45, 0.1));
        p.islands.push_back(placed(island, turn + 0.9, 1, c * 0.5 - s * -0.3, s * 0.5 + c * -0.3));
    }
    return p;
}

// Every island layout at eight turns, with two tools and three stepovers
// taken in turn: each is posted with no cut nearer a wall or an island than
// the tool radius, or refused with the clean-out's block.
// In parts, every third layout each, so that none runs long.
constexpr int LAYOUT_PARTS = 3;
struct IslandClearancePart : IslandClearance, ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(Layouts, IslandClearancePart, ::testing::Range(0, LAYOUT_PARTS));

TEST_P(IslandClearancePart, EveryLayoutKeepsTheToolRadiusOffWallsAndIslands) {
    const double turns[] = {0.0, M_PI / 12, M_PI / 6, M_PI / 4, M_PI / 2, 2.1, 3.5, 5.3};
    const double tools[] = {0.37, 0.25};
    const double stepovers[] = {0.5, 0.7, 0.9};
    const double halves[] = {1.5, 1.0, 1.25, 2.0};
    int variant = 0;
    for (const auto& [name, island] : island_shapes())
        for (int where = 0; where < 3; ++where)
            for (double turn : turns) {
                ++variant;
                if (variant % LAYOUT_PARTS != GetParam()) continue;
                const double tool = tools[variant % 2];
                const double r = radius_of(tool), stepover = r * stepovers[(variant / 2) % 3];
                const pocket p = layout(name, island, where, halves[(variant / 6) % 4], turn);
                SCOPED_TRACE(p.name + ", turned " + std::to_string(turn) + ", tool " + std::to_string(tool) +
                             ", stepover " + std::to_string(stepover));
                std::string text;
                const int status = post(p, tool, stepover, &text);
                if (status != 0) {
                    EXPECT_EQ(status, VTX_POST_PROGRAM_ERROR);
                    EXPECT_NE(text.find(", block N0003"), std::string::npos) << text;
                    continue;
                }
                const nearest_cut n = measure(p, moves_of(text), r - ALLOWANCE);
                EXPECT_GT(n.cuts, 0);
                EXPECT_GE(n.clearance, r - ALLOWANCE) << "at " << n.x << "," << n.y << ", line " << n.line;
            }
}

// A clean-out repeated by a Rotate: each repetition keeps the tool radius
// off its own turned walls, and the tool leaves every cut straight up (the
// retract was once written through the turn twice and slid sideways out of
// the cut, into the wall).
TEST_F(IslandClearance, TurnedRepetitionsRetractStraightUpAndKeepOffTheirWalls) {
    const pocket p{"square pocket beside the centre of the turn", square(2, 0.5, 1.0), {square(2.1, 0.45, 0.25)}};
    for (const double angle : {90.0, 33.0, -150.0}) {
        SCOPED_TRACE("turned " + std::to_string(angle));
        set_tool(1, 0.25);
        for (int i = 0; i < VTX_LIST_COUNT; ++i) vtx_list_clear(i);
        append(VTX_HEADER);
        vtx_operation* tool = append(VTX_TOOL_CHANGE);
        vp_set_u8(tool, tool_p::TOOL_NUMBER, 1);
        vp_set_u8(tool, tool_p::ACTUAL_CHANGE, 'Y');
        cleanout_params settings;
        settings.stepover = 0.1, settings.depth = 0.2, settings.per_pass = 0.1;
        set_cleanout_block(append(VTX_CLEANOUT), settings);
        add_outline(p.boundary, false);
        for (const shape& i : p.islands) add_outline(i, true);
        append(VTX_END_CLEANOUT);
        const int end_block = count();
        vtx_operation* rotate = append(VTX_ROTATE);
        vtx_set_block_refs(rotate, 3, end_block);
        vp_set_f64(rotate, rot_p::START_ANGLE, angle);
        vp_set_f64(rotate, rot_p::ANGLE_INCREMENT, 0.0);
        vp_set_i16(rotate, rot_p::COPIES, 1);
        vp_set_f64(rotate, rot_p::CLEARANCE, 0.1);
        vp_set_u8(rotate, rot_p::CLEARANCE_INC, 1);
        vp_set_f64(rotate, rot_p::PLUNGE_RATE, 5.0);
        append(VTX_END_PROGRAM);
        vtx_recompute_from_block(VTX_LIST_PROGRAM, 1);
        for (vtx_operation* op = at(4); op->operation_type != VTX_ROTATE; op = op->next_operation)
            op->in_cleanout = 1;
        const std::string out = root.path("c/posted.cnc");
        ASSERT_EQ(vtx_post_to_file(out.c_str()), 0) << vtx_post_error_msg;
        const std::string text = read_text(out);
        char rotate_line[16];
        std::snprintf(rotate_line, sizeof rotate_line, "N%04d", end_block + 1);
        const size_t turned_at = text.find(rotate_line);
        ASSERT_NE(turned_at, std::string::npos) << text;
        const double r = radius_of(0.25);
        const pocket turned{p.name, placed(p.boundary, angle * M_PI / 180, 1, 0, 0),
                            {placed(p.islands[0], angle * M_PI / 180, 1, 0, 0)}};
        const std::vector<move> plain_moves = moves_of(text.substr(0, turned_at));
        const std::vector<move> turned_moves = moves_of(text.substr(turned_at));
        for (const auto& [part, moves] : {std::pair{&p, &plain_moves}, std::pair{&turned, &turned_moves}}) {
            const nearest_cut n = measure(*part, *moves, r - ALLOWANCE);
            EXPECT_GT(n.cuts, 0);
            EXPECT_GE(n.clearance, r - ALLOWANCE) << "at " << n.x << "," << n.y << ", line " << n.line;
            for (const move& m : *moves) {
                if (m.kind != 0 || m.from[2] >= CLEANOUT_SURFACE - 1e-6) continue;
                EXPECT_LT(std::hypot(m.to[0] - m.from[0], m.to[1] - m.from[1]), 2e-4)
                    << "rapid out of the cut at line " << m.line;
            }
        }
    }
}

} // namespace
namespace {

// A six-pointed star about (cx, cy) with its tips at r and notches at r / 2.5.
shape six_star(double cx, double cy, double r, double turn) {
    std::vector<std::array<double, 2>> p;
    for (int i = 0; i < 12; ++i) {
        const double a = turn + i * M_PI / 6, rr = i % 2 ? r / 2.5 : r;
        p.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    return polygon(p);
}

// Three stars in a row whose tips come nearer each other than the tool is
// wide, with a finish pass, the whole turned: each is posted keeping the
// tool radius off every star and wall. Where the stars are 0.37 and 0.4
// apart the ring round the merged stars and the finish contour would run
// through a star: neither is cut (the guard refused them when they were).
TEST_F(IslandClearance, CrowdedStarsWithAFinishPassArePostedClear) {
    set_tool(1, 0.25);
    cleanout_params settings;
    settings.stepover = 0.1, settings.depth = 0.2, settings.per_pass = 0.1;
    settings.finish = 0.01, settings.finish_dir = 2, settings.finish_tool = 1;
    for (const double spacing : {0.37, 0.4, 0.45, 0.5})
        for (const double turn : {0.0, 0.7, 2.2}) {
            pocket p{"stars " + std::to_string(spacing) + " apart, turned " + std::to_string(turn),
                     placed(polygon({{-0.8, -0.5}, {0.8, -0.5}, {0.8, 0.5}, {-0.8, 0.5}}), turn, 1, 1.8, 1.5),
                     {}};
            const double twists[] = {0.2, 0.5, 0.1};
            for (int k = -1; k <= 1; ++k)
                p.islands.push_back(placed(six_star(k * spacing, 0, 0.16, twists[k + 1]), turn, 1, 1.8, 1.5));
            SCOPED_TRACE(p.name);
            const std::string out = root.path("c/posted.cnc");
            std::remove(out.c_str());
            const int status = post_cleanout(p.boundary, p.islands, settings);
            ASSERT_EQ(status, 0) << vtx_post_error_msg;
            const nearest_cut n = measure(p, moves_of(read_text(out)), radius_of(0.25) - ALLOWANCE);
            EXPECT_GT(n.cuts, 0);
            EXPECT_GE(n.clearance, radius_of(0.25) - ALLOWANCE) << "at " << n.x << "," << n.y << ", line " << n.line;
        }
}

} // namespace
