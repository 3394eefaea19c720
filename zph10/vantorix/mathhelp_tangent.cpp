/*
 * Solves the tangency and intersection pages 4 to 10 from the shared value table, where a row
 * number is the page times 100 plus a field number. Each solver first resets its page's solution
 * count and index, and leaves the count at 0 if inputs are missing or the geometry has no answer.
 * Results wait in file-level storage until mh_select_solution copies them to the result rows, so a
 * solve must come before a selection. Pages 8 and 9 also work out missing line fields from the
 * given ones.
 */
#include "zph10/vantorix/mathhelp_tangent.h"

#include <cmath>

#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/vantorix/mathhelp_data.h"

namespace {

// Results are held here between a solve and a selection. A reset does not wipe these arrays, so
// only entries below the page's solution count are valid.
tg_pnt tla[2];
tg_pnt taa[1];
tg_ls tlaa[4];
// One circle touching both given circles, with its contact point on the first in t1 and on the
// second in t2.
struct arcs_solution {
    tg_pnt centre;
    double radius;
    tg_pnt t1, t2;
};
// Eight slots suffice: four distance pairs, each with at most two centres.
arcs_solution taaa[8];
tg_pnt ill;
// Pages 9 and 10: two intersections as four values.
double int_stored[2][4];

double& v(int row) {
    return mh_value[row];
}
bool known(int row) {
    return mh_known(row);
}
// The end row is exclusive: 400 and 405 test rows 400 to 404.
bool all_known(int first, int end) {
    for (int r = first; r < end; ++r)
        if (!known(r)) return false;
    return true;
}
// Reads three consecutive rows as centre x, centre y and radius.
tg_circle circle_at(int row) {
    return {v(row), v(row + 1), v(row + 2)};
}
void reset(int page) {
    mh_solution_count[page] = 0;
    mh_solution_index[page] = 0;
}

// Coordinates within half the unit tolerance of 0 become 0.
void snap(tg_pnt* p) {
    const double h = mh_half_unit_tolerance();
    if (std::fabs(p->x) <= h) p->x = 0;
    if (std::fabs(p->y) <= h) p->y = 0;
}
// Snapping removes the tiny residue that a cosine or sine leaves on an axis, for example at 90
// degrees.
tg_pnt along(const tg_pnt& p, double dist, double angle_deg) {
    tg_pnt q;
    pntangledist(0, &p, dist, angle_deg, &q);
    snap(&q);
    return q;
}

} // namespace

void mh_tan_line_arc() {
    reset(4);
    if (!all_known(400, 405)) return;
    if (parmle(v(402), 0)) {
        mh_message("@RAD_GT_ZERO", 2000);
        return;
    }
    const tg_circle c = circle_at(400);
    const tg_pnt p{v(403), v(404)};
    tg_ls t1, t2;
    int16_t count = 0;
    if (tanpntcircle(&c, &p, &t1, &t2, &count) != 0 || count <= 0) {
        mh_message("No solution. Line & arc are not tangent.", 2000);
        return;
    }
    // Both ends are copied whatever the count; with a count of 1 the second is never selected.
    tla[0] = t1.end;
    tla[1] = t2.end;
    mh_solution_count[4] = count;
}

// One missing radius is derived from the centre distance and written to its input row. With
// centres 10 apart, a known radius of 4 gives 6, circles touching from outside; a known radius of
// 14 gives 4, one circle inside the other. With both radii missing nothing is solved.
void mh_tan_arc_arc() {
    reset(5);
    const tg_pnt c1{v(500), v(501)}, c2{v(503), v(504)};
    if (!known(502) && known(500) && known(501) && known(503) && known(504) && known(505))
        v(502) = std::fabs(distpntpnt(&c1, &c2) - v(505));
    else if (!known(505) && all_known(500, 505))
        v(505) = std::fabs(distpntpnt(&c1, &c2) - v(502));
    if (!all_known(500, 506)) return;
    const tg_circle k1 = circle_at(500), k2 = circle_at(503);
    tg_pnt p1, p2;
    int16_t count = 0;
    intcircles(&k1, &k2, &p1, &p2, &count);
    // Tangent circles share exactly one point, so two crossings are refused just like none.
    if (count != 1) {
        mh_message("No solution. Circles are not tangent.", 2000);
        return;
    }
    taa[0] = p1;
    mh_solution_count[5] = 1;
}

