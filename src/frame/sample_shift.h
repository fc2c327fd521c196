// Shifts applied to samples as they are read, and the range of samples gathered on the way:
// the one form of each, used by every loop that moves samples.
#pragma once

#include <algorithm>
#include <cstdint>

#include "frame/cpu_dispatch.h"
#include "frame/frame.h"

// A shift applied to every sample as it is read: left by `left` (the bits move up and wrap, as
// in a hardware register), then right arithmetically by `right`.
struct SampleShift {
    unsigned left = 0;
    unsigned right = 0;

    bool moves() const { return left != 0 || right != 0; }
};

inline int32_t shift_sample(int32_t v, SampleShift s) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) << s.left) >> s.right;
}

// Adds v to the range r.
inline void widen(SampleRange& r, int32_t v) {
    r.lo = std::min(r.lo, v);
    r.hi = std::max(r.hi, v);
}

// Adds the range o to r.
inline void widen(SampleRange& r, const SampleRange& o) {
    r.lo = std::min(r.lo, o.lo);
    r.hi = std::max(r.hi, o.hi);
}

// dst[i] = src[i] shifted by s, for i < n (dst may be src; a null dst is not written), and the
// range of the shifted samples added to r. Inlined into each build of its callers' loops.
QUORIX_KERNEL_INLINE void shift_samples(const int32_t* src, uint64_t n, SampleShift s, int32_t* dst,
                                        SampleRange& r) {
    // The bounds in locals, so that the loops keep them in registers.
    int32_t lo = r.lo;
    int32_t hi = r.hi;
    if (dst != nullptr) {
        for (uint64_t i = 0; i < n; ++i) {
            const int32_t v = shift_sample(src[i], s);
            dst[i] = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    } else {
        for (uint64_t i = 0; i < n; ++i) {
            const int32_t v = shift_sample(src[i], s);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    r = {lo, hi};
}

// The same in the build the processor allows; returns the range of the shifted samples.
SampleRange shift_into(const int32_t* src, uint64_t n, SampleShift s, int32_t* dst);
