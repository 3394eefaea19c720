// Random outlines for compensated runs, from a seed of their own: closed
// outlines (star polygons with arc sides, notches, spikes, fillets and sides
// split into collinear pieces; rounded rectangles, slots, bores, combs,
// chambers joined by a neck) and open chains of lines and arcs; long runs of
// 600 and more pieces with a neck or a notch past piece 500, or a pass that
// comes back over walls past wall 1,000. Each outline becomes a run: where
// the tool stands, how it comes on (a line onto a line or an arc, or a
// tangent arc), the walls in program order and where it goes with G40 (a
// line, or an arc leaving the contour tangentially into the cutting side).
#pragma once

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "comp_reach_judge.h"

namespace comp_reach {

// A run as a program: the rapid to `from`, G41/G42 with a line to the first
// wall's start, one block for each wall, G40 with a line to `to`, or with
// `g40_arc` an arc about `g40_centre` from where the walls end to `to`.
struct contour_run {
    std::string name;
    run_walls run;
    pt from, to;
    double r = 0.1;  // tool radius, in the program's units
    bool mm = false; // a millimetre program (G21)
    int hold = 5;    // parameter 99
    bool g40_arc = false;
    pt g40_centre;
};

constexpr int G41_LINE = 3;

inline int first_wall_line(const contour_run& c) {
    return G41_LINE + 1 + static_cast<int>(c.run.lead_in.size());
}

// A number as the program writes it: to 0.0001 in or 0.001 mm.
inline double rounded(double v, bool mm) {
    const double unit = mm ? 1000.0 : 10000.0;
    const double r = std::round(v * unit) / unit;
    return r == 0 ? 0 : r;
}
inline std::string number(double v, bool mm) {
    char out[40];
    std::snprintf(out, sizeof out, mm ? "%.3f" : "%.4f", rounded(v, mm));
    return out;
}

// The run's walls as the program gives them: every number rounded as it is
// written, an arc's centre from its start and its rounded I and J.
inline void round_as_written(contour_run& c) {
    auto snap = [&](pt p) { return pt{rounded(p.x, c.mm), rounded(p.y, c.mm)}; };
    const pt g40_offset = c.run.walls.empty() ? pt{} : c.g40_centre - c.run.walls.back().b;
    auto written = [&](std::vector<piece>& pieces, int line) {
        for (piece& w : pieces) {
            const pt offset = w.c - w.a;
            w.a = snap(w.a);
            w.b = snap(w.b);
            w.c = w.a + snap(offset);
            w.line = line++;
        }
        for (size_t i = 1; i < pieces.size(); ++i)
            pieces[i].a = pieces[i - 1].b;
    };
    written(c.run.lead_in, G41_LINE + 1);
    written(c.run.walls, first_wall_line(c));
    if (!c.run.lead_in.empty()) c.run.walls.front().a = c.run.lead_in.back().b;
    c.from = snap(c.from);
    c.to = snap(c.to);
    if (c.g40_arc) c.g40_centre = c.run.walls.back().b + snap(g40_offset);
}

inline int g40_line(const contour_run& c) {
    return first_wall_line(c) + static_cast<int>(c.run.walls.size());
}

// The G40 block: a line to `to`, or the arc from where the walls end,
// turning to the cutting side.
inline std::string g40_block(const contour_run& c) {
    const bool mm = c.mm;
    const std::string end = "X" + number(c.to.x, mm) + " Y" + number(c.to.y, mm);
    if (!c.g40_arc) return "G40 G1 " + end + "\n";
    const pt ij = c.g40_centre - c.run.walls.back().b;
    return std::string("G40 ") + (c.run.side > 0 ? "G3 " : "G2 ") + end + " I" + number(ij.x, mm) + " J" +
           number(ij.y, mm) + "\n";
}

// The program text; the tool is D61.
inline std::string program_text(const contour_run& c) {
    std::ostringstream p;
    const bool mm = c.mm;
    p << "G90 G17 G40 " << (mm ? "G21" : "G20") << "\n";
    p << "G0 X" << number(c.from.x, mm) << " Y" << number(c.from.y, mm) << " Z0\n";
    const piece& first = c.run.lead_in.empty() ? c.run.walls.front() : c.run.lead_in.front();
    p << (c.run.side > 0 ? "G41" : "G42") << " D61 G1 X" << number(first.a.x, mm) << " Y"
      << number(first.a.y, mm) << " F20\n";
    auto block = [&](const piece& w, const char* note) {
        const std::string end = "X" + number(w.b.x, mm) + " Y" + number(w.b.y, mm);
        if (w.kind == LINE)
            p << "G1 " << end << note << "\n";
        else
            p << (w.kind == CCW ? "G3 " : "G2 ") << end << " I" << number(w.c.x - w.a.x, mm) << " J"
              << number(w.c.y - w.a.y, mm) << note << "\n";
    };
    for (const piece& w : c.run.lead_in)
        block(w, " ; lead-in");
    for (const piece& w : c.run.walls)
        block(w, "");
    p << g40_block(c) << "M2\n";
    return p.str();
}

// The pieces run the other way round.
inline std::vector<piece> turned_round(const std::vector<piece>& pieces) {
    std::vector<piece> turned;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        piece s = *it;
        std::swap(s.a, s.b);
        if (s.kind != LINE) s.kind = s.kind == CCW ? CW : CCW;
        turned.push_back(s);
    }
    return turned;
}

