// Heights are read as a cylinder tool meets them: a wall programmed at
// height h stands from h up to the top of the stock, or, where a closed lap
// of the run programmed higher (at h') covers it on the lap's cutting side,
// up to h' (pc_wall_tops). A tool whose tip lies lower than a wall's top
// less the tolerance meets it; one at or above passes over it. Laps, ramps
// and helices over the same walls need nothing of their own: each turn
// meets the walls below it, and a stepped pocket's upper lap passes over
// the lower walls.
#include "zph10/geometry/reach_judge.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zph10/geometry/piece_measure.h"
#include "zph10/geometry/reach_walls.h"
#include "zph10/geometry/wall_grid.h"

namespace {

// A point of a wall and the unit normal toward the tool's side there.
struct pc_wall_point {
    tg_pnt at, normal;
};

// The point at fraction t of the wall's length, in its direction of travel.
pc_wall_point pc_wall_point_at(const pc_wall_info& w, const pc_shape& s, double t) {
    const double side = w.tool_left ? 1.0 : -1.0;
    tg_pnt at, dir;
    if (!s.arc) {
        const double len = pc_dist(s.a, s.b);
        at = {s.a.x + t * (s.b.x - s.a.x), s.a.y + t * (s.b.y - s.a.y)};
        dir = {(s.b.x - s.a.x) / len, (s.b.y - s.a.y) / len};
    } else {
        // A clockwise piece runs back along its counterclockwise span (a full
        // circle from its start round).
        const bool ccw = w.ccw;
        const double angle = ccw ? s.a0 + t * s.sweep : s.a0 + (1.0 - t) * s.sweep;
        at = pc_on_circle(s, angle);
        dir = ccw ? tg_pnt{-std::sin(angle), std::cos(angle)} : tg_pnt{std::sin(angle), -std::cos(angle)};
        // An arc's written end may lie a rounding off its circle; the wall
        // ends where it was written, as the next wall starts there.
        if (t == 0.0) at = s.a;
        if (t == 1.0) at = s.b;
    }
    return {at, {-dir.y * side, dir.x * side}};
}

// The first step, in path order, that comes nearer a wall of its height
// than the wall's radius less the tolerance.
// `smaller` lists, in path order, the steps whose tool is smaller than some
// wall's, with its radius.
bool pc_first_gouge(const pc_shape_list& steps, const lp_vector<double>& z_low,
                    const lp_vector<double>& z_high, pc_wall_grid* walls,
                    const pc_wall_info* wall_list, double max_radius, double tolerance,
                    const std::vector<std::pair<size_t, double>>& smaller, tg_reach_fault* fault) {
    const double guard = tolerance * PC_ROUNDING_GUARD_FRACTION;
    size_t next_smaller = 0;
    for (size_t p = 0; p < steps.size(); ++p) {
        double worst = 0.0;
        bool found = false;
        const pc_shape step = steps[p];
        const pc_box_disc disc = pc_disc_of(step.box);
        double tool = max_radius;
        if (next_smaller < smaller.size() && smaller[next_smaller].first == p) tool = smaller[next_smaller++].second;
        pc_visit_near(walls, step.box, max_radius - TG_GOUGE_FRACTION * tolerance, z_low[p], z_high[p],
                      tolerance, true, [&](uint32_t w) {
                          const double limit = std::min(wall_list[w].radius, tool) - TG_GOUGE_FRACTION * tolerance;
                          const pc_shape& wall = walls->walls[w];
                          // An arc is measured on the circle through its start,
                          // about its centre; its end as written may lie a
                          // rounding off that circle, and is a point of the
                          // wall too.
                          tg_pnt at{};
                          double d = wall.arc ? pc_point_distance(step, wall.b, &at) : FAR_AWAY;
                          // Plainly farther than the limit: the exact distance could not be nearer.
                          if (!pc_box_gap_past(step.box, wall.box, limit, true) &&
                              !pc_plainly_apart(step, wall, limit) &&
                              !(pc_least_distance(disc, wall) > limit + guard)) {
                              tg_pnt on;
                              const double e = pc_piece_distance(step, wall, &on);
                              if (e < d) d = e, at = on;
                          }
                          if (d < limit && (!found || limit - d > worst)) {
                              worst = limit - d;
                              *fault = {true, p, w, at, d};
                              found = true;
                          }
                          return false;
                      });
        if (found) return true;
    }
    return false;
}

// How far a disc may cross a wall and still count as touching without
// crossing it: a rounding, not the cutting tolerance (that belongs to the
// path), so what only a disc crossing a wall reaches (a V the tool cannot
// enter, a notch a hair narrower than the tool) is not owed.
constexpr double PC_TOUCH_FRACTION = 1e-3;

// How far the disc of radius r about c keeps from crossing a wall it meets
// at the heights: the nearest wall's distance less r - epsilon, at most the
// epsilon (the disc's own wall lies at r). The disc is free when this is not
// negative; it changes no faster than c moves.
double pc_disc_slack(pc_wall_grid* walls, tg_pnt c, double r, double z_low, double z_high,
                     double tolerance) {
    const double epsilon = tolerance * PC_TOUCH_FRACTION;
    const pc_box at = {c.x, c.y, c.x, c.y};
    double nearest = r;
    pc_visit_near(walls, at, r, z_low, z_high, tolerance, true, [&](uint32_t w) {
        tg_pnt q;
        nearest = std::min(nearest, pc_point_distance(walls->walls[w], c, &q));
        return false;
    });
    return nearest - (r - epsilon);
}

// A step of the heights within `reach` of p (the first found: the search
// stops there), SIZE_MAX when none; *distance and *nearest get its distance
// from p and its point nearest p.
size_t pc_step_within(pc_wall_grid* path, tg_pnt p, double reach, double z_low, double z_high,
                      double tolerance, double* distance, tg_pnt* nearest) {
    const pc_box at = {p.x, p.y, p.x, p.y};
    size_t found = SIZE_MAX;
    pc_visit_near(path, at, reach, z_low, z_high, tolerance, false, [&](uint32_t s) {
        tg_pnt q;
        const double d = pc_point_distance(path->walls[s], p, &q);
        if (d > reach) return false;
        found = s;
        *distance = d;
        *nearest = q;
        return true;
    });
    return found;
}

// One judged point of a wall: where it lies, the slack of the disc that
// touches it there (measured when first asked for: a point a step covers
// rarely needs it), and a step of the path within reach of it.
struct pc_reach_sample {
    double t;
    pc_wall_point point;
    tg_pnt centre;
    bool slack_known;
    double slack;
    size_t step;
    double step_distance; // the step's distance from the point, and its point nearest it
    tg_pnt step_nearest;
};

// Judges the points of one wall. Samples a quarter radius apart, then
// refines every interval whose points could hold a reachable point left
// between its samples (down to a sixteenth of the tolerance): a narrow place
// the disc just fits into, or the ends of a stretch the path covers. An
// interval is settled when the slack, which changes no faster than the
// disc's centre moves, stays negative along it, or when one step of the path
// lies within reach of its whole chord (the distance to a line is convex;
// arcs add their sagitta).
struct pc_wall_judge {
    pc_wall_grid* walls;
    pc_wall_grid* path;
    const pc_wall_info* wall;
    double z_low, z_high; // the wall's heights
    const pc_shape* shape;
    double length, tolerance, min_step;
    // The height the wall is cut to at its start and at its end, along it
    // on the line between: a step whose tip stays above it there passes
    // over the wall.
    double cut_z0, cut_z1;

