// An outside measure of a compensated run, by what a tool of radius r can
// reach: the programmed walls of the run against the tool centre's path as
// the execution side carried it out. It shares nothing with the control's
// own check.
//
// - Gouge: a point of the path (leads included, along their whole length)
//   nearer than r - tol to a wall. The free ends of an open run are no
//   exception: a disc nearer than r to one takes material from under its
//   wall.
// - Owed: a point of a wall that a disc of radius r on the cutting side
//   touches without crossing any wall of the run (within a rounding, not
//   tol: the tolerance belongs to the path). Every owed point must lie
//   within r + tol of the path.
//
// The reference offset is the measure's own answer to "does a clean path
// exist": the walls offset by r (arcs round convex corners), the points of
// it nearer than r to a wall dropped, each gap bridged by a straight chord
// when the chord itself is clean, and the leads drawn to the offset of the
// run's first and last point (where a run closes at a corner, to the first
// and last point left). When that path passes the judge, a clean path
// exists.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace comp_reach {

constexpr double PI = 3.14159265358979323846;
constexpr double TOL_INCH = 0.0005;
constexpr double TOL_MM = 0.013;

struct pt {
    double x = 0, y = 0;
};
inline pt operator+(pt a, pt b) { return {a.x + b.x, a.y + b.y}; }
inline pt operator-(pt a, pt b) { return {a.x - b.x, a.y - b.y}; }
inline pt operator*(pt a, double k) { return {a.x * k, a.y * k}; }
inline double dot(pt a, pt b) { return a.x * b.x + a.y * b.y; }
inline double cross(pt a, pt b) { return a.x * b.y - a.y * b.x; }
inline double norm(pt a) { return std::hypot(a.x, a.y); }
inline pt left_of(pt d) { return {-d.y, d.x}; }

enum piece_kind { LINE = 1, CW = 2, CCW = 3 };

// A line from a to b, or an arc about c from a to b (a == b: a full turn).
// `line` is the program line it came from.
struct piece {
    int kind = LINE;
    pt a, b, c;
    int line = 0;
};

inline double angle_of(pt p, pt c) {
    const double a = std::atan2(p.y - c.y, p.x - c.x);
    return a < 0 ? a + 2 * PI : a;
}
inline double radius_of(const piece& s) { return norm(s.a - s.c); }

// The angle an arc turns through, in (0, 2 pi].
inline double sweep_of(const piece& s) {
    const double from = angle_of(s.a, s.c), to = angle_of(s.b, s.c);
    double sweep = s.kind == CCW ? to - from : from - to;
    while (sweep <= 1e-12)
        sweep += 2 * PI;
    return sweep;
}

inline double length_of(const piece& s) {
    return s.kind == LINE ? norm(s.b - s.a) : radius_of(s) * sweep_of(s);
}

inline pt point_at(const piece& s, double t) {
    if (s.kind == LINE) return s.a + (s.b - s.a) * t;
    const double a = angle_of(s.a, s.c) + (s.kind == CCW ? 1 : -1) * sweep_of(s) * t;
    const double r = radius_of(s);
    return {s.c.x + r * std::cos(a), s.c.y + r * std::sin(a)};
}

// The unit direction of travel at t.
inline pt direction_at(const piece& s, double t) {
    if (s.kind == LINE) {
        const double len = norm(s.b - s.a);
        return len > 0 ? (s.b - s.a) * (1 / len) : pt{1, 0};
    }
    const pt radial = point_at(s, t) - s.c;
    const pt d = left_of(radial) * (1 / norm(radial));
    return s.kind == CCW ? d : d * -1;
}

// Whether the angle of p about an arc's centre lies within the arc.
inline bool on_arc_angle(const piece& s, pt p) {
    const double from = angle_of(s.a, s.c);
    double at = s.kind == CCW ? angle_of(p, s.c) - from : from - angle_of(p, s.c);
    while (at < 0)
        at += 2 * PI;
    while (at >= 2 * PI)
        at -= 2 * PI;
    return at <= sweep_of(s) + 1e-12;
}

