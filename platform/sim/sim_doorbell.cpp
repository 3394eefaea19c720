#include "platform/sim/sim_doorbell.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace sim {

namespace {

// Sequentially consistent on both sides: the control stores its byte and
// then loads `sleeping`; the card stores `sleeping` and then loads the bytes.
// One of the two always sees the other's store, so no request is slept over.
std::atomic<bool> sleeping{false};
std::mutex bell_lock;
std::condition_variable bell;
bool rung = false;

} // namespace

void doorbell_ring() {
    if (!sleeping.load()) return;
    {
        std::lock_guard<std::mutex> g(bell_lock);
        if (rung) return; // already on its way up
        rung = true;
    }
    bell.notify_all();
}

bool doorbell_wait(std::chrono::milliseconds timeout, const std::function<bool()>& asked) {
    std::unique_lock<std::mutex> g(bell_lock);
    rung = false;
    sleeping.store(true);
    bool woken = asked();
    if (!woken) woken = bell.wait_for(g, timeout, [] { return rung; });
    sleeping.store(false);
    return woken;
}

bool doorbell_card_asleep() {
    return sleeping.load(std::memory_order_relaxed);
}

} // namespace sim
