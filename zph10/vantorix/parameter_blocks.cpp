/*
 * Reads and writes typed values in an operation's packed parameter block. Each accessor has field
 * check the range for its width, then hands the block and the offset to the little-endian codec.
 * Doubles often sit at odd offsets, so going through these functions instead of casting a pointer
 * avoids unaligned access and byte-order trouble.
 */
#include "zph10/vantorix/parameter_blocks.h"

#include <cassert>
#include <cstring>

#include "zph10/setup/le_codec.h"

namespace {

// The field must lie inside the operation's block.
uint8_t* field(const vtx_operation* op, int offset, int width) {
    // The operation needs an allocated block before any accessor is used.
    assert(op->operation_parameters != 0);
    // The limit depends on the operation type, so the type must be set first. With NDEBUG the
    // asserts vanish, and the cast below keeps width from being reported as unused.
    assert(offset >= 0 && offset + width <= vtx_block_size(op->operation_type));
    (void)width;
    // Returns the start of the block, not the field; the codec adds the offset.
    return op->operation_parameters;
}

} // namespace

double vp_f64(const vtx_operation* op, int offset) {
    return le::get_f64(field(op, offset, 8), size_t(offset));
}
void vp_set_f64(vtx_operation* op, int offset, double value) {
    le::put_f64(field(op, offset, 8), size_t(offset), value);
}
int16_t vp_i16(const vtx_operation* op, int offset) {
    return le::get_i16(field(op, offset, 2), size_t(offset));
}
void vp_set_i16(vtx_operation* op, int offset, int16_t value) {
    le::put_i16(field(op, offset, 2), size_t(offset), value);
}
uint16_t vp_u16(const vtx_operation* op, int offset) {
    return le::get_u16(field(op, offset, 2), size_t(offset));
}
void vp_set_u16(vtx_operation* op, int offset, uint16_t value) {
    le::put_u16(field(op, offset, 2), size_t(offset), value);
}
int32_t vp_i32(const vtx_operation* op, int offset) {
    return le::get_i32(field(op, offset, 4), size_t(offset));
}
void vp_set_i32(vtx_operation* op, int offset, int32_t value) {
    le::put_i32(field(op, offset, 4), size_t(offset), value);
}
uint32_t vp_u32(const vtx_operation* op, int offset) {
    return le::get_u32(field(op, offset, 4), size_t(offset));
}
void vp_set_u32(vtx_operation* op, int offset, uint32_t value) {
    le::put_u32(field(op, offset, 4), size_t(offset), value);
}
uint8_t vp_u8(const vtx_operation* op, int offset) {
    return le::get_u8(field(op, offset, 1), size_t(offset));
}
void vp_set_u8(vtx_operation* op, int offset, uint8_t value) {
    le::put_u8(field(op, offset, 1), size_t(offset), value);
}
void vp_set_text(vtx_operation* op, int offset, int size, const char* text) {
    le::put_text(field(op, offset, size), size_t(offset), text, size_t(size));
}
void vp_text(const vtx_operation* op, int offset, int size, char* out) {
    le::get_text(field(op, offset, size), size_t(offset), out, size_t(size));
    out[std::strlen(out)] = 0;
}
