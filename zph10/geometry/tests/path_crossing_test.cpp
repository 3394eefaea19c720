#include "zph10/geometry/path_crossing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace {

constexpr double TOL = 0.0005;
constexpr size_t NO_LIMIT = 1000000;

tg_path_piece line(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y1}, false, {0, 0}, false, 0};
}

tg_path_piece arc(double x0, double y0, double x1, double y1, double cx, double cy, bool ccw) {
    return {{x0, y0}, {x1, y1}, true, {cx, cy}, ccw, 0};
}

size_t first_crossing(const std::vector<tg_path_piece>& chain, size_t budget = NO_LIMIT) {
    return tg_first_self_crossing(chain.data(), chain.size(), TOL, budget);
}

// Chains that cross themselves, with the first piece that crosses one
// before it, and chains that only meet themselves (end to end, where they
// close, at a touch, along a retraced lap), which do not.
TEST(PathCrossing, FindsTheFirstPieceThatCrossesAnEarlierOne) {
    const struct {
        std::string name;
        std::vector<tg_path_piece> chain;
        size_t first; // the chain's size where nothing crosses
    } cases[] = {
        {"a bow tie: its third side crosses its first",
         {line(0, 0, 2, 2), line(2, 2, 2, 0), line(2, 0, 0, 2), line(0, 2, 0, 0)},
         2},
        {"a figure eight whose last side crosses two before it",
         {line(0.5, 0.5, 1, 1), line(1, 1, 1, -1), line(1, -1, -1, 1), line(-1, 1, -1, -1),
          line(-1, -1, 1, -0.5)},
         4},
        {"a line across a half circle",
         {arc(1, 0, -1, 0, 0, 0, true), line(-1, 0, -1, 2), line(-1, 2, 0.5, -0.5)},
         2},
        {"two circles through each other",
         {arc(1, 0, 1, 0, 0, 0, true), line(1, 0, 1.5, 0), arc(1.5, 0, 1.5, 0, 0.75, 0, false)},
         2},
        {"a closed square", {line(0, 0, 1, 0), line(1, 0, 1, 1), line(1, 1, 0, 1), line(0, 1, 0, 0)}, 4},
        {"a square cut twice round",
         {line(0, 0, 1, 0), line(1, 0, 1, 1), line(1, 1, 0, 1), line(0, 1, 0, 0), line(0, 0, 1, 0),
          line(1, 0, 1, 1), line(1, 1, 0, 1), line(0, 1, 0, 0)},
         8},
        {"a side ending on another (a touch)",
         {line(0, 0, 2, 0), line(2, 0, 2, 1), line(2, 1, 1, 1), line(1, 1, 1, 0)},
         4},
        {"a line tangent to an arc",
         {arc(1, 0, -1, 0, 0, 0, true), line(-1, 0, -1, 1), line(-1, 1, 1, 1)},
         3},
        {"a crossing within the tolerance of an end",
         {line(0, 0, 2, 0), line(2, 0, 2, 1), line(2, 1, 1, 1), line(1, 1, 1, -0.0004)},
         4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(first_crossing(k.chain), k.first);
    }
}

// The search looks at no more pairs of boxes than it is given: past that,
// it answers that nothing crosses.
TEST(PathCrossing, GivesUpPastItsBudget) {
    std::vector<tg_path_piece> chain;
    for (int i = 0; i < 40; ++i)
        chain.push_back(line(0, i * 0.1, 10, i * 0.1 + 0.05));
    chain.push_back(line(5, -1, 5, 5));
    EXPECT_EQ(first_crossing(chain), 40u);
    EXPECT_EQ(first_crossing(chain, 10), chain.size());
}

} // namespace

namespace {

// Where two pieces cut each other: on both pieces, not merely on their lines
// or circles; a touch, a parallel line and a piece of no length give none.
TEST(PathCrossing, PiecesMeetWhereTheyCutEachOther) {
    const struct {
        std::string name;
        tg_path_piece a, b;
        std::vector<tg_pnt> points;
    } cases[] = {
        {"two lines across", line(0, 0, 2, 2), line(0, 2, 2, 0), {{1, 1}}},
        {"lines whose crossing lies beyond one", line(0, 0, 1, 0), line(2, -1, 2, 1), {}},
        {"parallel lines", line(0, 0, 2, 0), line(0, 1, 2, 1), {}},
        {"a line of no length", line(1, 0, 1, 0), line(0, 0, 2, 0), {}},
        {"a line through a half circle", arc(1, 0, -1, 0, 0, 0, true), line(-2, 0.5, 2, 0.5),
         {{-0.8660254037844386, 0.5}, {0.8660254037844386, 0.5}}},
        {"a line through the circle beside the arc", arc(1, 0, -1, 0, 0, 0, true), line(-2, -0.5, 2, -0.5), {}},
        {"a line tangent to an arc", arc(1, 0, -1, 0, 0, 0, true), line(-1, 1, 1, 1), {}},
        {"a line ending on an arc", arc(1, 0, -1, 0, 0, 0, true), line(0, 0, 0, 1), {{0, 1}}},
        {"two arcs through each other", arc(1, 0, -1, 0, 0, 0, true), arc(0, 0, 2, 0, 1, 0, false),
         {{0.5, 0.8660254037844386}}},
        {"circles touching from outside", arc(1, 0, 1, 0, 0, 0, true), arc(3, 0, 3, 0, 2, 0, true), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool swapped : {false, true}) {
            tg_pnt at[2];
            const int n = swapped ? tg_pieces_meet(c.b, c.a, at) : tg_pieces_meet(c.a, c.b, at);
            ASSERT_EQ(n, static_cast<int>(c.points.size()));
            for (const tg_pnt& want : c.points) {
                bool found = false;
                for (int i = 0; i < n; ++i)
                    found = found || (std::fabs(at[i].x - want.x) < 1e-12 && std::fabs(at[i].y - want.y) < 1e-12);
                EXPECT_TRUE(found) << want.x << ", " << want.y;
            }
        }
    }
}

} // namespace
