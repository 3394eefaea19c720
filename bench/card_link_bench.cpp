// The card link against the simulated card on its own thread: the mailbox
// round trip and the records per second that pass through the command ring.
#include <benchmark/benchmark.h>

#include "platform/hw/pci_bus.h"
#include "platform/hw/physmem.h"
#include "platform/hw/plc_device.h"
#include "platform/sim/sim_card.h"
#include "platform/sim/sim_plc_driver.h"
#include "platform/sim/sim_runner.h"
#include "zph10/card/card_commands.h"
#include "zph10/card/dual_port.h"
#include "zph10/card/servo_card.h"

namespace {

// Times two ways of handing work to a simulated card that runs on its own thread. Each benchmark
// builds a TLink, which routes the hardware layer to the simulated driver and memory, opens card 1
// and starts the runner; its destructor undoes the routing. The mapping ignores the requested
// address and size and returns the card's own memory, which it does not own.
class TBenchMemory : public hw::TPhysMem {
  public:
    explicit TBenchMemory(uint8_t* m) : memory(m) {}
    int map(uint64_t, size_t, uint8_t** window, int* error_number) override {
        *window = memory;
        *error_number = 0;
        return hw::PHYSMEM_OK;
    }
    uint8_t* memory;
};

struct TLink {
    // Declaration order matters: runner and memory are initialized from card, so card must come
    // first.
    sim::TSimCard card{true};
    sim::TSimRunner runner{card};
    TBenchMemory memory{card.memory()};
    sim::TSimPlcDriver driver;

    TLink() {
        driver.set_installed(false);
        hw::set_plc_device(&driver);
        hw::set_physmem(&memory);
        hw::pci_set_root("/nonexistent-pci-root");
        servo_detect_cards();
        servo_open(1);
        uintptr_t base = 0;
        servo_get_base_address(1, &base);
        dual_init(1, base);
        runner.start();
    }
    ~TLink() {
        // The runner stops first, and the global pointers are cleared before the members they
        // point to are destroyed.
        runner.stop();
        hw::set_physmem(nullptr);
        hw::set_plc_device(nullptr);
    }
};

void BM_MailboxRoundTrip(benchmark::State& state) {
    TLink link;
    for (auto _ : state) {
        int status = 0;
        send_card_function(255, &status);
        // OR-ing keeps a send error from being overwritten by a successful wait.
        status |= wait_card_function_done(1500);
        if (status != 0) state.SkipWithError("card did not answer");
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time counts the waiting on the card's thread, which this thread's CPU time would miss.
BENCHMARK(BM_MailboxRoundTrip)->UseRealTime();

void BM_RingRecords(benchmark::State& state) {
    TLink link;
    uint8_t record[32] = {7, 200}; // a short command without effect
    for (auto _ : state) {
        int status = 0;
        send_card_record(record, &status);
        if (status != 0) state.SkipWithError("ring refused the record");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RingRecords)->UseRealTime();

} // namespace
