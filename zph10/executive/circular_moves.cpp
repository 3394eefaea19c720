#include "zph10/executive/circular_moves.h"

#include "zph10/setup/machine_params.h"
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zph10/executive/block_transforms.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/linear_moves.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/move_services.h"
#include "zph10/executive/units_counts.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/setup_files.h"

namespace {

// Estimated chord length (in counts of a circular axis) above which the
// chord count is raised.
constexpr double CHORD_LENGTH_COUNTS = 26000.0;

// One card command of a chord's counts, led by `lead`, its axis of the
// largest change (the first of equals). Only the axes in `axes` can have
// counts: the others' fields stay zero.
void send_piece(const int64_t piece[5], int lead, unsigned axes, const double rate[5],
                double first_factor, int* status) {
    uint8_t c[CARD_COMMAND_SIZE] = {};
    c[0] = 10;
    c[1] = 14;
    const int64_t v = std::abs(piece[lead]);
    // Only the first chord has a factor; v / 1.0 is v, without the division.
    const double length = first_factor == 1.0 ? static_cast<double>(v) : v / first_factor;
    const double word = std::trunc(rate[lead] * length + 0.5);
    le::put_u16(c, 4, static_cast<uint32_t>(std::clamp(word, 1.0, 65535.0)));
    c[11] = static_cast<uint8_t>(lead + 128);
    le::put_u16(c, 12, static_cast<uint32_t>(v));
    for (unsigned m = axes; m != 0; m &= m - 1) {
        const int a = std::countr_zero(m);
        le::put_u16(c, 14 + 2 * a, static_cast<uint16_t>(static_cast<int16_t>(piece[a])));
    }
    c[24] = static_cast<uint8_t>(exec_ipmodal->card_move_mode);
    send_card_command(c, status);
}

// Sends one chord's counts as commands of at most MAX_SLICE_COUNTS per axis
// (one command unless a tilted plane or a steep helix needs more). `lead`
// and `largest` are the chord's axis of the largest change and its size.
void send_chord(const int64_t counts[5], int lead, int64_t largest, unsigned axes,
                const double rate[5], double first_factor, int* status) {
    if (largest <= MAX_SLICE_COUNTS) {
        send_piece(counts, lead, axes, rate, first_factor, status);
        return;
    }
    const int64_t pieces = (largest + MAX_SLICE_COUNTS - 1) / MAX_SLICE_COUNTS;
    int64_t previous[5] = {};
    for (int64_t k = 1; k <= pieces; ++k) {
        int64_t piece[5];
        int piece_lead = 0;
        for (int a = 0; a < 5; ++a) {
            const int64_t next = k == pieces ? counts[a] : counts[a] * k / pieces;
            piece[a] = next - previous[a];
            previous[a] = next;
            if (std::abs(piece[a]) > std::abs(piece[piece_lead])) piece_lead = a;
        }
        send_piece(piece, piece_lead, 0x1f, rate, first_factor, status);
        if (*status) return;
    }
}

// The largest angle a chord may span at a radius and tolerance, with the
// root sqrt(radius * tolerance) it comes from. An arc of the same radius as
// the one before (a program's repeated fillets and turns) takes both as they
// were: the inputs are compared, so what is kept cannot go stale, and it is
// what the same steps give again.
struct chord_angle {
    double radius = -1.0, tolerance = -1.0;
    double root = 0.0, angle = 0.0;
};

const chord_angle& chord_angle_at(double radius, double tolerance) {
    static chord_angle kept;
    if (kept.radius == radius && kept.tolerance == tolerance) return kept;
    kept.radius = radius;
    kept.tolerance = tolerance;
    kept.root = std::sqrt(radius * tolerance);
    kept.angle = 2.0 * std::atan2(2.0 * kept.root, radius - tolerance);
    return kept;
}

// The shape of an arc's chords, from its sweep, radius, chord count and sense
// alone: how far the vertices lie outside the arc, the start's shift, the
// chords' half length and the angle step's cosine and sine (the step is
// negative clockwise). Kept from the arc before as the chord angle is.
struct chord_shape {
    double sweep = -1.0, radius = -1.0;
    int chord_count = 0, move_mode = 0;
    double e = 0.0, excess_length = 0.0, shift = 0.0, w = 0.0, ct = 0.0, st = 0.0;
};

const chord_shape& chord_shape_of(double sweep, double radius, int chord_count, int move_mode) {
    static chord_shape kept;
    if (kept.sweep == sweep && kept.radius == radius && kept.chord_count == chord_count &&
        kept.move_mode == move_mode)
        return kept;
    chord_shape& s = kept;
    s.sweep = sweep;
    s.radius = radius;
    s.chord_count = chord_count;
    s.move_mode = move_mode;
    // Vertices on a circle of radius + e, so that the polygon strays as far
    // outside the arc at its vertices as inside at its chords' middles.
    double t = sweep / chord_count;
    s.e = radius * std::pow(std::tan(t / 4.0), 2);
    s.excess_length = std::sqrt((2.0 * radius - s.e) * s.e);
    s.shift = t / 2.0 - std::atan2(s.excess_length, radius - s.e);
    if (move_mode == 2) t = -t;
    s.w = 2.0 * std::sqrt(radius * s.e);
    s.ct = std::cos(t);
    s.st = std::sin(t);
    return s;
}

// Whether two values have the same bits: the signs of zeros count (atan2,
// sin), and a NaN is the same as itself.
bool same_bits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// An arc's start angle and sweep from the centre's offsets to its start and
// its end in the plane and its sense (at the tolerance in force, which
// decides whether an angle is taken as pi). Kept from the arc before with
// the offsets, the sense and the tolerance they came from, as the chord
// angle is: a program that repeats an arc's shape (a
// serpentine's turns) finds them kept; any other arc works them out.
struct arc_sweep {
    double start0 = 0.0, start1 = 0.0, end0 = 0.0, end1 = 0.0;
    int move_mode = 0; // none yet
    double tolerance = 0.0;
    double a0 = 0.0, sweep = 0.0;
};

const arc_sweep& arc_sweep_of(double start0, double start1, double end0, double end1,
                              int move_mode) {
    static arc_sweep kept;
    if (kept.move_mode == move_mode && kept.tolerance == georoundoff &&
        same_bits(kept.start0, start0) &&
        same_bits(kept.start1, start1) && same_bits(kept.end0, end0) && same_bits(kept.end1, end1))
        return kept;
    kept.start0 = start0;
    kept.start1 = start1;
    kept.end0 = end0;
    kept.end1 = end1;
    kept.move_mode = move_mode;
    kept.tolerance = georoundoff;
    double a0 = std::atan2(start1, start0);
    if (parmeq(std::fabs(a0), M_PI)) a0 = M_PI;
    double a1 = std::atan2(end1, end0);
    if (parmeq(std::fabs(a1), M_PI)) a1 = M_PI;
    double sweep = a1 - a0;
    if (move_mode == 2) sweep = -sweep;
    if (sweep <= 0.0) sweep += 2.0 * M_PI;
    if (sweep < 1e-8) sweep = 2.0 * M_PI;
    kept.a0 = a0;
    kept.sweep = sweep;
    return kept;
}

// The cosine and sine of the angle of an arc's first vertex, kept with the
// angle as the sweep is.
struct polar {
    bool kept = false;
    double angle = 0.0;
    double c = 0.0, s = 0.0;
};

const polar& polar_of(double angle) {
    static polar kept;
    if (kept.kept && same_bits(kept.angle, angle)) return kept;
    kept.kept = true;
    kept.angle = angle;
    kept.c = std::cos(angle);
    kept.s = std::sin(angle);
    return kept;
}

} // namespace

