// The servo model of the simulated card: per axis a PID loop with the gains
// of the last PID record driving a motor and slide (inertia, viscous and
// Coulomb friction, gravity, output saturation and a tight spot along the
// travel), stall detection, and the data capture that hands 16-byte records
// to the control through the command ring. The commanded positions that the
// status block reports stay exactly those of the move model; the servo model
// adds the following error, PID sum, delta and output beside them.
#include "platform/sim/sim_card.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sim {
namespace {

constexpr int RING_SIZE = 896;
constexpr int RING_READ = 1004;
constexpr int RING_WRITE = 1005;
constexpr int CAPTURE_RECORDS = 2000;
// A following error beyond this for STALL_MS with stall detection on stops
// the card with a fault (card state 6, detail STALL_FAULT).
constexpr int32_t STALL_ERROR = 16000;
constexpr int32_t STALL_MS = 50;
constexpr uint8_t STALL_FAULT = 1;
// Acceleration feed-forward: Ka x commanded acceleration (counts per tick
// per tick) x this.
constexpr double KA_SCALE = 16.0;

int16_t clamp16(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

void put16(uint8_t* r, int off, int v) {
    r[off] = uint8_t(v);
    r[off + 1] = uint8_t(v >> 8);
}

int sign(double v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

} // namespace

void TSimCard::set_servo_plant(int axis, const TServoPlant& plant) {
    if (axis >= 0 && axis < SIM_AXES) servo_[axis].plant = plant;
}

void TSimCard::set_tight_spot(int axis, double centre, double width, double drag) {
    if (axis < 0 || axis >= SIM_AXES) return;
    TServoPlant& p = servo_[axis].plant;
    p.tight_centre = centre;
    p.tight_width = width > 1 ? width : 1;
    p.tight_drag = drag;
}

void TSimCard::apply_servo_environment() {
    const char* spec = std::getenv("ZPH10_SIM_TIGHT_SPOT");
    while (spec && *spec) {
        char* end = nullptr;
        double v[4];
        for (int i = 0; i < 4; ++i) {
            v[i] = std::strtod(spec, &end);
            if (end == spec) return;
            spec = end;
            if (i < 3) {
                if (*spec != ':') return;
                ++spec;
            }
        }
        set_tight_spot(int(v[0]), v[1], v[2], v[3]);
        spec = *spec == ',' ? spec + 1 : spec;
    }
}

// An axis without a PID record, or with a zero proportional gain, follows its
// command exactly (a card nobody has tuned yet, and the test fixtures that
// send no gains).
bool TSimCard::servo_model_active(int axis) const {
    return servo_[axis].gains && servo_[axis].kp != 0;
}

void TSimCard::servo_take_pid_record(const std::vector<uint8_t>& rec) {
    for (int a = 0; a < SIM_AXES; ++a) {
        TServoAxis& s = servo_[a];
        auto w = [&](int i) { return int16_t(rec[16 + 16 * a + 2 * i] | rec[17 + 16 * a + 2 * i] << 8); };
        s.kp = w(0);
        s.limit = w(1);
        s.kg = w(2);
        s.ki = w(3);
        s.kv1 = w(4);
        s.kd = w(5);
        s.ka = w(6);
        s.gains = true;
    }
    // The record names the collection of the next capture: it starts with
    // the next motion (or with function 3 when none comes).
    // (Function 3 may come before the card has taken the record: the ring
    // then already belongs to the collection.)
    const bool sending = capture_.sending;
    capture_ = TCapture{};
    capture_.sending = sending;
    capture_.armed = rec[1] >= 1 && rec[1] <= SIM_AXES;
    capture_.axis = rec[1] - 1;
    capture_.density = (rec[2] & 0x1F) + 1;
    capture_.type = rec[2] >> 5;
}

// Class 10 / 12: byte 11 the axis, int16 at 12 the mode, int32 at 16 the
// target in counts. Mode 3 puts the command at the target at once, so the
// loop drives the axis there with all it has.
void TSimCard::servo_full_effort(const std::vector<uint8_t>& rec) {
    const int axis = rec[11];
    const int mode = int16_t(rec[12] | rec[13] << 8);
    if (axis >= SIM_AXES || mode != 3) return;
    const int32_t target = int32_t(uint32_t(rec[16]) | uint32_t(rec[17]) << 8 |
                                   uint32_t(rec[18]) << 16 | uint32_t(rec[19]) << 24);
    if (executing_move_) return;
    base_[axis] = target;
    command_prev_[axis] = target; // a step, not a path to follow
    if (capture_.armed) capture_.sampling = true;
}

// Class 7 / 8 (byte 14 the axis): the tuning move stops where the motor is.
void TSimCard::servo_stop_tune_move(const std::vector<uint8_t>& rec) {
    const int axis = rec[14];
    if (axis >= SIM_AXES || executing_move_) return;
    TServoAxis& s = servo_[axis];
    base_[axis] = std::round(s.x);
    command_prev_[axis] = base_[axis];
    s.v = 0;
    s.integral = 0;
}

void TSimCard::servo_step_ms() {
    const uint16_t first_tick = uint16_t(ticks_ - SIM_TICKS_PER_MS + 1);
    if (capture_.armed && !capture_.sampling &&
        (executing_move_ || manual_motion() || capture_.sending))
        capture_.sampling = true;
    for (int a = 0; a < SIM_AXES; ++a) {
        TServoAxis& s = servo_[a];
        const double command = position(a);
        double from = command_prev_[a];
        if (!s.tracked) {
            s.x = from = command;
            s.tracked = true;
        }
        command_prev_[a] = command;
        const bool active = servo_model_active(a);
        const TServoPlant& p = s.plant;
        double cmd_v = (command - from) / SIM_TICKS_PER_MS;
        for (int k = 1; k <= SIM_TICKS_PER_MS; ++k) {
            const double c = from + cmd_v * k;
            if (!active) {
                s.x = c;
                s.v = cmd_v;
                s.integral = s.last_error = 0;
                s.error = s.sum = s.delta = 0;
                s.out = 0;
            } else {
                const int32_t e = int32_t(std::lround(c - s.x));
                const int32_t limit = std::max<int32_t>(0, s.limit);
                s.integral = std::clamp<int32_t>(s.integral + e, -limit, limit);
                const int32_t delta = e - s.last_error;
                s.last_error = e;
                double u = double(s.kp) * e / 256.0 + double(s.ki) * s.integral / 65536.0 +
                           double(s.kd) * delta / 256.0 + s.kg + s.kv1 * sign(cmd_v);
                u += s.ka * KA_SCALE * (cmd_v - s.last_cmd_v) / SIM_TICKS_PER_MS;
                u = std::clamp(u, -p.saturation, p.saturation);
                s.out = int(std::lround(u));
                s.error = clamp16(e);
                s.sum = clamp16(s.integral);
                s.delta = clamp16(delta);
                // The slide: the output against gravity, viscous friction and
                // the Coulomb drag of the travel and its tight spot.
                const double world = s.x + (world_position(a) - position(a));
                const double z = (world - p.tight_centre) / p.tight_width;
                const double drag = p.coulomb + p.tight_drag * std::exp(-z * z);
                double drive = s.out;
                const double knee = 0.9 * p.top_speed;
                if (drive * s.v > 0 && std::fabs(s.v) > knee)
                    drive *= std::max(0.0, (p.top_speed - std::fabs(s.v)) / (p.top_speed - knee));
                const double force = drive - p.gravity;
                if (s.v == 0 && std::fabs(force) <= drag) {
                    // held by static friction
                } else {
                    const double v0 = s.v;
                    const int dir = s.v != 0 ? sign(s.v) : sign(force);
                    s.v += (force - p.viscous * s.v - dir * drag) / p.inertia;
                    if (v0 != 0 && sign(s.v) != sign(v0)) s.v = 0;
                }
                s.x += s.v;
            }
            if (k == SIM_TICKS_PER_MS) s.last_cmd_v = cmd_v;
            if (capture_.sampling && a == capture_.axis) capture_sample(a, uint16_t(first_tick + k - 1), int32_t(std::lround(c)));
        }
        if (active && stall_on_ && std::abs(s.last_error) > STALL_ERROR) {
            if (++s.stall_ms >= STALL_MS) {
                s.stall_ms = 0;
                abort_motion();
                card_state_ = 6;
                detail_ = STALL_FAULT;
            }
        } else {
            s.stall_ms = 0;
        }
    }
    if (capture_.sending) capture_send();
}

void TSimCard::capture_sample(int a, uint16_t time, int32_t command) {
    if (int(capture_.records.size()) >= CAPTURE_RECORDS) {
        capture_.sampling = false;
        return;
    }
    if (--capture_.countdown > 0) return;
    capture_.countdown = capture_.density;
    const TServoAxis& s = servo_[a];
    std::array<uint8_t, 16> r{};
    if (capture_.type == 0) {
        put16(r.data(), 0, s.error);
        put16(r.data(), 2, s.sum);
        put16(r.data(), 4, s.error);
        put16(r.data(), 6, s.delta);
    } else {
        // Drive-card quantities: the commanded steps since the last sample
        // and the current-loop words. The card sends the first and third
        // word exchanged; the control puts them back.
        const int steps = command - capture_.last_command;
        put16(r.data(), 0, clamp16(s.error + steps));
        put16(r.data(), 2, clamp16(int64_t(s.out) * 8));
        put16(r.data(), 4, s.error);
        put16(r.data(), 6, s.sum);
    }
    capture_.last_command = command;
    put16(r.data(), 8, std::clamp(s.out + 128, 0, 255));
    put16(r.data(), 10, time);
    for (int i = 0; i < 4; ++i)
        r[12 + i] = uint8_t(uint32_t(command) >> (8 * i));
    capture_.records.push_back(r);
}

// Records go into the ring behind the write index as long as the control
// has freed room; the last one sent and the motion over, the card reports
// the end of the collection (card state 7).
void TSimCard::capture_send() {
    while (capture_.sent < int(capture_.records.size())) {
        const int r = rd(RING_READ) * 16 % RING_SIZE;
        const int w = rd(RING_WRITE) * 16 % RING_SIZE;
        if ((w + 16) % RING_SIZE == r) break;
        const auto& rec = capture_.records[capture_.sent++];
        for (int i = 0; i < 16; ++i)
            wr((w + i) % RING_SIZE, rec[i]);
        wr(RING_WRITE, uint8_t((w + 16) % RING_SIZE / 16));
    }
    // The ring stays the collection's until function 2 drops what the
    // control did not read: none of it may be taken as a command.
    if (capture_.sent >= CAPTURE_RECORDS && !executing_move_ && !capture_.done) {
        capture_.done = true;
        card_state_ = 7;
        detail_ = 0;
    }
}

// Function 3: the records still in the ring are taken first (the PID record
// that names the collection among them), then the ring carries the
// collection back.
void TSimCard::capture_function3() {
    while (true) {
        const int r = rd(RING_READ) * 16 % RING_SIZE;
        const int w = rd(RING_WRITE) * 16 % RING_SIZE;
        if (r == w) break;
        std::vector<uint8_t> rec = ring_record(r);
        wr(RING_READ, uint8_t((r + int(rec.size())) % RING_SIZE / 16));
        queue_.push_back(std::move(rec));
    }
    // The collection starts the test moves: a synchronisation they wait at
    // is left as with function 1.
    paused_ = false;
    stop_requested_ = false;
    capture_.sending = true;
    card_state_ = 0;
    detail_ = 0;
}

// Function 2 during a collection: what the ring holds is the card's data,
// not records to keep.
void TSimCard::capture_abort() {
    if (capture_.sending) wr(RING_READ, rd(RING_WRITE));
    capture_.sending = false;
    capture_.sampling = false;
    capture_.armed = false;
}

void TSimCard::servo_publish_axis(int a, int base) {
    const TServoAxis& s = servo_[a];
    wr(base + 4, uint8_t(s.error));
    wr(base + 5, uint8_t(uint16_t(s.error) >> 8));
    wr(base + 6, uint8_t(s.sum));
    wr(base + 7, uint8_t(uint16_t(s.sum) >> 8));
    wr(base + 8, uint8_t(s.delta));
    wr(base + 9, uint8_t(uint16_t(s.delta) >> 8));
    wr(base + 10, uint8_t(std::clamp(s.out + 128, 0, 255)));
}

} // namespace sim