// The point of the piece nearest p, an arc's ends taken as written: the
// circle through its start within its angles, or either end. The
// reference path keeps its margin from the walls read so, and outlines are
// made so.
inline pt nearest_on_written(const piece& s, pt p) {
    if (s.kind == LINE) {
        const pt d = s.b - s.a;
        const double len2 = dot(d, d);
        double t = len2 > 0 ? dot(p - s.a, d) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        return s.a + d * t;
    }
    const double r = radius_of(s);
    const pt radial = p - s.c;
    const double d = norm(radial);
    if (d > 0 && on_arc_angle(s, p)) return s.c + radial * (r / d);
    return norm(p - s.a) <= norm(p - s.b) ? s.a : s.b;
}
inline double distance_to_written(const piece& s, pt p) {
    return norm(p - nearest_on_written(s, p));
}

// The point of the piece nearest p, as the measure reads a wall. An arc is
// the circle through its start up to its end's angle, and its end as
// written (which may lie a rounding off that circle) is a point of it too:
// a disc that crosses either is no disc the wall lets in.
inline pt nearest_on(const piece& s, pt p) {
    pt best = nearest_on_written(s, p);
    if (s.kind == LINE) return best;
    const pt on_circle_end = s.c + (s.b - s.c) * (radius_of(s) / norm(s.b - s.c));
    for (const pt& q : {s.b, on_circle_end})
        if (norm(p - q) < norm(p - best)) best = q;
    return best;
}

inline double distance_to(const piece& s, pt p) {
    return norm(p - nearest_on(s, p));
}

struct box {
    double x0, y0, x1, y1;
};

inline box box_of(const piece& s) {
    box b{std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x),
          std::max(s.a.y, s.b.y)};
    if (s.kind == LINE) return b;
    const double r = radius_of(s);
    const pt axis[4] = {{s.c.x + r, s.c.y}, {s.c.x, s.c.y + r}, {s.c.x - r, s.c.y}, {s.c.x, s.c.y - r}};
    for (const pt& q : axis)
        if (on_arc_angle(s, q)) {
            b.x0 = std::min(b.x0, q.x), b.y0 = std::min(b.y0, q.y);
            b.x1 = std::max(b.x1, q.x), b.y1 = std::max(b.y1, q.y);
        }
    return b;
}

// A uniform grid over pieces: the pieces near a point without a scan of all.
class piece_grid {
  public:
    piece_grid(const std::vector<piece>& pieces, double reach) : pieces_(pieces) {
        box all{1e300, 1e300, -1e300, -1e300};
        for (const piece& s : pieces) {
            const box b = box_of(s);
            all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
                   std::max(all.y1, b.y1)};
        }
        if (pieces.empty()) all = {0, 0, 1, 1};
        x0_ = all.x0 - reach, y0_ = all.y0 - reach;
        const double w = all.x1 - all.x0 + 2 * reach, h = all.y1 - all.y0 + 2 * reach;
        cell_ = std::max({reach, w / 128, h / 128, 1e-6});
        nx_ = static_cast<int>(w / cell_) + 1;
        ny_ = static_cast<int>(h / cell_) + 1;
        cells_.assign(static_cast<size_t>(nx_) * ny_, {});
        for (size_t i = 0; i < pieces.size(); ++i) {
            const box b = box_of(pieces[i]);
            for (int cy = cell_y(b.y0); cy <= cell_y(b.y1); ++cy)
                for (int cx = cell_x(b.x0); cx <= cell_x(b.x1); ++cx)
                    cells_[static_cast<size_t>(cy) * nx_ + cx].push_back(static_cast<int>(i));
        }
        stamp_.assign(pieces.size(), 0);
    }

    // Calls f(index) once for each piece whose box comes within `within` of p.
    template <class F> void near(pt p, double within, F f) const {
        ++round_;
        for (int cy = cell_y(p.y - within); cy <= cell_y(p.y + within); ++cy)
            for (int cx = cell_x(p.x - within); cx <= cell_x(p.x + within); ++cx)
                for (int i : cells_[static_cast<size_t>(cy) * nx_ + cx]) {
                    if (stamp_[static_cast<size_t>(i)] == round_) continue;
                    stamp_[static_cast<size_t>(i)] = round_;
                    f(i);
                }
    }

    // The distance from p to the nearest piece, `within` when none is nearer.
    double nearest(pt p, double within, int* which = nullptr) const {
        double best = within;
        near(p, within, [&](int i) {
            const double d = distance_to(pieces_[static_cast<size_t>(i)], p);
            if (d < best) {
                best = d;
                if (which) *which = i;
            }
        });
        return best;
    }

  private:
    int cell_x(double x) const { return std::clamp(static_cast<int>((x - x0_) / cell_), 0, nx_ - 1); }
    int cell_y(double y) const { return std::clamp(static_cast<int>((y - y0_) / cell_), 0, ny_ - 1); }
    const std::vector<piece>& pieces_;
    double x0_, y0_, cell_;
    int nx_, ny_;
    std::vector<std::vector<int>> cells_;
    mutable std::vector<unsigned> stamp_;
    mutable unsigned round_ = 0;
};

