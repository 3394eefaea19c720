/*
 * Solves a triangle from three of its listed angles and sides and places it on the page. An edit
 * enters at mh_trig_edit: the cells are read into the selected triangle, the edited field moves up
 * its priority list, solve tries triples in priority order until one works, and the cells are
 * written back. Complete vertices feed the same list, as the sides between them. The helpers share
 * t and g_base, so mh_trig_select must name the triangle before the priority functions are used.
 * Angles are degrees in the cells and radians in the calculations.
 */
#include "zph10/vantorix/mathhelp_trig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "zph10/geometry/geometry.h"
#include "zph10/vantorix/mathhelp_data.h"

namespace {

[[noreturn]] void trig_assert(const char* text) {
    std::fprintf(stderr, "Assertion failed: %s, mathhelp_trig\n", text);
    std::abort();
}

constexpr int ENTRIES = 6;
constexpr int ENTRY_FIELDS[ENTRIES] = {MH_AA, MH_BA, MH_CA, MH_AB, MH_BC, MH_LCA};
constexpr double PI = 3.141592653589793;

// Priority 1 is tried first and -1 means the field is not in the list; the mode decides how far
// forward mh_prty_set may put it.
struct prty_entry {
    int priority = -1;
    int mode = MH_NOT_SET;
};

struct triangle {
    prty_entry list[ENTRIES];
    // Bit mask of the triple handed out last. Bit 1 << (6 - priority) stands for a priority, so 56
    // (111000) is priorities 1, 2 and 3.
    unsigned last_set_value = 0;
    int newest = 0, older = 0; // 1 A, 2 B, 3 C; 0 none
    // Radians, from the newest vertex to the older one; valid only with direction_known.
    double direction = 0;
    bool direction_known = false;
    bool solved = false;
    int entered_side = -1;
    int changed[3] = {-1, -1, -1};
    double val[12] = {};
    double rad[12] = {};
    bool known[12] = {};
};

triangle g_trig[2];
triangle* t = &g_trig[0];
int g_base = 200;

bool is_angle(int f) {
    return f == MH_AA || f == MH_BA || f == MH_CA;
}
bool is_side(int f) {
    return f == MH_AB || f == MH_BC || f == MH_LCA;
}
int entry_index(int field) {
    for (int e = 0; e < ENTRIES; ++e)
        if (ENTRY_FIELDS[e] == field) return e;
    return -1;
}

// The value a routine works with: radians for angles.
double& work(int f) {
    return is_angle(f) ? t->rad[f] : t->val[f];
}

void set_field(int f, double v) {
    if (is_angle(f)) {
        t->rad[f] = v;
        t->val[f] = rad2deg(v);
    } else {
        t->val[f] = v;
    }
    t->known[f] = true;
}

void set_unknown(int f) {
    t->val[f] = MH_UNKNOWN;
    t->rad[f] = MH_UNKNOWN;
    t->known[f] = false;
}

// An unknown angle keeps MH_UNKNOWN in rad too, so the marker is never converted as if it were
// degrees.
void read_cells() {
    for (int f = 0; f < 12; ++f) {
        t->val[f] = mh_value[g_base + f];
        t->known[f] = t->val[f] != MH_UNKNOWN;
        t->rad[f] = is_angle(f) && t->known[f] ? deg2rad(t->val[f]) : t->val[f];
    }
}

void write_cells() {
    for (int f = 0; f < 12; ++f)
        mh_value[g_base + f] = t->known[f] ? t->val[f] : MH_UNKNOWN;
}

// Vertex v (1 A, 2 B, 3 C): its coordinate fields.
int vx(int v) {
    return (v - 1) * 3;
}
bool vertex_known(int v) {
    return t->known[vx(v)] && t->known[vx(v) + 1];
}
// The vertices of a side field.
void side_vertices(int side, int* v1, int* v2) {
    *v1 = side == MH_AB ? 1 : side == MH_BC ? 2 : 3;
    *v2 = side == MH_AB ? 2 : side == MH_BC ? 3 : 1;
}
double dir(int from, int to) {
    return std::atan2(t->val[vx(to) + 1] - t->val[vx(from) + 1], t->val[vx(to)] - t->val[vx(from)]);
}

// The fields must be in field index order, because solve_triple compares them one by one with the
// sorted triple. The in and out lists follow the routine's arguments: for A, B and AB, asaoblique
// gets AB, A, B and its results go to BC, CA, C.
struct case_row {
    int fields[3]; // sorted
    int routine;   // 0 none, 1 asa, 2 saa, 3 sas, 4 ssa, 5 sss
    int in[3], out[3];
};
// Here CA is the side (MH_LCA) and C the angle at vertex C (MH_CA), so CA and MH_CA are different
// fields.
enum { A = MH_AA, B = MH_BA, C = MH_CA, AB = MH_AB, BC = MH_BC, CA = MH_LCA };
const case_row CASES[] = {
    {{A, B, C}, 0, {}, {}},
    {{A, B, AB}, 1, {AB, A, B}, {BC, CA, C}},
    {{A, C, CA}, 1, {CA, C, A}, {AB, BC, B}},
    {{B, C, BC}, 1, {BC, B, C}, {CA, AB, A}},
    {{A, B, BC}, 2, {BC, A, B}, {CA, AB, C}},
    {{A, B, CA}, 2, {CA, B, A}, {BC, AB, C}},
    {{A, C, AB}, 2, {AB, C, A}, {BC, CA, B}},
    {{A, C, BC}, 2, {BC, A, C}, {AB, CA, B}},
    {{B, C, AB}, 2, {AB, C, B}, {CA, BC, A}},
    {{B, C, CA}, 2, {CA, B, C}, {AB, BC, A}},
    {{A, AB, CA}, 3, {AB, CA, A}, {BC, C, B}},
    {{B, AB, BC}, 3, {AB, BC, B}, {CA, C, A}},
    {{C, BC, CA}, 3, {BC, CA, C}, {AB, A, B}},
    {{A, AB, BC}, 4, {BC, AB, A}, {B, C, CA}},
    {{A, BC, CA}, 4, {BC, CA, A}, {C, B, AB}},
    {{B, AB, CA}, 4, {CA, AB, B}, {A, C, BC}},
    {{B, BC, CA}, 4, {CA, BC, B}, {C, A, AB}},
    {{C, AB, BC}, 4, {AB, BC, C}, {B, A, CA}},
    {{C, AB, CA}, 4, {AB, CA, C}, {A, B, BC}},
    // Three sides: the angle between AB and BC is B, between AB and CA is A.
    {{AB, BC, CA}, 5, {AB, BC, CA}, {B, A, C}},
};

// One triple; 0 on success, else the routine's error.
int solve_triple(const int tri[3], bool* via_right) {
    *via_right = false;
    const case_row* c = nullptr;
    for (const case_row& r : CASES)
        if (std::equal(r.fields, r.fields + 3, tri)) c = &r;
    // Three angles fix the shape but not the size, so their row has routine 0 and fails, and solve
    // goes on to the next triple.
    if (!c || c->routine == 0) return 30;
    const double i0 = work(c->in[0]), i1 = work(c->in[1]), i2 = work(c->in[2]);
    double o[3] = {0, 0, 0};
    int err = 0;
    switch (c->routine) {
    case 1: err = asaoblique(i0, i1, i2, &o[0], &o[1], &o[2]); break;
    case 2: err = saaoblique(i0, i1, i2, &o[0], &o[1], &o[2]); break;
    case 3: err = sasoblique(i0, i1, i2, &o[0], &o[1], &o[2]); break;
    case 4: err = ssaoblique(i0, i1, i2, &o[0], &o[1], &o[2]); break;
    default: err = sss_oblique_new(i0, i1, i2, &o[0], &o[1], &o[2]); break;
    }
    // Even without an error the checked angles must be above zero. Routines 1 and 2 return their
    // one angle last, routine 3 its two after the side, routine 4 its two before it. The form !(x
    // > 0) also turns away NaN.
    if (err == 0) {
        bool bad = false;
        if (c->routine == 1 || c->routine == 2) bad = !(o[2] > 0);
        if (c->routine == 3) bad = !(o[1] > 0) || !(o[2] > 0);
        if (c->routine == 4) bad = !(o[0] > 0) || !(o[1] > 0);
        if (bad) err = 36;
    }
    int n_changed = 0;
    if (err == 0) {
        for (int k = 0; k < 3; ++k) {
            const int f = c->out[k];
            const double old = work(f);
            set_field(f, o[k]);
            if (!t->known[f] || !parmeq(old, o[k])) t->changed[n_changed++] = f;
        }
        return 0;
    }
    // Only error 37 goes on to the right triangle routine; with any other error the triangle is
    // still untouched here.
    if (err != 37) return err;
    // A right angle: the right triangle routine with the results unknown.
    double saved[12];
    // The results are zeroed in place below, so both arrays are kept to be put back if
    // righttriangle fails.
    std::copy(t->val, t->val + 12, saved);
    double saved_rad[12];
    std::copy(t->rad, t->rad + 12, saved_rad);
    for (int k = 0; k < 3; ++k)
        work(c->out[k]) = 0;
    double a_ = t->rad[A], b_ = t->rad[B], c_ = t->rad[C];
    double sbc = t->val[BC], sca = t->val[CA], sab = t->val[AB];
    auto zero_unknown = [](double& v) {
        if (v == MH_UNKNOWN) v = 0;
    };
    zero_unknown(a_);
    zero_unknown(b_);
    zero_unknown(c_);
    zero_unknown(sbc);
    zero_unknown(sca);
    zero_unknown(sab);
    const int rerr = righttriangle(&a_, &b_, &c_, &sbc, &sca, &sab);
    if (rerr != 0) {
        std::copy(saved, saved + 12, t->val);
        std::copy(saved_rad, saved_rad + 12, t->rad);
        return rerr;
    }
    const double old_sides[3] = {saved[BC], saved[CA], saved[AB]};
    set_field(A, a_);
    set_field(B, b_);
    set_field(C, c_);
    set_field(BC, sbc);
    set_field(CA, sca);
    set_field(AB, sab);
    const int sides[3] = {BC, CA, AB};
    const double now[3] = {sbc, sca, sab};
    for (int k = 0; k < 3; ++k)
        if (old_sides[k] == MH_UNKNOWN || !parmeq(old_sides[k], now[k])) t->changed[n_changed++] = sides[k];
    *via_right = true;
    return 0;
}

// The third vertex from the two complete ones; false when it cannot be.
void third_vertex() {
    // With A and B known, dir(1, 2) - PI points from B back to A, and adding angle B turns it
    // towards C; the other cases go round the same way. For A (0, 0), B (4, 0), angle B 90 degrees
    // and BC 3 the direction is -90 degrees and C lands on (4, -3). Unless exactly two vertices
    // are complete, nothing changes.
    const bool ka = vertex_known(1), kb = vertex_known(2), kc = vertex_known(3);
    if (ka + kb + kc != 2) return;
    auto put = [](int v, int from, double len, double ang) {
        t->val[vx(v)] = t->val[vx(from)] + len * std::cos(ang);
        t->val[vx(v) + 1] = t->val[vx(from) + 1] + len * std::sin(ang);
        t->known[vx(v)] = t->known[vx(v) + 1] = true;
    };
    if (ka && kb && t->known[BC] && t->known[B]) put(3, 2, t->val[BC], dir(1, 2) - PI + t->rad[B]);
    else if (ka && kc && t->known[AB] && t->known[A]) put(2, 1, t->val[AB], dir(3, 1) - PI + t->rad[A]);
    else if (kb && kc && t->known[CA] && t->known[C]) put(1, 3, t->val[CA], dir(2, 3) - PI + t->rad[C]);
}

// 0 when a triple solved the triangle.
int solve(int edited) {
    int tri[3];
    if (!mh_prty_first_triple(tri)) return -1;
    int err = 0;
    bool via_right = false;
    int used[3];
    for (;;) {
        for (int& c : t->changed)
            c = -1;
        err = solve_triple(tri, &via_right);
        if (err == 0) {
            std::copy(tri, tri + 3, used);
            break;
        }
        if (!mh_prty_next_triple(tri)) {
            mh_message("Cannot solve triangle", 2000);
            return err;
        }
    }
    // Every value of the triangle is known now; the three results become
    // solved entries.
    const case_row* c = nullptr;
    for (const case_row& r : CASES)
        if (std::equal(r.fields, r.fields + 3, used)) c = &r;
    const int* results = c ? c->out : nullptr;
    if (results)
        for (int k = 0; k < 3; ++k) {
            // Listed as solved, the results rank behind constants and entered fields, so what the
            // operator typed is tried before them.
            t->known[results[k]] = true;
            mh_prty_set(results[k], MH_SOLVED);
        }
    (void)via_right;
    // Move the older vertex for a changed side between the two complete
    // vertices.
    if (t->newest && t->older && t->direction_known) {
        // The typed side comes before the changed ones, and the first that joins the two vertices
        // wins. The newest vertex stays and the older one slides along their line: from (0, 0) and
        // (4, 0) with the side now 5, it goes to (5, 0).
        const int candidates[4] = {t->entered_side, t->changed[0], t->changed[1], t->changed[2]};
        for (int s : candidates) {
            if (s < 0 || !is_side(s)) continue;
            int v1, v2;
            side_vertices(s, &v1, &v2);
            if (!((v1 == t->newest && v2 == t->older) || (v2 == t->newest && v1 == t->older))) continue;
            t->val[vx(t->older)] = t->val[vx(t->newest)] + t->val[s] * std::cos(t->direction);
            t->val[vx(t->older) + 1] = t->val[vx(t->newest) + 1] + t->val[s] * std::sin(t->direction);
            break;
        }
    }
    const bool side_changed = (results && is_side(results[0]) &&
                               std::find(t->changed, t->changed + 3, results[0]) != t->changed + 3) ||
                              (results && is_side(results[1]) &&
                               std::find(t->changed, t->changed + 3, results[1]) != t->changed + 3);
    // After a side change the remaining vertex no longer fits; clearing it lets third_vertex place
    // it again. Newest 3 and older 1 give vertex 2.
    if (t->entered_side >= 0 || side_changed) {
        const int v = (t->newest != 3 && t->older != 3) ? 3 : (t->newest != 2 && t->older != 2) ? 2 : 1;
        set_unknown(vx(v));
        set_unknown(vx(v) + 1);
    }
    // Two vertices without a direction coincide, so the cell just edited is cleared and no vertex
    // is placed from them.
    if (!t->direction_known && t->newest && t->older) {
        set_unknown(edited);
    } else {
        third_vertex();
    }
    bool all = true;
    for (int v = 1; v <= 3; ++v)
        all = all && vertex_known(v);
    // Default placement: A at the origin, C on the X axis at distance CA, and PI as the direction
    // from C back to A. With angle A 90 degrees, AB 3 and CA 4, B lands on (0, 3).
    if (!all) {
        set_field(MH_AX, 0);
        set_field(MH_AY, 0);
        set_field(MH_CX, t->val[CA]);
        set_field(MH_CY, 0);
        t->older = 1;
        t->newest = 3;
        t->direction = PI;
        t->direction_known = true;
        set_unknown(MH_BX);
        set_unknown(MH_BY);
        third_vertex();
    }
    return 0;
}

} // namespace

