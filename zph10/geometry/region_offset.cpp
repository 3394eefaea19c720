// The exact offset of a region: every outline turned so that the region lies
// on its left, each piece offset to the left by the outline's distance (a
// line moved along its normal, an arc's radius grown or shrunk), an arc
// round each corner where the outline turns right (the region's side opens
// there), the offsets cut where they meet, and the parts kept whose middle
// keeps every distance on the region's side of every outline; the parts
// kept are joined end to end into rings.
#include "zph10/geometry/region_offset.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "zph10/geometry/path_crossing.h"

namespace {

constexpr double TURN = 6.283185307179586;

tg_pnt plus(tg_pnt a, tg_pnt b) {
    return {a.x + b.x, a.y + b.y};
}
tg_pnt minus(tg_pnt a, tg_pnt b) {
    return {a.x - b.x, a.y - b.y};
}
tg_pnt times(tg_pnt a, double k) {
    return {a.x * k, a.y * k};
}
double cross(tg_pnt a, tg_pnt b) {
    return a.x * b.y - a.y * b.x;
}
double dot(tg_pnt a, tg_pnt b) {
    return a.x * b.x + a.y * b.y;
}
double norm(tg_pnt a) {
    return std::hypot(a.x, a.y);
}
tg_pnt left_of(tg_pnt d) {
    return {-d.y, d.x};
}

double radius_of(const tg_path_piece& p) {
    return norm(minus(p.start, p.centre));
}

double turned_to(const tg_path_piece& p, tg_pnt q) {
    return tg_arc_turned_to(p, q);
}

// An arc's sweep along its travel, in (0, 2 pi]: a whole turn where it ends
// where it starts.
double sweep_of(const tg_path_piece& p) {
    const double s = turned_to(p, p.end);
    return s > 0.0 ? s : TURN;
}

// The point at fraction u of the piece.
tg_pnt point_at(const tg_path_piece& p, double u) {
    if (!p.is_arc) return plus(p.start, times(minus(p.end, p.start), u));
    const double a0 = std::atan2(p.start.y - p.centre.y, p.start.x - p.centre.x);
    const double a = a0 + (p.ccw ? 1.0 : -1.0) * sweep_of(p) * u;
    const double r = radius_of(p);
    return {p.centre.x + r * std::cos(a), p.centre.y + r * std::sin(a)};
}

// The unit direction of travel at fraction u.
tg_pnt direction_at(const tg_path_piece& p, double u) {
    if (!p.is_arc) {
        const tg_pnt d = minus(p.end, p.start);
        return times(d, 1.0 / norm(d));
    }
    const tg_pnt radial = minus(point_at(p, u), p.centre);
    const tg_pnt d = times(left_of(radial), 1.0 / norm(radial));
    return p.ccw ? d : times(d, -1.0);
}

// The fraction of the piece at q, a point of its line or circle.
double fraction_of(const tg_path_piece& p, tg_pnt q) {
    if (!p.is_arc) {
        const tg_pnt d = minus(p.end, p.start);
        return dot(minus(q, p.start), d) / dot(d, d);
    }
    return turned_to(p, q) / sweep_of(p);
}

double length_of(const tg_path_piece& p) {
    return p.is_arc ? radius_of(p) * sweep_of(p) : norm(minus(p.end, p.start));
}

// The distance from q to the piece.
double distance_to(const tg_path_piece& p, tg_pnt q) {
    if (!p.is_arc) {
        const tg_pnt d = minus(p.end, p.start);
        const double len2 = dot(d, d);
        const double t = len2 > 0.0 ? std::clamp(dot(minus(q, p.start), d) / len2, 0.0, 1.0) : 0.0;
        return norm(minus(q, plus(p.start, times(d, t))));
    }
    if (turned_to(p, q) <= sweep_of(p)) return std::fabs(norm(minus(q, p.centre)) - radius_of(p));
    return std::min(norm(minus(q, p.start)), norm(minus(q, p.end)));
}

struct box {
    double x0, y0, x1, y1;
};

box box_of(const tg_path_piece& p) {
    box b{std::min(p.start.x, p.end.x), std::min(p.start.y, p.end.y), std::max(p.start.x, p.end.x),
          std::max(p.start.y, p.end.y)};
    if (!p.is_arc) return b;
    const double r = radius_of(p);
    const double sweep = sweep_of(p);
    for (const tg_pnt q : {tg_pnt{p.centre.x + r, p.centre.y}, tg_pnt{p.centre.x, p.centre.y + r},
                           tg_pnt{p.centre.x - r, p.centre.y}, tg_pnt{p.centre.x, p.centre.y - r}})
        if (turned_to(p, q) <= sweep) {
            b.x0 = std::min(b.x0, q.x), b.y0 = std::min(b.y0, q.y);
            b.x1 = std::max(b.x1, q.x), b.y1 = std::max(b.y1, q.y);
        }
    return b;
}

// Twice the signed area an outline encloses: positive counter-clockwise.
double area2_of(const std::vector<tg_path_piece>& pieces) {
    double sum = 0.0;
    for (const tg_path_piece& p : pieces) {
        sum += cross(p.start, p.end);
        if (p.is_arc) {
            const double r = radius_of(p), s = sweep_of(p);
            sum += (p.ccw ? 1.0 : -1.0) * r * r * (s - std::sin(s));
        }
    }
    return sum;
}

tg_path_piece reversed(const tg_path_piece& p) {
    tg_path_piece r = p;
    std::swap(r.start, r.end);
    r.ccw = !p.ccw;
    return r;
}

// The outlines' pieces by cells of the plane: what lies near a point, and
// what a ray to the right of it may cross.
struct piece_index {
    struct entry {
        size_t outline;
        tg_path_piece piece;
        box b;
    };
    std::vector<entry> entries;
    double x0 = 0, y0 = 0, cell = 1;
    long nx = 1, ny = 1;
    std::vector<std::vector<size_t>> cells; // by row, then column
    std::vector<std::vector<size_t>> rows;  // each row's entries