// A run of walls with its cutting side: +1 the tool left of the walls'
// direction (G41), -1 right (G42). Leads are moves through waste, not
// walls: the G41/G42 block's move, the G40 block's move, and the moves
// kept apart in lead_in (up to where the contour closes, or a tangent arc
// entry) and lead_out (after it last reaches that point, or a tangent arc
// exit), and the moves kept apart in between (from where one closed contour
// last reaches its closing point to where the next closes: a step-over).
// Every other move is a wall.
struct run_walls {
    std::vector<piece> walls;
    int side = 1;
    std::vector<piece> lead_in;
    std::vector<piece> lead_out;
    std::vector<piece> between;
};

// Whether an arc's direction where it meets `other` (after it, or before
// it) is the other's there, within a thousandth of a radian.
inline bool tangent_join(const piece& arc, const piece& other, bool other_after) {
    if (arc.kind == LINE) return false;
    const pt a = direction_at(arc, other_after ? 1.0 : 0.0), b = direction_at(other, other_after ? 0.0 : 1.0);
    return dot(a, b) > 0 && std::fabs(cross(a, b)) < 1e-3;
}

// The run's moves after the G41/G42 block (lead_in, walls, lead_out) sorted
// into leads and walls: where the path comes back to a point it reached
// before (the G41/G42 block's end or a move's end, after going more than
// twice tol away from it, or round a whole circle), the first such point is
// where the contour closes: the move that first reaches it leads in (with
// the moves before it, but for an open profile between a tangent arc entry
// and it, whose walls are walls), and the move after the last that does
// leads out (with the moves after it, but for an open profile between it
// and a tangent arc exit); that move onto the closing point and this one
// off it step over from and to the profiles. Where those close again
// (another contour), the moves up to the point where that one closes step
// over between the two, and so on. Else the first move is a lead where it
// is an arc joining the next tangentially, and so is the last, an arc
// joining the one before.
inline run_walls classified(const run_walls& run, double tol) {
    // A run with step-overs kept apart has been sorted already.
    if (!run.between.empty()) return run;
    std::vector<piece> all = run.lead_in;
    all.insert(all.end(), run.walls.begin(), run.walls.end());
    all.insert(all.end(), run.lead_out.begin(), run.lead_out.end());
    if (all.empty()) return run;
    // Point k: the run's path after k moves.
    auto point = [&](size_t k) { return k == 0 ? all[0].a : all[k - 1].b; };
    auto returns = [&](size_t from, size_t* earlier) {
        for (size_t j = from + 1; j <= all.size(); ++j)
            for (size_t i = from; i < j; ++i) {
                if (norm(point(i) - point(j)) > tol) continue;
                bool away = i + 1 == j && all[i].kind != LINE && radius_of(all[i]) > tol;
                for (size_t k = i + 1; k < j && !away; ++k)
                    away = norm(point(k) - point(j)) > 2 * tol;
                if (away) {
                    *earlier = i;
                    return true;
                }
            }
        return false;
    };
    run_walls out{{}, run.side, {}, {}, {}};
    // The last move of a contour closing at point(q): the last that reaches it.
    auto last_return = [&](size_t q) {
        size_t last = all.size();
        while (last > q + 1 && norm(point(last) - point(q)) > tol)
            --last;
        return last;
    };
    size_t q = 0;
    if (returns(0, &q)) {
        // Before the move onto the closing point (all[q - 1]), the moves
        // after a tangent arc entry are an open profile of walls, and that
        // move steps over from it.
        const size_t in_from = q >= 2 && tangent_join(all[0], all[1], true) ? 1 : 0;
        if (q >= 1 && in_from + 1 < q) {
            out.lead_in.assign(all.begin(), all.begin() + static_cast<long>(in_from));
            out.walls.assign(all.begin() + static_cast<long>(in_from), all.begin() + static_cast<long>(q - 1));
            out.between.push_back(all[q - 1]);
        } else {
            out.lead_in.assign(all.begin(), all.begin() + static_cast<long>(q));
        }
        size_t last = last_return(q);
        out.walls.insert(out.walls.end(), all.begin() + static_cast<long>(q), all.begin() + static_cast<long>(last));
        for (size_t again = 0; last < all.size() && returns(last, &again);) {
            out.between.insert(out.between.end(), all.begin() + static_cast<long>(last),
                               all.begin() + static_cast<long>(again));
            const size_t next_last = last_return(again);
            out.walls.insert(out.walls.end(), all.begin() + static_cast<long>(again),
                             all.begin() + static_cast<long>(next_last));
            last = next_last;
        }
        // After the move off it (all[last]), the moves before a tangent arc
        // exit are an open profile of walls, and that move steps over to it.
        size_t out_to = all.size();
        if (out_to > last + 1 && tangent_join(all[out_to - 1], all[out_to - 2], false)) --out_to;
        if (out_to > last + 1) {
            out.between.push_back(all[last]);
            out.walls.insert(out.walls.end(), all.begin() + static_cast<long>(last) + 1,
                             all.begin() + static_cast<long>(out_to));
            last = out_to;
        }
        out.lead_out.assign(all.begin() + static_cast<long>(last), all.end());
        return out;
    }
    size_t first = 0, last = all.size(); // the walls: all[first .. last)
    if (all.size() >= 2 && tangent_join(all[0], all[1], true)) first = 1;
    if (last > first + 1 && tangent_join(all[last - 1], all[last - 2], false)) --last;
    out.lead_in.assign(all.begin(), all.begin() + static_cast<long>(first));
    out.walls.assign(all.begin() + static_cast<long>(first), all.begin() + static_cast<long>(last));
    out.lead_out.assign(all.begin() + static_cast<long>(last), all.end());
    return out;
}

