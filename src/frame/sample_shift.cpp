#include "frame/sample_shift.h"

namespace {

struct ShiftSamples {
    template <cpu_dispatch::Isa>
    static QUORIX_KERNEL_INLINE void run(const int32_t* src, uint64_t n, SampleShift s,
                                         int32_t* dst, SampleRange* range) {
        shift_samples(src, n, s, dst, *range);
    }
};

// Samples shifted per step when a copy is appended: small enough to stay in the first-level
// cache on their way into the copy.
constexpr uint64_t kCopyChunk = 2048;

}  // namespace

SampleRange shift_into(const int32_t* src, uint64_t n, SampleShift s, int32_t* dst) {
    SampleRange r;
    run_kernel<ShiftSamples>(src, n, s, dst, &r);
    return r;
}

SampleRange shift_copy(const int32_t* src, uint64_t n, SampleShift s, std::vector<int>& dst) {
    if (dst.size() == n) return shift_into(src, n, s, dst.data());
    dst.clear();
    dst.reserve(n);
    SampleRange r;
    int32_t chunk[kCopyChunk];
    for (uint64_t i = 0; i < n; i += kCopyChunk) {
        const uint64_t m = std::min(kCopyChunk, n - i);
        widen(r, shift_into(src + i, m, s, chunk));
        dst.insert(dst.end(), chunk, chunk + m);
    }
    return r;
}
