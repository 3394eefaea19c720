#include "platform/sim/sim_runner.h"

#include <chrono>
#include <cstdlib>

namespace sim {

void TSimRunner::start() {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void TSimRunner::stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
}

uint32_t sim_clock_rate() {
    const char* text = std::getenv("ZPH10_SIM_RATE");
    const long rate = text ? std::strtol(text, nullptr, 10) : 1;
    return rate >= 1 && rate <= 100 ? uint32_t(rate) : 1;
}

void TSimRunner::run() {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    auto last_activity = t0;
    uint32_t last_ms = ~0u;
    // The machine's clock may run a whole number of times faster than the
    // steady clock (long measurement runs in tests).
    const uint32_t rate = sim_clock_rate();
    while (!stop_) {
        auto now = clock::now();
        uint32_t ms =
            uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count());
        bool did = card_.service();
        if (ms != last_ms) {
            card_.step(ms * rate);
            last_ms = ms;
        }
        if (did) last_activity = now;
        // While the control exchanges with the card, poll finely; when quiet,
        // sleep to the next tick.
        if (now - last_activity < std::chrono::milliseconds(50))
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        else
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(ms + 1));
    }
}

} // namespace sim