// The run's walls alone (its leads are no walls).
inline run_walls all_walls(const run_walls& run, double tol) {
    run_walls walls = classified(run, tol);
    walls.lead_in.clear();
    walls.lead_out.clear();
    walls.between.clear();
    return walls;
}

// The unit normal of wall s at t towards the cutting side.
inline pt cutting_normal(const piece& s, double t, int side) {
    return left_of(direction_at(s, t)) * side;
}

// A move of the tool centre. lead: 0 none, 1 the lead-in (joins the first
// wall at its start), 2 the lead-out (joins the last wall at its end).
struct tool_move {
    piece path;
    int lead = 0;
};

struct verdict {
    double deepest = 0; // deepest gouge (how much nearer than r)
    int gouging_moves = 0;
    int gouge_line = 0, gouged_wall_line = 0;
    pt gouge_at{};
    int owed = 0, left = 0; // wall points owed, and of them left standing
    double worst_left = 0;  // the farthest from the path less r
    int left_wall_line = 0;
    pt left_at{};

    bool clean() const { return gouging_moves == 0 && left == 0; }
    std::string text() const {
        char out[400];
        std::snprintf(out, sizeof out,
                      "%d gouging moves (deepest %.5f at %.4f,%.4f, move of line %d into wall of "
                      "line %d); %d of %d owed wall points left (worst %.5f beyond reach at "
                      "%.4f,%.4f, wall of line %d)",
                      gouging_moves, deepest, gouge_at.x, gouge_at.y, gouge_line, gouged_wall_line,
                      left, owed, worst_left, left_at.x, left_at.y, left_wall_line);
        return out;
    }
};

// Points along a piece no farther than `step` apart, its ends included.
template <class F> void along(const piece& s, double step, F f) {
    const double len = length_of(s);
    const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
    for (int i = 0; i <= n; ++i)
        f(point_at(s, static_cast<double>(i) / n), static_cast<double>(i) / n);
}

