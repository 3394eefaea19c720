/*
 * Tracks the modified part of a modal record as one half-open byte range and copies byte spans
 * into records.
 */
#include "zph10/executive/ipmodal.h"

#include <algorithm>
#include <cassert>

void ipmodal_mark_unchanged(ipmodal* m) {
    // These inverted bounds let the first mark set the range exactly: offset 944, width 8 gives
    // 944 to 952.
    m->changed_first = IPMODAL_SIZE;
    m->changed_end = 0;
}

void ipmodal_mark_all_changed(ipmodal* m) {
    m->changed_first = IPMODAL_FIRST_FIELD;
    m->changed_end = IPMODAL_SIZE;
}

bool ipmodal_is_unchanged(const ipmodal* m) {
    return m->changed_end - m->changed_first <= 0;
}

void ipmodal_mark_changed(ipmodal* m, int offset, int width) {
    assert(offset >= IPMODAL_FIRST_FIELD && offset + width <= IPMODAL_SIZE);
    // One range spans gaps too: marking 12 to 16 as well gives 12 to 952.
    m->changed_first = std::min(m->changed_first, offset);
    m->changed_end = std::max(m->changed_end, offset + width);
}

void ipmodal_apply_bytes(ipmodal* m, int offset, int length, const unsigned char* bytes) {
    // The change range of m stays as it was.
    std::memcpy(ipmodal_range(m, offset, length), bytes, static_cast<size_t>(length));
}

unsigned char* ipmodal_range(ipmodal* m, int offset, int length) {
    assert(offset >= IPMODAL_FIRST_FIELD && length >= 0 && offset + length <= IPMODAL_SIZE);
    return ipmodal_bytes(m) + offset;
}
