/*
 * Joins one simulated card, the runner that drives it and the simulated PLC driver into a single
 * machine for the whole process. The machine is built on first use; its constructor links the
 * driver to the card's handwheel port, moves home switches and installs the log listeners the
 * environment asks for. Mapping a window that lies inside the card's address range starts the
 * runner, and machine_stop stops it. Mappings and driver requests reach the same card memory,
 * because both subtract the same base address from the physical one.
 */
#include "platform/sim/sim_machine.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <mutex>

#include "platform/sim/sim_runner.h"

namespace sim {
namespace {

// ZPH10_SIM_HOME_SHIFT="axis:counts[,axis:counts...]" moves home switches of
// the simulated machine (a switch that shifted since the last homing).
void apply_home_shifts(TSimCard& card) {
    const char* spec = std::getenv("ZPH10_SIM_HOME_SHIFT");
    // Each pass takes one pair, so "1:500,2:-40" shifts axis 1 by 500 and then axis 2 by -40. A
    // malformed pair ends the parsing, while the pairs before it have already been applied.
    while (spec && *spec) {
        char* end = nullptr;
        const long axis = std::strtol(spec, &end, 10);
        if (end == spec || *end != ':') return;
        const char* value = end + 1;
        const long counts = std::strtol(value, &end, 10);
        if (end == value) return;
        card.set_home_switch_shift(int(axis), int32_t(counts));
        spec = *end == ',' ? end + 1 : end;
    }
}

// ZPH10_SIM_SETUP_LOG=path appends one line per machine setup record the
// card takes: per axis the counts per unit and the jog and maximum rates.
void log_setup_records(TSimCard& card) {
    const char* path = std::getenv("ZPH10_SIM_SETUP_LOG");
    if (!path || !*path) return;
    const std::string file = path;
    // The path is captured by value because the listener runs after this function has returned.
    card.set_setup_listener([&card, file] {
        FILE* f = std::fopen(file.c_str(), "a");
        if (!f) return;
        std::fprintf(f, "setup");
        for (int a = 0; a < SIM_AXES; ++a) {
            const TSimCard::TAxisSetup& s = card.axis_setup(a);
            std::fprintf(f, " %d:%g/%d/%d/%d", a, double(s.counts_per_unit), s.slow_jog, s.fast_jog,
                         s.max_rate);
        }
        std::fprintf(f, "\n");
        std::fclose(f);
    });
}

// ZPH10_SIM_DWELL_LOG=path appends one line per dwell the card begins: the
// counts of every axis where it stands (the laser instrument's readings).
void log_dwells(TSimCard& card) {
    const char* path = std::getenv("ZPH10_SIM_DWELL_LOG");
    if (!path || !*path) return;
    const std::string file = path;
    card.set_dwell_listener([&card, file] {
        FILE* f = std::fopen(file.c_str(), "a");
        if (!f) return;
        std::fprintf(f, "dwell");
        for (int a = 0; a < SIM_AXES; ++a)
            std::fprintf(f, " %ld", static_cast<long>(card.position(a)));
        std::fprintf(f, "\n");
        std::fclose(f);
    });
}

struct TMachine {
    TMachine() {
        driver.set_handwheel_port(&card.handwheel_port());
        apply_home_shifts(card);
        log_setup_records(card);
        log_dwells(card);
    }
    // Declared before the runner, which is built from it, so it is also destroyed after the
    // runner.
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
            // Threads may map windows at the same time, and each successful mapping calls start()
            // again; the lock lets one call finish before the next begins.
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