    double cut_at(double t) const {
        return cut_z0 + t * (cut_z1 - cut_z0);
    }

    pc_reach_sample sample(double t) const {
        pc_reach_sample s{};
        s.t = t;
        s.point = pc_wall_point_at(*wall, *shape, t);
        const double r = wall->radius;
        s.centre = {s.point.at.x + r * s.point.normal.x, s.point.at.y + r * s.point.normal.y};
        s.step = pc_step_within(path, s.point.at, r + tolerance, z_low, cut_at(t), tolerance,
                                &s.step_distance, &s.step_nearest);
        return s;
    }

    double slack(pc_reach_sample* s) const {
        if (!s->slack_known) {
            s->slack = pc_disc_slack(walls, s->centre, wall->radius, z_low, z_high, tolerance);
            s->slack_known = true;
        }
        return s->slack;
    }

    bool left(pc_reach_sample* s) const {
        return s->step == SIZE_MAX && slack(s) >= 0.0;
    }

    // Whether an arc step round (a hair off) the wall arc's own centre, as
    // an arc's copy is, keeps every point of the wall between a and b
    // within the radius plus the tolerance. Each point between them whose
    // direction from the step's centre lies in the step's span (or a hair
    // past an end of it) is no farther from the step than the difference
    // of the radii and the centres' distance (and what the hair adds). The wall
    // between a and b turns at most a third of a turn round its own centre, so
    // its directions from the step's centre, which lies inside its circle,
    // run the short way from a's to b's: where both lie in the span and
    // the span's own way between them is the short one, so do all.
    bool concentric_covers(const pc_shape& p, const pc_reach_sample& a, const pc_reach_sample& b,
                           double ends) const {
        if (!shape->arc || !p.arc || p.sweep >= TWO_PI) return false;
        // Bounds only: a plain square root does (the limit leaves room for
        // its rounding).
        const double ox = shape->c.x - p.c.x, oy = shape->c.y - p.c.y;
        const double off = std::sqrt(ox * ox + oy * oy);
        if (!(off <= 0.01 * shape->r) || (b.t - a.t) * shape->sweep > TWO_PI / 3.0) return false;
        // Directions past the span's ends by at most PAST radians (the
        // centres lie a hair apart) are nearer the step's end than its
        // distance along the circle that far.
        constexpr double PAST = 1e-5;
        const double limit = wall->radius + tolerance - tolerance * 1e-6; // past rounding
        if (std::max(ends, std::fabs(shape->r - p.r) + off + (shape->r + off) * PAST) > limit) return false;
        auto along = [&](tg_pnt at) {
            double t = pc_turn(p.a0, std::atan2(at.y - p.c.y, at.x - p.c.x));
            if (t > TWO_PI - PAST) t -= TWO_PI;
            return t;
        };
        const double ta = along(a.point.at), tb = along(b.point.at);
        if (ta < -PAST || ta > p.sweep + PAST || tb < -PAST || tb > p.sweep + PAST) return false;
        return std::fabs(tb - ta) < TWO_PI / 2.0;
    }

