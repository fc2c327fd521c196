/*
 * Shifts samples from their frame's depth to a target bit depth and warns when results fall
 * outside the target's range, without clipping them. The in-place, copying and reference forms
 * keep one order: check for depth zero, shift, test the range, then record the new depth. The test
 * looks only at the lowest and highest sample, so one call gives at most one warning.
 */
#include "scaler/depth_align.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "frame/cpu_dispatch.h"
#include "frame/sample_storage.h"
#include "model/crossplatform.h"

namespace {

int max_sample_of(unsigned bits) {
    // bits must stay below 32, the width of the shifted word; 10 gives 1023.
    return static_cast<int>((1u << bits) - 1u);
}

void check_depth(const FrameB<int>& frame) {
    if (frame.depth == 0)
        MODEL_ERROR("Can't alight zero depth, set correct depth before alignment");
}

// True when the range lies within the range of `bits`; warns otherwise.
bool warn_if_outside(const SampleRange& r, unsigned bits) {
    const int max = max_sample_of(bits);
    if (r.hi > max || r.lo < 0) {
        MODEL_WARNING("Wrong frame alignment: " << r.lo << ".." << r.hi << " is out of range 0.."
                                                << max);
        return false;
    }
    return true;
}

}  // namespace

void align_depth_reference(FrameB<int>& frame, unsigned bits) {
    check_depth(frame);
    const unsigned d = frame.depth;
    for (auto& v : frame.data) {
        // The left shift goes through uint32_t so that negative or large samples wrap instead of
        // overflowing a signed int.
        if (d < bits)
            v = static_cast<int>(static_cast<uint32_t>(v) << (bits - d));
        else if (d > bits)
            v = v >> std::min(d - bits, kMaxAlignShift);
    }
    uint64_t x, y, z;
    warn_if_outside({frame.min_val(x, y, z), frame.max_val(x, y, z)}, bits);
    frame.depth = static_cast<uint8_t>(bits);
}

void align_depth(FrameB<int>& frame, unsigned bits) {
    check_depth(frame);
    // Source and destination are the same buffer, and the shift is derived from the old depth, so
    // the depth is updated last.
    const SampleRange r = shift_into(frame.data.data(), frame.data.size(),
                                     alignment_shift(frame.depth, bits), frame.data.data());
    warn_if_outside(r, bits);
    frame.depth = static_cast<uint8_t>(bits);
}

FrameB<int> aligned_copy(const FrameB<int>& frame, unsigned bits) {
    bool within = false;
    return aligned_copy(frame, bits, within);
}

FrameB<int> aligned_copy(const FrameB<int>& frame, unsigned bits, bool& within, Samples&& storage) {
    check_depth(frame);
    FrameB<int> r;
    static_cast<Dim&>(r) = static_cast<const Dim&>(frame);
    r.data = std::move(storage);
    // The resized storage may hold stale values; shift_into then writes every sample.
    resize_samples_for_overwrite(r.data, frame.data.size());
    const SampleRange range = shift_into(frame.data.data(), frame.data.size(),
                                         alignment_shift(frame.depth, bits), r.data.data());
    within = warn_if_outside(range, bits);
    r.depth = static_cast<uint8_t>(bits);
    return r;
}

SampleShift alignment_shift(unsigned depth, unsigned bits) {
    // Depth 8 to 10 bits gives left 2, 12 to 10 gives right 2; equal depths fall through to a
    // right shift of 0.
    if (depth < bits) return {bits - depth, 0};
    return {0, std::min(depth - bits, kMaxAlignShift)};
}

bool alignment_within(const SampleRange& range, unsigned bits) {
    return warn_if_outside(range, bits);
}

bool shifted_range_within(const SampleRange& range, SampleShift shift, unsigned bits,
                          SampleRange* shifted) {
    // Samples from 0 up to INT_MAX >> left keep their order through the shift; below or above
    // that the wrapping left shift could bring a sample into range, which is left to the search.
    if (range.lo > range.hi || range.lo < 0 || range.hi > (INT_MAX >> std::min(shift.left, 31u)))
        return false;
    // Order is kept, so the two ends bound all samples: 0..255 shifted left by 2 becomes 0..1020,
    // which fits 10 bits.
    const SampleRange r{shift_sample(range.lo, shift), shift_sample(range.hi, shift)};
    if (r.hi > max_sample_of(bits)) return false;
    // Written only on success; after false the caller's range is unchanged.
    if (shifted) *shifted = r;
    return true;
}

bool check_aligned_range(const FrameB<int>& frame, unsigned bits) {
    // With an empty shift and no destination, this pass only searches the range.
    return warn_if_outside(shift_into(frame.data.data(), frame.data.size(), {}, nullptr), bits);
}
