// The simulated card's keyboard jog: console key codes from the request cell
// (byte 966), continuous jogs at the slow or fast rate while a key is held,
// incremental jogs by the selected increment, the jog panel switches, soft
// limits, and the keyboard handwheels of the PLC driver's table.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sim/sim_card.h"

namespace sim {
namespace {

constexpr uint8_t PANEL_INCREMENT = 0x03;
constexpr uint8_t PANEL_CONTINUOUS = 0x20;
constexpr uint8_t PANEL_SLOW = 0x40;

// Console keys: n + 64 pressed, n released. Keys 12..21 jog the five axes
// (12 + 2 x axis, + 1 for the minus direction).
constexpr int FIRST_JOG_KEY = 12;
constexpr int LAST_JOG_KEY = 21;
constexpr int KEY_INCREMENT_UP = 5;   // code 69
constexpr int KEY_INCREMENT_X1 = 6;   // code 70
constexpr int KEY_INCREMENT_DOWN = 7; // code 71
constexpr int KEY_MODE_TOGGLE = 9;    // code 73, 'I'
constexpr int KEY_SPEED_TOGGLE = 10;  // code 74, 'J'

int32_t word(const uint8_t* table, int entry, int w) {
    const uint8_t* p = table + 52 * entry + 4 * w;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
void set_word(uint8_t* table, int entry, int w, int32_t v) {
    uint8_t* p = table + 52 * entry + 4 * w;
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

} // namespace

THandwheelPort::THandwheelPort() {
    std::memset(table, 0, sizeof table);
    for (int e = 0; e < SIM_HANDWHEEL_ENTRIES; ++e)
        set_word(table, e, 0, -1);
}

int32_t TSimCard::increment_counts(int axis) const {
    const double cpu = std::fabs(double(axes_[axis].counts_per_unit));
    return std::max<int32_t>(1, int32_t(std::lround(cpu / 10000.0)));
}

double TSimCard::counts_per_ms(int axis, double units_per_minute) const {
    return std::fabs(double(axes_[axis].counts_per_unit)) * std::fabs(units_per_minute) / 60000.0;
}

double TSimCard::accel_per_ms(int axis) const {
    const TAxisSetup& s = axes_[axis];
    const double vmax = counts_per_ms(axis, s.max_rate);
    if (vmax > 0 && s.accel_time > 0) return vmax / (s.accel_time * 1000.0);
    return std::max(vmax / 100.0, 0.01);
}

bool TSimCard::soft_limits(int axis, double* low, double* high) const {
    const std::vector<uint8_t>& r = setup_record(5);
    if (r.size() < 24 + 8 * size_t(axis)) return false;
    float lo, hi;
    std::memcpy(&lo, &r[16 + 8 * axis], 4); // little-endian host
    std::memcpy(&hi, &r[20 + 8 * axis], 4);
    if (lo == hi) return false; // both 0 until the axis is homed
    const double cpu = axes_[axis].counts_per_unit;
    *low = std::min(lo * cpu, hi * cpu);
    *high = std::max(lo * cpu, hi * cpu);
    return true;
}

void TSimCard::start_jog(int key) {
    const int axis = (key - FIRST_JOG_KEY) / 2;
    const bool minus = (key - FIRST_JOG_KEY) & 1;
    const double sign = axes_[axis].counts_per_unit < 0 ? -1.0 : 1.0;
    // A new jog leaves the soft-limit stop the last one reported.
    if (card_state_ == 15) {
        card_state_ = state_before_limit_;
        detail_ = 0;
    }
    jog_ = TJog{};
    jog_.axis = axis;
    jog_.key = key;
    jog_.dir = int((minus ? -1.0 : 1.0) * sign);
    const TAxisSetup& s = axes_[axis];
    jog_.speed = counts_per_ms(axis, (jog_panel_ & PANEL_SLOW) ? s.slow_jog : s.fast_jog);
    if (jog_.speed <= 0) jog_.speed = std::max(counts_per_ms(axis, s.max_rate) / 4, 0.1);
    jog_.incremental = !(jog_panel_ & PANEL_CONTINUOUS);
    if (jog_.incremental) {
        static const int32_t multiplier[4] = {1, 10, 100, 1000};
        jog_.target = std::round(base_[axis]) +
                      jog_.dir * double(increment_counts(axis)) * multiplier[jog_panel_ & PANEL_INCREMENT];
        // An increment past a soft limit ends at the limit.
        double low = 0, high = 0;
        if (soft_limits(axis, &low, &high)) {
            low = std::min(low, std::round(base_[axis]));
            high = std::max(high, std::round(base_[axis]));
            jog_.target = std::clamp(jog_.target, low, high);
        }
    }
    jog_.active = true;
}

// The jog has ended; at a soft limit the card stops with code 15 and the
// axis, until the next jog. A key pressed while it slowed down starts now.
void TSimCard::end_jog(bool at_limit) {
    const int axis = jog_.axis;
    jog_ = TJog{};
    if (at_limit) {
        if (card_state_ != 15) state_before_limit_ = card_state_;
        card_state_ = 15;
        detail_ = uint8_t(axis);
    }
    const int next = pending_jog_key_;
    pending_jog_key_ = 0;
    if (next && !home_.active && !executing_move_ && !dwelling_) start_jog(next);
}

void TSimCard::take_jog_code(uint8_t code) {
    jog_codes_.push_back(code);
    const bool press = code >= 64;
    const int key = press ? code - 64 : code;
    if (key >= FIRST_JOG_KEY && key <= LAST_JOG_KEY) {
        if (!press) {
            // A continuous jog decelerates to rest when its key is let go;
            // an incremental one finishes its increment.
            if (jog_.active && !jog_.incremental && jog_.key == key) jog_.stopping = true;
            if (pending_jog_key_ == key) pending_jog_key_ = 0;
            return;
        }
        // A key pressed while the last one's jog still slows down (the
        // control releases the held key before it presses the next) starts
        // once that jog is at rest.
        if (jog_.active && jog_.stopping && !jog_.incremental) {
            pending_jog_key_ = key;
            return;
        }
        if (jog_.active || home_.active || executing_move_ || dwelling_) return;
        start_jog(key);
        return;
    }
    if (!press) return;
    const int n = jog_panel_ & PANEL_INCREMENT;
    switch (key) {
    case KEY_INCREMENT_UP:
        jog_panel_ = uint8_t((jog_panel_ & ~PANEL_INCREMENT) | std::min(n + 1, 3));
        break;
    case KEY_INCREMENT_X1:
        jog_panel_ = uint8_t(jog_panel_ & ~PANEL_INCREMENT);
        break;
    case KEY_INCREMENT_DOWN:
        jog_panel_ = uint8_t((jog_panel_ & ~PANEL_INCREMENT) | std::max(n - 1, 0));
        break;
    case KEY_MODE_TOGGLE:
        jog_panel_ ^= PANEL_CONTINUOUS;
        break;
    case KEY_SPEED_TOGGLE:
        jog_panel_ ^= PANEL_SLOW;
        break;
    default: // spindle, coolant and aux keys: the PLC program's business
        break;
    }
}

void TSimCard::step_jog() {
    TJog& j = jog_;
    double& pos = base_[j.axis];
    const double a = accel_per_ms(j.axis);
    double low = 0, high = 0;
    const bool limited = soft_limits(j.axis, &low, &high);
    double remaining;
    if (j.incremental) {
        remaining = std::fabs(j.target - pos);
    } else if (limited) {
        remaining = j.dir > 0 ? high - pos : pos - low;
    } else {
        remaining = 1e18;
    }
    if (j.stopping || (j.v > 0 && j.v * j.v / (2 * a) >= remaining - j.v))
        j.v = std::max(j.v - a, 0.0);
    else
        j.v = std::min(j.v + a, j.speed);
    // An increment or a limit is always reached, never stopped short of.
    if (!j.stopping && remaining > 0) j.v = std::max(j.v, std::min(a, remaining));
    if (j.v >= remaining) {
        pos = j.incremental ? j.target : (j.dir > 0 ? high : low);
        pos = std::round(pos);
        end_jog(limited && (!j.incremental || pos == (j.dir > 0 ? high : low)));
        return;
    }
    pos += j.dir * j.v;
    if (j.stopping && j.v <= 0) {
        pos = std::round(pos);
        end_jog(false);
    }
}

void TSimCard::turn_handwheel(int axis, int32_t counts) {
    if (axis >= 0 && axis < SIM_AXES) base_[axis] += counts;
}

void TSimCard::step_handwheels() {
    std::lock_guard<std::mutex> g(handwheel_port_.lock);
    uint8_t* t = handwheel_port_.table;
    for (int e = 0; e < SIM_HANDWHEEL_ENTRIES; ++e) {
        const int src = word(t, e, 0), dst = word(t, e, 1);
        if (src < 0 || src >= SIM_AXES || dst < 0 || dst >= SIM_AXES || src == dst) {
            handwheel_clamped_[e] = false;
            continue;
        }
        const int32_t num = word(t, e, 2), den = word(t, e, 3);
        if (den == 0) continue;
        const double moved = std::round(base_[src]) - word(t, e, 6);
        double target = word(t, e, 7) + std::trunc(moved * num / den);
        const int32_t low = word(t, e, 10), high = word(t, e, 11);
        bool clamped = false;
        if (low != 0 || high != 0) {
            if (target < low) target = low, clamped = true;
            if (target > high) target = high, clamped = true;
        }
        // Each stop at a limit counts once, until the wheel backs off again.
        if (clamped && !handwheel_clamped_[e]) set_word(t, e, 12, word(t, e, 12) + 1);
        handwheel_clamped_[e] = clamped;
        if (!executing_move_ && !manual_motion()) base_[dst] = target;
    }
}

void TSimCard::step_manual() {
    if (jog_.active) step_jog();
    if (home_.active) step_home();
    step_handwheels();
}

} // namespace sim