    // Whether the step keeps every point of the wall between a and b within
    // the radius plus the tolerance.
    bool step_covers(size_t step, const pc_reach_sample& a, const pc_reach_sample& b, double room = 0.0) const {
        if (step == SIZE_MAX) return false;
        // The step cuts the wall between them only where its highest tip
        // stays within the tolerance of the wall's height all along.
        if (path->z_high[step] > std::min(cut_at(a.t), cut_at(b.t)) + tolerance) return false;
        const pc_shape& p = path->walls[step];
        // A sample's own step was measured from it already.
        tg_pnt qa = a.step_nearest, qb = b.step_nearest;
        const double da = step == a.step ? a.step_distance : pc_point_distance(p, a.point.at, &qa);
        const double db = step == b.step ? b.step_distance : pc_point_distance(p, b.point.at, &qb);
        if (concentric_covers(p, a, b, std::max(da, db))) return true;
        double sag = 0.0;
        if (shape->arc) {
            const double half = 0.5 * (b.t - a.t) * shape->sweep;
            if (half > TWO_PI / 4.0) return false;
            sag += shape->r * (1.0 - std::cos(half));
        }
        if (p.arc) {
            const double turn = std::fabs(pc_turn(p.a0, std::atan2(qb.y - p.c.y, qb.x - p.c.x)) -
                                          pc_turn(p.a0, std::atan2(qa.y - p.c.y, qa.x - p.c.x)));
            if (turn > TWO_PI / 2.0) return false;
            sag += p.r * (1.0 - std::cos(turn / 2.0));
        }
        return std::max(da, db) + sag <= wall->radius + tolerance - room;
    }

    // Whether one step keeps every point of the wall between a and b within
    // reach with room for the rounding of any distance measured there: no
    // point between them can then be found left, however it is sampled.
    bool covered_whole(const pc_reach_sample& a, const pc_reach_sample& b) const {
        const double room = tolerance * 1e-6;
        return step_covers(a.step, a, b, room) || (b.step != a.step && step_covers(b.step, a, b, room));
    }

    bool settled(pc_reach_sample* a, pc_reach_sample* b) const {
        if (step_covers(a->step, *a, *b) || (b->step != a->step && step_covers(b->step, *a, *b))) return true;
        const double centre_travel =
            shape->arc ? pc_dist(a->centre, shape->c) * (b->t - a->t) * shape->sweep : (b->t - a->t) * length;
        return slack(a) + slack(b) + centre_travel < 0.0;
    }

    // Where to split [a, b]: at the wall's point nearest the end of a's step
    // when b's step follows it (or the start, when it comes before), so each
    // half lies along one step; else the middle.
    double split(const pc_reach_sample& a, const pc_reach_sample& b) const {
        const double mid = 0.5 * (a.t + b.t);
        if (a.step == SIZE_MAX || b.step == SIZE_MAX || a.step == b.step) return mid;
        const pc_shape& pa = path->walls[a.step];
        const pc_shape& pb = path->walls[b.step];
        tg_pnt joint;
        if (pc_dist(pa.b, pb.a) == 0.0 || pc_dist(pa.b, pb.b) == 0.0)
            joint = pa.b;
        else if (pc_dist(pa.a, pb.a) == 0.0 || pc_dist(pa.a, pb.b) == 0.0)
            joint = pa.a;
        else
            return mid;
        double t;
        if (!shape->arc) {
            const double dx = shape->b.x - shape->a.x, dy = shape->b.y - shape->a.y;
            t = ((joint.x - shape->a.x) * dx + (joint.y - shape->a.y) * dy) / (dx * dx + dy * dy);
        } else {
            const double along = pc_turn(shape->a0, std::atan2(joint.y - shape->c.y, joint.x - shape->c.x));
            const bool ccw = wall->ccw;
            t = ccw ? along / shape->sweep : 1.0 - along / shape->sweep;
        }
        const double margin = 0.1 * (b.t - a.t);
        return std::isfinite(t) ? std::clamp(t, a.t + margin, b.t - margin) : mid;
    }

