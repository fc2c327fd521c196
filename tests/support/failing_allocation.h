// A replacement of the global operator new that refuses chosen allocations, so that an
// allocation failure reaches the code under test as the standard exception with and without
// the address sanitizer (whose own operator new ends the process instead). Include it in
// exactly one source file of a test program: it defines the replacement functions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace failing_allocation {

// Requests of at least this many bytes fail.
inline std::atomic<std::size_t> fail_from{std::numeric_limits<std::size_t>::max()};
// Allocations still to succeed before one fails; below 0, none fails for this reason.
inline std::atomic<int> allocations_left{-1};
// The bytes of every throwing allocation of at least counted_from bytes are added to
// counted_bytes (the non-throwing form only probes whether storage can be had).
inline std::atomic<std::size_t> counted_from{std::numeric_limits<std::size_t>::max()};
inline std::atomic<std::size_t> counted_bytes{0};

inline void* allocate(std::size_t n) {
    if (n >= fail_from.load(std::memory_order_relaxed)) throw std::bad_alloc();
    const int left = allocations_left.load(std::memory_order_relaxed);
    if (left >= 0) {
        allocations_left.store(left - 1, std::memory_order_relaxed);
        if (left == 0) throw std::bad_alloc();
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

}  // namespace failing_allocation

// The replacements pair malloc with free themselves; seen inlined into a caller, the pair looks
// mismatched to the compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
    if (n >= failing_allocation::counted_from.load(std::memory_order_relaxed))
        failing_allocation::counted_bytes.fetch_add(n, std::memory_order_relaxed);
    return failing_allocation::allocate(n);
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return failing_allocation::allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return operator new(n, t);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
