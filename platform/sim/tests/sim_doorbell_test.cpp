// The doorbell of the simulated card's window: a sleeping card's thread wakes
// on a ring long before its sleep would end, and a request already waiting
// keeps it from sleeping at all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sim/sim_doorbell.h"

namespace {

using namespace std::chrono_literals;

TEST(SimDoorbell, RingWakesTheSleeperAndAWaitingRequestKeepsItAwake) {
    std::atomic<bool> done{false};
    bool woken = false;
    std::thread sleeper([&] {
        woken = sim::doorbell_wait(60s, [] { return false; });
        done = true;
    });
    // Rings until the sleeper is up; without the bell it would sleep a minute.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < give_up) {
        sim::doorbell_ring();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(done.load());
    sleeper.join();
    EXPECT_TRUE(woken);

    int asked = 0;
    EXPECT_TRUE(sim::doorbell_wait(60s, [&] { return ++asked > 0; }));
    EXPECT_EQ(asked, 1);
    // Nothing asked and nobody rings: the sleep ends with its timeout.
    EXPECT_FALSE(sim::doorbell_wait(1ms, [] { return false; }));
}

} // namespace