    // Refines [a, b] (a and b already judged); true with *at set when a
    // reachable point is left.
    bool refine(pc_reach_sample* a, pc_reach_sample* b, tg_pnt* at) const {
        if (settled(a, b) || (b->t - a->t) * length <= min_step) return false;
        pc_reach_sample m = sample(split(*a, *b));
        if (left(&m)) {
            *at = m.point.at;
            return true;
        }
        return refine(a, &m, at) || refine(&m, b, at);
    }
};

// Walls that repeat one another exactly (a path retraced lap after lap, a
// spring pass) are judged as one: met wherever any of them is met (the
// highest top), and cut wherever the lowest is cut (a step that cuts the
// lowest cuts every one above it). The measures' time then grows with the
// places of the walls, not with their repeats.
// The set stands on the caller's walls as they are while none repeats
// (the usual run), and holds its own merged list only once one does.
struct pc_wall_set {
    const tg_reach_wall* walls = nullptr; // z_high: the highest top of the repeats
    size_t n = 0;
    std::vector<tg_reach_wall> merged; // the merged walls, when any repeats
    std::vector<double> cut_top;       // the lowest top of the repeats
    std::vector<double> cut_z0, cut_z1; // the lowest height of the repeats at the start, at the end
    std::vector<size_t> first;         // the first of the caller's walls it stands for
    std::vector<size_t> lowest;        // the one of them with the lowest top
    std::vector<uint32_t> of;          // per caller's wall, the set's wall standing for it
};

struct pc_wall_key {
    double v[7];
    bool is_arc, ccw, left;
    bool operator==(const pc_wall_key& o) const {
        for (int i = 0; i < 7; ++i)
            if (v[i] != o.v[i]) return false;
        return is_arc == o.is_arc && ccw == o.ccw && left == o.left;
    }
};

size_t pc_wall_key_hash(const pc_wall_key& k) {
    size_t h = (k.is_arc ? 1u : 0u) | (k.ccw ? 2u : 0u) | (k.left ? 4u : 0u);
    // The numbers' bits (0 and -0 alike, as == has them), mixed so that
    // the low bits the table's mask keeps depend on all of them.
    for (double d : k.v) {
        uint64_t bits = std::bit_cast<uint64_t>(d == 0.0 ? 0.0 : d);
        bits *= 0x9e3779b97f4a7c15ull;
        h = (h ^ (bits >> 32) ^ bits) * 0xff51afd7ed558ccdull;
    }
    return h ^ (h >> 33);
}

pc_wall_key pc_key_of(const tg_reach_wall& w) {
    const tg_path_piece& p = w.piece;
    return pc_wall_key{{p.start.x, p.start.y, p.end.x, p.end.y, p.is_arc ? p.centre.x : 0.0,
                        p.is_arc ? p.centre.y : 0.0, w.radius},
                       p.is_arc,
                       p.is_arc && p.ccw,
                       w.tool_left};
}

// The height at the start (or the end) of a wall running from z_low up
// to z_high, or down from z_high when it falls.
double pc_height_at(bool falls, double z_low, double z_high, bool at_end) {
    return falls != at_end ? z_high : z_low;
}
double pc_start_height(const tg_reach_wall& w) {
    return pc_height_at(w.falls, w.z_low, w.z_high, false);
}
double pc_end_height(const tg_reach_wall& w) {
    return pc_height_at(w.falls, w.z_low, w.z_high, true);
}

pc_wall_set pc_merge_repeats(const tg_reach_wall* walls, size_t n) {
    pc_wall_set set;
    set.walls = walls;
    set.n = n;
    bool own = false;
    size_t count = 0; // the set's walls so far
    auto entry = [&](size_t k) -> const tg_reach_wall& { return own ? set.merged[k] : walls[k]; };
    // The first repeat: from here the set holds its own list, the walls so
    // far each standing for itself.
    auto take_own = [&]() {
        set.merged.assign(walls, walls + count);
        set.merged.reserve(n);
        set.cut_top.reserve(n);
        set.cut_z0.reserve(n);
        set.cut_z1.reserve(n);
        set.first.reserve(n);
        set.lowest.reserve(n);
        set.of.reserve(n);
        for (size_t j = 0; j < count; ++j) {
            set.cut_top.push_back(walls[j].z_high);
            set.cut_z0.push_back(pc_start_height(walls[j]));
            set.cut_z1.push_back(pc_end_height(walls[j]));
            set.first.push_back(j);
            set.lowest.push_back(j);
            set.of.push_back(static_cast<uint32_t>(j));
        }
        own = true;
    };
    // A short run (a feature's few walls) is searched in place; a long one
    // through an open table of the set's indices (0: empty; k + 1: wall k).
    constexpr size_t SHORT_RUN = 24;
    std::vector<uint32_t> table;
    size_t mask = 0;
    if (n > SHORT_RUN) {
        size_t size = 64;
        while (size < 2 * n)
            size *= 2;
        table.assign(size, 0);
        mask = size - 1;
    }
    for (size_t i = 0; i < n; ++i) {
        const tg_reach_wall& w = walls[i];
        const pc_wall_key key = pc_key_of(w);
        size_t k = count;
        bool fresh = true;
        if (n > SHORT_RUN) {
            size_t slot = pc_wall_key_hash(key) & mask;
            for (; table[slot] != 0; slot = (slot + 1) & mask)
                if (pc_key_of(entry(table[slot] - 1)) == key) {
                    k = table[slot] - 1;
                    fresh = false;
                    break;
                }
            if (fresh) table[slot] = static_cast<uint32_t>(count + 1);
        } else {
            for (size_t j = 0; j < count && fresh; ++j)
                if (pc_key_of(entry(j)) == key) {
                    k = j;
                    fresh = false;
                }
        }
        if (fresh) {
            ++count;
            if (own) {
                set.merged.push_back(w);
                set.cut_top.push_back(w.z_high);
                set.cut_z0.push_back(pc_start_height(w));
                set.cut_z1.push_back(pc_end_height(w));
                set.first.push_back(i);
                set.lowest.push_back(i);
                set.of.push_back(static_cast<uint32_t>(count - 1));
            }
            continue;
        }
        if (!own) take_own();
        set.of.push_back(static_cast<uint32_t>(k));
        tg_reach_wall& m = set.merged[k];
        m.z_low = std::min(m.z_low, w.z_low);
        m.z_high = std::max(m.z_high, w.z_high);
        set.cut_z0[k] = std::min(set.cut_z0[k], pc_start_height(w));
        set.cut_z1[k] = std::min(set.cut_z1[k], pc_end_height(w));
        if (w.z_high < set.cut_top[k]) {
            set.cut_top[k] = w.z_high;
            set.lowest[k] = i;
        }
    }
    if (own) {
        set.walls = set.merged.data();
        set.n = set.merged.size();
    }
    return set;
}


// ---- the height each wall stands to ----

// A closed lap of the run: walls first..last of the caller's list, one after
// another at one height z, whose path comes back in the plane (within the
// tolerance) to where wall `first` starts.
struct pc_lap {
    size_t first, last;
    double z;
};

// The closed laps of the walls: in each stretch of walls at one height, the
// first wall whose end comes back to the start of one before it (the
// earliest such) closes a lap, and the search goes on after it.
std::vector<pc_lap> pc_closed_laps(const tg_reach_wall* walls, size_t n, double tolerance) {
    std::vector<pc_lap> laps;
    const double cell = std::max(tolerance, 1e-12);
    auto key = [&](double x, double y) {
        const auto ix = static_cast<int64_t>(std::floor(std::clamp(x / cell, -4e18, 4e18)));
        const auto iy = static_cast<int64_t>(std::floor(std::clamp(y / cell, -4e18, 4e18)));
        return std::pair<int64_t, int64_t>{ix, iy};
    };
    struct pair_hash {
        size_t operator()(const std::pair<int64_t, int64_t>& k) const {
            return static_cast<size_t>(static_cast<uint64_t>(k.first) * 0x9e3779b97f4a7c15ull ^
                                       static_cast<uint64_t>(k.second) * 0xff51afd7ed558ccdull);
        }
    };
    std::unordered_multimap<std::pair<int64_t, int64_t>, size_t, pair_hash> starts;
    size_t i = 0;
    while (i < n) {
        const double z = walls[i].z_low;
        size_t end = i;
        while (end < n && walls[end].z_low == z && walls[end].z_high == z)
            ++end;
        if (end == i) {
            ++i;
            continue;
        }
        starts.clear();
        for (size_t j = i; j < end; ++j) {
            const tg_path_piece& p = walls[j].piece;
            starts.emplace(key(p.start.x, p.start.y), j);
            const auto [kx, ky] = key(p.end.x, p.end.y);
            size_t closes = SIZE_MAX;
            for (int64_t dx = -1; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy) {
                    const auto range = starts.equal_range({kx + dx, ky + dy});
                    for (auto it = range.first; it != range.second; ++it)
                        if (it->second < closes && pc_dist(walls[it->second].piece.start, p.end) <= tolerance &&
                            (it->second < j || p.is_arc))
                            closes = it->second;
                }
            if (closes != SIZE_MAX) {
                laps.push_back({closes, j, z});
                starts.clear();
            }
        }
        i = end;
    }
    return laps;
}

// A lap's pieces, closed by a chord from the last one's end to the first
// one's start where they lie a rounding apart, indexed in bands of Y for
// the questions of one point (on which side of the lap it lies) and of one
// piece (whether it crosses the lap).
struct pc_lap_index {
    std::vector<pc_shape> pieces;
    std::vector<char> ccw; // per piece: an arc's way
    double y0 = 0.0, band = 1.0;
    std::vector<std::vector<uint32_t>> bands;
    bool cutting_inside = true; // the tool's side is the lap's inside
    bool usable = false;        // the lap encloses room

