// The doorbell of the simulated card's window: the control rings it after it
// writes into the window, so that the card's thread, asleep while nothing
// moves, answers as soon as it is asked. Ringing while nobody sleeps costs
// one atomic load.
#pragma once

#include <chrono>
#include <functional>

namespace sim {

void doorbell_ring();

// Sleeps until the doorbell rings or the timeout passes. `asked` is checked
// once the sleep is announced (so a write just before it is not missed) and
// ends the wait at once when true. True when woken by a ring or `asked`.
bool doorbell_wait(std::chrono::milliseconds timeout, const std::function<bool()>& asked);

// True while the card's thread sleeps at the doorbell: its machine is at rest
// and its bytes change only when the control writes into the window.
bool doorbell_card_asleep();

} // namespace sim
