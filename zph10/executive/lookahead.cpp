/*
 * Holds card commands in a ring so that the end speed of a vector move can still be lowered once
 * later moves are known. decel_lookahead stores or merges a command and works out its squared axis
 * speeds; decel_flush then sends from the head while a release index is set. A stopping command
 * sets that index, decel_backward_pass carries lower end speeds toward the head, and
 * decel_send_head_entry turns speed and end speed into the factor word. decel_init has to run
 * before the first command, because the corner arithmetic divides by squared speeds it sets.
 */
#include "zph10/executive/lookahead.h"

#include "zph10/base/job_status.h"
#include "zph10/setup/machine_params.h"
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zph10/base/clock.h"
#include "zph10/card/card_commands.h"
#include "zph10/executive/graph_link.h"
#include "zph10/executive/job_run.h"
#include "zph10/executive/jp_env.h"
#include "zph10/executive/jp_records.h"
#include "zph10/executive/machine_access.h"
#include "zph10/geometry/geometry.h"
#include "zph10/geometry/tolerance_scope.h"
#include "zph10/setup/axis_attr.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/setup_files.h"

namespace {

constexpr int RING = DECEL_BUFFER_ENTRIES;

// Start of the current merge window in ms_clock time. try_merge moves it when it turns a pair down
// for time, not when it merges, so a run of merges cannot stretch the window.
uint32_t merge_time = 0;

int wrap_next(int i) {
    return i + 1 == RING ? 0 : i + 1;
}
int wrap_prev(int i) {
    return i == 0 ? RING - 1 : i - 1;
}

// The channel of the spindle encoder (machine parameter 35); 5..7 is none of the axes.
int spindle_channel() {
    return parm_int(machine_param(35)) & 7;
}

bool is_vector_move(const uint8_t* c) {
    return c[0] == 10 && c[1] == 14;
}
// Threading moves share the vector command code but go to accept_other, so they count as stops and
// release what waits.
bool is_motion_entry(const decel_entry& e) {
    return is_vector_move(e.command) && e.command[24] != BLEND_THREADING;
}
int dominant_axis(const uint8_t* c) {
    return c[11] & 7;
}
int16_t axis_count(const uint8_t* c, int axis) {
    return le::get_i16(c, 14 + 2 * axis);
}
int sign_of(int v) {
    return (v > 0) - (v < 0);
}

// The nearest entry before `index` that is not a small aberration; -1 when
// the walk passes the head.
int last_real_before(int index) {
    const int head = decel_info->decel_head;
    int i = index;
    while (i != head) {
        i = wrap_prev(i);
        if (!decel_buffer[i].suspected_small_aberration) return i;
    }
    return -1;
}

// The newest entry sits at position 2, so while a move is being accepted positions 1 and 0 are the
// two before it. An index of -1 marks a stop or an entry that has left the ring.
void shift_history(int index, double length) {
    decel_info_rec* d = decel_info;
    for (int i = 0; i < 2; ++i) {
        d->recent_index[i] = d->recent_index[i + 1];
        d->recent_length[i] = d->recent_length[i + 1];
    }
    d->recent_index[2] = index;
    d->recent_length[2] = length;
}

double move_length(const uint8_t* c) {
    double sum = 0;
    for (int a = 0; a < 5; ++a) {
        const double cpu = axis_info[a].counts_per_unit;
        if (cpu == 0) continue;
        const double u = axis_count(c, a) / cpu;
        sum += u * u;
    }
    return std::sqrt(sum);
}

// Short rapid moves along one axis that follow each other closely become one
// entry. True when `cur` was folded into the entry before it.
bool try_merge(int cur, int prev) {
    if (prev < 0) return false;
    uint8_t* p = decel_buffer[prev].command;
    uint8_t* c = decel_buffer[cur].command;
    if (!is_vector_move(p) || p[24] != BLEND_RAPID) return false;
    const uint16_t speed = le::get_u16(c, 4);
    const int k = dominant_axis(c);
    if (le::get_u16(p, 4) != speed || dominant_axis(p) != k || k >= 5) return false;
    for (int a = 0; a < 5; ++a)
        if (a != k && (axis_count(p, a) != 0 || axis_count(c, a) != 0)) return false;
    const int pk = axis_count(p, k), ck = axis_count(c, k);
    if (pk == 0 || ck == 0 || sign_of(pk) != sign_of(ck)) return false;
    const int sum = pk + ck;
    // The joined move may be no longer than speed * 8 / 75 counts, and 32000 keeps the sum inside
    // the 16-bit count word. At speed 1200 the limit is 128, so 70 and 50 merge but 70 and 60 do
    // not.
    if (std::abs(sum) > std::min(speed * 8 / 75, 32000)) return false;
    const uint32_t now = ms_clock();
    const int32_t since = static_cast<int32_t>(now - merge_time);
    if (since < 0 || since >= DECEL_MERGE_WINDOW_MS) {
        merge_time = now;
        return false;
    }
    le::put_i16(c, 14 + 2 * k, static_cast<int16_t>(sum));
    le::put_i16(c, 12, static_cast<int16_t>(std::abs(sum)));
    // The newer command, now with the summed counts, replaces the older one, and setting the tail
    // back to cur returns the slot just filled to the ring.
    std::memcpy(p, c, CARD_COMMAND_SIZE);
    decel_buffer[prev].block_number = decel_buffer[cur].block_number;
    decel_buffer[prev].suspected_small_aberration = 0;
    decel_info->decel_tail = cur;
    return true;
}

void set_squares(decel_entry& e, const float* speed, const float* end) {
    for (int a = 0; a < 5; ++a) {
        e.speed_squared[a] = speed[a];
        e.end_speed_squared[a] = end[a];
    }
}

void deadstart_squares(decel_entry& e) {
    for (int a = 0; a < 5; ++a) {
        const float ds = static_cast<float>(decel_info->deadstart_speed_squared[a]);
        e.speed_squared[a] = ds;
        e.end_speed_squared[a] = ds;
    }
}

// Corner limits and reachable end speed of a motion entry (steps of the
// accepting algorithm for vector moves).
void accept_motion(int cur, bool merged, double tol) {
    decel_info_rec* d = decel_info;
    decel_entry& e = decel_buffer[cur];
    uint8_t* c = e.command;
    const int k = dominant_axis(c) < 5 ? dominant_axis(c) : 0;
    if (!merged) {
        const double length = move_length(c);
        shift_history(cur, length);
        // A tiny move behind a real one is noise of the path, not a corner.
        const double small = 0.75 * tol;
        if (length < small) {
            if (d->recent_index[1] != -1 && d->recent_length[1] >= small)
                e.suspected_small_aberration = 1;
            else if (d->recent_index[0] != -1 && d->recent_length[0] >= small)
                e.suspected_small_aberration = 1;
        }
    }
    le::put_u16(c, 6, 0);
    const int dominant = std::abs(le::get_i16(c, 12));
    const bool own_rate = (c[11] & VECTOR_NO_RATE) == 0;
    // Scales the speed word to an axis by its share of the dominant count. Speed 1000 with a
    // dominant count of 200 gives 5, so an axis moving 50 counts gets 250, squared 62500.
    const double rate = own_rate && dominant != 0 ? le::get_u16(c, 4) / double(dominant) : 0.0;
    for (int a = 0; a < 5; ++a) {
        const double v = axis_count(c, a) * rate;
        e.speed_squared[a] = static_cast<float>(std::max(v * v, d->deadstart_speed_squared[a]));
    }
    // An aberration takes no part in the corner limits and leaves last_speed_squared and
    // axis_direction alone, so the next move is compared with the real move before it.
    if (e.suspected_small_aberration) {
        for (int a = 0; a < 5; ++a)
            e.end_speed_squared[a] = e.speed_squared[a];
        return;
    }
    // Corner ratio: how the dominant axis's speed compares with the last move's.
    double r = 1.0;
    if (k != spindle_channel()) {
        const int dk = sign_of(axis_count(c, k));
        const bool reverses = dk != 0 && d->axis_direction[k] != 0 && dk != d->axis_direction[k];
        const double num = reverses ? d->deadstart_speed_squared[k] : double(e.speed_squared[k]);
        r = num / d->last_speed_squared[k];
    }
    // r is a ratio of squared speeds, so the floor of 0.01 means a tenth of the speed. r and
    // inverse then bring both moves to the slower dominant speed: 2500 after 10000 gives r 0.25
    // and inverse 1, while 10000 after 2500 gives r 1 and inverse 0.25.
    r = std::max(r, 0.01);
    const double inverse = std::min(1.0 / r, 1.0);
    r = std::min(r, 1.0);
    double f = 1.0;
    for (int a = 0; a < 5; ++a) {
        const int dir = sign_of(axis_count(c, a));
        const double ds2 = d->deadstart_speed_squared[a];
        const double last2 = d->last_speed_squared[a];
        const double sp2 = e.speed_squared[a];
        double fi = 1.0;
        if (dir != d->axis_direction[a]) {
            // Start, stop or reversal: the axis passes through its deadstart speed.
            d->axis_direction[a] = dir;
            fi = std::min(ds2 / last2, r * ds2 / (inverse * sp2));
        } else if (dir != 0) {
            // The speed jump of this axis at the common corner speed. A jump beyond speed_step
            // scales the speed down in proportion, hence the squared ratio: a jump of 40 with a
            // step of 10 gives 1/16 of r.
            const double s = std::fabs(std::sqrt(inverse * sp2) - std::sqrt(r * last2));
            const double step = d->speed_step[a];
            const double ratio = s > step ? step / s : 1.0;
            fi = r * ratio * ratio;
        }
        assert(parmle(fi, 1.0));
        f = std::min(f, fi);
    }
    const int last_real = last_real_before(cur);
    if (f < 1.0 && last_real >= 0) decel_backward_pass(last_real, f);
    // Read after the backward pass, because that pass may have lowered the speed this move starts
    // from.
    const double s0 = last_real >= 0 ? double(decel_buffer[last_real].end_speed_squared[k])
                                     : d->deadstart_speed_squared[k];
    // Squared speed grows linearly with distance. With 100 dominant counts, acceleration 50 and s0
    // 400, 5400 is reachable; q is 0.54, so an axis moving 50 counts reaches 1350.
    const double q = own_rate && dominant != 0
                         ? (dominant * d->acceleration[k] + s0) / (double(dominant) * dominant)
                         : 0.0;
    for (int a = 0; a < 5; ++a) {
        const double n = axis_count(c, a);
        const double reach = std::max(n * n * q, d->deadstart_speed_squared[a]);
        e.end_speed_squared[a] = static_cast<float>(std::min(double(e.speed_squared[a]), reach));
        if (!merged) d->last_speed_squared[a] = e.speed_squared[a];
    }
}

void accept_other(int cur) {
    decel_info_rec* d = decel_info;
    decel_entry& e = decel_buffer[cur];
    const int cls = e.command[0];
    const int last_real = last_real_before(cur);
    if (cls != 6 && cls != 14) {
        // Stopping: everything up to here may go to the card.
        shift_history(-1, 0.0);
        assert(!e.suspected_small_aberration);
        deadstart_squares(e);
        for (int a = 0; a < 5; ++a)
            d->last_speed_squared[a] = d->deadstart_speed_squared[a];
        // The card must not run into a stop it was not told of: a vector
        // move still waiting at the head marks the stop as well.
        const uint8_t* head = decel_buffer[d->decel_head].command;
        if (d->decel_head != cur && is_vector_move(head)) e.command[11] |= VECTOR_STOP_BIT;
        if (last_real >= 0) {
            double f = 1.0;
            for (int a = 0; a < 5; ++a)
                f = std::min(f, d->deadstart_speed_squared[a] /
                                    double(decel_buffer[last_real].speed_squared[a]));
            if (f < 1.0) decel_backward_pass(last_real, f);
        }
        d->release_index = cur;
    } else if (last_real >= 0) {
        // Borrowing the speeds of the entry before lets the backward pass go through this one. If
        // that entry is released but not yet sent, the release point moves on and this command
        // leaves with it.
        set_squares(e, decel_buffer[last_real].speed_squared,
                    decel_buffer[last_real].end_speed_squared);
        if (d->release_index == last_real) d->release_index = cur;
    } else {
        deadstart_squares(e);
    }
}

} // namespace

