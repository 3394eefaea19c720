#include "zph10/executive/linear_moves.h"

#include "zph10/base/job_status.h"
#include "zph10/executive/executive_ports.h"
#include "zph10/setup/machine_params.h"
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/executive/card_immediate.h"
#include "zph10/executive/current_state.h"
#include "zph10/executive/enqueue.h"
#include "zph10/executive/ipmodal.h"
#include "zph10/executive/job_messages.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/executive/move_services.h"
#include "zph10/executive/op_execution.h"
#include "zph10/executive/units_counts.h"
#include "zph10/geometry/cncxmath.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/job_file.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/setup_files.h"
#include "zph10/setup/wcs_file.h"

namespace {

// Move-rate limit: a feed move too short for its feed is held back.
int move_hold_pending = 0;
int use_held_feed = 0;
double held_move_target[5];
double held_move_feed = 0.0;

constexpr uint8_t RAPID_MOVE_MODE = 194;
constexpr uint8_t THREAD_MOVE_MODE = 32;

// The translated text of a message key with one argument; a translation
// whose conversion does not take that argument is not used as a format.
std::string axis_message(const char* key, const char* arg) {
    const char* text = tr(key);
    char out[JOB_MESSAGE_SIZE];
    if (tmsg_format_signature(text) == tmsg_format_signature("%s"))
        std::snprintf(out, sizeof out, text, arg);
    else
        std::snprintf(out, sizeof out, "%s %s", text, arg);
    return out;
}

// A limit message: on the machine the move ends with status 60; in the
// simulation the graph shows it once and the move goes on.
bool limit_reached(const char* key, int axis, int* status) {
    if (exec_info->suppress) return true;
    const char letter[2] = {axis_letter(axis), '\0'};
    job_message(EXEC_PHASE, axis_message(key, letter).c_str());
    if (jp_environment == JP_ENV_SIMULATION) {
        if (installed_executive_ports().graph_move_message)
            installed_executive_ports().graph_move_message();
        return true;
    }
    *status = STATUS_TRAVEL_LIMIT;
    return false;
}

// The direction of an axis's move; a move shorter than the threshold keeps
// the axis's last direction.
int direction_within(int axis, double from, double to, double threshold) {
    return move_direction_from(exec_info->move_direction[axis], from, to, threshold);
}

// Per-axis result of the conversion of one move.
struct axis_change {
    int64_t counts[5];
    double units[5]; // absolute unit changes
};

bool rotary_feed_enabled() {
    return (parm_int(machine_param(2)) & 8) != 0;
}

// The count fields of a slice (bytes 14 to 23, one 16-bit change an axis)
// in the card's little-endian order. On a little-endian host the changes'
// own bytes are in that order and go in as one copy; byte by byte, the
// compiler merges the fields' bytes through shifts and ors that cost more
// than the move's count work itself.
void put_slice_counts(uint8_t c[CARD_COMMAND_SIZE], const int16_t change[5]) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(c + 14, change, 5 * sizeof(int16_t));
    } else {
        for (int a = 0; a < 5; ++a)
            le::put_u16(c, 14 + 2 * a, static_cast<uint16_t>(change[a]));
    }
}

// Marks a call whose caller has not asked scaled_position_axes(): a real mask
// has bits of the five axes only.
constexpr unsigned SCALED_AXES_UNKNOWN = ~0u;