// Finds the common tangents of two circles, up to four, each kept as a whole segment so that both
// of its end points can be shown.
void mh_tan_line_arcs() {
    reset(6);
    if (!all_known(600, 606)) return;
    const tg_circle k1 = circle_at(600), k2 = circle_at(603);
    int16_t count = 0;
    linestan2circles(&k1, &k2, &count, &tlaa[0], &tlaa[1], &tlaa[2], &tlaa[3]);
    if (count <= 0) {
        mh_message("No solution.", 2000);
        return;
    }
    mh_solution_count[6] = count;
}

void mh_tan_arc_arcs() {
    reset(7);
    if (!all_known(700, 707)) return;
    const double r1 = v(702), r2 = v(705), r3 = v(706);
    const tg_circle k1 = circle_at(700), k2 = circle_at(703);
    // Distances of the wanted centre from the two given centres. Contact from outside adds the
    // radii, contact with one circle inside the other takes their difference. For r1 = 2, r2 = 3
    // and r3 = 5 the pairs are 7 and 8, 3 and 2, 7 and 2, 3 and 8.
    const double pairs[4][2] = {{r3 + r1, r3 + r2},
                                {std::fabs(r3 - r1), std::fabs(r3 - r2)},
                                {r3 + r1, std::fabs(r3 - r2)},
                                {std::fabs(r3 - r1), r3 + r2}};
    int n = 0;
    for (const auto& d : pairs) {
        const tg_circle a{k1.cx, k1.cy, d[0]}, b{k2.cx, k2.cy, d[1]};
        tg_pnt p[2];
        int16_t count = 0;
        intcircles(&a, &b, &p[0], &p[1], &count);
        for (int i = 0; i < count && i < 2; ++i) {
            const tg_circle c3{p[i].x, p[i].y, r3};
            tg_pnt t1, t1b, t2, t2b;
            int16_t n1 = 0, n2 = 0;
            // Intersecting the candidate with the original circles yields the contact points; a
            // candidate that misses either circle is dropped.
            intcircles(&c3, &k1, &t1, &t1b, &n1);
            intcircles(&c3, &k2, &t2, &t2b, &n2);
            if (n1 > 0 && n2 > 0) taaa[n++] = {p[i], r3, t1, t2};
        }
    }
    if (n == 0) mh_message("No solution.", 2000);
    mh_solution_count[7] = n;
}