void decel_init() {
    decel_info_rec* d = decel_info;
    const double accel_time = max_accel_time > 0 ? max_accel_time : 1.0;
    for (int a = 0; a < 5; ++a) {
        const double cpu = std::fabs(axis_info[a].counts_per_unit);
        // 10000 counts per unit with a deadstart of 4.8 give 100. The floor of 1 keeps the squared
        // speeds limited by it above zero, and those squares are divisors in accept_motion and the
        // backward pass.
        d->deadstart_speed[a] = std::max(1.0, cpu * axis_info[a].deadstart / 480.0);
        d->deadstart_speed_squared[a] = d->deadstart_speed[a] * d->deadstart_speed[a];
        d->acceleration[a] = cpu * axis_info[a].max_rate / (accel_time * 1920.0);
        d->speed_step[a] = cpu * axis_info[a].delta_vmax / 480.0;
        d->last_speed_squared[a] = d->deadstart_speed_squared[a];
        d->axis_direction[a] = 0;
    }
    d->release_index = -1;
    d->decel_head = 0;
    d->decel_tail = 0;
    for (int i = 0; i < 3; ++i) {
        d->recent_index[i] = -1;
        d->recent_length[i] = 0.0;
    }
}

bool decel_ring_empty() {
    return decel_info->decel_head == decel_info->decel_tail;
}