void linear_move_impl(int move_mode, const double target[5], bool may_hold, unsigned scaled_axes,
                      int* status) {
    assert(move_mode == 1 || move_mode == 0);
    *status = 0;
    exec_info_rec* x = exec_info;
    const double feed = use_held_feed ? held_move_feed : exec_ipmodal->feedrate;

    // Move-rate limit: a feed move that would need more blocks per second
    // than parameter 86 allows is held back; the next move starts from the
    // same point, so the held target is skipped unless the job ends here.
    // machine_param_int(86), read here without the call: every move asks.
    const int move_rate_limit = round_to_int(machine_param(86));
    if (move_rate_limit >= 1 && may_hold) {
        double l2 = 0.0;
        for (int a = 0; a < 5; ++a) {
            const double cpu = axis_info[a].counts_per_unit;
            if (cpu == 0.0) continue;
            const double d = target[a] > x->position[a] ? 1.0 : -1.0;
            const double du = (units_to_counts(target[a], a, d) - x->counts[a]) / cpu;
            l2 += du * du;
        }
        const double l = std::sqrt(l2);
        bool moves = false;
        {
            const tg_tolerance_scope tolerance(georoundoff == 0.0 ? tg_standard_tolerance() : georoundoff);
            moves = parmnonzero(l);
        }
        const double rate = moves ? feed / (60.0 * l) : 0.0;
        const double n = rate < 2e9 ? std::trunc(rate) : 2e9;
        std::memcpy(held_move_target, target, sizeof held_move_target);
        if (move_rate_limit < n && !use_held_feed) {
            move_hold_pending = 1;
            held_move_feed = feed;
            return;
        }
        move_hold_pending = 0;
        use_held_feed = 0;
    }

    queue_move_op(target, status);
    if (*status) return;

    const bool simulation = jp_environment == JP_ENV_SIMULATION;
    // Nothing above writes the axis records, the parameters or the tables:
    // a mask the caller brought is still what the question would answer.
    const unsigned scaled =
        scaled_axes == SCALED_AXES_UNKNOWN ? scaled_position_axes() : scaled_axes;
    axis_change ch{};
    double l2 = 0.0;
    int lead = 0;
    int64_t largest = 0;
    // The axes with a unit change (bit 1 << axis): the rate limits below
    // visit only these, in the same ascending order.
    unsigned moving_axes = 0;
    const double direction_threshold = move_direction_threshold();
#pragma GCC unroll 5
    for (int a = 0; a < 5; ++a) {
        const int dir = direction_within(a, x->position[a], target[a], direction_threshold);
        x->move_direction[a] = static_cast<int16_t>(dir);
        int64_t dc = 0;
        double du = 0.0;
        const double cpu = axis_info[a].counts_per_unit;
        // An axis scaled alone has a scale: its count needs no check of it.
        const bool counted = simulation || axis_is_driven(a);
        if (counted && (scaled & (1u << a))) {
            dc = static_cast<int64_t>(scaled_position_counts(target[a], cpu)) - x->counts[a];
            du = dc / cpu;
        } else if (counted && cpu != 0.0) {
            dc = static_cast<int64_t>(units_to_counts(target[a], a, dir)) - x->counts[a];
            du = dc / cpu;
        }
        if (a == 2 && dc != 0 && installed_executive_ports().waterjet_active &&
            installed_executive_ports().waterjet_active()) {
            *status = STATUS_WATERJET_Z;
            return;
        }
        const double from = x->position[a];
        x->position[a] = target[a];
        // An axis that does not move is not tested, except a tilt table
        // asked for another angle: beyond its reach the count may not change.
        const bool tested = du != 0.0 || (target[a] != from && axis_is_tilt_axis(a));
        if (tested && !move_limits_ok(a, target[a], status)) return;
        ch.counts[a] = dc;
        ch.units[a] = std::fabs(du);
        if (ch.units[a] != 0.0) moving_axes |= 1u << a;
        l2 += du * du;
        if (std::abs(dc) > largest) {
            largest = std::abs(dc);
            lead = a;
        }
    }
    // Whether a direction differs from the last one queued: only then has
    // queue_axis_directions anything to queue. Every direction is set by
    // now, and the loop queues nothing, so one compare of the rows does.
    const bool turned = std::memcmp(x->move_direction, x->last_queued_direction,
                                    sizeof x->move_direction) != 0;
    if (turned) queue_axis_directions(status);
    if (*status || largest == 0) return;

    // Speed along the leading axis, in units per minute.
    const double d = std::sqrt(l2);
    const double du_lead = ch.units[lead];
    double v = move_mode == 0 ? axis_info[lead].max_rate : feed * du_lead / d;
    if (rotary_feed_enabled()) {
        bool linear_moves = false;
        double r2 = 0.0, f2 = 0.0;
        for (int a = 0; a < 5; ++a) {
            if (ch.units[a] == 0.0) continue;
            if (axis_is_rotary(a)) {
                r2 += (ch.units[a] / d) * (ch.units[a] / d);
                f2 += (feed * ch.units[a] / d) * (feed * ch.units[a] / d);
            } else {
                linear_moves = true;
            }
        }
        if (linear_moves) {
            if (r2 > 1e-8 && r2 < 0.99999999) {
                if (move_mode == 1) x->rotary_feed_component = std::sqrt(f2) / std::sqrt(1.0 - r2);
                v /= std::sqrt(1.0 - r2);
            }
        } else if (move_mode == 1 && x->rotary_feed_component > 1e-8) {
            v = x->rotary_feed_component * du_lead / d;
        }
    }
    int moving = 0;
    for (unsigned m = moving_axes; m != 0; m &= m - 1) {
        const int a = std::countr_zero(m);
        ++moving;
        v = std::min(v, axis_info[a].max_rate * du_lead / ch.units[a]);
    }
    const double p38 = machine_param(38);
    if (p38 != 0.0 && moving > 1 && v * d / du_lead > p38) v = p38 * du_lead / d;
    const double rate = (std::fabs(axis_info[lead].counts_per_unit) * v + 240.0) * (1.0 / 480.0);
    // Within 1 .. 65535 the conversion truncates as trunc does and the clamp
    // has nothing to do; outside (and for NaN) both work as they always did.
    const uint32_t speed = rate >= 1.0 && rate < 65535.0
                               ? static_cast<uint32_t>(rate)
                               : static_cast<uint32_t>(std::clamp(std::trunc(rate), 1.0, 65535.0));

    // The card command of a slice without its count fields.
    const auto slice_command = [&](uint8_t c[CARD_COMMAND_SIZE]) {
        std::memset(c, 0, CARD_COMMAND_SIZE);
        c[0] = 10;
        c[1] = 14;
        le::put_u16(c, 4, speed);
        c[11] = static_cast<uint8_t>(lead | (move_mode == 1 ? 0x80 : 0));
        c[24] =
            move_mode == 1 ? static_cast<uint8_t>(exec_ipmodal->card_move_mode) : RAPID_MOVE_MODE;
    };
    // Most moves are one slice: below MAX_SLICE_COUNTS - 1 counts on every
    // axis. Its change is the move's own on each axis and it ends where the
    // move ends, as the last slice of the loop below would, without the
    // loop's running positions.
    if (largest < MAX_SLICE_COUNTS - 1) {
        uint8_t c[CARD_COMMAND_SIZE];
        slice_command(c);
        int32_t next[5];
        int16_t change[5];
#pragma GCC unroll 5
        for (int a = 0; a < 5; ++a) {
            next[a] = static_cast<int32_t>(x->counts[a] + ch.counts[a]);
            change[a] = static_cast<int16_t>(next[a] - x->counts[a]);
        }
        put_slice_counts(c, change);
        le::put_u16(c, 12, static_cast<uint16_t>(std::abs(next[lead] - x->counts[lead])));
        send_card_command(c, status);
        if (*status) return;
        std::memcpy(x->counts, next, sizeof next);
        return;
    }

    // Slices of at most MAX_SLICE_COUNTS on every axis; each slice carries
    // its difference to the previous one and the last ends exactly.
    const int64_t n = (largest + MAX_SLICE_COUNTS + 1) / MAX_SLICE_COUNTS;
    int32_t start[5], previous[5];
    std::memcpy(start, x->counts, sizeof start);
    std::memcpy(previous, x->counts, sizeof previous);
    for (int64_t k = 1; k <= n; ++k) {
        uint8_t c[CARD_COMMAND_SIZE];
        slice_command(c);
        int32_t next[5];
        int16_t change[5];
        for (int a = 0; a < 5; ++a) {
            next[a] = k == n ? static_cast<int32_t>(start[a] + ch.counts[a])
                             : start[a] + round_to_long(static_cast<double>(ch.counts[a]) *
                                                        static_cast<double>(k) / n);
            change[a] = static_cast<int16_t>(next[a] - previous[a]);
        }
        put_slice_counts(c, change);
        le::put_u16(c, 12, static_cast<uint16_t>(std::abs(next[lead] - previous[lead])));
        send_card_command(c, status);
        if (*status) return;
        std::memcpy(previous, next, sizeof previous);
        std::memcpy(x->counts, next, sizeof next);
    }
}

} // namespace