void mh_trig_select(int base) {
    g_base = base;
    t = &g_trig[base == 200 ? 0 : 1];
}

// Gives -1 when no field holds the priority, but aborts outside 1..6, so loops test the bound
// before they call.
int mh_prty_entry_of(int priority) {
    if (!(priority > 0 && priority <= ENTRIES)) trig_assert("priority>0 && priority<=entries_in_list[trig_type]");
    for (int e = 0; e < ENTRIES; ++e)
        if (t->list[e].priority == priority) return ENTRY_FIELDS[e];
    return -1;
}

int mh_prty_mode_of(int priority) {
    const int f = mh_prty_entry_of(priority);
    return f < 0 ? MH_NOT_SET : t->list[entry_index(f)].mode;
}

// A constant goes to place 1, an entered field right behind the constants, a solved one behind
// constants and entered fields. With a constant at 1 and AB and BC entered at 2 and 3, entering CA
// puts it at 2 and moves them to 3 and 4.
void mh_prty_set(int field, int mode) {
    const int e = entry_index(field);
    if (e == -1) trig_assert("entry!=-1");
    const int old = t->list[e].priority;
    int p = 1;
    if (mode != MH_CONSTANT) {
        while (p <= ENTRIES && mh_prty_entry_of(p) >= 0 && mh_prty_mode_of(p) == MH_CONSTANT)
            ++p;
        if (mode == MH_SOLVED)
            while (p <= ENTRIES && mh_prty_entry_of(p) >= 0 &&
                   (mh_prty_mode_of(p) == MH_CONSTANT || mh_prty_mode_of(p) == MH_ENTERED))
                ++p;
    }
    p = std::min(p, ENTRIES);
    // A new field pushes back everything from p on; a field moving forward pushes back only those
    // it passes, and one moving back lets those it passes move up.
    for (int k = 0; k < ENTRIES; ++k) {
        if (k == e || t->list[k].priority < 0) continue;
        int& q = t->list[k].priority;
        if (old == -1 || p < old) {
            if (q >= p && (old == -1 || q < old)) ++q;
        } else if (q > old && q <= p) {
            --q;
        }
    }
    if (t->list[e].mode == MH_CONSTANT) trig_assert("priority_list[trig_type][entry].entry_mode != CONSTANT");
    t->list[e].priority = p;
    t->list[e].mode = mode;
}

