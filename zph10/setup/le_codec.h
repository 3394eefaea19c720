// Little-endian field codec for the binary setup files and the card's and
// PLC driver's records: every field is put at its byte offset explicitly,
// so no layout depends on the compiler's struct layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace le {

inline void put_u8(uint8_t* b, size_t off, uint8_t v) {
    b[off] = v;
}
inline void put_u16(uint8_t* b, size_t off, uint16_t v) {
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}
inline void put_i16(uint8_t* b, size_t off, int16_t v) {
    put_u16(b, off, uint16_t(v));
}
inline void put_u32(uint8_t* b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}
inline void put_i32(uint8_t* b, size_t off, int32_t v) {
    put_u32(b, off, uint32_t(v));
}
inline void put_u64(uint8_t* b, size_t off, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        b[off + i] = uint8_t(v >> (8 * i));
}
inline void put_f64(uint8_t* b, size_t off, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    put_u64(b, off, u);
}
inline void put_f32(uint8_t* b, size_t off, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put_u32(b, off, u);
}
// Copies at most size - 1 characters and zero-fills the rest of the field.
inline void put_text(uint8_t* b, size_t off, const char* text, size_t size) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1) n = size - 1;
    std::memset(b + off, 0, size);
    std::memcpy(b + off, text, n);
}
inline void put_bytes(uint8_t* b, size_t off, const void* src, size_t size) {
    std::memcpy(b + off, src, size);
}

inline uint8_t get_u8(const uint8_t* b, size_t off) {
    return b[off];
}
inline uint16_t get_u16(const uint8_t* b, size_t off) {
    return uint16_t(b[off] | (b[off + 1] << 8));
}
inline int16_t get_i16(const uint8_t* b, size_t off) {
    return int16_t(get_u16(b, off));
}
inline uint32_t get_u32(const uint8_t* b, size_t off) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | b[off + i];
    return v;
}
inline int32_t get_i32(const uint8_t* b, size_t off) {
    return int32_t(get_u32(b, off));
}
inline uint64_t get_u64(const uint8_t* b, size_t off) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[off + i];
    return v;
}
inline double get_f64(const uint8_t* b, size_t off) {
    uint64_t u = get_u64(b, off);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}
inline float get_f32(const uint8_t* b, size_t off) {
    uint32_t u = get_u32(b, off);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
// Copies a field of size bytes into dst (size + 1 bytes) and terminates it.
inline void get_text(const uint8_t* b, size_t off, char* dst, size_t size) {
    std::memcpy(dst, b + off, size);
    dst[size] = 0;
}
inline void get_bytes(const uint8_t* b, size_t off, void* dst, size_t size) {
    std::memcpy(dst, b + off, size);
}

} // namespace le