// The wall points a disc of radius r on the cutting side touches clear of
// every wall, `spacing` apart. Between two samples whose discs both cross a
// wall, a stretch clear of them may still lie (a notch a hair
// wider than the tool): the disc's centre moves at most 1 + r / R times
// as fast as its point along the wall, and its clearance no faster, so the
// stretch between is halved until that bound rules a clear disc out.
template <class F> void owed_points(const run_walls& run, const piece_grid& walls, double r, double tol,
                                    double spacing, F f) {
    // A disc touches a wall without crossing any within a rounding, not the
    // cutting tolerance: what only a disc crossing a wall reaches is not owed.
    const double touch = tol * 1e-3;
    for (const piece& w : run.walls) {
        const double speed = 1 + (w.kind == LINE ? 0.0 : r / radius_of(w));
        const double len = length_of(w);
        const double finest = std::min(spacing, tol / 16);
        // An arc's written end may lie a rounding off the circle through its
        // start; the wall ends where it was written, as the next one starts.
        auto at = [&](double t) { return t == 1 ? w.b : point_at(w, t); };
        auto slack = [&](double t) { return walls.nearest(at(t) + cutting_normal(w, t, run.side) * r, r) - (r - touch); };
        // Reports the clear discs of (t0, t1), `finest` apart.
        auto search = [&](auto&& self, double t0, double s0, double t1, double s1) -> void {
            const double gap = (t1 - t0) * len;
            if (s0 + s1 + speed * gap < 0 || gap < finest) return;
            const double tm = (t0 + t1) / 2, sm = slack(tm);
            if (sm >= 0) f(w, point_at(w, tm));
            self(self, t0, s0, tm, sm);
            self(self, tm, sm, t1, s1);
        };
        double t_before = -1, s_before = 0;
        along(w, spacing, [&](pt, double t) {
            const double s = slack(t);
            if (s >= 0) f(w, at(t));
            if (t_before >= 0 && s_before < 0 && s < 0) search(search, t_before, s_before, t, s);
            t_before = t, s_before = s;
        });
    }
}

// The distance from p to the walls, at most `within`. A free end of an open
// run is a point of its wall like any other: a disc nearer than r to it takes
// material from under the wall beside it.
inline double clearance(const run_walls& run, const piece_grid& walls, pt p, double within) {
    double best = within;
    walls.near(p, within,
               [&](int i) { best = std::min(best, distance_to_written(run.walls[static_cast<size_t>(i)], p)); });
    return best;
}

// Judges the tool centre's path against the run's walls.
inline verdict judge(const run_walls& written, const std::vector<tool_move>& moves, double r, double tol) {
    const run_walls run = all_walls(written, tol);
    verdict v;
    const piece_grid walls(run.walls, r + tol);
    const double step = std::min(tol, r / 16);
    for (const tool_move& m : moves) {
        bool gouged = false;
        along(m.path, step, [&](pt q, double) {
            walls.near(q, r, [&](int i) {
                const piece& w = run.walls[static_cast<size_t>(i)];
                const pt at = nearest_on(w, q);
                const double d = norm(q - at);
                if (d >= r - tol) return;
                gouged = true;
                if (r - d > v.deepest) {
                    v.deepest = r - d;
                    v.gouge_at = q;
                    v.gouge_line = m.path.line;
                    v.gouged_wall_line = w.line;
                }
            });
        });
        v.gouging_moves += gouged;
    }
    std::vector<piece> path;
    for (const tool_move& m : moves)
        path.push_back(m.path);
    const piece_grid on_path(path, r + tol);
    owed_points(run, walls, r, tol, std::min(r / 4, 25 * tol), [&](const piece& w, pt p) {
        ++v.owed;
        const double d = on_path.nearest(p, 2 * r);
        if (d <= r + tol) return;
        ++v.left;
        if (d - r > v.worst_left) {
            v.worst_left = d - r;
            v.left_at = p;
            v.left_wall_line = w.line;
        }
    });
    return v;
}