class outline_maker {
  public:
    explicit outline_maker(uint64_t seed) : rng_(seed) {}

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(double p) { return uniform(0, 1) < p; }

    // ---- Closed outlines, counter-clockwise, with the smallest feature.

    struct outline {
        std::string name;
        std::vector<piece> pieces;
        double feature = 1;
    };

    // A star polygon about the origin: convex and concave corners.
    std::vector<pt> star_corners(int n, double size) {
        std::vector<double> angles;
        for (int k = 0; k < n; ++k)
            angles.push_back(2 * PI * (k + uniform(0.15, 0.85)) / n);
        std::vector<pt> v;
        for (double a : angles) {
            const double rr = size * uniform(0.45, 1.0);
            v.push_back({rr * std::cos(a), rr * std::sin(a)});
        }
        return v;
    }

    static std::vector<piece> polygon(const std::vector<pt>& v) {
        std::vector<piece> out;
        for (size_t k = 0; k < v.size(); ++k)
            out.push_back({LINE, v[k], v[(k + 1) % v.size()], {}});
        return out;
    }

    // The arc from a to b bulging by `sag` to the left of a->b (negative:
    // to the right): the short way round, clockwise to bulge left.
    static piece bulged(pt a, pt b, double sag) {
        const double half = norm(b - a) / 2;
        const pt mid = (a + b) * 0.5;
        const pt n = left_of(b - a) * (1 / (2 * half));
        const double s = std::fabs(sag);
        const double radius = (half * half + s * s) / (2 * s);
        // The centre lies on the far side of the chord from the bulge.
        const pt c = mid + n * ((sag > 0 ? -1 : 1) * (radius - s));
        return {sag > 0 ? CW : CCW, a, b, c};
    }

    // Lines from a through the points to b.
    static void chain_to(std::vector<piece>& out, pt a, const std::vector<pt>& through) {
        for (const pt& p : through) {
            out.push_back({LINE, a, p, {}});
            a = p;
        }
    }

    // A star polygon whose sides may be arcs, carry a notch out of the
    // pocket or a spike into it, or be split into short collinear pieces,
    // and whose corners may be filleted; sizes of notches, spikes and fillets
    // go round r.
    outline star(double r_hint) {
        const int n = pick(3, 9);
        std::vector<pt> v = star_corners(n, uniform(1.0, 2.0));
        // Fillets at some corners: the corner replaced by an arc tangent to
        // both sides (recorded as points where the sides now end).
        struct corner_fillet {
            bool on = false;
            pt from, to, c;
            int kind = CCW;
        };
        std::vector<corner_fillet> fillets(v.size());
        std::vector<pt> starts(v.size()), ends(v.size());
        for (size_t k = 0; k < v.size(); ++k)
            starts[k] = v[k], ends[k] = v[(k + 1) % v.size()];
        for (size_t k = 0; k < v.size(); ++k) {
            if (!chance(0.3)) continue;
            const pt p = v[k], prev = v[(k + v.size() - 1) % v.size()], next = v[(k + 1) % v.size()];
            const pt u = (prev - p) * (1 / norm(prev - p)), w = (next - p) * (1 / norm(next - p));
            const double theta = std::acos(std::clamp(dot(u, w), -1.0, 1.0));
            const double rho = r_hint * uniform(0.3, 2.5);
            const double trim = rho / std::tan(theta / 2);
            if (trim > 0.3 * std::min(norm(prev - p), norm(next - p))) continue;
            corner_fillet& f = fillets[k];
            f.on = true;
            f.from = p + u * trim;
            f.to = p + w * trim;
            const pt bis = (u + w) * (1 / norm(u + w));
            f.c = p + bis * (rho / std::sin(theta / 2));
            f.kind = cross(p - prev, next - p) > 0 ? CCW : CW;
            ends[(k + v.size() - 1) % v.size()] = f.from;
            starts[k] = f.to;
        }
        outline o{"star", {}, 1e9};
        for (size_t k = 0; k < v.size(); ++k) {
            if (fillets[k].on) {
                o.pieces.push_back({fillets[k].kind, fillets[k].from, fillets[k].to, fillets[k].c});
                o.feature = std::min(o.feature, norm(fillets[k].c - fillets[k].to));
            }
            side(o, starts[k], ends[k], r_hint);
        }
        o.name = "star" + std::to_string(n);
        return o;
    }

