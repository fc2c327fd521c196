#include "scaler/depth_align.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "model/crossplatform.h"

namespace {

int max_sample_of(unsigned bits) {
    return static_cast<int>((1u << bits) - 1u);
}

void check_depth(const FrameB<int>& frame) {
    if (frame.depth == 0)
        MODEL_ERROR("Can't alight zero depth, set correct depth before alignment");
}

void warn_if_outside(int lo, int hi, unsigned bits) {
    const int max = max_sample_of(bits);
    if (hi > max || lo < 0)
        MODEL_WARNING("Wrong frame alignment: " << lo << ".." << hi << " is out of range 0.."
                                                << max);
}

// Wrapping left shift: the sample's bit pattern moves up, as in the hardware register.
int shift_left(int v, unsigned s) {
    return static_cast<int>(static_cast<uint32_t>(v) << s);
}

// Right shifts of signed samples are arithmetic.
int shift_right(int v, unsigned s) {
    return v >> s;
}

// Writes op(src[i]) to dst[i] (src may equal dst) and finds the range of the results.
template <class Op>
void transform_with_range(const int* src, int* dst, uint64_t n, Op op, int& lo, int& hi) {
    int l = INT_MAX;
    int h = INT_MIN;
    for (uint64_t i = 0; i < n; ++i) {
        const int v = op(src[i]);
        dst[i] = v;
        l = std::min(l, v);
        h = std::max(h, v);
    }
    lo = l;
    hi = h;
}

// Shifts n samples from depth d to `bits`; returns the range of the shifted samples.
void shift_samples(const int* src, int* dst, uint64_t n, unsigned d, unsigned bits, int& lo,
                   int& hi) {
    if (d < bits) {
        const unsigned s = bits - d;
        transform_with_range(
            src, dst, n, [s](int v) { return shift_left(v, s); }, lo, hi);
    } else if (d > bits) {
        const unsigned s = std::min(d - bits, kMaxAlignShift);
        transform_with_range(
            src, dst, n, [s](int v) { return shift_right(v, s); }, lo, hi);
    } else {
        transform_with_range(
            src, dst, n, [](int v) { return v; }, lo, hi);
    }
}

}  // namespace

void align_depth_reference(FrameB<int>& frame, unsigned bits) {
    check_depth(frame);
    const unsigned d = frame.depth;
    for (auto& v : frame.data) {
        if (d < bits)
            v = shift_left(v, bits - d);
        else if (d > bits)
            v = shift_right(v, std::min(d - bits, kMaxAlignShift));
    }
    uint64_t x, y, z;
    warn_if_outside(frame.min_val(x, y, z), frame.max_val(x, y, z), bits);
    frame.depth = static_cast<uint8_t>(bits);
}

void align_depth(FrameB<int>& frame, unsigned bits) {
    check_depth(frame);
    int lo = 0;
    int hi = 0;
    shift_samples(frame.data.data(), frame.data.data(), frame.data.size(), frame.depth, bits, lo,
                  hi);
    warn_if_outside(lo, hi, bits);
    frame.depth = static_cast<uint8_t>(bits);
}

FrameB<int> aligned_copy(const FrameB<int>& frame, unsigned bits) {
    check_depth(frame);
    FrameB<int> r;
    static_cast<Dim&>(r) = static_cast<const Dim&>(frame);
    r.data.resize(frame.data.size());
    int lo = 0;
    int hi = 0;
    shift_samples(frame.data.data(), r.data.data(), frame.data.size(), frame.depth, bits, lo, hi);
    warn_if_outside(lo, hi, bits);
    r.depth = static_cast<uint8_t>(bits);
    return r;
}

void check_aligned_range(const FrameB<int>& frame, unsigned bits) {
    const int* p = frame.data.data();
    const uint64_t n = frame.data.size();
    int lo = INT_MAX;
    int hi = INT_MIN;
    for (uint64_t i = 0; i < n; ++i) {
        lo = std::min(lo, p[i]);
        hi = std::max(hi, p[i]);
    }
    warn_if_outside(lo, hi, bits);
}
