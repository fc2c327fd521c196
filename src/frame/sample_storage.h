// Sample storage of frames: the sample array of a frame, sizing it, and the one pool of storage
// that the model's frames hand on to each other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class FrameB;

// Allocator of sample arrays: a sample made without a value is left as its storage holds it
// (see SampleVector::resize_for_overwrite); a sample made from a value is that value.
template <class T>
struct SampleAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    SampleAllocator() = default;
    template <class U>
    SampleAllocator(const SampleAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const SampleAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const SampleAllocator<U>&) const noexcept {
        return false;
    }
};

// The samples of a frame: a std::vector whose new samples are 0 as that vector's are (resize,
// the count constructors), except through resize_for_overwrite, which leaves them for a writer
// that sets every one of them. Storage that such a writer fills is so written once, not
// zero-filled first.
template <class T>
class SampleVector : public std::vector<T, SampleAllocator<T>> {
    using Base = std::vector<T, SampleAllocator<T>>;

  public:
    using Base::Base;
    using typename Base::size_type;

    SampleVector() = default;
    explicit SampleVector(size_type n) : Base(n, T()) {}
    SampleVector(size_type n, const SampleAllocator<T>& a) : Base(n, T(), a) {}
    // The samples of a plain vector (sample lists are often written as one).
    SampleVector(const std::vector<T>& v) : Base(v.begin(), v.end()) {}

    void resize(size_type n) { Base::resize(n, T()); }
    void resize(size_type n, const T& value) { Base::resize(n, value); }
    // n samples: those kept hold their values, the new ones none yet.
    void resize_for_overwrite(size_type n) { Base::resize(n); }
};

template <class T>
bool operator==(const SampleVector<T>& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}
template <class T>
bool operator==(const std::vector<T>& a, const SampleVector<T>& b) {
    return b == a;
}
template <class T>
bool operator!=(const SampleVector<T>& a, const std::vector<T>& b) {
    return !(a == b);
}
template <class T>
bool operator!=(const std::vector<T>& a, const SampleVector<T>& b) {
    return !(b == a);
}

// The samples of the model's frames.
using Samples = SampleVector<int>;

// Makes sure that v can grow to room for n elements. A size the system refuses
// raises the standard allocation failure in every build: a sanitizer's allocator can end the
// process on a failed throwing allocation instead of throwing, but it returns null from the
// non-throwing form when told to, so the storage is asked for in that form first.
template <class V>
void probe_room(const V& v, uint64_t n) {
    if (n > v.capacity() && n <= v.max_size()) {
        void* probe = ::operator new(n * sizeof(typename V::value_type), std::nothrow);
        if (probe == nullptr) throw std::bad_alloc();
        ::operator delete(probe);
    }
}

// Asks the system to back the storage at [p, p + bytes), which nothing has touched yet, with
// huge pages where it offers them for the asking (on Linux, transparent huge pages in their
// madvise mode): a large frame then costs a few page faults instead of thousands when it is
// first written. Storage smaller than a huge page, and systems without them, are left alone.
void advise_large_storage(const void* p, std::size_t bytes);

// Reserves room for n elements in v (a vector or a SampleVector), with the care of probe_room
// for refused sizes; storage that comes fresh for it is advised as large storage before
// anything touches it.
template <class V>
void reserve_samples(V& v, uint64_t n) {
    if (n <= v.capacity()) return;
    probe_room(v, n);
    const std::size_t bytes = n * sizeof(typename V::value_type);
    if (v.empty()) {
        // Nothing to move: the old storage goes first, so that the new one is the only touch.
        V().swap(v);
        v.reserve(n);
        advise_large_storage(v.data(), bytes);
        return;
    }
    V grown;
    grown.reserve(n);
    advise_large_storage(grown.data(), bytes);
    grown.insert(grown.end(), v.begin(), v.end());
    v.swap(grown);
}

// Resizes v to n samples, with the same care; new samples are 0.
template <class V>
void resize_samples(V& v, uint64_t n) {
    reserve_samples(v, n);
    v.resize(n);
}

// Resizes v to n samples, with the same care; new samples have no values yet, for a writer
// that sets every sample.
template <class T>
void resize_samples_for_overwrite(SampleVector<T>& v, uint64_t n) {
    reserve_samples(v, n);
    v.resize_for_overwrite(n);
}

// Sample storage that frames have finished with, kept for the frames that come next: a stream
// of frames of one size then writes its input, its frame buffers and its results into pages it
// already has, instead of fresh ones that the system must map and clear first.
//
// The pool has one owner: frames come from it and go back to it through these functions
// only. Everything a unit takes is given back by the owner who is done with it (the walk for a
// module's output, the top level's run of a unit for its input frames, the C interface and the
// interpreter for the output frames they have delivered, a scaler generation for the frame
// buffer it replaced). Only a few storages are kept, as many as the owner of the module graph
// says its units hold at rest, the newest first to be reused; the model has one thread.
namespace sample_pool {

// n samples of unspecified values, in kept storage that fits or else in fresh storage, which no
// one has written yet: the taker sets every sample.
Samples take(uint64_t n);
// Keeps the storage of samples (its values are dropped) for a later take.
void give_back(Samples&& samples);
// Keeps the storage of every frame of frames; the frames are left empty.
void give_back(std::vector<FrameB<int>>& frames);
// Keeps no more than this many storages from now on (the oldest go first); returns the number
// it replaces.
std::size_t keep_at_most(std::size_t storages);
// Releases everything kept.
void release();
// The room of every storage kept, in samples.
uint64_t kept_room();

}  // namespace sample_pool
