// The simulated machine's hardware for the test fixtures of the card link
// and the layers above it: a virtual clock on which every round of a busy
// wait lets one millisecond pass and steps the card, no PLC driver, the
// card's window behind the ISA address and an empty PCI bus.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/hw/pci_bus.h"
#include "platform/hw/physmem.h"
#include "platform/hw/plc_device.h"
#include "platform/sim/sim_card.h"
#include "platform/sim/sim_plc_driver.h"
#include "zph10/base/base_ports.h"
#include "zph10/base/clock.h"
#include "zph10/card/card_link.h"
#include "zph10/card/card_ports.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"

namespace sim_hardware {

inline uint64_t virtual_ms = 0;
inline sim::TSimCard* stepped_card = nullptr;

inline uint64_t virtual_clock() {
    return virtual_ms;
}
inline void virtual_round() {
    ++virtual_ms;
    if (stepped_card) stepped_card->step(uint32_t(virtual_ms));
}

// The virtual clock for screens that wait on it: moved on by ten rounds when
// the control keeps reading it without letting time pass any other way (a
// message shown for a time waits on the clock alone).
inline uint64_t spinning_clock() {
    static uint64_t last = 0;
    static int reads = 0;
    if (virtual_ms != last) {
        last = virtual_ms;
        reads = 0;
    } else if (++reads > 2) {
        reads = 0;
        for (int i = 0; i < 10; ++i)
            virtual_round();
        last = virtual_ms;
    }
    return virtual_ms;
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

// The fixtures derive from it next to their test class.
struct TSimHardware {
    TCardMemory physmem;
    sim::TSimPlcDriver driver;
    std::filesystem::path dir; // the test's own directory, its PCI bus in dir/pci
    card_ports saved_card_ports{};
    base_ports saved_base_ports{};
    std::string saved_pci_root;

    // The clock at 1000 ms, the hooks, the devices and the test's directory
    // named after the prefix and the test.
    void sim_hardware_install(const std::string& prefix) {
        saved_card_ports = installed_card_ports();
        saved_base_ports = installed_base_ports();
        saved_pci_root = hw::pci_root();
        virtual_ms = 1000;
        set_ms_clock_source(virtual_clock, 0);
        {
            card_ports p = installed_card_ports();
            p.wait_round = virtual_round;
            install_card_ports(p);
        }
        {
            base_ports p = installed_base_ports();
            p.delay_pump = virtual_round;
            install_base_ports(p);
        }
        driver.set_installed(false);
        hw::set_plc_device(&driver);
        hw::set_physmem(&physmem);
        dir = std::filesystem::temp_directory_path() /
              (prefix + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "pci");
        hw::pci_set_root((dir / "pci").string());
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

    // Hooks, bus and devices as they were before the install; the clock back
    // on the system's.
    void sim_hardware_remove() {
        stepped_card = nullptr;
        install_card_ports(saved_card_ports);
        install_base_ports(saved_base_ports);
        hw::pci_set_root(saved_pci_root);
        set_ms_clock_source(nullptr, 0);
        hw::set_physmem(nullptr);
        hw::set_plc_device(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

} // namespace sim_hardware