    long col(double x) const { return std::clamp(long(std::floor((x - x0) / cell)), 0L, nx - 1); }
    long row(double y) const { return std::clamp(long(std::floor((y - y0) / cell)), 0L, ny - 1); }

    explicit piece_index(const std::vector<tg_offset_outline>& outlines) {
        box all{1e300, 1e300, -1e300, -1e300};
        for (size_t o = 0; o < outlines.size(); ++o)
            for (const tg_path_piece& p : outlines[o].pieces) {
                const box b = box_of(p);
                entries.push_back({o, p, b});
                all = {std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
                       std::max(all.y1, b.y1)};
            }
        if (entries.empty()) return;
        x0 = all.x0, y0 = all.y0;
        const double extent = std::max({all.x1 - all.x0, all.y1 - all.y0, 1e-9});
        cell = extent / 128.0;
        nx = long((all.x1 - all.x0) / cell) + 1, ny = long((all.y1 - all.y0) / cell) + 1;
        cells.resize(size_t(nx * ny));
        rows.resize(size_t(ny));
        for (size_t i = 0; i < entries.size(); ++i) {
            const box& b = entries[i].b;
            for (long r = row(b.y0); r <= row(b.y1); ++r) {
                rows[size_t(r)].push_back(i);
                for (long c = col(b.x0); c <= col(b.x1); ++c) cells[size_t(r * nx + c)].push_back(i);
            }
        }
    }

    // Whether q lies nearer than its outline's distance (less `slack`) to
    // some piece.
    bool too_near(tg_pnt q, const std::vector<tg_offset_outline>& outlines, double reach, double slack,
                  std::vector<size_t>* stamp, size_t query) const {
        if (entries.empty()) return false;
        for (long r = row(q.y - reach); r <= row(q.y + reach); ++r)
            for (long c = col(q.x - reach); c <= col(q.x + reach); ++c)
                for (size_t i : cells[size_t(r * nx + c)]) {
                    if ((*stamp)[i] == query) continue;
                    (*stamp)[i] = query;
                    const entry& e = entries[i];
                    const double d = outlines[e.outline].distance - slack;
                    if (q.x < e.b.x0 - d || q.x > e.b.x1 + d || q.y < e.b.y0 - d || q.y > e.b.y1 + d) continue;
                    if (distance_to(e.piece, q) < d) return true;
                }
        return false;
    }