// The reference path of a run led in from `start` and out to `end` (see the
// top of this file); empty when a gap of it cannot be bridged clean.
inline std::vector<tool_move> reference_path(const run_walls& written, pt start, pt end, double r, double tol) {
    const run_walls run = all_walls(written, tol);
    const piece_grid walls(run.walls, r + tol);
    const double step = std::min(r / 20, 20 * tol);
    // The raw offset of the walls, corners filled round their points where
    // it parts.
    const std::vector<piece>& chain = run.walls;
    std::vector<pt> raw;
    for (size_t i = 0; i < chain.size(); ++i) {
        const piece& w = chain[i];
        if (i > 0) {
            const piece& before = chain[i - 1];
            const pt n0 = cutting_normal(before, 1, run.side), n1 = cutting_normal(w, 0, run.side);
            // The path turns away from the tool's side: a convex corner.
            const double turn = std::atan2(cross(n0, n1), dot(n0, n1));
            if (turn * run.side < -1e-9) {
                const double from = std::atan2(n0.y, n0.x);
                const int n = std::max(1, static_cast<int>(std::fabs(turn) * r / step));
                for (int k = 1; k < n; ++k) {
                    const double a = from + turn * k / n;
                    raw.push_back(w.a + pt{std::cos(a), std::sin(a)} * r);
                }
            }
        }
        along(w, step, [&](pt p, double t) { raw.push_back(p + cutting_normal(w, t, run.side) * r); });
    }
    // The leads meet the offset where the program puts them, unless the run
    // closes at a corner: there the first and last copies are trimmed where
    // they cross.
    const piece& first = chain.front();
    const piece& last = run.walls.back();
    const bool closes_at_corner =
        norm(last.b - first.a) < 1e-9 && dot(direction_at(last, 1), direction_at(first, 0)) < std::cos(PI / 180);
    std::vector<pt> kept;
    auto clean_chord = [&](pt a, pt b) {
        bool clean = true;
        along(piece{LINE, a, b, {}, 0}, std::min(tol, r / 16), [&](pt q, double) {
            clean = clean && clearance(run, walls, q, r) >= r - tol / 2;
        });
        return clean;
    };
    // Where the offset comes too near a wall, the point kept on its side is
    // found between the two samples, so the path runs as far as the copy
    // does (a notch's floor owed within the tolerance is reached from there).
    auto clear = [&](pt q) { return clearance(run, walls, q, r) >= r - tol / 4; };
    auto edge = [&](pt in, pt out) {
        for (int i = 0; i < 12; ++i) {
            const pt m = (in + out) * 0.5;
            (clear(m) ? in : out) = m;
        }
        return in;
    };
    bool skipped = false, ends_at_edge = false;
    pt prev{};
    for (size_t i = 0; i < raw.size(); ++i) {
        const pt q = raw[i];
        if (!clear(q)) {
            if (!skipped && i > 0 && !kept.empty()) {
                const pt e = edge(prev, q);
                if (clean_chord(prev, e)) kept.push_back(e), ends_at_edge = true;
            }
            skipped = true;
            prev = q;
            continue;
        }
        if (skipped && i > 0) {
            // The edge points serve only where the chords from them are clean.
            const pt e = edge(q, prev);
            if (ends_at_edge && !clean_chord(kept.back(), e)) kept.pop_back();
            ends_at_edge = false;
            if ((kept.empty() || clean_chord(kept.back(), e)) && clean_chord(e, q)) kept.push_back(e);
        }
        if (skipped && !kept.empty() && !clean_chord(kept.back(), q)) return {};
        skipped = false;
        kept.push_back(q);
        prev = q;
    }
    if (kept.empty()) return {};
    if (!closes_at_corner && (norm(kept.front() - raw.front()) > 0 || norm(kept.back() - raw.back()) > 0))
        return {};
    // Closed at a convex corner, the path may go round it and leave from
    // where the lead-in came, when leaving from the last copy would pass a
    // wall nearer than r (the far corner of a notch beside the entry).
    if (closes_at_corner && !clean_chord(kept.back(), end) && clean_chord(kept.front(), end)) {
        const pt n0 = cutting_normal(last, 1, run.side), n1 = cutting_normal(first, 0, run.side);
        const double turn = std::atan2(cross(n0, n1), dot(n0, n1));
        if (turn * run.side < -1e-9) {
            std::vector<pt> round;
            const double from = std::atan2(n0.y, n0.x);
            const int n = std::max(1, static_cast<int>(std::fabs(turn) * r / step));
            for (int k = 0; k < n; ++k) {
                const double a = from + turn * k / n;
                round.push_back(last.b + pt{std::cos(a), std::sin(a)} * r);
            }
            round.push_back(kept.front());
            std::vector<pt> extra;
            pt at = kept.back();
            bool clear = true;
            skipped = false;
            for (const pt& q : round) {
                if (clearance(run, walls, q, r) < r - tol / 4) {
                    skipped = true;
                    continue;
                }
                if (skipped && !clean_chord(at, q)) {
                    clear = false;
                    break;
                }
                skipped = false;
                extra.push_back(q);
                at = q;
            }
            if (clear) kept.insert(kept.end(), extra.begin(), extra.end());
        }
    }
    std::vector<tool_move> moves;
    moves.push_back({{LINE, start, kept.front(), {}, 0}, 1});
    for (size_t i = 1; i < kept.size(); ++i)
        moves.push_back({{LINE, kept[i - 1], kept[i], {}, 0}, 0});
    moves.push_back({{LINE, kept.back(), end, {}, 0}, 2});
    return moves;
}