// Each line has five rows: x and y of its first point, x and y of its second, and its angle,
// starting at 800 and 805. The solver works on copies in f with known flags in k, fills whatever
// follows from the given fields, writes everything back and then intersects the two lines.
void mh_int_line_line() {
    reset(8);
    const int base[2] = {800, 805};
    for (int b : base)
        if (vtx_mh_is_given(b) && vtx_mh_is_given(b + 1) && vtx_mh_is_given(b + 2) && vtx_mh_is_given(b + 3) &&
            vtx_mh_is_given(b + 4)) {
            // Two points already fix the line. With its flag cleared the angle counts as unknown,
            // and the loop below computes it again from the points.
            vtx_mh_set_message(8, "Too much given -- Angle ignored");
            vtx_mh_clear_given(b + 4);
        }
    // Only given fields are used.
    double f[10];
    bool k[10];
    for (int i = 0; i < 10; ++i) {
        // Derived values are written to the same rows as entered ones, so being known is not
        // enough: without the given flag, an earlier result would come back as input.
        k[i] = vtx_mh_is_given(800 + i) && known(800 + i);
        f[i] = k[i] ? v(800 + i) : MH_UNKNOWN;
    }
    tg_ile eq[2];
    bool eq_known[2] = {false, false};
    tg_pnt inter{0, 0};
    bool inter_known = false;
    const double half = mh_half_unit_tolerance();
    // Repeats until a round adds nothing, since one derived field can make another derivable. It
    // ends because each further round needs a flag newly set to true, and no flag is ever taken
    // back.
    for (bool changed = true; changed;) {
        changed = false;
        for (int l = 0; l < 2; ++l) {
            const int o = l * 5;
            const bool p1 = k[o] && k[o + 1], p2 = k[o + 2] && k[o + 3];
            if (!eq_known[l]) {
                if (p1 && p2) {
                    const tg_pnt a{f[o], f[o + 1]}, b{f[o + 2], f[o + 3]};
                    eq_known[l] = lineeq_ile(&a, &b, &eq[l]) == 0;
                } else if ((p1 || p2) && k[o + 4]) {
                    const tg_pnt a = p1 ? tg_pnt{f[o], f[o + 1]} : tg_pnt{f[o + 2], f[o + 3]};
                    // The equation needs a second point, and any distance along the angle would
                    // serve.
                    const tg_pnt b = along(a, 1.0, f[o + 4]);
                    eq_known[l] = lineeq_ile(&a, &b, &eq[l]) == 0;
                }
                changed = changed || eq_known[l];
            }
        }
        if (eq_known[0] && eq_known[1] && !inter_known) {
            inter_known = intlines_ile(&eq[0], &eq[1], &inter) == 1;
            changed = changed || inter_known;
        }
        for (int l = 0; l < 2; ++l) {
            const int o = l * 5;
            for (int pt = 0; pt < 2; ++pt) {
                const int me = o + pt * 2, other = o + (1 - pt) * 2;
                const bool other_known = k[other] && k[other + 1];
                // The intersection stands in for a point only when both its coordinates are
                // missing and the line's other point is known. A point with one known coordinate
                // is completed from the line equation instead.
                if (inter_known && other_known && !k[me] && !k[me + 1]) {
                    f[me] = inter.x;
                    f[me + 1] = inter.y;
                    k[me] = k[me + 1] = true;
                    changed = true;
                }
                if (eq_known[l] && k[me] != k[me + 1]) {
                    const tg_tolerance_scope half_tolerance(half);
                    if (k[me]) {
                        const double y = ile_y_at_x(&eq[l], f[me]);
                        // A vertical line has no single y for an x, so the result is not taken
                        // unchecked: it must be finite, and converting it back must reproduce the
                        // known coordinate within half the unit tolerance.
                        if (std::isfinite(y) && parmeq(ile_x_at_y(&eq[l], y), f[me])) {
                            f[me + 1] = y;
                            k[me + 1] = changed = true;
                        }
                    } else {
                        const double x = ile_x_at_y(&eq[l], f[me + 1]);
                        if (std::isfinite(x) && parmeq(ile_y_at_x(&eq[l], x), f[me + 1])) {
                            f[me] = x;
                            k[me] = changed = true;
                        }
                    }
                }
            }
            if (k[o] && k[o + 1] && k[o + 2] && k[o + 3] && !k[o + 4]) {
                f[o + 4] = rad2deg(std::atan2(f[o + 3] - f[o + 1], f[o + 2] - f[o]));
                // atan2 gives -180 to 180 degrees; a line pointing straight down comes out as -90
                // and is stored as 270.
                if (f[o + 4] < 0) f[o + 4] += 360;
                k[o + 4] = changed = true;
            }
        }
    }
    // Fields that could not be derived are written as unknown, which also removes results of an
    // earlier solve.
    for (int i = 0; i < 10; ++i)
        v(800 + i) = k[i] ? f[i] : MH_UNKNOWN;
    bool points = true;
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8})
        points = points && k[i];
    if (!points) return;
    const tg_ls s1{{f[0], f[1]}, {f[2], f[3]}}, s2{{f[5], f[6]}, {f[7], f[8]}};
    tg_pnt seg{0, 0}, lin{0, 0};
    // The segments are tried first, then the infinite lines through them. A segment from (0,0) to
    // (1,0) and one from (3,-1) to (3,1) meet only as lines, at (3,0); that point still counts as
    // a solution, with a message. Parallel lines leave the count at 0.
    const bool seg_ok = intsegments(&s1, &s2, &seg);
    tg_ile e1, e2;
    bool line_ok = lineeq_ile(&s1.start, &s1.end, &e1) == 0 && lineeq_ile(&s2.start, &s2.end, &e2) == 0 &&
                   intlines_ile(&e1, &e2, &lin) == 1;
    if (!seg_ok && !line_ok) return;
    if (!seg_ok) vtx_mh_set_message(8, "Intersection occurs outside segment");
    ill = seg_ok ? seg : lin;
    mh_solution_count[8] = 1;
}

