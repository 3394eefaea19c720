// Points joined back into lines and arcs: outlines flattened finely (as the
// polygon rings of a clean-out are) come back as a few pieces, each within
// the tolerance of the points both ways; corners sharper than the tolerance
// stay corners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "zph10/toolpath/path_fitting.h"

namespace {

double to_segment(tg_pnt p, tg_pnt a, tg_pnt b) {
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// An arc's radius, start angle and the angle it turns, in (0, 2 pi].
struct arc_turn {
    double r, a0, sweep;
};
arc_turn turn_of(const tg_path_piece& p) {
    const double a0 = std::atan2(p.start.y - p.centre.y, p.start.x - p.centre.x);
    double sweep = std::atan2(p.end.y - p.centre.y, p.end.x - p.centre.x) - a0;
    if (!p.ccw) sweep = -sweep;
    while (sweep <= 0) sweep += 2 * M_PI;
    return {std::hypot(p.start.x - p.centre.x, p.start.y - p.centre.y), a0, sweep};
}

// Points along a piece, `n` + 1 of them from its start to its end.
std::vector<tg_pnt> samples(const tg_path_piece& p, int n) {
    std::vector<tg_pnt> out;
    if (!p.is_arc) {
        for (int k = 0; k <= n; ++k)
            out.push_back({p.start.x + (p.end.x - p.start.x) * k / n, p.start.y + (p.end.y - p.start.y) * k / n});
        return out;
    }
    const auto [r, a0, sweep] = turn_of(p);
    for (int k = 0; k <= n; ++k) {
        const double a = a0 + (p.ccw ? 1 : -1) * sweep * k / n;
        out.push_back({p.centre.x + r * std::cos(a), p.centre.y + r * std::sin(a)});
    }
    return out;
}

// How many steps along a piece keep its chords within 2e-6 of it (at
// least `least` along an arc).
int fine_count(const tg_path_piece& p, int least) {
    if (!p.is_arc) return 1;
    const arc_turn t = turn_of(p);
    return std::max(least, int(std::ceil(t.sweep * std::sqrt(t.r / 1.6e-5))));
}

// The farthest any point of the pieces lies from the path through the
// points, and any point of that path (its points and its edges' midpoints)
// from the pieces.
// The fitted arcs are followed at 64 points, or (`fine`) closely enough
// for arcs of any length.
double strays(const std::vector<tg_pnt>& points, bool closed, const std::vector<tg_path_piece>& pieces,
              bool fine = false) {
    std::vector<tg_pnt> path = points;
    if (closed) path.push_back(points.front());
    std::vector<tg_pnt> fitted, along;
    for (const tg_path_piece& p : pieces) {
        const std::vector<tg_pnt> s = samples(p, fine ? fine_count(p, 64) : 64);
        fitted.insert(fitted.end(), s.begin(), s.end());
    }
    for (size_t k = 0; k < path.size(); ++k) {
        along.push_back(path[k]);
        if (k + 1 < path.size()) along.push_back({(path[k].x + path[k + 1].x) / 2, (path[k].y + path[k + 1].y) / 2});
    }
    double worst = 0;
    for (const tg_pnt& f : fitted) {
        double d = 1e300;
        for (size_t k = 0; k + 1 < path.size(); ++k) d = std::min(d, to_segment(f, path[k], path[k + 1]));
        worst = std::max(worst, d);
    }
    for (const tg_pnt& a : along) {
        double d = 1e300;
        for (size_t k = 0; k + 1 < fitted.size(); ++k) d = std::min(d, to_segment(a, fitted[k], fitted[k + 1]));
        worst = std::max(worst, d);
    }
    return worst;
}

// A rectangle with round corners, flattened into chords within `chord`,
// counter-clockwise, and nudged at random by up to `noise`.
std::vector<tg_pnt> flattened_rounded_rectangle(double w, double h, double round, double chord, double noise,
                                                unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    const double step = 2 * std::acos(1 - chord / round);
    const int n = int(std::ceil(M_PI / 2 / step));
    const double cx[4] = {w / 2 - round, -w / 2 + round, -w / 2 + round, w / 2 - round};
    const double cy[4] = {h / 2 - round, h / 2 - round, -h / 2 + round, -h / 2 + round};
    std::vector<tg_pnt> out;
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k <= n; ++k) {
            const double a = c * M_PI / 2 + M_PI / 2 * k / n;
            out.push_back({cx[c] + round * std::cos(a) + jitter(rng), cy[c] + round * std::sin(a) + jitter(rng)});
        }
    // The straight sides flattened too: points every chord's length.
    std::vector<tg_pnt> dense;
    for (size_t k = 0; k < out.size(); ++k) {
        const tg_pnt a = out[k], b = out[(k + 1) % out.size()];
        const int m = std::max(1, int(std::hypot(b.x - a.x, b.y - a.y) / 0.01));
        for (int i = 0; i < m; ++i) dense.push_back({a.x + (b.x - a.x) * i / m, a.y + (b.y - a.y) * i / m});
    }
    return dense;
}

TEST(PathFitting, AFinelyFlattenedOutlineComesBackAsItsLinesAndArcs) {
    const double tol = 0.000125;
    struct fit_case {
        double w, h, round, chord, noise;
        size_t most; // pieces at most: four sides and four corners, each corner at most two arcs
    };
    const fit_case cases[] = {
        {3.0, 2.0, 0.25, 0.000025, 0.0, 13},
        {3.0, 2.0, 0.25, 0.000025, tol / 4, 13},
        {76.2, 50.8, 6.35, 0.000635, 0.0, 13}, // the same in millimetres, its tolerance scaled
        {0.5, 0.4, 0.2, 0.000025, 0.0, 13},
    };
    for (const fit_case& c : cases) {
        const double t = c.w > 10 ? tol * 25.4 : tol;
        const std::vector<tg_pnt> points = flattened_rounded_rectangle(c.w, c.h, c.round, c.chord, c.noise, 7);
        const std::vector<tg_path_piece> pieces = fit_lines_and_arcs(points, true, t);
        EXPECT_GT(points.size(), 200u);
        EXPECT_LE(pieces.size(), c.most) << points.size() << " points, " << c.w << " x " << c.h;
        EXPECT_LE(strays(points, true, pieces), t * 1.0001);
        // Closed: it ends where it starts, each piece where the next starts.
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.back().end.x, pieces.front().start.x);
        EXPECT_EQ(pieces.back().end.y, pieces.front().start.y);
        for (size_t k = 0; k + 1 < pieces.size(); ++k) {
            EXPECT_EQ(pieces[k].end.x, pieces[k + 1].start.x);
            EXPECT_EQ(pieces[k].end.y, pieces[k + 1].start.y);
        }
    }
}

