// A simulated card linked to the control with five axes set up for tuning
// moves: the ground the data capture and the stop between tuning moves are
// tested on.
#pragma once

#include <cstdint>
#include <vector>

#include "card_fixture.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/data_capture.h"
#include "zph10/setup/le_codec.h"
#include "zph10/setup/machine_params.h"
#include "zph10/setup/setup_files.h"

namespace card_test {

class CaptureFixture : public CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        if (!machine_info) {
            ASSERT_EQ(machine_info_alloc(), 0);
        }
        link_card(card);
        saved_ports = installed_card_ports();
        for (int a = 0; a < SETUP_AXES; ++a) {
            axis_info[a].label = "XYZAN"[a];
            axis_info[a].counts_per_unit = 40000;
            axis_info[a].max_rate = 120;
            axis_info[a].slow_jog = 6;
            axis_info[a].fast_jog = 60;
            axis_info[a].accel = 0.1;
            PID_info[a] = PID_info_t{256, 32000, 0, 256, 0, 3840, 0};
        }
    }
    void TearDown() override {
        release_move_data();
        install_card_ports(saved_ports);
        CardTest::TearDown();
    }
    // A feed move of X to `counts`, sent as the card's move record.
    static void send_x_feed(int16_t counts) {
        std::vector<uint8_t> c(32, 0);
        c[0] = 10;
        c[1] = 14;
        le::put_u16(c.data(), 4, 2500);
        c[11] = 0 | 8;
        le::put_i16(c.data(), 12, counts);
        le::put_i16(c.data(), 14, counts);
        int status = -1;
        send_card_record(c.data(), &status);
        ASSERT_EQ(status, 0);
    }
    sim::TSimCard card{true};
    card_ports saved_ports{};
};

} // namespace card_test
