#include "platform/sim/sim_machine.h"

#include <cerrno>
#include <mutex>

#include "platform/sim/sim_runner.h"

namespace sim {
namespace {

struct TMachine {
    TSimCard card;
    TSimRunner runner{card};
    TSimPlcDriver driver{[this](uint64_t phys, size_t size) -> uint8_t* {
        if (phys < SIM_ISA_ADDRESS || phys + size > SIM_ISA_ADDRESS + SIM_DP_SIZE) return nullptr;
        return card.memory() + (phys - SIM_ISA_ADDRESS);
    }};
    std::mutex start_lock;
};

TMachine& machine() {
    static TMachine m;
    return m;
}

class TMachinePhysMem : public hw::TPhysMem {
  public:
    int map(uint64_t phys, size_t size, uint8_t** window, int* error_number) override {
        *window = nullptr;
        *error_number = 0;
        if (phys < SIM_ISA_ADDRESS || phys + size > SIM_ISA_ADDRESS + SIM_DP_SIZE) {
            *error_number = ENXIO;
            return hw::PHYSMEM_MAP_ERROR;
        }
        TMachine& m = machine();
        {
            std::lock_guard<std::mutex> g(m.start_lock);
            m.runner.start();
        }
        *window = m.card.memory() + (phys - SIM_ISA_ADDRESS);
        return hw::PHYSMEM_OK;
    }
};

} // namespace

TSimCard& machine_card() {
    return machine().card;
}
TSimPlcDriver& machine_plc_driver() {
    return machine().driver;
}

hw::TPhysMem& machine_physmem() {
    static TMachinePhysMem p;
    return p;
}

hw::TPlcDevice& machine_plc_device() {
    return machine().driver;
}

void machine_stop() {
    machine().runner.stop();
}

} // namespace sim
