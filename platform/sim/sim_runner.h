// Runs a simulated card on its own thread: a step every millisecond of the
// steady clock, and between steps a quick service of the handshakes while the
// control is talking to the card, so that answers do not wait for the tick.
#pragma once

#include <atomic>
#include <thread>

#include "platform/sim/sim_card.h"

namespace sim {

// The machine's clock rate from ZPH10_SIM_RATE (1..100, else 1): the card
// runs that many of its milliseconds per millisecond of the steady clock.
uint32_t sim_clock_rate();

class TSimRunner {
  public:
    explicit TSimRunner(TSimCard& card) : card_(card) {}
    ~TSimRunner() { stop(); }
    TSimRunner(const TSimRunner&) = delete;
    TSimRunner& operator=(const TSimRunner&) = delete;

    void start();
    void stop();
    bool running() const { return thread_.joinable(); }

  private:
    void run();

    TSimCard& card_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

} // namespace sim
