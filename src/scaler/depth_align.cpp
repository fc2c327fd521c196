#include "scaler/depth_align.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "frame/cpu_dispatch.h"
#include "model/crossplatform.h"

namespace {

int max_sample_of(unsigned bits) {
    return static_cast<int>((1u << bits) - 1u);
}

void check_depth(const FrameB<int>& frame) {
    if (frame.depth == 0)
        MODEL_ERROR("Can't alight zero depth, set correct depth before alignment");
}

// True when lo..hi lies within the range of `bits`; warns otherwise.
bool warn_if_outside(int lo, int hi, unsigned bits) {
    const int max = max_sample_of(bits);
    if (hi > max || lo < 0) {
        MODEL_WARNING("Wrong frame alignment: " << lo << ".." << hi << " is out of range 0.."
                                                << max);
        return false;
    }
    return true;
}

// Shift counts that move a sample from depth d to `bits`: up by `left` (wrapping, the bit
// pattern moves up as in the hardware register) or down by `right` (arithmetic).
struct AlignShift {
    unsigned left;
    unsigned right;
};

AlignShift align_shift(unsigned d, unsigned bits) {
    if (d < bits) return {bits - d, 0};
    return {0, std::min(d - bits, kMaxAlignShift)};
}

int shift_sample(int v, AlignShift s) {
    return static_cast<int>(static_cast<uint32_t>(v) << s.left) >> s.right;
}

// The loops are compiled for the x86-64 baseline and for AVX2 (with its packed minimum
// and maximum); the wider form is chosen at run time. Both are the same source.

// dst[i] = shifted src[i] (src may equal dst); the range of the results goes to lo, hi.
QUORIX_KERNEL_INLINE void shift_body(const int* src, int* dst, uint64_t n, AlignShift s, int& lo,
                                     int& hi) {
    int l = INT_MAX;
    int h = INT_MIN;
    for (uint64_t i = 0; i < n; ++i) {
        const int v = shift_sample(src[i], s);
        dst[i] = v;
        l = std::min(l, v);
        h = std::max(h, v);
    }
    lo = l;
    hi = h;
}

QUORIX_KERNEL_INLINE void range_body(const int* p, uint64_t n, int& lo, int& hi) {
    int l = INT_MAX;
    int h = INT_MIN;
    for (uint64_t i = 0; i < n; ++i) {
        l = std::min(l, p[i]);
        h = std::max(h, p[i]);
    }
    lo = l;
    hi = h;
}

void shift_baseline(const int* src, int* dst, uint64_t n, AlignShift s, int& lo, int& hi) {
    shift_body(src, dst, n, s, lo, hi);
}

QUORIX_TARGET_AVX2 void shift_avx2(const int* src, int* dst, uint64_t n, AlignShift s, int& lo,
                                   int& hi) {
    shift_body(src, dst, n, s, lo, hi);
}

void range_baseline(const int* p, uint64_t n, int& lo, int& hi) {
    range_body(p, n, lo, hi);
}

QUORIX_TARGET_AVX2 void range_avx2(const int* p, uint64_t n, int& lo, int& hi) {
    range_body(p, n, lo, hi);
}

void shift_samples(const int* src, int* dst, uint64_t n, AlignShift s, int& lo, int& hi) {
    if (use_avx2())
        shift_avx2(src, dst, n, s, lo, hi);
    else
        shift_baseline(src, dst, n, s, lo, hi);
}

// Samples shifted per step when a copy is built: small enough to stay in the first-level
// cache on their way into the copy.
constexpr uint64_t kCopyChunk = 2048;

// Appends the shifted samples of src to dst, which holds none yet, one chunk at a time, so
// that the copy's storage is written once instead of being zero-filled first.
void append_shifted(const int* src, uint64_t n, AlignShift s, std::vector<int>& dst, int& lo,
                    int& hi) {
    dst.reserve(n);
    int l = INT_MAX;
    int h = INT_MIN;
    int chunk[kCopyChunk];
    for (uint64_t i = 0; i < n; i += kCopyChunk) {
        const uint64_t m = std::min(kCopyChunk, n - i);
        int cl = 0;
        int ch = 0;
        shift_samples(src + i, chunk, m, s, cl, ch);
        l = std::min(l, cl);
        h = std::max(h, ch);
        dst.insert(dst.end(), chunk, chunk + m);
    }
    lo = l;
    hi = h;
}

}  // namespace

void align_depth_reference(FrameB<int>& frame, unsigned bits) {
    check_depth(frame);
    const unsigned d = frame.depth;
    for (auto& v : frame.data) {
        if (d < bits)
            v = static_cast<int>(static_cast<uint32_t>(v) << (bits - d));
        else if (d > bits)
            v = v >> std::min(d - bits, kMaxAlignShift);
    }
    uint64_t x, y, z;
    warn_if_outside(frame.min_val(x, y, z), frame.max_val(x, y, z), bits);
    frame.depth = static_cast<uint8_t>(bits);
}

void align_depth(FrameB<int>& frame, unsigned bits) {
    check_depth(frame);
    int lo = 0;
    int hi = 0;
    shift_samples(frame.data.data(), frame.data.data(), frame.data.size(),
                  align_shift(frame.depth, bits), lo, hi);
    warn_if_outside(lo, hi, bits);
    frame.depth = static_cast<uint8_t>(bits);
}

FrameB<int> aligned_copy(const FrameB<int>& frame, unsigned bits) {
    bool within = false;
    return aligned_copy(frame, bits, within);
}

FrameB<int> aligned_copy(const FrameB<int>& frame, unsigned bits, bool& within,
                         std::vector<int>&& storage) {
    check_depth(frame);
    FrameB<int> r;
    static_cast<Dim&>(r) = static_cast<const Dim&>(frame);
    r.data = std::move(storage);
    int lo = 0;
    int hi = 0;
    const AlignShift s = align_shift(frame.depth, bits);
    if (r.data.size() == frame.data.size()) {
        // Storage of a frame of as many samples: overwritten in place.
        shift_samples(frame.data.data(), r.data.data(), frame.data.size(), s, lo, hi);
    } else {
        r.data.clear();
        append_shifted(frame.data.data(), frame.data.size(), s, r.data, lo, hi);
    }
    within = warn_if_outside(lo, hi, bits);
    r.depth = static_cast<uint8_t>(bits);
    return r;
}

InputAlign alignment_shift(unsigned depth, unsigned bits) {
    const AlignShift s = align_shift(depth, bits);
    return {s.left, s.right};
}

bool alignment_within(const SampleRange& range, unsigned bits) {
    return warn_if_outside(range.lo, range.hi, bits);
}

bool shifted_range_within(const SampleRange& range, InputAlign align, unsigned bits) {
    // Samples from 0 up to INT_MAX >> left keep their order through the shift; below or above
    // that the wrapping left shift could bring a sample into range, which is left to the search.
    if (range.lo > range.hi || range.lo < 0 || range.hi > (INT_MAX >> std::min(align.left, 31u)))
        return false;
    return shift_sample(range.hi, {align.left, align.right}) <= max_sample_of(bits);
}

bool check_aligned_range(const FrameB<int>& frame, unsigned bits) {
    int lo = 0;
    int hi = 0;
    if (use_avx2())
        range_avx2(frame.data.data(), frame.data.size(), lo, hi);
    else
        range_baseline(frame.data.data(), frame.data.size(), lo, hi);
    return warn_if_outside(lo, hi, bits);
}
