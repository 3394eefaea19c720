// The dwell record 7/4 a block's G4, G9 or modal G61 queues: its count of
// hundredths of a second, kept within the record's signed 16-bit field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "zph10/card/card_commands.h"
#include "zph10/card/card_ports.h"
#include "zph10/setup/machine_params.h"

namespace {

std::vector<std::vector<uint8_t>> queued;

void capture(uint8_t* command, int* status) {
    queued.emplace_back(command, command + CARD_COMMAND_SIZE);
    *status = 0;
}

class DwellCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        saved_p2 = machine_info->p[2];
        saved_ports = installed_card_ports();
        card_ports p = saved_ports;
        p.queue_card_command = capture;
        install_card_ports(p);
        queued.clear();
    }
    void TearDown() override {
        machine_info->p[2] = saved_p2;
        install_card_ports(saved_ports);
    }
    double saved_p2 = 0;
    card_ports saved_ports{};
};

TEST_F(DwellCommand, CountIsHundredthsKeptWithinOneTo32767) {
    const struct {
        int modal_code, motion_mode;
        bool p_given;
        double p, p2; // P word, parameter 2 (bit value 4: P in milliseconds)
        int count;    // 0: no record
    } cases[] = {
        {4, 1, true, 0.5, 0, 50},
        {4, 1, true, 0.0, 0, 1},          // the lower limit
        {4, 1, true, 327.67, 0, 32767},   // the largest count
        {4, 1, true, 327.68, 0, 32767},   // one over it: capped, not wrapped
        {4, 1, true, 400.0, 0, 32767},
        {4, 1, true, 1e12, 0, 32767},
        {4, 1, true, 500.0, 4, 50},       // milliseconds
        {4, 1, true, 400000.0, 4, 32767}, // 400 s in milliseconds
        {4, 1, false, 0, 0, 1},           // G4 without P: 0.01 s
        {9, 1, true, 400.0, 0, 1},        // G9 takes no P
        {0, 61, false, 0, 0, 1},          // modal exact stop
        {0, 1, true, 400.0, 0, 0},        // no dwell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "G" << c.modal_code << " mode " << c.motion_mode << " P"
                                        << c.p << " P2 " << c.p2);
        machine_info->p[2] = c.p2;
        queued.clear();
        TDwellBlock block{c.modal_code, c.motion_mode, c.p_given, c.p};
        int status = -1;
        queue_dwell(block, 9, &status);
        EXPECT_EQ(status, 0);
        if (c.count == 0) {
            EXPECT_TRUE(queued.empty());
            continue;
        }
        ASSERT_EQ(queued.size(), 1u);
        const std::vector<uint8_t>& r = queued[0];
        EXPECT_EQ(r[0], 7);
        EXPECT_EQ(r[1], 4);
        int16_t count = 0;
        std::memcpy(&count, &r[12], 2);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(r[14], 255);
        EXPECT_EQ(r[15], 9);
        // A G4 that used its P word takes it off the block.
        EXPECT_EQ(block.p_given, c.p_given && c.modal_code != 4);
    }
}

} // namespace
