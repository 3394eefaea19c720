// Zeroing and comparing records of a few hundred bytes, for work done once a
// block or more.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace record_bytes_detail {
using chunk = long long __attribute__((vector_size(16)));

// The bitwise difference of CHUNKS 16-byte pieces at x and y, joined.
template <std::size_t CHUNKS>
chunk xor_chunks(const char* x, const char* y) {
    chunk diff = {0, 0};
#pragma GCC unroll 64
    for (std::size_t i = 0; i < CHUNKS; ++i) {
        chunk p, q;
        std::memcpy(&p, x + i * sizeof(chunk), sizeof p);
        std::memcpy(&q, y + i * sizeof(chunk), sizeof q);
        diff |= p ^ q;
    }
    return diff;
}
} // namespace record_bytes_detail

// Zeroes the bytes [FROM, TO) of a record in 16-byte stores.
template <std::size_t FROM, std::size_t TO, typename T>
void zero_record_bytes(T* record) {
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(FROM <= TO && TO <= sizeof(T));
    using chunk = record_bytes_detail::chunk;
    constexpr std::size_t CHUNKS = (TO - FROM) / sizeof(chunk);
    const chunk zero = {0, 0};
    char* bytes = reinterpret_cast<char*>(record) + FROM;
#pragma GCC unroll 64
    for (std::size_t i = 0; i < CHUNKS; ++i)
        std::memcpy(bytes + i * sizeof(chunk), &zero, sizeof zero);
    std::memset(bytes + CHUNKS * sizeof(chunk), 0, (TO - FROM) % sizeof(chunk));
}

// Zeroes a record in 16-byte stores. The compiler clears a record of a few
// hundred bytes with a string instruction, whose start-up takes longer than
// the stores themselves.
template <typename T>
void zero_record(T* record) {
    zero_record_bytes<0, sizeof(T)>(record);
}

// Whether N bytes at a and b are the same, in 16-byte pieces without a
// branch between them: a library compare of a hundred-odd bytes spends more
// on choosing its way than on comparing.
template <std::size_t N>
bool same_bytes(const void* a, const void* b) {
    using chunk = record_bytes_detail::chunk;
    constexpr std::size_t CHUNKS = N / sizeof(chunk);
    const char* x = static_cast<const char*>(a);
    const char* y = static_cast<const char*>(b);
    chunk diff = record_bytes_detail::xor_chunks<CHUNKS>(x, y);
    if constexpr (N % sizeof(chunk) != 0) {
        if (std::memcmp(x + CHUNKS * sizeof(chunk), y + CHUNKS * sizeof(chunk),
                        N % sizeof(chunk)) != 0)
            return false;
    }
    return (diff[0] | diff[1]) == 0;
}

// The difference of N bytes at a and b (N a multiple of 8) as one 16-byte
// value, zero when they are the same: the differences of several ranges are
// joined with | and tested once by any_difference, one branch for them all.
template <std::size_t N>
record_bytes_detail::chunk byte_difference(const void* a, const void* b) {
    static_assert(N % 8 == 0);
    using chunk = record_bytes_detail::chunk;
    constexpr std::size_t CHUNKS = N / sizeof(chunk);
    const char* x = static_cast<const char*>(a);
    const char* y = static_cast<const char*>(b);
    chunk diff = record_bytes_detail::xor_chunks<CHUNKS>(x, y);
    if constexpr (N % sizeof(chunk) != 0 && N > sizeof(chunk)) {
        // The last 16 bytes, overlapping the piece before: bytes compared
        // twice change nothing.
        chunk p, q;
        std::memcpy(&p, x + N - sizeof(chunk), sizeof p);
        std::memcpy(&q, y + N - sizeof(chunk), sizeof q);
        diff |= p ^ q;
    } else if constexpr (N % sizeof(chunk) != 0) {
        long long p, q;
        std::memcpy(&p, x, sizeof p);
        std::memcpy(&q, y, sizeof q);
        diff[0] |= p ^ q;
    }
    return diff;
}

inline bool any_difference(record_bytes_detail::chunk diff) {
    return (diff[0] | diff[1]) != 0;
}
