// A control linked to a simulated card on a virtual clock: every round of a
// busy wait lets one millisecond pass and steps the card.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/hw/pci_bus.h"
#include "platform/hw/physmem.h"
#include "platform/hw/plc_device.h"
#include "platform/sim/sim_card.h"
#include "platform/sim/sim_plc_driver.h"
#include "zph10/base/clock.h"
#include "zph10/card/card_link.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"

namespace card_test {

inline uint64_t virtual_ms = 0;
inline sim::TSimCard* stepped_card = nullptr;

inline uint64_t virtual_clock() {
    return virtual_ms;
}
inline void virtual_round() {
    ++virtual_ms;
    if (stepped_card) stepped_card->step(uint32_t(virtual_ms));
}

// Maps the ISA address to a card's memory; anything else fails as a missing
// window would.
class TCardMemory : public hw::TPhysMem {
  public:
    uint8_t* memory = nullptr;
    int fail = 0;
    int map(uint64_t phys, size_t, uint8_t** window, int* error_number) override {
        *window = nullptr;
        *error_number = ENXIO;
        if (fail || !memory || phys != sim::SIM_ISA_ADDRESS)
            return fail ? fail : hw::PHYSMEM_MAP_ERROR;
        *error_number = 0;
        *window = memory;
        return hw::PHYSMEM_OK;
    }
};

class CardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        virtual_ms = 1000;
        set_ms_clock_source(virtual_clock, 0);
        card_set_wait_hook(virtual_round);
        set_delay_pump_hook(virtual_round);
        driver.set_installed(false);
        hw::set_plc_device(&driver);
        hw::set_physmem(&physmem);
        dir = std::filesystem::temp_directory_path() /
              ("card_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "pci");
        hw::pci_set_root((dir / "pci").string());
    }

    void TearDown() override {
        stepped_card = nullptr;
        card_set_wait_hook(nullptr);
        set_delay_pump_hook(nullptr);
        set_ms_clock_source(nullptr, 0);
        hw::set_physmem(nullptr);
        hw::set_plc_device(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Detects (no PCI cards: the ISA card in slot 1), opens slot 1 on the
    // given card and makes it the card in use.
    void link_card(sim::TSimCard& card) {
        stepped_card = &card;
        physmem.memory = card.memory();
        ASSERT_EQ(servo_detect_cards(), 0);
        ASSERT_EQ(servo_open(1), 0);
        uintptr_t base = 0;
        servo_get_base_address(1, &base);
        dual_init(1, base);
    }

    void step_for(int ms) {
        for (int i = 0; i < ms; ++i)
            virtual_round();
    }

    TCardMemory physmem;
    sim::TSimPlcDriver driver;
    std::filesystem::path dir;
};

} // namespace card_test