double move_limit_tolerance() {
    return units_index() == 0 ? 0.0001 : 0.003;
}

double move_direction_threshold() {
    return units_index() == 0 ? 0.0001 : 0.00254;
}

int move_direction(int axis, double from, double to) {
    return direction_within(axis, from, to, move_direction_threshold());
}

bool move_limits_ok(int axis, double position, int* status) {
    const double tol = move_limit_tolerance();
    // A tilt table cannot stand beyond its arms' reach, homed or not: the
    // count of such an angle is that of one inside, where it would stop.
    if (!tilt_angle_reachable(axis, position, tol))
        return limit_reached("@SOFT_LIMIT_FMT", axis, status);
    if (!axis_homed_flag(axis)) return true;
    if (exec_ipmodal->envelope_mode == 22) {
        const bool below =
            wcs_data.envelope_minus_set[axis] && position + tol < wcs_data.work_envelope[0][axis];
        const bool above =
            wcs_data.envelope_plus_set[axis] && position - tol > wcs_data.work_envelope[1][axis];
        if ((below || above) && !limit_reached("@WORK_ENV_LIMIT_FMT", axis, status)) return false;
    }
    if (wcs_data.travel_limits_set[axis]) {
        const bool below = position + tol < wcs_data.travel_limits[0][axis];
        const bool above = position - tol > wcs_data.travel_limits[1][axis];
        if ((below || above) && !limit_reached("@SOFT_LIMIT_FMT", axis, status)) return false;
    }
    return true;
}

