// Fast form of the horizontal and vertical polyphase passes: per-output tables built once
// per call, then one fused loop per pass with the clamping held in the tables.
#pragma once

#include <climits>
#include <cstdint>

#include "frame/frame.h"
#include "scaler/depth_align.h"

// Resamples every row of in to out_width columns. coefs holds tap k of phase p at (k, p, 0).
// Every output is bounded by clip_max (INT_MAX leaves the sums unclipped); depth 0.
FrameB<int> hfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_width,
                       uint32_t tinc, int clip_max = INT_MAX);

// Resamples every column of in to out_height rows; the mode follows tinc.
FrameB<int> vfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_height,
                       uint32_t tinc, int clip_max = INT_MAX);

// Both passes, each clipped to clip_max, without the intermediate frame: the same result as
// vfilt_fast of hfilt_fast, or with vertical_first hfilt_fast of vfilt_fast, failures included,
// of the input samples shifted by align. Once no failure can come any more, the shifted input
// samples are copied to input_copy (room for all of them) unless it is null, and their range
// goes to range unless it is null.
FrameB<int> scale_fast(const FrameB<int>& in, const FrameB<int>& hcoefs, uint64_t out_width,
                       uint32_t htinc, const FrameB<int>& vcoefs, uint64_t out_height,
                       uint32_t vtinc, int clip_max, bool vertical_first, int* input_copy = nullptr,
                       InputAlign align = {}, SampleRange* range = nullptr);

// True when every sample lies in 0..max_sample: one pass without early exit, so that the
// common case of a valid frame costs little.
bool samples_within(const FrameB<int>& f, int max_sample);