    size_t band_of(double y) const {
        const double k = std::floor((y - y0) / band);
        return static_cast<size_t>(std::clamp(k, 0.0, static_cast<double>(bands.size() - 1)));
    }
};

pc_lap_index pc_index_lap(const tg_reach_wall* walls, const pc_lap& lap) {
    pc_lap_index x;
    double area2 = 0.0; // twice the signed area
    for (size_t w = lap.first; w <= lap.last; ++w) {
        const pc_shape s = pc_make_shape(walls[w].piece);
        x.pieces.push_back(s);
        x.ccw.push_back(walls[w].piece.ccw);
        area2 += s.a.x * s.b.y - s.b.x * s.a.y;
        // An arc bulges off its chord by its segment, to the right of the
        // chord when it runs counterclockwise.
        if (s.arc) area2 += (walls[w].piece.ccw ? 1.0 : -1.0) * s.r * s.r * (s.sweep - std::sin(s.sweep));
    }
    const tg_pnt from = walls[lap.last].piece.end, to = walls[lap.first].piece.start;
    if (from.x != to.x || from.y != to.y) {
        x.pieces.push_back(pc_make_shape({from, to, false, {}, false, 0}));
        x.ccw.push_back(false);
        area2 += from.x * to.y - to.x * from.y;
    }
    x.cutting_inside = (area2 > 0.0) == walls[lap.first].tool_left;
    x.usable = std::fabs(area2) > 0.0;
    double y1 = -FAR_AWAY;
    x.y0 = FAR_AWAY;
    for (const pc_shape& s : x.pieces) {
        x.y0 = std::min(x.y0, s.box.y0);
        y1 = std::max(y1, s.box.y1);
    }
    // About a band a piece, fewer where the pieces span many bands.
    size_t n_bands = x.pieces.size();
    for (;;) {
        x.band = std::max((y1 - x.y0) / static_cast<double>(n_bands), 1e-12);
        size_t listed = 0;
        for (const pc_shape& s : x.pieces)
            listed += static_cast<size_t>((s.box.y1 - s.box.y0) / x.band) + 2;
        if (n_bands == 1 || listed <= 8 * x.pieces.size() + 64) break;
        n_bands = std::max<size_t>(1, n_bands / 2);
    }
    x.bands.assign(n_bands, {});
    for (size_t i = 0; i < x.pieces.size(); ++i)
        for (size_t b = x.band_of(x.pieces[i].box.y0), e = x.band_of(x.pieces[i].box.y1); b <= e; ++b)
            x.bands[b].push_back(static_cast<uint32_t>(i));
    return x;
}

// Whether p lies on the lap's cutting side: its winding number about the
// pieces' chords, with each arc's segment between chord and arc added
// (counterclockwise arcs +1, clockwise -1), is not 0 on the inside.
bool pc_on_cutting_side(const pc_lap_index& x, tg_pnt p) {
    int winding = 0;
    if (p.y >= x.y0 && p.y <= x.y0 + x.band * static_cast<double>(x.bands.size()))
        for (const uint32_t i : x.bands[x.band_of(p.y)]) {
            const pc_shape& s = x.pieces[i];
            if (s.a.y <= p.y && p.y < s.b.y && pc_cross(s.a, s.b, p) > 0.0) ++winding;
            if (s.b.y <= p.y && p.y < s.a.y && pc_cross(s.a, s.b, p) < 0.0) --winding;
            if (!s.arc || pc_dist(p, s.c) >= s.r) continue;
            const tg_pnt mid = pc_on_circle(s, s.a0 + s.sweep / 2.0);
            const bool full = s.sweep >= TWO_PI;
            const double side = pc_cross(s.a, s.b, p), mid_side = pc_cross(s.a, s.b, mid);
            if (full || (side > 0.0) == (mid_side > 0.0)) winding += x.ccw[i] ? 1 : -1;
        }
    return (winding != 0) == x.cutting_inside;
}

// Whether the wall lies wholly on the lap's cutting side: it crosses none
// of the lap's pieces (but at its own ends), and its ends and middle, moved
// a hair to its own tool's side, lie on the lap's cutting side (a wall along
// the lap's own, on the same side, lies on it). The ends are read a hair
// along the wall as well: a wall that ends on the lap's own line (a step
// sharing a side with the lap) would otherwise be read on that line, on
// one side or the other by which way the lap runs.
bool pc_wall_on_cutting_side(const pc_lap_index& x, const tg_reach_wall& w, double tolerance) {
    const pc_shape s = pc_make_shape(w.piece);
    const double hair = tolerance / 4.0;
    const pc_wall_info info = {w.radius, w.tool_left, w.piece.ccw, s.arc, w.falls};
    const double length = s.arc ? s.r * s.sweep : pc_dist(s.a, s.b);
    const double in = length > 4.0 * hair ? hair / length : 0.0;
    for (const double t : {in, 0.5, 1.0 - in}) {
        const pc_wall_point q = pc_wall_point_at(info, s, t);
        if (!pc_on_cutting_side(x, {q.at.x + hair * q.normal.x, q.at.y + hair * q.normal.y})) return false;
    }
    for (size_t b = x.band_of(s.box.y0), e = x.band_of(s.box.y1); b <= e; ++b)
        for (const uint32_t i : x.bands[b]) {
            const pc_shape& l = x.pieces[i];
            if (pc_box_gap(s.box, l.box) > 0.0) continue;
            tg_pnt cross[2];
            const int k = pc_crossings(s, l, cross);
            for (int j = 0; j < k; ++j)
                if (pc_dist(cross[j], w.piece.start) > hair && pc_dist(cross[j], w.piece.end) > hair) return false;
        }
    return true;
}

// The height each wall stands to: the top of the stock (FAR_AWAY), or
// where it lies wholly on the cutting side of a closed lap of the run
// programmed higher than its own top by more than the tolerance, the
// lowest such lap's height. Empty when every wall stands to the top.
std::vector<double> pc_wall_tops(const tg_reach_wall* walls, size_t n, double tolerance) {
    // No wall below the highest flat wall: no lap covers any.
    double highest_flat = -FAR_AWAY;
    for (size_t w = 0; w < n; ++w)
        if (walls[w].z_low == walls[w].z_high) highest_flat = std::max(highest_flat, walls[w].z_high);
    bool any_below = false;
    for (size_t w = 0; w < n && !any_below; ++w)
        any_below = walls[w].z_high < highest_flat - tolerance;
    if (!any_below) return {};
    std::vector<double> top(n, FAR_AWAY);
    bool any_covered = false;
    for (const pc_lap& lap : pc_closed_laps(walls, n, tolerance)) {
        bool covers_any = false;
        for (size_t w = 0; w < n && !covers_any; ++w)
            covers_any = walls[w].z_high < lap.z - tolerance && lap.z < top[w];
        if (!covers_any) continue;
        const pc_lap_index x = pc_index_lap(walls, lap);
        if (!x.usable) continue;
        for (size_t w = 0; w < n; ++w)
            if (walls[w].z_high < lap.z - tolerance && lap.z < top[w] &&
                pc_wall_on_cutting_side(x, walls[w], tolerance)) {
                top[w] = lap.z;
                any_covered = true;
            }
    }
    if (!any_covered) return {};
    return top;
}

// The height wall w is cut to at its start and at its end: its own, or
// the lowest of its repeats' (on the line between them, which lies at or
// below the lowest of theirs all along).
void pc_cut_heights(const tg_reach_walls& x, size_t w, double* z0, double* z1) {
    if (!x.cut_z0.empty()) {
        *z0 = x.cut_z0[w], *z1 = x.cut_z1[w];
        return;
    }
    *z0 = pc_height_at(x.info[w].falls, x.grid.z_low[w], x.grid.z_high[w], false);
    *z1 = pc_height_at(x.info[w].falls, x.grid.z_low[w], x.grid.z_high[w], true);
}
size_t pc_first_of(const tg_reach_walls& x, size_t w) {
    return x.first.empty() ? w : x.first[w];
}
size_t pc_lowest_of(const tg_reach_walls& x, size_t w) {
    return x.lowest.empty() ? w : x.lowest[w];
}

// The first wall, in its order, with a reachable point farther than its
// radius plus the tolerance from the path.
bool pc_first_left(tg_reach_walls* x, pc_wall_grid* path, double tolerance, tg_reach_fault* fault) {
    pc_wall_grid* walls = &x->grid;
    for (size_t w = 0; w < walls->walls.size(); ++w) {
        const pc_wall_info& wall = x->info[w];
        const pc_shape s = walls->walls[w];
        const double length = pc_piece_length(s);
        if (length <= 0.0) continue;
        double cut_z0 = 0.0, cut_z1 = 0.0;
        pc_cut_heights(*x, w, &cut_z0, &cut_z1);
        const pc_wall_judge judge = {walls,     path,   &wall,     walls->z_low[w],  walls->z_high[w], &s,
                                     length,    tolerance, tolerance * TG_REACH_REFINE_FRACTION, cut_z0, cut_z1};
        const double spacing = std::max(wall.radius / 4.0, 4.0 * tolerance);
        const size_t n = static_cast<size_t>(std::ceil(length / spacing));
        pc_reach_sample prev = judge.sample(0.0);
        // A wall one step covers end to end has nothing left, as every
        // sample of it would find a step within reach.
        if (judge.covered_whole(prev, judge.sample(1.0))) continue;
        tg_pnt at = prev.point.at;
        bool found = judge.left(&prev);
        for (size_t i = 1; i <= n && !found; ++i) {
            pc_reach_sample next = judge.sample(static_cast<double>(i) / static_cast<double>(n));
            if (judge.left(&next)) {
                found = true;
                at = next.point.at;
            } else {
                found = judge.refine(&prev, &next, &at);
            }
            prev = next;
        }
        if (found) {
            *fault = {false, 0, w, at, FAR_AWAY};
            return true;
        }
    }
    return false;
}

// tg_path_reaches_walls; the path, once read into its shapes, is given back
// to the caller's `release` (may be null) to free while the judging runs.
bool pc_path_reaches_walls(const tg_reach_step* path, size_t n_path, lp_vector<tg_reach_step>* release,
                           tg_reach_walls* x, double tolerance, tg_reach_fault* fault) {
    if (x->given == 0) return true;
    tg_reach_fault found{};
    pc_shape_list steps;
    size_t n_arcs = 0;
    for (size_t p = 0; p < n_path; ++p)
        n_arcs += path[p].piece.is_arc ? 1 : 0;
    steps.reserve(n_path, n_arcs);
    pc_wall_grid path_grid;
    path_grid.z_low.reserve(n_path);
    path_grid.z_high.reserve(n_path);
    std::vector<std::pair<size_t, double>> smaller;
    // What has been read of a path handed over goes back as the shapes
    // grow, so that the two are not held whole at once.
    size_t given_back = 0;
    for (size_t p = 0; p < n_path; ++p) {
        if (release && p % 4096 == 0)
            given_back = lp_release_front(release->data(), release->capacity() * sizeof(tg_reach_step),
                                          p * sizeof(tg_reach_step), given_back);
        steps.push_back(pc_make_shape(path[p].piece));
        if (path[p].radius > 0.0 && path[p].radius < x->max_radius) smaller.push_back({p, path[p].radius});
        path_grid.z_low.push_back(path[p].z_low);
        path_grid.z_high.push_back(path[p].z_high);
    }
    if (release) {
        lp_vector<tg_reach_step>().swap(*release);
        path = nullptr;
    }
    bool failed = pc_first_gouge(steps, path_grid.z_low, path_grid.z_high, &x->grid, x->info.data(),
                                 x->max_radius, tolerance, smaller, &found);
    if (!failed) {
        path_grid.walls = std::move(steps);
        if (!path_grid.walls.empty()) pc_index_walls(&path_grid, x->max_radius);
        failed = path_grid.walls.empty() ? true : pc_first_left(x, &path_grid, tolerance, &found);
        if (failed && path_grid.walls.empty()) found = {false, 0, 0, x->grid.walls[0].a, FAR_AWAY};
    }
    // A gouge names the first of the repeats, a wall left the lowest.
    found.wall = found.gouge ? pc_first_of(*x, found.wall) : pc_lowest_of(*x, found.wall);
    if (failed && fault) *fault = found;
    return !failed;
}


} // namespace

