// The simulated card's home search and zeroing. Each axis has a home switch
// at either end of its travel, with hysteresis, and an index mark once every
// encoder revolution, all fixed in the machine's own frame; zeroing (class 6)
// moves the counts, not the machine, so homing finds the same index mark
// every time until a switch is shifted.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sim/sim_card.h"

namespace sim {
namespace {

constexpr int32_t DEFAULT_COUNTS_PER_REV = 8000;
constexpr int SEEK_LIMIT_REVS = 50;
constexpr int BACK_OFF_LIMIT_REVS = 5;

float rec_f32(const std::vector<uint8_t>& r, int off) {
    const uint32_t u = uint32_t(r[off]) | uint32_t(r[off + 1]) << 8 | uint32_t(r[off + 2]) << 16 |
                       uint32_t(r[off + 3]) << 24;
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

} // namespace

int32_t TSimCard::counts_per_rev(int axis) const {
    const std::vector<uint8_t>& r = setup_record(13);
    const size_t off = 16 + 16 * size_t(axis) + 2;
    if (r.size() >= off + 2) {
        const int32_t n = r[off] | r[off + 1] << 8;
        if (n > 0) return n;
    }
    return DEFAULT_COUNTS_PER_REV;
}

int32_t TSimCard::world_position(int axis) const {
    if (axis < 0 || axis >= SIM_AXES) return 0;
    return int32_t(std::llround(position(axis) + world_shift_[axis]));
}

void TSimCard::set_home_switch_shift(int axis, int32_t counts) {
    if (axis >= 0 && axis < SIM_AXES) switch_shift_[axis] = counts;
}

// Switch edges in counts along the axis's plus direction: two and a third
// revolutions either side of where the machine stands at power-up.
bool TSimCard::home_switch_active(int axis, int end) const {
    const double sign = axes_[axis].counts_per_unit < 0 ? -1.0 : 1.0;
    const double d = (base_[axis] + world_shift_[axis]) * sign;
    const int32_t rev = counts_per_rev(axis);
    const double edge = (end == 0 ? -1 : 1) * (2.0 * rev + rev / 3) + switch_shift_[axis];
    return end == 0 ? d <= edge : d >= edge;
}

bool TSimCard::start_home_record(const std::vector<uint8_t>& rec) {
    const int axis = rec[14] - 1;
    if (axis < 0 || axis >= SIM_AXES) return false;
    const int32_t rev = counts_per_rev(axis);
    THome h;
    h.kind = rec[1];
    h.axis = axis;
    h.dir = rec[13] == 1 ? -1 : 1;
    h.op_id = uint16_t(rec[2] | rec[3] << 8);
    h.speed = counts_per_ms(axis, rec_f32(rec, 4));
    if (!(h.speed > 0)) h.speed = counts_per_ms(axis, axes_[axis].slow_jog);
    if (!(h.speed > 0)) h.speed = std::max(counts_per_ms(axis, axes_[axis].max_rate) / 4, 1.0);
    switch (h.kind) {
    case 5: // seek the switch of the end it moves toward
        h.end = h.dir < 0 ? 0 : 1;
        home_end_[axis] = h.end;
        if (home_switch_active(axis, h.end)) return false;
        h.limit = double(SEEK_LIMIT_REVS) * rev;
        break;
    case 6: { // back off until the switch has released past its hysteresis
        h.end = home_end_[axis];
        if (!home_switch_active(axis, h.end)) return false;
        h.limit = double(BACK_OFF_LIMIT_REVS) * rev;
        break;
    }
    case 7: { // on to the next index mark, within byte 12 x 100 counts
        const double sign = axes_[axis].counts_per_unit < 0 ? -1.0 : 1.0;
        const double d = std::round((base_[axis] + world_shift_[axis]) * sign);
        const double k = h.dir > 0 ? std::floor(d / rev) + 1 : std::ceil(d / rev) - 1;
        const double distance = std::fabs(k * rev - d);
        h.limit = rec[12] ? rec[12] * 100.0 : double(rev);
        h.limit = std::min(distance, h.limit);
        break;
    }
    default:
        return false;
    }
    h.active = true;
    home_ = h;
    card_state_ = 0; // running, as a move
    detail_ = 0;
    return true;
}

void TSimCard::step_home() {
    THome& h = home_;
    const double sign = axes_[h.axis].counts_per_unit < 0 ? -1.0 : 1.0;
    const int32_t rev = counts_per_rev(h.axis);
    const int32_t hysteresis = std::max(1, rev / 20);
    const double step = std::min(h.speed, h.limit - h.travelled);
    base_[h.axis] += h.dir * sign * step;
    h.travelled += step;
    bool done = h.travelled >= h.limit - 1e-9;
    if (h.kind == 5) {
        done = done || home_switch_active(h.axis, h.end);
    } else if (h.kind == 6) {
        // Released once the position is the hysteresis beyond the edge.
        const double save = base_[h.axis];
        base_[h.axis] -= h.dir * sign * hysteresis;
        done = done || !home_switch_active(h.axis, h.end);
        base_[h.axis] = save;
    }
    if (!done) return;
    base_[h.axis] = std::round(base_[h.axis]);
    if (h.op_id) sync_op_id_ = h.op_id;
    h = THome{};
}

void TSimCard::zero_axes(const std::vector<uint8_t>& rec) {
    const uint8_t mask = rec[1];
    for (int a = 0; a < SIM_AXES; ++a) {
        if (!(mask & (1 << a))) continue;
        const double now = std::round(base_[a]);
        const double next = std::round(double(rec_f32(rec, 12 + 4 * a)) * axes_[a].counts_per_unit);
        world_shift_[a] += now - next;
        base_[a] = next;
    }
}

} // namespace sim