void decel_lookahead(uint8_t* command, int block_number, int* status) {
    tg_tolerance_scope round_off(0.0001);
    decel_info_rec* d = decel_info;
    *status = 0;
    const double tol = machine_default_units() == 20 ? 0.0001 : 0.00254;
    // One slot stays unused, because a full ring would otherwise look like an empty one. When the
    // forced send fails, the new command has not been stored.
    if (wrap_next(d->decel_tail) == d->decel_head) {
        decel_send_head_entry(status);
        if (*status) return;
    }
    if (is_vector_move(command) && jp_environment == JP_ENV_ACTUAL) {
        for (int a = 0; a < 5; ++a)
            assert(axis_is_driven(a) || a == spindle_channel() || axis_count(command, a) == 0);
    }
    int cur = d->decel_tail;
    decel_entry& e = decel_buffer[cur];
    std::memcpy(e.command, command, CARD_COMMAND_SIZE);
    e.block_number = block_number;
    e.suspected_small_aberration = 0;
    d->decel_tail = wrap_next(cur);
    const int prev = cur == d->decel_head ? -1 : wrap_prev(cur);

    bool merged = false;
    if (is_motion_entry(e)) {
        merged = try_merge(cur, prev);
        if (merged) cur = prev;
        accept_motion(cur, merged, tol);
    } else {
        accept_other(cur);
    }
    // A merge adds nothing to release, so no flush is needed. A full card ring is no failure here:
    // the release index stays set and a later flush goes on from the same head.
    if (!merged) {
        decel_flush(status);
        if (*status == STATUS_RING_FULL) *status = 0;
    }
}