void linear_move(int move_mode, const double target[5], int* status) {
    // Only feed moves are held back: a held rapid would later run as a feed
    // move at the feed rate, or not at all.
    linear_move_impl(move_mode, target, move_mode == 1, SCALED_AXES_UNKNOWN, status);
}

void linear_feed_move_scaled(const double target[5], unsigned scaled_axes, int* status) {
    linear_move_impl(1, target, true, scaled_axes, status);
}

void linear_move_arc_end(const double target[5], unsigned scaled_axes, int* status) {
    linear_move_impl(1, target, false, scaled_axes, status);
}

void flush_held_move() {
    if (!move_hold_pending) return;
    move_hold_pending = 0;
    use_held_feed = 1;
    int status = 0;
    double target[5];
    std::memcpy(target, held_move_target, sizeof target);
    linear_move_impl(1, target, true, SCALED_AXES_UNKNOWN, &status);
}

void thread_move(const double target[5], int* status) {
    assert(exec_ipmodal->thread_pitch != 0.0);
    *status = 0;
    exec_info_rec* x = exec_info;
    queue_move_op(target, status);
    if (*status) return;

    axis_change ch{};
    double l2 = 0.0;
    int lead = 0;
    int64_t largest = 0;
    const double direction_threshold = move_direction_threshold();
    for (int a = 0; a < 5; ++a) {
        const int dir = direction_within(a, x->position[a], target[a], direction_threshold);
        x->move_direction[a] = static_cast<int16_t>(dir);
        int64_t dc = 0;
        double du = 0.0;
        if (axis_is_driven(a) && axis_info[a].counts_per_unit != 0.0) {
            dc = static_cast<int64_t>(units_to_counts(target[a], a, dir)) - x->counts[a];
            du = dc / axis_info[a].counts_per_unit;
        }
        x->position[a] = target[a];
        if (du != 0.0 && axis_homed_flag(a) && wcs_data.travel_limits_set[a]) {
            const double tol = move_limit_tolerance();
            if ((target[a] + tol < wcs_data.travel_limits[0][a] ||
                 target[a] - tol > wcs_data.travel_limits[1][a]) &&
                !limit_reached("@SOFT_LIMIT_FMT", a, status))
                return;
        }
        ch.counts[a] = dc;
        ch.units[a] = std::fabs(du);
        l2 += du * du;
        if (std::abs(dc) >= largest && dc != 0) {
            largest = std::abs(dc);
            lead = a;
        }
    }
    const double pitch = exec_ipmodal->thread_pitch;
    int64_t spindle = static_cast<int64_t>(std::trunc(ch.units[lead] / pitch * machine_param(34)));
    if (exec_ipmodal->spindle_mode == 4) spindle = -spindle;
    queue_axis_directions(status);
    if (*status || largest == 0) return;

    const double d = std::sqrt(l2);
    const double thread_feed = exec_ipmodal->spindle_speed * pitch;
    for (int a = 0; a < 5; ++a) {
        if (ch.units[a] == 0.0) continue;
        if (axis_info[a].max_rate * ch.units[lead] / ch.units[a] < thread_feed) {
            const char letter[2] = {axis_letter(a), '\0'};
            job_message(EXEC_PHASE, axis_message("@THREAD_MAX_RATE_FMT", letter).c_str());
            *status = STATUS_THREAD_RATE;
            return;
        }
    }
    const double p38 = machine_param(38);
    if (p38 != 0.0 && thread_feed * d / ch.units[lead] > p38) {
        job_message(EXEC_PHASE, tr("@THREAD_VECTOR_MAX_RATE_MSG"));
        *status = STATUS_THREAD_RATE;
        return;
    }

    const int slot = machine_param_int(35) & 7;
    const int64_t m = std::max(largest, std::abs(spindle));
    const int64_t n = (m + MAX_THREAD_SLICE_COUNTS - 1) / MAX_THREAD_SLICE_COUNTS;
    int64_t start[5], previous[5];
    for (int a = 0; a < 5; ++a)
        start[a] = previous[a] = x->counts[a];
    int64_t previous_spindle = 0;
    for (int64_t k = 1; k <= n; ++k) {
        uint8_t c[CARD_COMMAND_SIZE] = {};
        c[0] = 10;
        c[1] = 14;
        c[11] = static_cast<uint8_t>(slot + 0x80);
        c[24] = THREAD_MOVE_MODE;
        int64_t next[5];
        for (int a = 0; a < 5; ++a) {
            next[a] = start[a] + ch.counts[a] * k / n;
            le::put_u16(c, 14 + 2 * a,
                    static_cast<uint16_t>(static_cast<int16_t>(next[a] - previous[a])));
        }
        const int64_t next_spindle = spindle * k / n;
        const int64_t spindle_slice = next_spindle - previous_spindle;
        le::put_u16(c, 12, static_cast<uint16_t>(static_cast<int16_t>(spindle_slice)));
        if (slot < 5)
            le::put_u16(c, 14 + 2 * slot, static_cast<uint16_t>(static_cast<int16_t>(spindle_slice)));
        send_card_command(c, status);
        if (*status) return;
        previous_spindle = next_spindle;
        for (int a = 0; a < 5; ++a) {
            previous[a] = next[a];
            x->counts[a] = static_cast<int32_t>(next[a]);
        }
    }
}