    // For each outline, whether q lies inside it: the crossings of the ray
    // from q to the right with its pieces, counted.
    std::vector<bool> inside(tg_pnt q, size_t count) const {
        std::vector<bool> in(count, false);
        if (entries.empty()) return in;
        const long r = row(q.y);
        if (q.y < y0 || q.y > y0 + double(ny) * cell) return in;
        for (size_t i : rows[size_t(r)]) {
            const entry& e = entries[i];
            if (q.y < e.b.y0 || q.y >= e.b.y1 || q.x > e.b.x1) continue;
            const tg_path_piece& p = e.piece;
            if (!p.is_arc) {
                const double ay = p.start.y, by = p.end.y;
                if ((ay <= q.y) == (by <= q.y)) continue;
                const double x = p.start.x + (q.y - ay) * (p.end.x - p.start.x) / (by - ay);
                if (x > q.x) in[e.outline] = !in[e.outline];
                continue;
            }
            // The arc as the pieces between its ends and its highest and
            // lowest points, each of which rises or falls all along: each
            // crosses the row once where its ends lie on either side of it,
            // by the half-open rule of the lines. An end on the row, or a
            // circle that only touches it, is then counted as a line through
            // that point would be, whether round-off puts the circle a hair
            // across the row or not (the row through a ring's bottom, where
            // another outline's offset runs along it, was counted inside in
            // one unit and outside in the other).
            const double rr = radius_of(p), sweep = sweep_of(p);
            std::pair<double, tg_pnt> stops[4] = {{0.0, p.start}};
            size_t n = 1;
            for (const double side : {1.0, -1.0}) {
                const tg_pnt extreme{p.centre.x, p.centre.y + side * rr};
                const double t = turned_to(p, extreme);
                if (t > 0.0 && t < sweep) stops[n++] = {t, extreme};
            }
            if (n == 3 && stops[2].first < stops[1].first) std::swap(stops[1], stops[2]);
            stops[n++] = {sweep, p.end};
            const double dy = q.y - p.centre.y, h = std::sqrt(std::max(0.0, rr * rr - dy * dy));
            for (size_t k = 0; k + 1 < n; ++k) {
                if ((stops[k].second.y <= q.y) == (stops[k + 1].second.y <= q.y)) continue;
                // The half of the circle the piece runs on: its middle's.
                const tg_pnt middle = point_at(p, (stops[k].first + stops[k + 1].first) / 2 / sweep);
                const double x = middle.x < p.centre.x ? p.centre.x - h : p.centre.x + h;
                if (x > q.x) in[e.outline] = !in[e.outline];
            }
        }
        return in;
    }
};

// The offset candidates of one outline, turned so that the region lies on
// its left.
void offset_candidates(const tg_offset_outline& o, std::vector<tg_path_piece>* out) {
    std::vector<tg_path_piece> ps;
    for (const tg_path_piece& p : o.pieces)
        if (length_of(p) > 0.0) ps.push_back(p);
    if (ps.empty()) return;
    const bool ccw = area2_of(ps) > 0.0;
    if (ccw != o.region_inside) {
        std::reverse(ps.begin(), ps.end());
        for (tg_path_piece& p : ps) p = reversed(p);
    }
    const double d = o.distance;
    const size_t n = ps.size();
    std::vector<bool> gone(n, false);
    for (size_t i = 0; i < n; ++i) {
        const tg_path_piece& p = ps[i];
        tg_path_piece c = p;
        if (!p.is_arc) {
            const tg_pnt shift = times(left_of(direction_at(p, 0.0)), d);
            c.start = plus(p.start, shift), c.end = plus(p.end, shift);
        } else {
            const double r = radius_of(p), to = p.ccw ? r - d : r + d;
            if (to <= 0.0) {
                gone[i] = true;
                continue;
            }
            c.start = plus(p.centre, times(minus(p.start, p.centre), to / r));
            c.end = plus(p.centre, times(minus(p.end, p.centre), to / r));
            if (norm(minus(p.start, p.end)) == 0.0) c.end = c.start;
        }
        out->push_back(c);
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        const tg_pnt v = ps[i].end;
        if (gone[i] || gone[j]) {
            // The arc that vanished: its ends are points the region keeps off.
            out->push_back({{v.x + d, v.y}, {v.x + d, v.y}, true, v, false, 0});
            continue;
        }
        const tg_pnt din = direction_at(ps[i], 1.0), dout = direction_at(ps[j], 0.0);
        const double turn = cross(din, dout);
        if (turn > 1e-12 || (std::fabs(turn) <= 1e-12 && dot(din, dout) > 0.0)) continue;
        out->push_back({plus(v, times(left_of(din), d)), plus(v, times(left_of(dout), d)), true, v, false, 0});
    }
}

// A piece cut at points of it: the parts between, in order.
void cut_at(const tg_path_piece& p, std::vector<std::pair<double, tg_pnt>> at, double least,
            std::vector<tg_path_piece>* parts) {
    // A point at an end is none to cut at (and a point a hair before an
    // arc's start would sort as its end).
    at.erase(std::remove_if(at.begin(), at.end(),
                            [&](const auto& a) {
                                return norm(minus(a.second, p.start)) < least || norm(minus(a.second, p.end)) < least;
                            }),
             at.end());
    std::sort(at.begin(), at.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    tg_pnt from = p.start;
    for (const auto& [u, q] : at) {
        if (norm(minus(q, from)) < least) continue;
        tg_path_piece part = p;
        part.start = from, part.end = q;
        parts->push_back(part);
        from = q;
    }
    tg_path_piece last = p;
    last.start = from;
    if (norm(minus(p.end, from)) >= least || (p.is_arc && at.empty())) parts->push_back(last);
}

} // namespace

bool tg_offset_region(const std::vector<tg_offset_outline>& outlines, double tolerance,
                      std::vector<std::vector<tg_path_piece>>* rings) {
    rings->clear();
    const double least = tolerance * 1e-3;
    std::vector<tg_path_piece> cands;
    for (const tg_offset_outline& o : outlines) offset_candidates(o, &cands);
    // Where the candidates meet, by a sweep of their boxes along X.
    std::vector<box> boxes(cands.size());
    for (size_t i = 0; i < cands.size(); ++i) boxes[i] = box_of(cands[i]);
    std::vector<size_t> by_x(cands.size());
    std::iota(by_x.begin(), by_x.end(), size_t{0});
    std::sort(by_x.begin(), by_x.end(), [&](size_t a, size_t b) { return boxes[a].x0 < boxes[b].x0; });
    std::vector<std::vector<std::pair<double, tg_pnt>>> cuts(cands.size());
    auto end_on = [&](size_t i, size_t j) {
        // An end of j on i (a part that runs up to another and stops).
        for (const tg_pnt q : {cands[j].start, cands[j].end})
            if (distance_to(cands[i], q) < least) cuts[i].push_back({fraction_of(cands[i], q), q});
    };
    for (size_t k = 0; k < by_x.size(); ++k) {
        const size_t i = by_x[k];
        for (size_t m = k + 1; m < by_x.size() && boxes[by_x[m]].x0 <= boxes[i].x1 + least; ++m) {
            const size_t j = by_x[m];
            if (boxes[j].y0 > boxes[i].y1 + least || boxes[i].y0 > boxes[j].y1 + least) continue;
            tg_pnt at[2];
            const int n = tg_pieces_meet(cands[i], cands[j], at);
            for (int t = 0; t < n; ++t) {
                cuts[i].push_back({fraction_of(cands[i], at[t]), at[t]});
                cuts[j].push_back({fraction_of(cands[j], at[t]), at[t]});
            }
            end_on(i, j);
            end_on(j, i);
        }
    }
    std::vector<tg_path_piece> parts;
    for (size_t i = 0; i < cands.size(); ++i) cut_at(cands[i], cuts[i], least, &parts);
    // The parts whose middle keeps every distance, on the region's side.
    const piece_index index(outlines);
    double reach = 0.0;
    for (const tg_offset_outline& o : outlines) reach = std::max(reach, o.distance);
    std::vector<size_t> stamp(index.entries.size(), 0);
    std::vector<tg_path_piece> kept;
    size_t query = 0;
    for (const tg_path_piece& p : parts) {
        const tg_pnt mid = point_at(p, 0.5);
        if (index.too_near(mid, outlines, reach, least, &stamp, ++query)) continue;
        const std::vector<bool> in = index.inside(mid, outlines.size());
        bool on_side = true;
        for (size_t o = 0; o < outlines.size() && on_side; ++o) on_side = in[o] == outlines[o].region_inside;
        if (!on_side) continue;
        // Two outlines' offsets that run along one another give the part twice.
        bool twice = false;
        for (const tg_path_piece& k : kept)
            if (norm(minus(k.start, p.start)) < least && norm(minus(k.end, p.end)) < least &&
                norm(minus(point_at(k, 0.5), mid)) < least) {
                twice = true;
                break;
            }
        if (!twice) kept.push_back(p);
    }
    // The parts joined end to end: where more than one part leaves a point
    // (two rings that touch there), the one that turns furthest left keeps
    // to the region on the left of the part that came in.
    std::unordered_multimap<long long, size_t> starts;
    const double snap = std::max(least * 10.0, 1e-12);
    auto key = [&](tg_pnt q) {
        return (long long)std::llround(q.x / snap) * 1000003LL ^ (long long)std::llround(q.y / snap);
    };
    auto leaving = [&](tg_pnt q) {
        std::vector<size_t> found;
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy) {
                const tg_pnt probe{q.x + double(dx) * snap, q.y + double(dy) * snap};
                const auto range = starts.equal_range(key(probe));
                for (auto it = range.first; it != range.second; ++it)
                    if (norm(minus(kept[it->second].start, q)) <= snap &&
                        std::find(found.begin(), found.end(), it->second) == found.end())
                        found.push_back(it->second);
            }
        return found;
    };
    for (size_t i = 0; i < kept.size(); ++i) starts.insert({key(kept[i].start), i});
    std::vector<bool> used(kept.size(), false);
    for (size_t first = 0; first < kept.size(); ++first) {
        if (used[first]) continue;
        std::vector<tg_path_piece> ring{kept[first]};
        used[first] = true;
        size_t at = first;
        for (size_t guard = 0;; ++guard) {
            if (guard > kept.size()) {
                rings->clear();
                return false;
            }
            const tg_pnt end = kept[at].end;
            const tg_pnt back = times(direction_at(kept[at], 1.0), -1.0);
            size_t best = kept.size();
            double best_turn = 0.0;
            for (size_t c : leaving(end)) {
                if (used[c] && c != first) continue;
                const tg_pnt d = direction_at(kept[c], 0.0);
                double ccw = std::atan2(cross(back, d), dot(back, d));
                if (ccw < 0.0) ccw += TURN;
                double clockwise = TURN - ccw;
                if (clockwise <= 1e-9) clockwise = TURN;
                if (best == kept.size() || clockwise < best_turn) best = c, best_turn = clockwise;
            }
            if (best == kept.size()) {
                rings->clear();
                return false;
            }
            if (best == first) break;
            used[best] = true;
            ring.push_back(kept[best]);
            at = best;
        }
        // A ring of no area is the trace of a touch, not a region.
        if (std::fabs(area2_of(ring)) > least * least) rings->push_back(std::move(ring));
    }
    return true;
}