tg_reach_walls_ptr pc_ready_copy(const tg_reach_wall* walls, size_t n_walls, double tolerance) {
    return tg_prepare_reach_walls(lp_vector<tg_reach_wall>(walls, walls + n_walls), tolerance);
}

void tg_reach_walls_free::operator()(tg_reach_walls* walls) const {
    delete walls;
}

tg_reach_walls_ptr tg_prepare_reach_walls(lp_vector<tg_reach_wall>&& given, double tolerance) {
    lp_vector<tg_reach_wall> walls = std::move(given);
    tg_reach_walls_ptr x(new tg_reach_walls);
    x->given = walls.size();
    if (walls.empty()) return x;
    // The height each stands to, read before repeats merge: a repeat stands
    // as high as the highest of its walls.
    const std::vector<double> tops = pc_wall_tops(walls.data(), walls.size(), tolerance);
    pc_wall_set set = pc_merge_repeats(walls.data(), walls.size());
    size_t n_arcs = 0;
    for (size_t w = 0; w < set.n; ++w)
        n_arcs += set.walls[w].piece.is_arc ? 1 : 0;
    pc_wall_grid& g = x->grid;
    g.walls.reserve(set.n, n_arcs);
    g.z_low.reserve(set.n);
    g.z_high.reserve(set.n);
    x->info.reserve(set.n);
    for (size_t w = 0; w < set.n; ++w) {
        const tg_reach_wall& wall = set.walls[w];
        g.walls.push_back(pc_make_shape(wall.piece));
        g.z_low.push_back(wall.z_low);
        g.z_high.push_back(wall.z_high);
        x->info.push_back({wall.radius, wall.tool_left, wall.piece.ccw, wall.piece.is_arc, wall.falls});
        x->max_radius = std::max(x->max_radius, wall.radius);
        x->min_radius = std::min(x->min_radius, wall.radius);
    }
    if (!tops.empty()) {
        g.z_top.assign(set.n, -FAR_AWAY);
        for (size_t w = 0; w < walls.size(); ++w) {
            double& top = g.z_top[set.of.empty() ? w : set.of[w]];
            top = std::max(top, tops[w]);
        }
    }
    x->cut_z0 = std::move(set.cut_z0);
    x->cut_z1 = std::move(set.cut_z1);
    x->first = std::move(set.first);
    x->lowest = std::move(set.lowest);
    x->of = std::move(set.of);
    // What the measures read is held here now: the walls as given go back.
    std::vector<tg_reach_wall>().swap(set.merged);
    lp_vector<tg_reach_wall>().swap(walls);
    // Cells about a tool wide: a query then looks at a few cells.
    pc_index_walls(&g, x->max_radius);
    return x;
}

