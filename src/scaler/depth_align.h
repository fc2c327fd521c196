// Alignment of an input frame's samples to the internal precision of a scaler
// generation: the block shifts every sample from the frame's depth to its own.
#pragma once

#include <climits>

#include "frame/frame.h"
#include "frame/sample_shift.h"

// Largest shift applied when the input is deeper than the target; deeper inputs
// end at 0 or -1.
constexpr unsigned kMaxAlignShift = 31;

// The shift that aligns a sample of depth `depth` (not 0) to `bits`.
SampleShift alignment_shift(unsigned depth, unsigned bits);

// True when aligned samples in lo..hi lie within 0..2^bits-1; otherwise writes the warning
// about the alignment and returns false.
bool alignment_within(const SampleRange& range, unsigned bits);

// The range of the samples within range once shifted by shift, when every one of them is
// known to lie within 0..2^bits-1 then (no warning); false when that needs a look at the
// samples themselves.
bool shifted_range_within(const SampleRange& range, SampleShift shift, unsigned bits,
                          SampleRange* shifted = nullptr);

// Reference form: shifts every sample from the frame's depth to `bits`, warns about
// aligned samples outside 0..2^bits-1 and sets the depth to `bits`.
void align_depth_reference(FrameB<int>& frame, unsigned bits);

// Fast form of the same: shift and range search in one pass.
void align_depth(FrameB<int>& frame, unsigned bits);

// Fast form on a copy: the aligned copy of `frame`, written in the same pass.
FrameB<int> aligned_copy(const FrameB<int>& frame, unsigned bits);
// The same; `within` tells whether every aligned sample lies in 0..2^bits-1 (no warning).
// The copy is written over `storage` (storage from the sample pool, resized when it holds
// another number of samples).
FrameB<int> aligned_copy(const FrameB<int>& frame, unsigned bits, bool& within,
                         Samples&& storage = {});

// The range check of an already aligned frame (depth equal to `bits`), without copying;
// true when every sample lies in 0..2^bits-1 (no warning).
bool check_aligned_range(const FrameB<int>& frame, unsigned bits);
