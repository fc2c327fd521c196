// Sample storage of frames: sizing a frame's sample array, and the one pool of storage that
// the model's frames hand on to each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

template <class T>
class FrameB;

// Makes sure that v can grow to room for n elements. A size the system refuses
// raises the standard allocation failure in every build: a sanitizer's allocator can end the
// process on a failed throwing allocation instead of throwing, but it returns null from the
// non-throwing form when told to, so the storage is asked for in that form first.
template <class T>
void probe_room(const std::vector<T>& v, uint64_t n) {
    if (n > v.capacity() && n <= v.max_size()) {
        void* probe = ::operator new(n * sizeof(T), std::nothrow);
        if (probe == nullptr) throw std::bad_alloc();
        ::operator delete(probe);
    }
}

// Asks the system to back the storage at [p, p + bytes), which nothing has touched yet, with
// huge pages where it offers them for the asking (on Linux, transparent huge pages in their
// madvise mode): a large frame then costs a few page faults instead of thousands when it is
// first written. Storage smaller than a huge page, and systems without them, are left alone.
void advise_large_storage(const void* p, std::size_t bytes);

// Reserves room for n elements in v, with the care of probe_room for refused sizes; storage
// that comes fresh for it is advised as large storage before anything touches it.
template <class T>
void reserve_samples(std::vector<T>& v, uint64_t n) {
    if (n <= v.capacity()) return;
    probe_room(v, n);
    if (v.empty()) {
        // Nothing to move: the old storage goes first, so that the new one is the only touch.
        std::vector<T>().swap(v);
        v.reserve(n);
        advise_large_storage(v.data(), n * sizeof(T));
        return;
    }
    std::vector<T> grown;
    grown.reserve(n);
    advise_large_storage(grown.data(), n * sizeof(T));
    grown.insert(grown.end(), v.begin(), v.end());
    v.swap(grown);
}

// Resizes v to n samples, with the same care.
template <class T>
void resize_samples(std::vector<T>& v, uint64_t n) {
    reserve_samples(v, n);
    v.resize(n);
}

// Sample storage that frames have finished with, kept for the frames that come next: a stream
// of frames of one size then writes its input, its frame buffers and its results into pages it
// already has, instead of fresh ones that the system must map and clear first.
//
// The pool has one owner: frames come from it and go back to it through these functions
// only. Everything a unit takes is given back by the owner who is done with it (the walk for a
// module's output, the C interface for its input and output frames, the interpreter for its
// input frames, a scaler generation for the frame buffer it replaced). Only a few storages
// are kept, the newest first to be reused; the model has one thread.
namespace sample_pool {

// Storage for n samples. From a kept storage that fits, n samples of unspecified values; else
// empty storage with room for n samples, to be filled by appending, so that fresh pages are
// written once instead of being zero-filled first.
std::vector<int> take(uint64_t n);
// The same, always n samples: fresh storage is zero-filled (for writers that do not append).
std::vector<int> take_sized(uint64_t n);
// Keeps the storage of samples (its values are dropped) for a later take.
void give_back(std::vector<int>&& samples);
// Keeps the storage of every frame of frames; the frames are left empty.
void give_back(std::vector<FrameB<int>>& frames);
// Releases everything kept.
void release();
// The room of every storage kept, in samples.
uint64_t kept_room();

}  // namespace sample_pool