// The height a program's blocks end at, by line (Z modal, from 0).
inline std::map<int, double> heights_by_line(const std::string& text) {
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

// A move's heights: its tip at the move's start and at its end.
struct move_heights {
    double z0, z1;
};

// The fraction of a piece's length at which its point nearest p lies (off
// an arc's angles, at the nearer end: a point a rounding before its start
// is at its start, not its end).
inline double fraction_at(const piece& s, pt p) {
    if (s.kind == LINE) {
        const pt d = s.b - s.a;
        const double len2 = dot(d, d);
        return len2 > 0 ? std::clamp(dot(p - s.a, d) / len2, 0.0, 1.0) : 0.0;
    }
    const double from = angle_of(s.a, s.c);
    double at = s.kind == CCW ? angle_of(p, s.c) - from : from - angle_of(p, s.c);
    while (at < 0)
        at += 2 * PI;
    const double sweep = sweep_of(s);
    if (at <= sweep) return at / sweep;
    return at - sweep < 2 * PI - at ? 1.0 : 0.0;
}

// The part of a piece from fraction t0 to t1 of its length.
inline piece part_of(const piece& s, double t0, double t1) {
    if (t0 == 0 && t1 == 1) return s;
    piece p = s;
    p.a = point_at(s, t0), p.b = point_at(s, t1);
    return p;
}

// A closed lap (its pieces in order) drawn as chords 0.00001 in from its
// arcs, closed from its last point to its first.
inline std::vector<pt> lap_ring(const std::vector<piece>& lap) {
    std::vector<pt> ring;
    for (const piece& s : lap) {
        int n = 1;
        if (s.kind != LINE) {
            const double r = radius_of(s), step = 2 * std::sqrt(2e-5 / std::max(r, 1e-9));
            n = std::max(1, static_cast<int>(std::ceil(sweep_of(s) / step)));
        }
        for (int k = 0; k < n; ++k)
            ring.push_back(point_at(s, static_cast<double>(k) / n));
    }
    return ring;
}

// Whether p lies on the cutting side (side +1: left) of the lap drawn as
// `ring`: inside it (by the count of its crossings with a ray from p) when
// the ring runs round its inside on the cutting side.
inline bool on_lap_cutting_side(const std::vector<pt>& ring, int side, pt p) {
    double area2 = 0;
    bool inside = false;
    for (size_t i = 0; i < ring.size(); ++i) {
        const pt a = ring[i], b = ring[(i + 1) % ring.size()];
        area2 += cross(a, b);
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y)) inside = !inside;
    }
    return inside == ((area2 > 0) == (side > 0));
}

// The height each wall of a run stands to: the top of the stock (1e300), or,
// where it lies wholly (at 17 points, a quarter tolerance to its cutting
// side) on the cutting side of a closed lap of the run programmed higher
// than its own top by more than tol, that lap's height (the lowest such). A
// closed lap: walls one after another at one height whose path comes back
// within tol to where one of them started.
template <class LowOf, class HighOf>
std::vector<double> wall_tops(const run_walls& run, LowOf low_of, HighOf high_of, double tol) {
    struct lap {
        size_t first, last;
        double z;
    };
    std::vector<lap> laps;
    const std::vector<piece>& w = run.walls;
    for (size_t i = 0; i < w.size();) {
        const double z = high_of(w[i]);
        size_t end = i;
        while (end < w.size() && low_of(w[end]) == z && high_of(w[end]) == z)
            ++end;
        size_t from = i;
        for (size_t j = i; j < end; ++j)
            for (size_t k = from; k <= j; ++k)
                if (norm(w[j].b - w[k].a) <= tol && (k < j || w[j].kind != LINE)) {
                    laps.push_back({k, j, z});
                    from = j + 1;
                    break;
                }
        i = std::max(end, i + 1);
    }
    std::vector<double> top(w.size(), 1e300);
    for (const lap& l : laps) {
        const std::vector<pt> ring =
            lap_ring({w.begin() + static_cast<long>(l.first), w.begin() + static_cast<long>(l.last) + 1});
        for (size_t v = 0; v < w.size(); ++v) {
            if (!(high_of(w[v]) < l.z - tol) || !(l.z < top[v])) continue;
            bool all = true;
            // The ends a quarter tolerance along the wall too: one that ends
            // on the lap's own line is not read on that line.
            const double in = std::min(0.5, tol / 4 / std::max(length_of(w[v]), 1e-12));
            for (int k = 0; k <= 16 && all; ++k) {
                const double t = std::clamp(k / 16.0, in, 1 - in);
                all = on_lap_cutting_side(ring, run.side, point_at(w[v], t) + cutting_normal(w[v], t, run.side) * (tol / 4));
            }
            if (all) top[v] = l.z;
        }
    }
    return top;
}

