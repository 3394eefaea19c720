/*
 * Serves large blocks from anonymous mappings of their own and smaller ones from operator new. No
 * record is kept of which way a block was made: allocation, release and partial release each work
 * it out again from the byte count, so the caller must pass the same size throughout. Sizes are
 * rounded up to whole units before mapping, while a partial release rounds down and so drops only
 * units that lie wholly below the given front.
 */
#include "zph10/base/large_pages.h"

#include <algorithm>

#include <sys/mman.h>

#include <cstdint>

namespace {

// Sanitizer builds take every block from the allocator.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MAPPED = false;
#else
constexpr bool MAPPED = true;
#endif

} // namespace

void* lp_map_aligned(size_t bytes, size_t used) {
    // One unit more is mapped, and the parts outside the aligned block are
    // given back.
    void* raw = mmap(nullptr, bytes + LP_UNIT_BYTES, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to the next 2 MB boundary: 0x300000 becomes 0x400000, leaving 1 MB in front to
    // unmap.
    const uintptr_t aligned = (at + LP_UNIT_BYTES - 1) & ~(uintptr_t{LP_UNIT_BYTES} - 1);
    if (aligned > at) munmap(raw, aligned - at);
    const uintptr_t tail = aligned + bytes, end = at + bytes + LP_UNIT_BYTES;
    if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the block works the same.
    const size_t whole_units = std::min(used, bytes) / LP_UNIT_BYTES * LP_UNIT_BYTES;
    if (whole_units > 0) madvise(block, whole_units, MADV_HUGEPAGE);
#endif
    return block;
}

void lp_unmap(void* block, size_t bytes) {
    munmap(block, bytes);
}

size_t lp_mapped_bytes(size_t bytes) {
    if (bytes < LP_MIN_BYTES) return 0;
    return (bytes + LP_UNIT_BYTES - 1) / LP_UNIT_BYTES * LP_UNIT_BYTES;
}

void* lp_allocate(size_t bytes) {
    const size_t mapped = MAPPED ? lp_mapped_bytes(bytes) : 0;
    if (mapped == 0) return ::operator new(bytes, std::nothrow);
    return lp_map_aligned(mapped, bytes);
}

void lp_release(void* block, size_t bytes) {
    if (!block) return;
    const size_t mapped = MAPPED ? lp_mapped_bytes(bytes) : 0;
    if (mapped == 0) {
        ::operator delete(block);
        return;
    }
    lp_unmap(block, mapped);
}

size_t lp_release_front(void* block, size_t bytes, size_t front, size_t released) {
    const size_t mapped = MAPPED ? lp_mapped_bytes(bytes) : 0;
    if (!block || mapped == 0) return released;
    const size_t upto = std::min(front, mapped) / LP_UNIT_BYTES * LP_UNIT_BYTES;
    if (upto <= released) return released;
    // With 5 MB read and 2 MB already given back, upto is 4 MB and only the second unit is
    // dropped.
    madvise(static_cast<char*>(block) + released, upto - released, MADV_DONTNEED);
    return upto;
}