void arc_axes(int plane, int* c0, int* c1, int* helix) {
    assert(plane >= 17 && plane <= 19);
    static const int TABLE[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
    *c0 = TABLE[plane - 17][0];
    *c1 = TABLE[plane - 17][1];
    *helix = TABLE[plane - 17][2];
}

double arc_plane_radius(double d0, double d1) {
    // hypot(x, y) is hypot(|x|, |y|) bit for bit, so the offset is kept by
    // its magnitudes and an offset of the other sign finds it. NaN compares
    // unequal, so the first call and a NaN are worked out.
    static double kept0 = std::nan(""), kept1 = std::nan(""), kept = 0.0;
    const double a0 = std::fabs(d0), a1 = std::fabs(d1);
    if (a0 == kept0 && a1 == kept1) return kept;
    kept0 = a0;
    kept1 = a1;
    kept = std::hypot(a0, a1);
    return kept;
}

int arc_chord_count(double sweep, double radius, double tolerance) {
    return static_cast<int>(sweep / chord_angle_at(radius, tolerance).angle) + 1;
}

void arc_to_chords(int move_mode, const double start[5], const double end[5],
                   const double centre[5], int plane, double tilt_p, double tilt_q, int* status) {
    assert(move_mode == 2 || move_mode == 3);
    assert(plane >= 17 && plane <= 19);
    *status = 0;
    exec_info_rec* x = exec_info;
    const bool orthogonal = tilt_p == 0.0 && tilt_q == 0.0;
    const double unit_tolerance = units_index() == 0 ? TG_TOL_INCH : TG_TOL_MM;
    double inc_start[5], inc_end[5];
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a) {
        inc_start[a] = start[a] - centre[a];
        inc_end[a] = end[a] - centre[a];
    }
    const tg_tolerance_scope fine(1e-8);
    const double origin[5] = {};
    if (!orthogonal) {
        tilted_plane_transform(inc_end, origin, plane, tilt_p, tilt_q, 1);
        tilted_plane_transform(inc_start, origin, plane, tilt_p, tilt_q, 1);
    }
    // Which axes count by scale alone, read once for the chords and the
    // closing move: nothing an arc does on its way (its ops, its card
    // commands, the limit tests) writes the axis records, the machine
    // parameters or the leadscrew tables, as the chords' own facts below
    // already rely on.
    const unsigned scaled_axes = scaled_position_axes();
    int c0, c1, h0;
    arc_axes(plane, &c0, &c1, &h0);
    const int helix[2] = {h0, 3};
    double finest = std::max(std::fabs(axis_info[c0].counts_per_unit),
                             std::fabs(axis_info[c1].counts_per_unit));
    if (!orthogonal)
        for (int a = 0; a < 3; ++a)
            finest = std::max(finest, std::fabs(axis_info[a].counts_per_unit));
    // Without counts on the plane's axes there are no chords to lay.
    if (finest == 0.0) {
        linear_move_arc_end(end, scaled_axes, status);
        return;
    }
    const double tolerance = 0.5 / finest;

    const double radius = arc_plane_radius(inc_start[c0], inc_start[c1]);
    if (radius <= unit_tolerance) return;

    const bool chords = !(inc_end[c0] == 0.0 && inc_end[c1] == 0.0);
    if (chords) {
        const arc_sweep& turn =
            arc_sweep_of(inc_start[c0], inc_start[c1], inc_end[c0], inc_end[c1], move_mode);
        double a0 = turn.a0;
        const double sweep = turn.sweep;

        // One root serves the chord count and the chord length check.
        const chord_angle& angle = chord_angle_at(radius, tolerance);
        const double root = angle.root;
        int chord_count = static_cast<int>(sweep / angle.angle) + 1;
        const int circular[2] = {c0, c1};
        double dh[2];
        for (int k = 0; k < 2; ++k) {
            dh[k] = inc_end[helix[k]] - inc_start[helix[k]];
            const double per_chord =
                std::fabs(dh[k] * axis_info[helix[k]].counts_per_unit) / chord_count;
            if (per_chord > MAX_SLICE_COUNTS)
                chord_count =
                    (static_cast<int>(per_chord / MAX_SLICE_COUNTS) + 1) * chord_count + 1;
            const double q = 4.0 * root * std::fabs(axis_info[circular[k]].counts_per_unit);
            if (q > CHORD_LENGTH_COUNTS)
                chord_count = (static_cast<int>(q / CHORD_LENGTH_COUNTS) + 1) * chord_count + 1;
        }

        queue_move_op(end, status);
        if (*status) return;

        const chord_shape& shape = chord_shape_of(sweep, radius, chord_count, move_mode);
        const double e = shape.e, excess_length = shape.excess_length, w = shape.w;
        const double ct = shape.ct, st = shape.st;
        if (move_mode == 2)
            a0 += shape.shift;
        else
            a0 -= shape.shift;
        const double ratio = (w - excess_length) / (2.0 * w);
        const double chord_length = 2.0 * w;
        const polar& first = polar_of(a0);
        double vx = (radius + e) * first.c, vy = (radius + e) * first.s;

        double step[2], h[2], vector_length = 0.0;
        for (int k = 0; k < 2; ++k) {
            step[k] = dh[k] / chord_count;
            h[k] = inc_start[helix[k]] - step[k] * ratio;
            vector_length += step[k] * step[k];
        }
        const double l3 = std::sqrt(chord_length * chord_length + vector_length);

        double feed = exec_ipmodal->feedrate;
        if (parm_int(machine_param(2)) & 8) {
            double r2 = 0.0, f2 = 0.0;
            for (int k = 0; k < 2; ++k) {
                if (!axis_is_rotary(helix[k])) continue;
                r2 += (step[k] / l3) * (step[k] / l3);
                f2 += (feed * step[k] / l3) * (feed * step[k] / l3);
            }
            if (r2 > 1e-8 && r2 < 0.99999999) {
                x->rotary_feed_component = std::sqrt(f2) / std::sqrt(1.0 - r2);
                feed /= std::sqrt(1.0 - r2);
            }
        }
        const double p38 = machine_param(38);
        if (p38 != 0.0 && feed > p38) feed = p38;
        // The axes' facts hold for the whole arc, kept as masks (bit 1 << axis):
        // whether an axis takes counts, whether its count is its scaled
        // position alone, and whether its limits are tested (only when it is
        // homed).
        unsigned counted = 0, limited = 0;
#pragma GCC unroll 5
        for (int a = 0; a < 5; ++a) {
            const unsigned bit = 1u << a;
            if (axis_info[a].counts_per_unit != 0.0 && axis_is_driven(a)) counted |= bit;
            if (axis_homed_flag(a)) limited |= bit;
        }
        // scaled_position_axes() holds an axis with a scale whose count is
        // its scaled position: counts_are_scaled_position of a counted axis.
        const unsigned scaled = scaled_axes & counted;
        // Only an axis that takes counts can lead a chord and needs its rate.
        double rate[5] = {};
        for (unsigned m = counted; m != 0; m &= m - 1) {
            const int a = std::countr_zero(m);
            rate[a] = std::min(feed, axis_info[a].max_rate) / (l3 * 480.0);
        }
        const double direction_threshold = move_direction_threshold();
        // The axes a chord can move: the plane's and a helix's. A tilted
        // plane mixes the axes, so every axis is stepped there. The first
        // chord takes every axis, so that a standing axis's direction and
        // count are settled; after it a standing axis whose count is its
        // scaled position keeps both and needs no step.
        constexpr unsigned EVERY_AXIS = 0x1f;
        unsigned moving = EVERY_AXIS;
        if (orthogonal)
            moving = (1u << c0) | (1u << c1) | (step[0] != 0.0 ? 1u << helix[0] : 0u) |
                     (step[1] != 0.0 ? 1u << helix[1] : 0u) | (counted & ~scaled);

        // One axis's step of a chord by d: its direction, its counts (into
        // counts[a]) and the chord's axis of the largest change so far (the
        // first of equals, as the axes come in ascending order). False when
        // a limit ends the move.
        const auto step_axis = [&](int a, double d, int64_t counts[5], bool& turned, int& lead,
                                   int64_t& largest) __attribute__((always_inline)) {
            const unsigned bit = 1u << a;
            const double target = d + x->position[a];
            const int dir = move_direction_from(x->move_direction[a], x->position[a], target,
                                                direction_threshold);
            turned = turned || dir != x->move_direction[a];
            x->move_direction[a] = static_cast<int16_t>(dir);
            if (scaled & bit)
                counts[a] =
                    static_cast<int64_t>(round_to_long(target * axis_info[a].counts_per_unit)) -
                    x->counts[a];
            else if (counted & bit)
                counts[a] = static_cast<int64_t>(units_to_counts(target, a, dir)) - x->counts[a];
            x->position[a] = target;
            x->counts[a] = static_cast<int32_t>(x->counts[a] + counts[a]);
            if (counts[a] == 0) return true;
            const int64_t size = std::abs(counts[a]);
            if (size > largest) {
                largest = size;
                lead = a;
            }
            return !(limited & bit) || move_limits_ok(a, target, status);
        };
        // Most arcs move the plane's two axes alone: after the first chord
        // those two are all a chord steps. The helix axes then stand, and
        // their kept offsets are read by no later chord, so they are left.
        const bool plane_only = moving == ((1u << c0) | (1u << c1));
        const int low = std::min(c0, c1), high = std::max(c0, c1);

        for (int i = 0; i < chord_count; ++i) {
            const double nx = vx * ct - vy * st;
            const double ny = vy * ct + vx * st;
            vx = nx;
            vy = ny;
            int64_t counts[5] = {};
            bool turned = i == 0;
            // The chord's leading axis; -1 while no axis has counts.
            int lead = -1;
            int64_t largest = 0;
            const unsigned axes = i == 0 ? EVERY_AXIS : moving;
            if (i > 0 && plane_only) {
                const double d0 = vx - inc_start[c0], d1 = vy - inc_start[c1];
                if (!step_axis(low, low == c0 ? d0 : d1, counts, turned, lead, largest) ||
                    !step_axis(high, high == c0 ? d0 : d1, counts, turned, lead, largest))
                    return;
                inc_start[c0] += d0;
                inc_start[c1] += d1;
            } else {
                // c0, c1 and the first helix axis are the three linear axes.
                double delta[5];
                delta[c0] = vx - inc_start[c0];
                delta[c1] = vy - inc_start[c1];
                for (int k = 0; k < 2; ++k) {
                    h[k] += step[k];
                    delta[helix[k]] = h[k] - inc_start[helix[k]];
                }
                delta[4] = 0.0;
                if (!orthogonal) tilted_plane_transform(delta, origin, plane, tilt_p, tilt_q, 0);
                for (unsigned m = axes; m != 0; m &= m - 1) {
                    const int a = std::countr_zero(m);
                    if (!step_axis(a, delta[a], counts, turned, lead, largest)) return;
                }
                if (!orthogonal) {
                    tilted_plane_transform(delta, origin, plane, tilt_p, tilt_q, 1);
                    for (int a = 0; a < 5; ++a)
                        inc_start[a] += delta[a];
                } else {
                    // Only the plane's and the helix's axes have moved.
                    inc_start[c0] += delta[c0];
                    inc_start[c1] += delta[c1];
                    inc_start[helix[0]] += delta[helix[0]];
                    inc_start[helix[1]] += delta[helix[1]];
                }
            }
            // A direction op only when a direction changed.
            if (turned) {
                queue_axis_directions(status);
                if (*status) return;
            }
            if (lead < 0) continue;
            send_chord(counts, lead, largest, axes, rate, i == 0 ? 1.0 - ratio : 1.0, status);
            if (*status) return;
        }
    }
    linear_move_arc_end(end, scaled_axes, status);
}