void set_work_position() {
    assert(master_ipmodal == parse_ipmodal);
    parse_block_rec* b = parse_block;
    ipmodal* m = master_ipmodal;
    if (!(b->axis_mask & 0x1f)) {
        char text[JOB_MESSAGE_SIZE];
        const char* fmt = tr("@NO_COORD_FMT");
        if (tmsg_format_signature(fmt) == tmsg_format_signature("%d"))
            std::snprintf(text, sizeof text, fmt, 92);
        else
            std::snprintf(text, sizeof text, "%s 92", fmt);
        job_message(PARSE_PHASE, text);
        return;
    }
    if (parse_ipmodal->wcs_rotation_active) {
        const bool x_given = b->axis_mask & 1, y_given = b->axis_mask & 2;
        if (x_given != y_given) {
            double part[5];
            machine_to_part(parse_info->reached_position, part, 5, parse_ipmodal);
            const int missing = x_given ? 1 : 0;
            b->axis_value[missing] = part[missing];
            b->axis_mask |= 1 << missing;
        }
        if (x_given || y_given) {
            double in[2] = {b->axis_value[0], b->axis_value[1]}, out[2];
            part_to_machine_vector(in, out, 2);
            b->axis_value[0] = out[0];
            b->axis_value[1] = out[1];
        }
    }
    const int wcs = std::clamp(m->WCS_number, 1, WCS_COUNT) - 1;
    const int search = parse_ipmodal->search_mode;
    for (int a = 0; a < 5; ++a) {
        if (!(b->axis_mask & (1 << a))) continue;
        b->axis_mask &= ~(1 << a);
        if (search >= 1 && search <= 3) continue;
        const double origin = parse_info->reached_position[a] - b->axis_value[a] -
                              m->local_offset[a] - m->tool_length_offset[a];
        ipm_store(m, m->wcs_origin[wcs][a], origin);
        job_data_changed = 1;
        wcs_mark_changed();
    }
}