// Corners and bends larger than the tolerance are kept: a zigzag whose
// teeth stand ten tolerances high comes back tooth by tooth, one whose teeth
// stand half a tolerance high as one line.
TEST(PathFitting, BendsBeyondTheToleranceStayAndThoseWithinGo) {
    const double tol = 0.001;
    for (const double height : {10 * tol, tol / 2}) {
        std::vector<tg_pnt> zigzag;
        for (int k = 0; k <= 20; ++k) zigzag.push_back({0.05 * k, k % 2 ? height : 0.0});
        const std::vector<tg_path_piece> pieces = fit_lines_and_arcs(zigzag, false, tol);
        EXPECT_EQ(pieces.size(), height > tol ? 20u : 1u) << height;
        EXPECT_LE(strays(zigzag, false, pieces), tol * 1.0001);
        EXPECT_EQ(pieces.front().start.x, 0.0);
        EXPECT_EQ(pieces.back().end.x, 1.0);
    }
    // A small circle flattened (radius under twice the tolerance) is never
    // an arc; a full circle is never one arc; one flattened coarser than
    // the tolerance stays its chords.
    std::vector<tg_pnt> small, large, coarse;
    for (int k = 0; k < 256; ++k) {
        small.push_back({1.5 * tol * std::cos(k * M_PI / 128), 1.5 * tol * std::sin(k * M_PI / 128)});
        large.push_back({std::cos(k * M_PI / 128), std::sin(k * M_PI / 128)});
    }
    for (int k = 0; k < 64; ++k) coarse.push_back({std::cos(k * M_PI / 32), std::sin(k * M_PI / 32)});
    EXPECT_EQ(fit_lines_and_arcs(coarse, true, tol).size(), 64u);
    for (const tg_path_piece& p : fit_lines_and_arcs(small, true, tol)) EXPECT_FALSE(p.is_arc);
    const std::vector<tg_path_piece> circle = fit_lines_and_arcs(large, true, tol);
    EXPECT_GE(circle.size(), 3u);
    EXPECT_LE(circle.size(), 4u);
    EXPECT_LE(strays(large, true, circle), tol * 1.0001);
}

// A path of repeated points, or of one, has nothing to join.
TEST(PathFitting, RepeatedPointsArePassedOver) {
    EXPECT_TRUE(fit_lines_and_arcs({}, true, 0.001).empty());
    EXPECT_TRUE(fit_lines_and_arcs({{1, 1}, {1, 1}}, true, 0.001).empty());
    const std::vector<tg_path_piece> one = fit_lines_and_arcs({{0, 0}, {0, 0}, {1, 0}, {1, 0}}, false, 0.001);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FALSE(one[0].is_arc);
    EXPECT_EQ(one[0].end.x, 1.0);
}

