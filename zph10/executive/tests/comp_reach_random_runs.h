// The random runs of the reach rule's property test, from an outline maker:
// a closed or open run of 3 to 40 pieces (stars, rounded rectangles, bores,
// necks, combs, open chains), then its hold-back, units and rounding as a
// program writes them. Shared so that the verdict table records the same
// runs the property test holds to the rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "comp_reach_fixture.h"
#include "comp_reach_outlines.h"

namespace comp_reach {

// A number from the environment (a sweep's seed or count), or `fallback`.
inline uint64_t env_number(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// How many random cases a test runs, from the environment: its seed and
// count (`seed_name`, `cases_name`, else the defaults), COMP_REACH_ONLY
// (case + 1: that case alone) and COMP_REACH_MAX_BROKEN (stop after that
// many broken cases; a sweep counts them all).
struct random_sweep {
    uint64_t seed;
    int cases, only, max_broken;
};
inline random_sweep random_sweep_from_env(const char* seed_name, uint64_t seed, const char* cases_name,
                                          int cases) {
    return {env_number(seed_name, seed), static_cast<int>(env_number(cases_name, static_cast<uint64_t>(cases))),
            static_cast<int>(env_number("COMP_REACH_ONLY", 0)) - 1,
            static_cast<int>(env_number("COMP_REACH_MAX_BROKEN", 5))};
}

// A random closed or open run of 3 to 40 pieces.
inline contour_run random_small_run(outline_maker& m) {
    const int family = m.pick(0, 9);
    const double r0 = m.uniform(0.05, 0.25);
    outline_maker::outline o;
    double r = r0;
    if (family <= 3) {
        for (;;) {
            o = m.star(r0);
            if (o.pieces.size() <= 40 && outline_maker::simple(o.pieces, true, 0.01)) break;
        }
        r = std::min(r0, m.uniform(0.1, 0.75) * o.feature);
    } else if (family == 4) {
        const double rho = m.chance(0.3) ? 0.0 : m.uniform(0.05, 0.5);
        o = outline_maker::rounded_rectangle(m.uniform(1.2, 3), m.uniform(1.0, 2), rho);
        r = m.uniform(0.1, 0.75) * (rho > 0 ? rho * 2 : o.feature / 2);
    } else if (family == 5) {
        o = m.bore(m.uniform(0.3, 1.5));
        r = m.uniform(0.2, 1.2) * o.feature;
    } else if (family == 6) {
        o = outline_maker::neck(m.uniform(0.8, 1.5), m.uniform(0.2, 1.0), m.uniform(0.1, 0.5));
        r = m.uniform(0.3, 1.5) * o.feature / 2;
    } else if (family == 7) {
        o = outline_maker::comb(m.pick(1, 9), m.uniform(0.1, 0.3), m.uniform(0.1, 0.5));
        r = m.uniform(0.2, 1.5) * o.feature / 2;
    } else {
        const int n = m.pick(3, 40);
        const double size = m.uniform(0.2, 0.6);
        contour_run c = m.open_run(m.open_chain(n, size), m.uniform(0.1, 0.75) * size);
        return c;
    }
    const bool inside = family == 5 || m.chance(0.7);
    return m.closed_run(o, r, inside, m.chance(0.5));
}

// The run's hold-back (1, 5 or 50), its units (a millimetre program in
// three), the radius and every number rounded as the program writes them.
inline void finish_random_run(contour_run& c, outline_maker& m) {
    static const int holds_of[] = {1, 5, 50};
    c.hold = holds_of[m.pick(0, 2)];
    c.mm = m.chance(0.3);
    if (c.mm) {
        for (std::vector<piece>* pieces : {&c.run.walls, &c.run.lead_in})
            for (piece& w : *pieces)
                w.a = w.a * MM_PER_INCH, w.b = w.b * MM_PER_INCH, w.c = w.c * MM_PER_INCH;
        c.from = c.from * MM_PER_INCH, c.to = c.to * MM_PER_INCH, c.r *= MM_PER_INCH;
        c.g40_centre = c.g40_centre * MM_PER_INCH;
    }
    c.r = rounded(c.r, c.mm);
    round_as_written(c);
}

// A closed run left along a tangent quarter arc of radius 0.3 r to 3 r (r in
// one of four) from the point where it closes, turning to the cutting side:
// the arc is a wall like the rest; the lead-out goes on from its end to a
// point on the cutting side, 0.5 to 3 tool radii away.
inline void leave_along_arc(contour_run& c, outline_maker& m) {
    const piece& last = c.run.walls.back();
    const pt at = last.b, dir = direction_at(last, 1), n = left_of(dir) * c.run.side;
    const double rho = m.chance(0.25) ? c.r : c.r * m.uniform(0.3, 3);
    const pt centre = at + n * rho;
    const piece arc{c.run.side > 0 ? CCW : CW, at, centre + dir * rho, centre};
    c.run.walls.push_back(arc);
    c.g40_arc = false;
    const double a = m.uniform(-PI / 3, PI / 3);
    const pt u{n.x * std::cos(a) - n.y * std::sin(a), n.x * std::sin(a) + n.y * std::cos(a)};
    c.to = arc.b + u * (c.r * m.uniform(0.5, 3));
    // A lead-in line comes, in one case of two, from the cutting side past
    // the arc's reach, as a handbook program enters beside its exit arc.
    const bool past = m.chance(0.5);
    const pt from = at + dir * (rho + c.r * m.uniform(0.5, 2)) + n * (c.r * m.uniform(1.2, 3));
    if (past && c.run.lead_in.empty()) c.from = from;
}

// Whether a run's walls come back to where they start (a closed outline).
inline bool run_closes(const contour_run& c) {
    const std::vector<piece>& w = c.run.walls;
    return !w.empty() && norm(w.back().b - w.front().a) < 1e-9;
}

// How a closed run is written at several depths, as CAM writes a contour:
// `laps` laps of its walls (0.1 in, 2.5 mm apart), each after a step down
// in Z alone, or, with `ramp`, each ramped down a step along its walls and
// then a flat lap at the bottom. Stepped, the last lap may run again at the
// depth before it (a spring pass), and the entry arcs may ramp down to the
// first depth as a helix instead of following the first step; the tool may
// go back up in Z alone before the lead-out. A ramp without `flat_bottom`
// ends where its last lap closes at depth.
struct layering {
    int laps = 2;
    bool ramp = false;
    bool spring = false;
    bool helical_entry = false;
    bool retract = false;
    bool flat_bottom = true;
};

// A random layering: every choice drawn whatever the others, so that the
// runs after it do not depend on which of them count.
inline layering random_layering(outline_maker& m) {
    layering l;
    l.laps = m.pick(2, 5);
    l.ramp = m.chance(0.5);
    l.spring = m.chance(0.25) && !l.ramp;
    l.helical_entry = m.chance(0.5) && !l.ramp;
    l.retract = m.chance(0.3);
    return l;
}

inline std::string layering_name(const layering& l) {
    return std::string(l.ramp ? "ramped, " : "stepped, ") + std::to_string(l.laps) + " laps" +
           (l.spring ? ", spring pass" : "") + (l.helical_entry ? ", helical entry" : "") +
           (l.retract ? ", retract" : "");
}

inline double layer_step(bool mm) {
    return mm ? 2.5 : 0.1;
}

// The depth of lap k (from 1) of a stepped run.
inline double stepped_depth(const layering& l, int k, bool mm) {
    const int level = l.spring && k == l.laps ? k - 1 : k;
    return -level * layer_step(mm);
}

// The program of a closed run written with `l`; its walls on lines of their
// own, as program_text writes them.
inline std::string layered_program_text(const contour_run& c, const layering& l) {
    std::ostringstream p;
    const bool mm = c.mm;
    const double step = layer_step(mm);
    p << "G90 G17 G40 " << (mm ? "G21" : "G20") << "\n";
    p << "G0 X" << number(c.from.x, mm) << " Y" << number(c.from.y, mm) << " Z0\n";
    const piece& first = c.run.lead_in.empty() ? c.run.walls.front() : c.run.lead_in.front();
    p << (c.run.side > 0 ? "G41" : "G42") << " D61 G1 X" << number(first.a.x, mm) << " Y"
      << number(first.a.y, mm) << " F20\n";
    auto block = [&](const piece& w, const std::string& z, const char* note) {
        const std::string end = "X" + number(w.b.x, mm) + " Y" + number(w.b.y, mm) + z;
        if (w.kind == LINE)
            p << "G1 " << end << note << "\n";
        else
            p << (w.kind == CCW ? "G3 " : "G2 ") << end << " I" << number(w.c.x - w.a.x, mm) << " J"
              << number(w.c.y - w.a.y, mm) << note << "\n";
    };
    // Stepped, the tool goes down before the entry arcs, which are cut at
    // the first depth, or down along them; a ramp starts at the surface
    // after them.
    const bool helix = l.helical_entry && !l.ramp && !c.run.lead_in.empty();
    if (!l.ramp && !helix) p << "G1 Z" << number(-step, mm) << "\n";
    const size_t na = c.run.lead_in.size();
    for (size_t i = 0; i < na; ++i)
        block(c.run.lead_in[i], helix ? " Z" + number(-step * static_cast<double>(i + 1) / na, mm) : "",
              " ; lead-in");
    const size_t n = c.run.walls.size();
    for (int k = 1; k <= l.laps; ++k) {
        if (!l.ramp && k > 1 && stepped_depth(l, k, mm) != stepped_depth(l, k - 1, mm))
            p << "G1 Z" << number(stepped_depth(l, k, mm), mm) << "\n";
        for (size_t i = 0; i < n; ++i) {
            const double z = -step * (k - 1 + static_cast<double>(i + 1) / n);
            block(c.run.walls[i], l.ramp ? " Z" + number(z, mm) : "", "");
        }
    }
    if (l.ramp && l.flat_bottom)
        for (const piece& w : c.run.walls)
            block(w, "", "");
    if (l.retract) p << "G1 Z0\n";
    p << g40_block(c) << "M2\n";
    return p.str();
}

} // namespace comp_reach
