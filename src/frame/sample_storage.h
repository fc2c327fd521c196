// Sizing the sample array of a frame under construction.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

// Resizes v to n samples. A size the system refuses raises the standard allocation failure in
// every build: a sanitizer's allocator can end the process on a failed throwing allocation
// instead of throwing, but it returns null from the non-throwing form when told to, so the
// storage is asked for in that form first.
template <class T>
void resize_samples(std::vector<T>& v, uint64_t n) {
    if (n > v.capacity() && n <= v.max_size()) {
        void* probe = ::operator new(n * sizeof(T), std::nothrow);
        if (probe == nullptr) throw std::bad_alloc();
        ::operator delete(probe);
    }
    v.resize(n);
}
