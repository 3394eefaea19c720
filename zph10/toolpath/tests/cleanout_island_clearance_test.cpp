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

#include "zph10/toolpath/tests/cleanout_shapes.h"

namespace {

// A square of half-size h, its sides turned by `turn` from the axes.
shape turned_square(double h, double turn) {
    return placed(square(0, 0, h), turn, 1, 0, 0);
}

// A star of `points` tips at radius `outer`, its inner corners at
// `ratio` * outer, the first tip at `turn`.
shape star(int points, double outer, double ratio, double turn = 0) {
    std::vector<std::array<double, 2>> c;
    for (int k = 0; k < 2 * points; ++k) {
        const double a = turn + k * M_PI / points, r = k % 2 ? ratio * outer : outer;
        c.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return polygon(c);
}

struct pocket {
    std::string name;
    shape boundary;
    std::vector<shape> islands;
};

// The circle round an outline: its centre and radius.
std::array<double, 3> bounding_circle(const shape& o) {
    if (o.round) return {o.cx, o.cy, o.radius};
    double cx = 0, cy = 0, r = 0;
    for (const auto& p : o.corners) cx += p[0] / double(o.corners.size()), cy += p[1] / double(o.corners.size());
    for (const auto& p : o.corners) r = std::max(r, std::hypot(p[0] - cx, p[1] - cy));
    return {cx, cy, r};
}

// How far a tool centre at (x, y) keeps from the material it must leave: its
// distance to the nearest wall or island, negative when it stands inside an
// island or outside the pocket. Islands whose circle lies further off than
// the nearest wall found are not measured.
double clearance(const pocket& p, const std::vector<std::array<double, 3>>& circles, double x, double y) {
    double d = outline_distance(p.boundary, x, y);
    bool material = !inside(p.boundary, x, y);
    for (size_t k = 0; k < p.islands.size(); ++k) {
        if (std::hypot(x - circles[k][0], y - circles[k][1]) - circles[k][2] > d) continue;
        d = std::min(d, outline_distance(p.islands[k], x, y));
        material = material || inside(p.islands[k], x, y);
    }
    return material ? -d : d;
}

// ---- the posted G-code, read back ---------------------------------------------

// One move of the posted program: its kind (0 rapid, 1 feed, 2 clockwise,
// 3 counter-clockwise), where it starts and ends, and an arc's centre.
struct move {
    int kind;
    double from[3], to[3];
    std::array<double, 2> centre;
    int line;
};

// The moves of a posted program: absolute or incremental words, modal
// motion, arc centres as I and J from the start. Lines starting with ';' or
// '(' and the text after ';' are comments.
std::vector<move> moves_of(const std::string& text) {
    std::vector<move> out;
    double at[3] = {0, 0, 0};
    int motion = 0, line_number = 0;
    bool incremental = false;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        ++line_number;
        l = l.substr(0, l.find(';'));
        double word[26] = {};
        bool has[26] = {};
        for (size_t i = 0; i < l.size();) {
            const char c = char(std::toupper(static_cast<unsigned char>(l[i])));
            if (c < 'A' || c > 'Z') {
                ++i;
                continue;
            }
            char* end = nullptr;
            const double v = std::strtod(l.c_str() + i + 1, &end);
            const size_t used = size_t(end - l.c_str());
            if (used == i + 1) {
                ++i;
                continue;
            }
            if (c == 'G') {
                const int g = int(std::lround(v));
                if (g >= 0 && g <= 3) motion = g;
                if (g == 90 || g == 91) incremental = g == 91;
            } else {
                word[c - 'A'] = v, has[c - 'A'] = true;
            }
            i = used;
        }
        if (!has['X' - 'A'] && !has['Y' - 'A'] && !has['Z' - 'A']) continue;
        move m{};
        m.kind = motion, m.line = line_number;
        std::copy(at, at + 3, m.from);
        for (int axis = 0; axis < 3; ++axis) {
            const int w = "XYZ"[axis] - 'A';
            if (has[w]) at[axis] = incremental ? at[axis] + word[w] : word[w];
        }
        std::copy(at, at + 3, m.to);
        m.centre = {m.from[0] + word['I' - 'A'], m.from[1] + word['J' - 'A']};
        out.push_back(m);
    }
    return out;
}

// A move as a function of the distance travelled along it in the plane.
struct path_of {
    const move& m;
    double length = 0, r0 = 0, r1 = 0, a0 = 0, sweep = 0;
    explicit path_of(const move& mv) : m(mv) {
        if (m.kind >= 2) {
            r0 = std::hypot(m.from[0] - m.centre[0], m.from[1] - m.centre[1]);
            r1 = std::hypot(m.to[0] - m.centre[0], m.to[1] - m.centre[1]);
            a0 = std::atan2(m.from[1] - m.centre[1], m.from[0] - m.centre[0]);
            sweep = std::atan2(m.to[1] - m.centre[1], m.to[0] - m.centre[0]) - a0;
            if (m.kind == 2) sweep = -sweep;
            while (sweep <= 1e-9) sweep += 2 * M_PI;
            length = sweep * std::max(r0, r1);
        } else {
            length = std::hypot(m.to[0] - m.from[0], m.to[1] - m.from[1]);
        }
    }
    std::array<double, 3> at(double travelled) const {
        const double t = length > 0 ? std::min(1.0, travelled / length) : 1.0;
        const double z = m.from[2] + t * (m.to[2] - m.from[2]);
        if (m.kind < 2) return {m.from[0] + t * (m.to[0] - m.from[0]), m.from[1] + t * (m.to[1] - m.from[1]), z};
        const double a = a0 + (m.kind == 3 ? 1 : -1) * sweep * t, r = r0 + t * (r1 - r0);
        return {m.centre[0] + r * std::cos(a), m.centre[1] + r * std::sin(a), z};
    }
};

// The tool path's least clearance below the surface, and where.
struct nearest_cut {
    double clearance = 1e300;
    double x = 0, y = 0;
    int line = 0;
    int cuts = 0; // moves below the surface
};

// Walks every move below the surface. The clearance changes no faster than
// the tool travels, so from a point that clears the limit by c the next
// c of travel cannot come nearer than the limit: the walk steps by that
// (at least MIN_STEP, which can miss a nearer point by MIN_STEP^2 / (8 r),
// a millionth here), and whatever it reports below the limit is real.
constexpr double MIN_STEP = 0.002;

nearest_cut measure(const pocket& p, const std::vector<move>& moves, double limit) {
    nearest_cut n;
    std::vector<std::array<double, 3>> circles;
    for (const shape& i : p.islands) circles.push_back(bounding_circle(i));
    for (const move& m : moves) {
        if (m.from[2] >= CLEANOUT_SURFACE - 1e-6 && m.to[2] >= CLEANOUT_SURFACE - 1e-6) continue;
        ++n.cuts;
        const path_of path(m);
        for (double travelled = 0;; ) {
            const std::array<double, 3> s = path.at(travelled);
            double step = MIN_STEP;
            if (s[2] < CLEANOUT_SURFACE - 1e-6) {
                const double c = clearance(p, circles, s[0], s[1]);
                if (c < n.clearance) n = {c, s[0], s[1], m.line, n.cuts};
                step = std::max(MIN_STEP, c - limit);
            }
            if (travelled >= path.length) break;
            travelled = std::min(path.length, travelled + step);
        }
    }
    return n;
}

bool fs_exists(const std::string& path) {
    std::ifstream in(path);
    return bool(in);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The allowance the post's own resolution and the machine's round-off take.
constexpr double ALLOWANCE = 0.0005;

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

// The tool's diameter as a float holds it: the radius the post works with.
double radius_of(double diameter) {
    return double(float(diameter)) / 2;
}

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
TEST_F(IslandClearance, EveryLayoutKeepsTheToolRadiusOffWallsAndIslands) {
    const double turns[] = {0.0, M_PI / 12, M_PI / 6, M_PI / 4, M_PI / 2, 2.1, 3.5, 5.3};
    const double tools[] = {0.37, 0.25};
    const double stepovers[] = {0.5, 0.7, 0.9};
    const double halves[] = {1.5, 1.0, 1.25, 2.0};
    int variant = 0;
    for (const auto& [name, island] : island_shapes())
        for (int where = 0; where < 3; ++where)
            for (double turn : turns) {
                ++variant;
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
// tool radius off every star and wall, or refused with the clean-out's
// block.
TEST_F(IslandClearance, CrowdedStarsWithAFinishPassArePostedClearOrRefused) {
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
            if (status != 0) {
                EXPECT_EQ(status, VTX_POST_PROGRAM_ERROR);
                EXPECT_NE(std::string(vtx_post_error_msg).find(", block N0003"), std::string::npos);
                EXPECT_FALSE(fs_exists(out));
                continue;
            }
            const nearest_cut n = measure(p, moves_of(read_text(out)), radius_of(0.25) - ALLOWANCE);
            EXPECT_GT(n.cuts, 0);
            EXPECT_GE(n.clearance, radius_of(0.25) - ALLOWANCE) << "at " << n.x << "," << n.y << ", line " << n.line;
        }
}

} // namespace