void preset_machine_counts(int* status) {
    parse_block_rec* b = parse_block;
    if (!(b->axis_mask & 0x1f)) {
        char text[JOB_MESSAGE_SIZE];
        const char* fmt = tr("@NO_COORD_FMT");
        if (tmsg_format_signature(fmt) == tmsg_format_signature("%d"))
            std::snprintf(text, sizeof text, fmt, 193);
        else
            std::snprintf(text, sizeof text, "%s 193", fmt);
        job_message(PARSE_PHASE, text);
        return;
    }
    execute_queued_ops(status);
    if (*status) return;
    uint8_t c[CARD_COMMAND_SIZE] = {};
    c[0] = 10;
    c[1] = 12;
    exec_info_rec* x = exec_info;
    for (int a = 0; a < 5; ++a) {
        if (!(b->axis_mask & (1 << a))) continue;
        b->axis_mask &= ~(1 << a);
        const double word = b->axis_value[a];
        parse_info->reached_position[a] = word;
        const double d = word - x->position[a];
        if (d == 0.0) continue;
        const int32_t counts = units_to_counts(word, a, d);
        const int at = 2 + 6 * a;
        c[at] = 3;
        c[at + 1] = 0;
        for (int i = 0; i < 4; ++i)
            c[at + 2 + i] = static_cast<uint8_t>((static_cast<uint32_t>(counts) >> (8 * i)) & 0xff);
        x->position[a] = word;
        x->counts[a] = counts;
        const double tol = move_limit_tolerance();
        if (wcs_data.travel_limits_set[a] && axis_homed_flag(a) &&
            (word < wcs_data.travel_limits[0][a] - tol ||
             word > wcs_data.travel_limits[1][a] + tol)) {
            const char letter[2] = {axis_letter(a), '\0'};
            job_message(PARSE_PHASE, axis_message("@SOFT_LIMIT_FMT", letter).c_str());
            *status = STATUS_TRAVEL_LIMIT;
            return;
        }
    }
    queue_card_command(c, status);
}