// Pieces of lines and arcs joined where one line or arc follows a run of
// them: a circle of 2,000 short pieces (every fourth an arc of the circle,
// as a finely divided wall and each of its offsets come) comes back as a
// few arcs within the tolerance, which stand for all its pieces from the
// first one's start; a rounded rectangle of pieces longer than the
// tolerance comes back piece for piece, each its own (the arcs' centres
// bit for bit); the straight sides of one given as many short lines are
// one line each, its round corners kept.
TEST(PathFitting, RunsOfShortPiecesAreJoinedAndLongOnesKept) {
    const double tol = 0.000125;
    const auto check_joined = [&](const std::vector<tg_path_piece>& pieces, size_t most) {
        const std::vector<joined_piece> joined = join_pieces(pieces, tol);
        std::vector<tg_pnt> points;
        std::vector<tg_path_piece> out;
        size_t at = 0;
        for (const joined_piece& j : joined) {
            EXPECT_EQ(j.piece.start.x, pieces[at].start.x);
            EXPECT_EQ(j.piece.start.y, pieces[at].start.y);
            at += j.run;
            EXPECT_EQ(j.piece.end.x, pieces[at - 1].end.x);
            EXPECT_EQ(j.piece.end.y, pieces[at - 1].end.y);
            out.push_back(j.piece);
        }
        EXPECT_EQ(at, pieces.size());
        EXPECT_LE(out.size(), most);
        for (const tg_path_piece& p : pieces) {
            const std::vector<tg_pnt> s = samples(p, fine_count(p, 1));
            points.insert(points.end(), s.begin(), s.end() - 1);
        }
        EXPECT_LE(strays(points, true, out, true), tol * 1.0001);
        return joined;
    };
    std::vector<tg_path_piece> circle;
    for (int k = 0; k < 2000; ++k) {
        tg_path_piece p{};
        const double a0 = 2 * M_PI * k / 2000, a1 = 2 * M_PI * (k + 1) / 2000;
        p.start = {3.7 * std::cos(a0), 3.7 * std::sin(a0)};
        p.end = {3.7 * std::cos(a1), 3.7 * std::sin(a1)};
        p.is_arc = k % 4 == 3, p.ccw = true;
        circle.push_back(p);
    }
    check_joined(circle, 5);

    // A 3 x 2 rectangle with corners rounded 0.25, clockwise.
    std::vector<tg_path_piece> rounded;
    const double cx[4] = {-1.25, 1.25, 1.25, -1.25}, cy[4] = {0.75, 0.75, -0.75, -0.75};
    for (int c = 0; c < 4; ++c) {
        const double a0 = M_PI + c * -M_PI / 2, a1 = a0 - M_PI / 2;
        tg_path_piece arc{};
        arc.is_arc = true, arc.ccw = false, arc.centre = {cx[c], cy[c]};
        arc.start = {arc.centre.x + 0.25 * std::cos(a0), arc.centre.y + 0.25 * std::sin(a0)};
        arc.end = {arc.centre.x + 0.25 * std::cos(a1), arc.centre.y + 0.25 * std::sin(a1)};
        if (!rounded.empty()) {
            tg_path_piece side{};
            side.start = rounded.back().end, side.end = arc.start;
            rounded.push_back(side);
        }
        rounded.push_back(arc);
    }
    tg_path_piece closing{};
    closing.start = rounded.back().end, closing.end = rounded.front().start;
    rounded.push_back(closing);
    const std::vector<joined_piece> kept = check_joined(rounded, rounded.size());
    ASSERT_EQ(kept.size(), rounded.size());
    for (size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(kept[k].run, 1u);
        EXPECT_EQ(kept[k].piece.is_arc, rounded[k].is_arc);
        EXPECT_EQ(kept[k].piece.centre.x, rounded[k].centre.x);
        EXPECT_EQ(kept[k].piece.centre.y, rounded[k].centre.y);
    }
    std::vector<tg_path_piece> divided;
    for (const tg_path_piece& p : rounded) {
        const int n = p.is_arc ? 1 : 200;
        for (int k = 0; k < n; ++k) {
            tg_path_piece q = p;
            q.start = {p.start.x + (p.end.x - p.start.x) * k / n, p.start.y + (p.end.y - p.start.y) * k / n};
            q.end = {p.start.x + (p.end.x - p.start.x) * (k + 1) / n, p.start.y + (p.end.y - p.start.y) * (k + 1) / n};
            if (p.is_arc) q = p;
            divided.push_back(q);
        }
    }
    check_joined(divided, rounded.size());
}

} // namespace