void decel_backward_pass(int index, double f) {
    decel_info_rec* d = decel_info;
    bool apply = true;
    for (;;) {
        decel_entry& e = decel_buffer[index];
        if (apply) {
            f = std::max(f, DECEL_MIN_SQUARED_FACTOR);
            for (int a = 0; a < 5; ++a) {
                const double lowered =
                    e.suspected_small_aberration
                        ? double(e.speed_squared[a])
                        : std::max(e.speed_squared[a] * f, d->deadstart_speed_squared[a]);
                e.end_speed_squared[a] = static_cast<float>(lowered);
            }
        }
        const int p = last_real_before(index);
        // Entries up to the release index are already cleared to leave, so the pass stops in front
        // of them.
        if (p < 0 || p == d->release_index) return;
        decel_entry& pe = decel_buffer[p];
        // A pass-through entry hands its end speeds to the move before; apply is false because
        // that move's end speed is thereby set.
        if (!is_motion_entry(e)) {
            for (int a = 0; a < 5; ++a)
                pe.end_speed_squared[a] = e.end_speed_squared[a];
            index = p;
            apply = false;
            continue;
        }
        // How fast the earlier move may end so that this one can still slow
        // down to its own end speed.
        double fp = 1.0;
        for (int a = 0; a < 5; ++a) {
            // A move of 100 counts with acceleration 50 and squared end speed 400 can slow down
            // from 5400. If the earlier move runs and ends at 10000, its factor becomes 0.54.
            const double reach =
                std::abs(axis_count(e.command, a)) * d->acceleration[a] + e.end_speed_squared[a];
            if (reach < pe.end_speed_squared[a]) fp = std::min(fp, reach / pe.speed_squared[a]);
        }
        if (fp >= 1.0) return;
        index = p;
        f = fp;
        apply = true;
    }
}