// The circle is in rows 900 to 902 and must be complete. The line follows in 903 to 907 as two
// points and an angle, and its missing fields are derived from given ones in rounds, as on page 8.
void mh_int_line_arc() {
    reset(9);
    // Wiped before any early return, because mh_select_solution copies these four values without
    // looking at the index.
    for (double& x : int_stored[0])
        x = MH_UNKNOWN;
    if (!all_known(900, 903)) {
        vtx_mh_set_message(9, "Circle must be fully specified");
        return;
    }
    if (parmle(v(902), 0)) {
        mh_message("@RAD_GT_ZERO", 2000);
        return;
    }
    if (vtx_mh_is_given(903) && vtx_mh_is_given(904) && vtx_mh_is_given(905) && vtx_mh_is_given(906) &&
        vtx_mh_is_given(907)) {
        vtx_mh_set_message(9, "Too much given -- Angle ignored");
        vtx_mh_clear_given(907);
    }
    const tg_circle c = circle_at(900);
    const tg_pnt centre{c.cx, c.cy};
    double f[5];
    bool k[5];
    for (int i = 0; i < 5; ++i) {
        k[i] = vtx_mh_is_given(903 + i) && known(903 + i);
        f[i] = k[i] ? v(903 + i) : MH_UNKNOWN;
    }
    // The circle intersection farther from p along the angle.
    auto farther = [&](const tg_pnt& p, double angle, tg_pnt* out) {
        // The segment must pass the far side of the circle. With p 10 from the centre and a radius
        // of 2, the farthest point of the circle is 12 away and the segment is 14.1 long.
        const tg_pnt q = along(p, distpntpnt(&p, &centre) + 2 * c.r + 0.1, angle);
        const tg_ls ls{p, q};
        tg_pnt i1, i2;
        int16_t n = 0;
        intcircleln_ls(&c, &ls, &i1, &i2, &n);
        if (n <= 0) return false;
        *out = n == 1 ? i1 : (distpntpnt(&p, &i1) >= distpntpnt(&p, &i2) ? i1 : i2);
        return true;
    };
    for (bool changed = true; changed;) {
        changed = false;
        const bool none1 = !k[0] && !k[1], none2 = !k[2] && !k[3];
        // An angle alone does not place a line, so the one through the centre is used, with the
        // points at both ends of a diameter. For radius 5 around the origin and angle 0 they are
        // (-5,0) and (5,0).
        if (none1 && none2 && k[4]) {
            const tg_pnt p2 = along(centre, c.r, f[4]), p1 = along(centre, c.r, f[4] + 180);
            f[0] = p1.x, f[1] = p1.y, f[2] = p2.x, f[3] = p2.y;
            k[0] = k[1] = k[2] = k[3] = changed = true;
            continue;
        }
        for (int pt = 0; pt < 2; ++pt) {
            const int me = pt * 2, other = (1 - pt) * 2;
            const bool other_known = k[other] && k[other + 1];
            if (other_known && k[4] && !k[me] && !k[me + 1]) {
                tg_pnt q;
                if (farther({f[other], f[other + 1]}, f[4], &q)) {
                    f[me] = q.x, f[me + 1] = q.y;
                    k[me] = k[me + 1] = changed = true;
                }
            } else if (other_known && k[4] && k[me] != k[me + 1]) {
                // Here q only serves as a second point to fix the line; the missing coordinate
                // comes from the line equation, so the finished point need not lie on the circle.
                tg_pnt q;
                const tg_pnt o{f[other], f[other + 1]};
                tg_ile eq;
                if (farther(o, f[4], &q) && lineeq_ile(&o, &q, &eq) == 0) {
                    if (k[me]) {
                        f[me + 1] = ile_y_at_x(&eq, f[me]);
                        k[me + 1] = changed = std::isfinite(f[me + 1]);
                    } else {
                        f[me] = ile_x_at_y(&eq, f[me + 1]);
                        k[me] = changed = std::isfinite(f[me]);
                    }
                }
            }
        }
        if (k[0] && k[1] && k[2] && k[3] && !k[4]) {
            f[4] = rad2deg(std::atan2(f[3] - f[1], f[2] - f[0]));
            if (f[4] < 0) f[4] += 360;
            k[4] = changed = true;
        }
    }
    for (int i = 0; i < 5; ++i)
        v(903 + i) = k[i] ? f[i] : MH_UNKNOWN;
    if (!(k[0] && k[1] && k[2] && k[3])) return;
    const tg_ls ls{{f[0], f[1]}, {f[2], f[3]}};
    tg_pnt i1, i2;
    int16_t n = 0;
    intcircleln_ls(&c, &ls, &i1, &i2, &n);
    if (n <= 0) return;
    int_stored[0][0] = i1.x, int_stored[0][1] = i1.y;
    // A single contact leaves the second pair unknown, and its rows are then not shown.
    if (n > 1) int_stored[0][2] = i2.x, int_stored[0][3] = i2.y;
    // Both intersections are shown together, so they count as one solution and there is nothing to
    // page through.
    mh_solution_count[9] = 1;
}

