// A control linked to a simulated card on a virtual clock: every round of a
// busy wait lets one millisecond pass and steps the card.
#pragma once

#include <gtest/gtest.h>

#include "zph10/card/tests/sim_hardware.h"

namespace card_test {

using sim_hardware::stepped_card;
using sim_hardware::TCardMemory;
using sim_hardware::virtual_clock;
using sim_hardware::virtual_ms;
using sim_hardware::virtual_round;

class CardTest : public ::testing::Test, protected sim_hardware::TSimHardware {
  protected:
    void SetUp() override { sim_hardware_install("card_test_"); }
    void TearDown() override { sim_hardware_remove(); }

    void step_for(int ms) {
        for (int i = 0; i < ms; ++i)
            virtual_round();
    }
};

} // namespace card_test