    // One side from a to b, as a plain line or one of its variants.
    void side(outline& o, pt a, pt b, double r_hint) {
        const double len = norm(b - a);
        const pt d = (b - a) * (1 / len), in = left_of(d);
        const int variant = pick(0, 9);
        if (variant <= 1) { // an arc side, bulging out of or into the pocket
            o.pieces.push_back(bulged(a, b, (variant == 0 ? -1 : 1) * len * uniform(0.05, 0.2)));
            o.feature = std::min(o.feature, len);
        } else if (variant <= 3 && len > 6 * r_hint) { // a notch or a spike
            const double width = r_hint * uniform(0.6, 3.5);
            const double depth = r_hint * uniform(0.5, 3.0) * (variant == 2 ? -1 : 1);
            const double at = uniform(0.25, 0.75) * (len - width);
            const pt p0 = a + d * at, p1 = p0 + d * width;
            chain_to(o.pieces, a, {p0, p0 + in * depth, p1 + in * depth, p1, b});
            o.feature = std::min(o.feature, std::fabs(depth));
        } else if (variant == 4) { // collinear pieces, the shorter than r
            const int parts = pick(2, 7);
            std::vector<pt> through;
            for (int k = 1; k < parts; ++k)
                through.push_back(a + d * (len * k / parts + (k == parts - 1 ? len / parts * 0.6 : 0)));
            through.push_back(b);
            chain_to(o.pieces, a, through);
            o.feature = std::min(o.feature, len);
        } else {
            o.pieces.push_back({LINE, a, b, {}});
            o.feature = std::min(o.feature, len);
        }
    }

    // A rectangle w x h with round corners of radius rho (0: sharp).
    static outline rounded_rectangle(double w, double h, double rho) {
        outline o{"rounded rectangle", {}, std::min(w, h)};
        const double x = w / 2, y = h / 2;
        auto corner = [&](pt c, pt from, pt to) {
            if (rho > 0) o.pieces.push_back({CCW, from, to, c});
        };
        o.pieces.push_back({LINE, {-x + rho, -y}, {x - rho, -y}, {}});
        corner({x - rho, -y + rho}, {x - rho, -y}, {x, -y + rho});
        o.pieces.push_back({LINE, {x, -y + rho}, {x, y - rho}, {}});
        corner({x - rho, y - rho}, {x, y - rho}, {x - rho, y});
        o.pieces.push_back({LINE, {x - rho, y}, {-x + rho, y}, {}});
        corner({-x + rho, y - rho}, {-x + rho, y}, {-x, y - rho});
        o.pieces.push_back({LINE, {-x, y - rho}, {-x, -y + rho}, {}});
        corner({-x + rho, -y + rho}, {-x, -y + rho}, {-x + rho, -y});
        if (rho > 0) o.feature = std::min(o.feature, rho);
        return o;
    }

    // A bore: one full turn, or two halves.
    outline bore(double radius) {
        outline o{"bore", {}, radius};
        const pt a{radius, 0}, b{-radius, 0};
        if (chance(0.5)) {
            o.pieces.push_back({CCW, a, a, {0, 0}});
        } else {
            o.pieces.push_back({CCW, a, b, {0, 0}});
            o.pieces.push_back({CCW, b, a, {0, 0}});
        }
        return o;
    }

    // Two chambers joined by a neck of the width given.
    static outline neck(double chamber, double length, double width) {
        const double c = chamber, l = length / 2, w = width / 2;
        outline o{"neck", polygon({{-l - c, -c / 2},
                                   {-l, -c / 2},
                                   {-l, -w},
                                   {l, -w},
                                   {l, -c / 2},
                                   {l + c, -c / 2},
                                   {l + c, c / 2},
                                   {l, c / 2},
                                   {l, w},
                                   {-l, w},
                                   {-l, c / 2},
                                   {-l - c, c / 2}}),
                  width};
        return o;
    }

