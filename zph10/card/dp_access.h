// Byte access to a dual-port window: every access reaches the memory, in
// order with the card's own (the lock handshakes depend on that).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/hw/physmem.h"

inline uint8_t dp_load(const uint8_t* window, int offset) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t*>(window)[offset]).load();
}

// The store rings the window's doorbell: a simulated card asleep while idle
// takes the request at once.
inline void dp_store(uint8_t* window, int offset, uint8_t value) {
    std::atomic_ref<uint8_t>(window[offset]).store(value);
    hw::physmem_written();
}