// Counts the mask down and keeps values with three bits set: 56 (priorities 1, 2, 3), then 52 (1,
// 2, 4), down to 35 (1, 5, 6). Masks naming a priority that no field holds are skipped.
bool mh_prty_next_triple(int out[3]) {
    for (;;) {
        if (t->last_set_value == 0) return false;
        --t->last_set_value;
        // Below 32 the bit of priority 1 is gone. So the first field takes part in every triple,
        // and a constant held there never turns up among the results.
        if (t->last_set_value < (1u << (ENTRIES - 1))) return false;
        const unsigned m = t->last_set_value;
        if (__builtin_popcount(m) != 3) continue;
        int n = 0;
        bool missing = false;
        for (int p = 1; p <= ENTRIES && !missing; ++p)
            if (m & (1u << (ENTRIES - p))) {
                const int f = mh_prty_entry_of(p);
                if (f < 0) missing = true;
                else out[n++] = f;
            }
        if (missing) continue;
        std::sort(out, out + 3);
        return true;
    }
}

bool mh_prty_first_triple(int out[3]) {
    int held = 0;
    for (const prty_entry& e : t->list)
        held += e.priority > 0;
    if (held < 3) return false;
    t->last_set_value = 1u << ENTRIES;
    return mh_prty_next_triple(out);
}