size_t tg_reach_walls_given(const tg_reach_walls* walls) {
    return walls ? walls->given : 0;
}

tg_reach_wall tg_reach_wall_of(const tg_reach_walls* walls, size_t i) {
    const size_t w = walls->of.empty() ? i : walls->of[i];
    const pc_shape s = walls->grid.walls[w];
    const pc_wall_info& info = walls->info[w];
    tg_reach_wall r{};
    r.piece.start = s.a;
    r.piece.end = s.b;
    r.piece.is_arc = info.is_arc;
    r.piece.centre = s.c;
    r.piece.ccw = info.ccw;
    r.radius = info.radius;
    r.tool_left = info.tool_left;
    r.z_low = walls->grid.z_low[w];
    r.z_high = walls->grid.z_high[w];
    r.falls = info.falls;
    return r;
}

bool tg_path_reaches_walls(const tg_reach_step* path, size_t n_path, const tg_reach_wall* walls,
                           size_t n_walls, double tolerance, tg_reach_fault* fault) {
    const tg_reach_walls_ptr x = pc_ready_copy(walls, n_walls, tolerance);
    return pc_path_reaches_walls(path, n_path, nullptr, x.get(), tolerance, fault);
}

bool tg_path_reaches_walls(lp_vector<tg_reach_step>&& path, tg_reach_walls* walls, double tolerance,
                           tg_reach_fault* fault) {
    lp_vector<tg_reach_step> held = std::move(path);
    return pc_path_reaches_walls(held.data(), held.size(), &held, walls, tolerance, fault);
}
