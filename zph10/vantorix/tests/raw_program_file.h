// Program files built byte by byte for the reader's tests, and the checksum
// written out again from its definition (not the unit's code).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Entry i of the table: c = i << 24, r = 0; eight rounds of "bit 31 of
// c ^ r set: r = r << 1 ^ 0x1021, else r << 1", c shifted each round.
inline uint32_t reference_table(uint32_t i) {
    uint32_t c = i << 24, r = 0;
    for (int round = 0; round < 8; ++round) {
        const bool top = ((c ^ r) >> 31) & 1u;
        r = top ? uint32_t(r << 1) ^ 0x1021u : uint32_t(r << 1);
        c = uint32_t(c << 1);
    }
    return r;
}

// From 0xFFFFFFFF: value = T[(b ^ (value >> 24)) & 0xFF] ^ (value << 24).
inline uint32_t reference_checksum(const uint8_t* bytes, size_t size) {
    uint32_t value = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        value = reference_table((bytes[i] ^ (value >> 24)) & 0xFFu) ^ uint32_t(value << 24);
    return value;
}

inline std::vector<uint8_t> text_bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

inline void put_double(std::vector<uint8_t>& b, size_t at, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        b[at + i] = uint8_t(u >> (8 * i));
}

// A 105-byte record of the type and a zero block of `size` bytes behind it.
inline std::vector<uint8_t> entry(int type, int size) {
    std::vector<uint8_t> b(105 + size_t(size > 0 ? size : 0), 0);
    b[0] = uint8_t(type);
    if (size > 0)
        for (int i = 97; i < 101; ++i)
            b[i] = 0x7B;
    return b;
}

// The 61-byte record of versions below 10.00 (type, start, end, 12 bytes)
// and an old block of `size` bytes.
inline std::vector<uint8_t> entry61(int type, int size = 0, double start_z = 0.0) {
    std::vector<uint8_t> b(61 + size_t(size), 0);
    b[0] = uint8_t(type);
    put_double(b, 17, start_z);
    return b;
}

// Header text, version, terminator, the checksum when the version is above
// 5.00 (or when asked), then the entries.
inline std::vector<uint8_t> program_file(const std::string& version,
                                         const std::vector<uint8_t>& entries,
                                         bool checksum = true, char terminator = 0x1A,
                                         bool old_header = false) {
    std::vector<uint8_t> b =
        text_bytes(old_header ? "QAV Program File      v. " : "Vantorix Program File v. ");
    b.insert(b.end(), version.begin(), version.end());
    b.push_back(uint8_t(terminator));
    if (checksum) {
        const uint32_t crc = reference_checksum(entries.data(), entries.size());
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(crc >> (8 * i)));
    }
    b.insert(b.end(), entries.begin(), entries.end());
    return b;
}