// Like page 9, keeps up to two intersections as one solution. Circles that do not meet give no
// message; the result rows just stay unknown.
void mh_int_arc_arc() {
    reset(10);
    for (double& x : int_stored[1])
        x = MH_UNKNOWN;
    if (!all_known(1000, 1006)) return;
    if (parmle(v(1002), 0) || parmle(v(1005), 0)) {
        mh_message("@RAD_GT_ZERO", 2000);
        return;
    }
    const tg_circle k1 = circle_at(1000), k2 = circle_at(1003);
    tg_pnt p1, p2;
    int16_t n = 0;
    intcircles(&k1, &k2, &p1, &p2, &n);
    if (n <= 0) return;
    int_stored[1][0] = p1.x, int_stored[1][1] = p1.y;
    if (n > 1) int_stored[1][2] = p2.x, int_stored[1][3] = p2.y;
    mh_solution_count[10] = 1;
}

void mh_solve_page(int page) {
    switch (page) {
    case 4: mh_tan_line_arc(); break;
    case 5: mh_tan_arc_arc(); break;
    case 6: mh_tan_line_arcs(); break;
    case 7: mh_tan_arc_arcs(); break;
    case 8: mh_int_line_line(); break;
    case 9: mh_int_line_arc(); break;
    case 10: mh_int_arc_arc(); break;
    // Pages 2 and 3 also end here without effect; their callers use the trig functions instead.
    default: break;
    }
}

void mh_clear_page(int page) {
    // Each entry is one past the page's last value row, inputs and results together: page 4 writes
    // up to 406, so its entry is 407.
    static const int ENDS[11] = {0, 0, 0, 0, 407, 508, 610, 713, 812, 912, 1010};
    if (page < 4 || page > 10) return;
    mh_clear_rows(page * 100, ENDS[page]);
    reset(page);
    if (page >= 9)
        for (double& x : int_stored[page - 9])
            x = MH_UNKNOWN;
}

void mh_select_solution(int page, int index) {
    const bool in = index < mh_solution_count[page];
    // Arguments are evaluated before put tests the range, so the calls below guard their array
    // reads themselves; otherwise a bad index would read past the array.
    auto put = [&](int row, double value) { v(row) = in ? value : MH_UNKNOWN; };
    switch (page) {
    case 4: put(405, in ? tla[index].x : 0), put(406, in ? tla[index].y : 0); break;
    case 5: put(506, in ? taa[0].x : 0), put(507, in ? taa[0].y : 0); break;
    case 6: {
        // Out of the solutions the rows are unknown, never a point of an
        // earlier solve.
        const tg_ls& t = tlaa[in ? index : 0];
        put(606, t.start.x), put(607, t.start.y), put(608, t.end.x), put(609, t.end.y);
        break;
    }
    case 7:
        // Row 706 is also the entered radius that the solver reads, and the stored radius equals
        // it, so selecting a solution does not alter the input.
        if (in) {
            const arcs_solution& s = taaa[index];
            v(711) = s.centre.x, v(712) = s.centre.y, v(706) = s.radius;
            v(707) = s.t1.x, v(708) = s.t1.y, v(709) = s.t2.x, v(710) = s.t2.y;
        }
        break;
    case 8: put(810, in ? ill.x : 0), put(811, in ? ill.y : 0); break;
    case 9:
    case 10: {
        const int base = page == 9 ? 908 : 1006;
        for (int i = 0; i < 4; ++i)
            v(base + i) = int_stored[page - 9][i];
        break;
    }
    default: break;
    }
}

bool mh_result_row_shown(int row) {
    const int page = mh_page_of(row);
    // Decided row by row, since the second intersection can be missing while the first exists. On
    // the other pages a count of 0 hides all result rows.
    if (page == 9 || page == 10) return known(row);
    return mh_solution_index[page] < mh_solution_count[page];
}
