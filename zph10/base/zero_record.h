// Zeroing a record of a few hundred bytes without a string instruction.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

// Zeroes a record in 16-byte stores. The compiler clears a record of a few
// hundred bytes with a string instruction, whose start-up takes longer than
// the stores themselves: for records cleared once a block or more.
template <typename T>
void zero_record(T* record) {
    static_assert(std::is_trivially_copyable_v<T>);
    using chunk = long long __attribute__((vector_size(16)));
    constexpr std::size_t CHUNKS = sizeof(T) / sizeof(chunk);
    const chunk zero = {0, 0};
    char* bytes = reinterpret_cast<char*>(record);
#pragma GCC unroll 64
    for (std::size_t i = 0; i < CHUNKS; ++i)
        std::memcpy(bytes + i * sizeof(chunk), &zero, sizeof zero);
    std::memset(bytes + CHUNKS * sizeof(chunk), 0, sizeof(T) % sizeof(chunk));
}
