// A simulated card driven as the control drives it: records into the command
// ring, mailbox functions, and the card's millisecond steps.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/sim/sim_card.h"

namespace sim_test {

constexpr int MAILBOX = 1003, RING_READ = 1004, RING_WRITE = 1005;

// Little-endian fields of a record.
inline void put_i16(std::vector<uint8_t>& r, int off, int v) {
    r[off] = uint8_t(v);
    r[off + 1] = uint8_t(v >> 8);
}
inline void put_f32(std::vector<uint8_t>& r, int off, float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        r[off + i] = uint8_t(bits >> (8 * i));
}

class SimCardTest : public ::testing::Test {
  protected:
    // A record into the command ring, 16 bytes a slot, 56 slots.
    void send(const std::vector<uint8_t>& rec) {
        uint8_t* m = card.memory();
        int w = m[RING_WRITE] * 16;
        for (uint8_t b : rec) {
            m[w] = b;
            w = (w + 1) % 896;
        }
        m[RING_WRITE] = uint8_t(w / 16);
    }
    void run(int ms) {
        for (int i = 0; i < ms; ++i)
            card.step(++now);
    }
    void function(int f) {
        card.memory()[MAILBOX] = uint8_t(f);
        run(1);
    }
    // The axis setup record for all five axes: counts per unit, the slow,
    // fast and maximum speeds (units a minute, 0 leaves a field out) and the
    // time to reach the maximum.
    void send_axes(float counts_per_unit, int slow, int fast, int maximum, float ramp_s) {
        std::vector<uint8_t> axes(96, 0);
        for (int a = 0; a < 5; ++a) {
            put_f32(axes, 16 + 16 * a, counts_per_unit);
            if (slow) put_i16(axes, 22 + 16 * a, slow);
            if (fast) put_i16(axes, 24 + 16 * a, fast);
            put_i16(axes, 26 + 16 * a, maximum);
            put_f32(axes, 28 + 16 * a, ramp_s);
        }
        send(axes);
    }

    sim::TSimCard card{true};
    uint32_t now = 0;
};

} // namespace sim_test
