// The random runs of the reach rule's property test, from an outline maker:
// a closed or open run of 3 to 40 pieces (stars, rounded rectangles, bores,
// necks, combs, open chains), then its hold-back, units and rounding as a
// program writes them. Shared so that the verdict table records the same
// runs the property test holds to the rule.
#pragma once

#include <algorithm>
#include <vector>

#include "comp_reach_fixture.h"
#include "comp_reach_outlines.h"

namespace comp_reach {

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
    }
    c.r = rounded(c.r, c.mm);
    round_as_written(c);
}

} // namespace comp_reach