// Law of cosines for two angles, the third from their sum. Sides 3, 4, 5 give u = 0, so 90 degrees
// opposite c, and v = 18 / 30 = 0.6, about 53.13 degrees opposite b.
int sss_oblique_new(double a, double b, double c, double* opposite_c, double* opposite_b, double* opposite_a) {
    tg_set_routine("sss_oblique_new");
    const double tol = georoundoff;
    if (!(a > tol && b > tol && c > tol)) return tg_set_error(TG_ERR_NO_TRIANGLE);
    const double u = (a * a + b * b - c * c) / (2 * a * b);
    const double v = (a * a + c * c - b * b) / (2 * a * c);
    // A cosine beyond 1 in size means the sides cannot meet: 1, 2, 4 gives u = -11 / 4. An excess
    // within tol is rounding and is clamped, as the arc cosine has no value there.
    if (u < -1 - tol || u > 1 + tol || v < -1 - tol || v > 1 + tol) return tg_set_error(TG_ERR_NO_TRIANGLE);
    *opposite_c = deg2rad(acosdeg(std::clamp(u, -1.0, 1.0)));
    *opposite_b = deg2rad(acosdeg(std::clamp(v, -1.0, 1.0)));
    *opposite_a = 3.1415926536 - *opposite_c - *opposite_b;
    return tg_set_error(TG_OK);
}