    // A rectangle whose bottom carries `teeth` notches of the width given.
    static outline comb(int teeth, double width, double depth) {
        const double pitch = 2.5 * width, w = teeth * pitch + width, h = 1.0 + depth;
        outline o{"comb", {}, width};
        std::vector<pt> through;
        for (int k = 0; k < teeth; ++k) {
            const double x0 = width + k * pitch;
            through.push_back({x0, 0});
            through.push_back({x0, -depth});
            through.push_back({x0 + width, -depth});
            through.push_back({x0 + width, 0});
        }
        through.push_back({w + width, 0});
        through.push_back({w + width, h});
        through.push_back({0, h});
        through.push_back({0, 0});
        chain_to(o.pieces, {0, 0}, through);
        return o;
    }

    // Lines of the outline cut into collinear pieces until it has about
    // `count` pieces.
    static outline densified(const outline& o, int count) {
        double total = 0;
        for (const piece& s : o.pieces)
            if (s.kind == LINE) total += length_of(s);
        const double each = total / std::max(1, count - static_cast<int>(o.pieces.size()));
        outline out{o.name + " in pieces", {}, o.feature};
        for (const piece& s : o.pieces) {
            if (s.kind != LINE) {
                out.pieces.push_back(s);
                continue;
            }
            const int parts = std::max(1, static_cast<int>(std::round(length_of(s) / each)));
            for (int k = 0; k < parts; ++k)
                out.pieces.push_back({LINE, point_at(s, double(k) / parts), point_at(s, double(k + 1) / parts), {}});
        }
        return out;
    }

    // Whether no two pieces that do not follow each other come within
    // `gap` of each other (on points `gap` apart).
    static bool simple(const std::vector<piece>& pieces, bool closed, double gap) {
        const piece_grid grid(pieces, gap);
        for (size_t i = 0; i < pieces.size(); ++i) {
            bool ok = true;
            along(pieces[i], gap, [&](pt p, double) {
                grid.near(p, gap, [&](int j) {
                    const size_t n = pieces.size();
                    const size_t jj = static_cast<size_t>(j);
                    const bool neighbour = jj == i || jj == i + 1 || jj + 1 == i ||
                                           (closed && ((i == 0 && jj == n - 1) || (jj == 0 && i == n - 1)));
                    if (!neighbour && distance_to_written(pieces[jj], p) < gap / 2) ok = false;
                });
            });
            if (!ok) return false;
        }
        return true;
    }

    // ---- Open chains

    // A chain of lines and arcs turning left and right, none crossing.
    std::vector<piece> open_chain(int count, double size) {
        for (;;) {
            std::vector<piece> out;
            pt at{0, 0};
            double heading = uniform(0, 2 * PI);
            for (int k = 0; k < count; ++k) {
                heading += uniform(-2.4, 2.4) * (k > 0);
                const pt d{std::cos(heading), std::sin(heading)};
                const double len = size * uniform(1.0, 3.0);
                if (chance(0.35)) {
                    const double turn = uniform(0.4, 2.0) * (chance(0.5) ? 1 : -1);
                    const double radius = len / std::fabs(turn);
                    const pt c = at + left_of(d) * (turn > 0 ? radius : -radius);
                    const double a0 = angle_of(at, c) + turn;
                    const pt end = c + pt{std::cos(a0), std::sin(a0)} * radius;
                    out.push_back({turn > 0 ? CCW : CW, at, end, c});
                    heading += turn;
                    at = end;
                } else {
                    out.push_back({LINE, at, at + d * len, {}});
                    at = at + d * len;
                }
            }
            if (simple(out, false, size * 0.5)) return out;
        }
    }

    // ---- Runs

