// Large arrays on large pages. A held compensated run builds arrays of
// hundreds of thousands of entries, one after another, each only while one
// step of the run's check needs it; from the allocator each fresh 4 KB page
// of them costs a page fault, and those faults cost about as much as the
// work done on the arrays. Blocks of at least LP_MIN_BYTES are mapped on
// their own instead, in whole 2 MB units aligned to 2 MB, which the system
// is asked to back with large pages; smaller ones come from the allocator.
// Sanitizer builds take every block from the allocator, so that the
// sanitizer still sees them.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

constexpr size_t LP_UNIT_BYTES = size_t{2} << 20;
constexpr size_t LP_MIN_BYTES = size_t{4} << 20;

// A mapping of `bytes` (a multiple of LP_UNIT_BYTES) aligned to
// LP_UNIT_BYTES, its whole units within the first `used` bytes advised for
// large pages; null when the system has no room. Given back with
// lp_unmap(block, bytes). The unit that `used` ends inside stays on small
// pages: a large page there would be backed whole however little of it is
// used.
void* lp_map_aligned(size_t bytes, size_t used);
inline void* lp_map_aligned(size_t bytes) {
    return lp_map_aligned(bytes, bytes);
}
void lp_unmap(void* block, size_t bytes);

// What a block of `bytes` maps: 0 below LP_MIN_BYTES (the allocator's), else
// the whole 2 MB units that hold it.
size_t lp_mapped_bytes(size_t bytes);

// A block of `bytes`, aligned for any type; null when no memory is left.
// Given back with lp_release and the same size.
void* lp_allocate(size_t bytes);
void lp_release(void* block, size_t bytes);

// Gives the system the whole units of a block of `bytes` (from lp_allocate)
// that lie below byte `front` and above byte `released`, which nothing reads
// again: an array read once from its start, while what is made of it grows.
// They read as zeros if read after all. The block stays the caller's, to be
// released whole. Returns the bytes given back from the start so far (pass
// them back as `released`); nothing for a block from the allocator.
size_t lp_release_front(void* block, size_t bytes, size_t front, size_t released);

// An allocator for the standard containers through lp_allocate.
template <class T>
struct lp_allocator {
    using value_type = T;
    lp_allocator() noexcept = default;
    template <class U>
    lp_allocator(const lp_allocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = lp_allocate(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept { lp_release(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const lp_allocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using lp_vector = std::vector<T, lp_allocator<T>>;
