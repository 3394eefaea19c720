#include "platform/sim/sim_runner.h"

#include <chrono>
#include <cstdlib>

#include "platform/sim/sim_doorbell.h"

namespace sim {

namespace {

// The longest sleep of an idle card: its tick counter and status block stand
// still meanwhile, as nothing in them changes.
constexpr std::chrono::milliseconds IDLE_SLEEP{100};

} // namespace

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
        // sleep to the next tick; when nothing moves either, sleep until the
        // control writes into the window (its doorbell) or a while passes.
        if (now - last_activity < std::chrono::milliseconds(50)) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        } else if (card_.idle()) {
            // A request answered right here starts the quick polling; a
            // ring alone (a lock flag, say) only makes the loop look again.
            bool answered = false;
            doorbell_wait(IDLE_SLEEP, [&] { return answered = card_.service(); });
            if (answered) last_activity = clock::now();
        } else {
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(ms + 1));
        }
    }
}

} // namespace sim
