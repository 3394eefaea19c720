// The firmware hex reader: the input is the firmware file zph9.hex, sent to a
// simulated card in its loader on a virtual clock (each wait round is one
// millisecond), as at start-up.
#include <cerrno>
#include <memory>

#include "fuzz/fuzz_support.h"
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
#include "zph10/card/firmware.h"
#include "zph10/card/servo_card.h"
#include "zph10/setup/job_file.h"

namespace {

uint64_t virtual_ms = 1000;
sim::TSimCard* card = nullptr;

uint64_t virtual_clock() {
    return virtual_ms;
}
void virtual_round() {
    ++virtual_ms;
    if (card) card->step(uint32_t(virtual_ms));
}

// The card's memory at the ISA address; nothing else maps.
class TCardMemory : public hw::TPhysMem {
  public:
    uint8_t* memory = nullptr;
    int map(uint64_t phys, size_t, uint8_t** window, int* error_number) override {
        *window = nullptr;
        *error_number = ENXIO;
        if (!memory || phys != sim::SIM_ISA_ADDRESS) return hw::PHYSMEM_MAP_ERROR;
        *error_number = 0;
        *window = memory;
        return hw::PHYSMEM_OK;
    }
};

TCardMemory physmem;
sim::TSimPlcDriver driver;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        ready = true;
        fuzz_root_init();
        alloc_job_data();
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
        hw::pci_set_root(fuzz_native("pci"));
    }
    fuzz_write("c/zph10/zph9.hex", data, size);
    // A fresh card in its loader for every input.
    auto fresh = std::make_unique<sim::TSimCard>(false);
    card = fresh.get();
    physmem.memory = card->memory();
    if (servo_detect_cards() == 0 && servo_open(1) == 0) {
        uintptr_t base = 0;
        servo_get_base_address(1, &base);
        dual_init(1, base);
        download_card_firmware("");
    }
    card = nullptr;
    return 0;
}