void decel_send_head_entry(int* status) {
    tg_tolerance_scope round_off(1e-8);
    decel_info_rec* d = decel_info;
    const int head = d->decel_head;
    decel_entry& e = decel_buffer[head];
    uint8_t* c = e.command;
    *status = 0;
    if (c[0] != 14) {
        if (is_vector_move(c) && c[24] != BLEND_THREADING &&
            dominant_axis(c) != spindle_channel()) {
            // accept_motion clears word 6, so a value found here comes from an earlier send that
            // failed; the entry keeps that factor and gets the stop bit.
            if (le::get_u16(c, 6) == 0) {
                const int k = dominant_axis(c) < 5 ? dominant_axis(c) : 0;
                const double ratio = e.end_speed_squared[k] > 0
                                         ? double(e.speed_squared[k]) / e.end_speed_squared[k]
                                         : 1.0;
                // The factor grows as the end speed falls: 500 when the move does not slow down,
                // 1000 when it ends at half its speed.
                double f = DECEL_FACTOR_MIN * std::sqrt(ratio);
                f = std::clamp(f, double(DECEL_FACTOR_MIN), double(DECEL_FACTOR_MAX));
                if (f >= DECEL_FACTOR_MAX - 1 || run_state.control_mode != 1 ||
                    le::get_u16(c, 4) / f <= axis_info[k].deadstart)
                    c[11] |= VECTOR_STOP_BIT;
                le::put_u16(c, 6, static_cast<uint16_t>(std::lround(f)));
            } else {
                c[11] |= VECTOR_STOP_BIT;
            }
        }
        if (jp_environment == JP_ENV_ACTUAL)
            card_ring_send(c, status);
        else
            graph_simulate_command(c, e.block_number, status);
    }
    if (*status) return;
    if (d->release_index == head) d->release_index = -1;
    // The slot will be reused, so its index must not stay in the history that accept_motion reads.
    for (int i = 0; i < 3; ++i)
        if (d->recent_index[i] == head) {
            d->recent_index[i] = -1;
            d->recent_length[i] = 0.0;
        }
    d->decel_head = wrap_next(head);
}

void decel_flush(int* status) {
    int s = 0;
    while (decel_info->release_index != -1) {
        decel_send_head_entry(&s);
        if (s) break;
    }
    assert(s == 0 || (s == STATUS_CANCEL && jp_environment == JP_ENV_SIMULATION) ||
           (s == STATUS_RING_FULL && jp_environment == JP_ENV_ACTUAL));
    if (status) *status = s;
}