    // A closed outline as a run: counter-clockwise or turned round, the
    // tool inside or outside, entered at a random point of a random wall
    // (or at its corner) by a line or a tangent arc, led out to
    // where it came from or elsewhere.
    contour_run closed_run(const outline& o, double r, bool inside, bool ccw, int entry_wall = -1) {
        const std::vector<piece> walls = ccw ? o.pieces : turned_round(o.pieces);
        const int n = static_cast<int>(walls.size());
        const int k = entry_wall >= 0 ? entry_wall % n : pick(0, n - 1);
        const double t = chance(0.15) ? 0.0 : uniform(0.05, 0.95);
        std::vector<piece> ordered;
        const piece& w = walls[static_cast<size_t>(k)];
        const pt entry = point_at(w, t);
        auto part = [](const piece& s, pt a, pt b) {
            piece p = s;
            p.a = a, p.b = b;
            return p;
        };
        if (t > 0) ordered.push_back(part(w, entry, w.b));
        else ordered.push_back(w);
        for (int i = 1; i < n; ++i)
            ordered.push_back(walls[static_cast<size_t>((k + i) % n)]);
        if (t > 0) ordered.push_back(part(w, w.a, entry));
        contour_run c;
        c.name = o.name + (inside ? " pocket" : " outside") + (ccw ? " ccw" : " cw");
        c.r = r;
        c.run.side = inside == ccw ? 1 : -1;
        c.run.walls = ordered;
        lead_on(c, entry, direction_at(w, t), inside);
        return c;
    }

    // An open chain as a run: the tool on either side, in from the side it
    // cuts on and out to the same side.
    contour_run open_run(std::vector<piece> chain, double r) {
        contour_run c;
        c.name = "open chain";
        c.r = r;
        c.run.side = chance(0.5) ? 1 : -1;
        c.run.walls = chain;
        // In by a line from well in front of the chain's free start: a
        // lead that passes that point nearer than r is left to the tests of
        // their own.
        const pt d = direction_at(chain.front(), 0), n = left_of(d) * c.run.side;
        const double a = uniform(-PI / 6, PI / 6);
        const pt u{n.x * std::cos(a) - n.y * std::sin(a), n.x * std::sin(a) + n.y * std::cos(a)};
        c.from = chain.front().a + u * (r * uniform(1.3, 4));
        const piece& last = chain.back();
        c.to = last.b + cutting_normal(last, 1, c.run.side) * (r * uniform(1.5, 4)) +
               direction_at(last, 1) * (r * uniform(0, 2));
        return c;
    }

    // The lead: a line from a point on the cutting side (within 60 degrees
    // of square, 0.5 to 4 tool radii away), or a tangent quarter arc of
    // radius r to 3 r (exactly r in one of six: its start r from the
    // wall); out to where it came from, or elsewhere on the cutting side.
    void lead_on(contour_run& c, pt entry, pt dir, bool inside) {
        const double r = c.r;
        const pt n = left_of(dir) * c.run.side;
        auto off = [&](pt at, double lo, double hi) {
            const double a = uniform(-PI / 3, PI / 3);
            const pt u{n.x * std::cos(a) - n.y * std::sin(a), n.x * std::sin(a) + n.y * std::cos(a)};
            return at + u * (r * uniform(lo, hi));
        };
        const int way = pick(0, 2);
        if (way <= 1) {
            c.from = off(entry, inside ? 0.5 : 1.2, 4);
        } else {
            const double rho = chance(0.5) ? r : r * uniform(1, 3);
            const pt centre = entry + n * rho;
            const pt start = centre - dir * rho;
            const piece arc{c.run.side > 0 ? CCW : CW, start, entry, centre};
            c.run.lead_in.push_back(arc);
            c.from = off(start, inside ? 0.5 : 1.2, 3);
        }
        c.to = chance(0.6) ? c.from : off(c.run.walls.back().b, inside ? 0.5 : 1.2, 4);
        if (chance(0.25)) leave_on_g40_arc(c);
    }

    // The G40 block as an arc, where the tool's way along it keeps clear:
    // a quarter arc of 1.1 to 3 tool radii from where the walls end,
    // tangent to the last, turning into the cutting side. The tool runs its
    // copy (the tool's radius nearer its centre) and then on to its end.
    void leave_on_g40_arc(contour_run& c) {
        const double r = c.r, rho = r * uniform(1.1, 3);
        const piece& last = c.run.walls.back();
        const pt at = last.b, dir = direction_at(last, 1), n = left_of(dir) * c.run.side;
        const pt centre = at + n * rho;
        const piece copy{c.run.side > 0 ? CCW : CW, at + n * r, centre + dir * (rho - r), centre};
        const piece on{LINE, copy.b, centre + dir * rho, {}};
        const piece_grid walls(c.run.walls, r);
        bool clear = true;
        for (const piece& s : {copy, on})
            along(s, r / 16, [&](pt q, double) { clear = clear && walls.nearest(q, r) >= r * 0.999; });
        if (!clear) return;
        c.g40_arc = true;
        c.g40_centre = centre;
        c.to = on.b;
    }

  private:
    std::mt19937_64 rng_;
};

} // namespace comp_reach