void mh_trig_clear(int base) {
    mh_trig_select(base);
    *t = triangle{};
    for (int f = 0; f < 12; ++f)
        mh_value[base + f] = MH_UNKNOWN;
    // The right triangle starts with angle A as its constant at priority 1, which mh_trig_edit
    // never lists again.
    if (base == 200) {
        mh_value[202] = 90.0;
        mh_given[202] = 1;
        t->list[entry_index(MH_AA)].priority = 1;
        t->list[entry_index(MH_AA)].mode = MH_CONSTANT;
    }
}

// The new value must already be in mh_value, since the cells are read from there; index is the row
// minus the base.
void mh_trig_edit(int base, int index) {
    mh_page_message[base / 100].clear();
    mh_trig_select(base);
    read_cells();
    if (t->solved) solve(index);
    if (is_angle(index) || is_side(index)) {
        if (is_side(index)) t->entered_side = index;
        if (t->list[entry_index(index)].mode != MH_CONSTANT) mh_prty_set(index, MH_ENTERED);
    } else {
        // Fields 0 and 1 give vertex 1, 3 and 4 vertex 2, 6 and 7 vertex 3; the angles in between
        // were handled above.
        const int v = index / 3 + 1;
        if (vertex_known(v) && v != t->newest) {
            t->older = t->newest;
            t->newest = v;
            if (t->older) {
                const double dx = t->val[vx(t->older)] - t->val[vx(v)];
                const double dy = t->val[vx(t->older) + 1] - t->val[vx(v) + 1];
                if (parmeq(dx, 0) && parmeq(dy, 0)) {
                    mh_message("Invalid point", 2000);
                    t->direction_known = false;
                } else {
                    t->direction = std::atan2(dy, dx);
                    t->direction_known = true;
                }
            }
        }
        // Sides between complete vertices are listed as entered, each ahead of the one before, so
        // three complete points leave BC foremost.
        const int sides[3][3] = {{1, 2, MH_AB}, {1, 3, MH_LCA}, {2, 3, MH_BC}};
        for (const auto& s : sides)
            if (vertex_known(s[0]) && vertex_known(s[1])) {
                set_field(s[2], std::hypot(t->val[vx(s[0])] - t->val[vx(s[1])],
                                           t->val[vx(s[0]) + 1] - t->val[vx(s[1]) + 1]));
                mh_prty_set(s[2], MH_ENTERED);
            }
    }
    t->solved = solve(index) == 0;
    write_cells();
    t->entered_side = -1;
}