// The measure layer by layer for runs of laps at different heights: a move
// meets the walls whose top (wall_tops) lies above its lowest point by
// more than the tolerance; a wall is owed, at its lowest height h, what a disc at h touches
// without crossing the walls a tool at h meets; each point owed is reached
// by the parts of the moves whose tip runs at or below the wall's height
// there plus the tolerance (a ramp's wall is programmed lower as it goes,
// and a ramp reaches a flat wall only near its foot).
inline verdict judge_in_layers(const run_walls& written, const std::map<int, double>& wall_height,
                               const std::vector<tool_move>& moves, const std::vector<move_heights>& move_z,
                               double r, double tol) {
    verdict v;
    const run_walls run = all_walls(written, tol);
    std::vector<double> move_low;
    for (const move_heights& z : move_z)
        move_low.push_back(std::min(z.z0, z.z1));
    // The moves in parts whose heights span no more than a sixteenth of the
    // tolerance, each with its highest tip.
    std::vector<piece> parts;
    std::vector<double> part_high;
    for (size_t i = 0; i < moves.size(); ++i) {
        // A move in Z alone stands where it plunges: its lowest tip counts.
        const piece& m = moves[i].path;
        if (m.kind == LINE && norm(m.b - m.a) == 0) {
            parts.push_back(m);
            part_high.push_back(move_low[i]);
            continue;
        }
        const double rise = std::fabs(move_z[i].z1 - move_z[i].z0);
        const int n = std::max(1, static_cast<int>(std::ceil(rise / (tol / 16))));
        for (int k = 0; k < n; ++k) {
            const double t0 = static_cast<double>(k) / n, t1 = static_cast<double>(k + 1) / n;
            parts.push_back(part_of(m, t0, t1));
            const double za = move_z[i].z0 + (move_z[i].z1 - move_z[i].z0) * t0;
            const double zb = move_z[i].z0 + (move_z[i].z1 - move_z[i].z0) * t1;
            part_high.push_back(std::max(za, zb));
        }
    }
    // A wall's heights: from where its line starts (the line before's end)
    // to where it ends.
    auto height_at = [&](const piece& w, pt p) {
        const auto before = wall_height.find(w.line - 1);
        const double end = wall_height.at(w.line);
        const double start = before == wall_height.end() ? end : before->second;
        return start + (end - start) * fraction_at(w, p);
    };
    auto low_of = [&](const piece& w) {
        const auto before = wall_height.find(w.line - 1);
        const double end = wall_height.at(w.line);
        return before == wall_height.end() ? end : std::min(end, before->second);
    };
    auto high_of = [&](const piece& w) {
        const auto before = wall_height.find(w.line - 1);
        const double end = wall_height.at(w.line);
        return before == wall_height.end() ? end : std::max(end, before->second);
    };
    const std::vector<double> top = wall_tops(run, low_of, high_of, tol);
    auto standing = [&](double z) {
        run_walls met{{}, run.side, {}, {}, {}};
        for (size_t i = 0; i < run.walls.size(); ++i)
            if (z < top[i] - tol) met.walls.push_back(run.walls[i]);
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
        levels.insert(low_of(w));
    const piece_grid on_path(parts, r + tol);
    for (double h : levels) {
        const run_walls met = standing(h);
        const piece_grid walls(met.walls, r + tol);
        owed_points(met, walls, r, tol, std::min(r / 4, 25 * tol), [&](const piece& w, pt p) {
            if (std::fabs(low_of(w) - h) > tol) return;
            ++v.owed;
            const double cut_to = height_at(w, p) + tol;
            double d = 2 * r;
            on_path.near(p, 2 * r, [&](int i) {
                if (part_high[static_cast<size_t>(i)] <= cut_to)
                    d = std::min(d, distance_to(parts[static_cast<size_t>(i)], p));
            });
            if (d <= r + tol) return;
            ++v.left;
            if (d - r > v.worst_left)
                v.worst_left = d - r, v.left_at = p, v.left_wall_line = w.line;
        });
    }
    return v;
}

} // namespace comp_reach
