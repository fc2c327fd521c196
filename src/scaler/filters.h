// Fast form of the horizontal and vertical polyphase passes: per-output tables built once
// per call, then one fused loop per pass with the clamping held in the tables.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "frame/frame.h"
#include "frame/sample_shift.h"
#include "frame/sample_storage.h"

// Resamples every row of in to out_width columns. coefs holds tap k of phase p at (k, p, 0).
// Every output is bounded by clip_max (INT_MAX leaves the sums unclipped); depth 0.
FrameB<int> hfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_width,
                       uint32_t tinc, int clip_max = INT_MAX);

// Resamples every column of in to out_height rows; the mode follows tinc.
FrameB<int> vfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_height,
                       uint32_t tinc, int clip_max = INT_MAX);

// One pass: its coefficient set (tap k of phase p at (k, p, 0)), the number of outputs along
// its axis and the increment between them.
struct PassSetup {
    const FrameB<int>& coefs;
    uint64_t size;
    uint32_t tinc;
};

// Both passes, each clipped to clip_max; with vertical_first the vertical pass goes first.
struct ScaleSetup {
    PassSetup h;
    PassSetup v;
    int clip_max = INT_MAX;
    bool vertical_first = false;
};

// How the passes read their input: every sample shifted by `shift` as it is read, and the
// shifted samples written to `copy` unless it is null. The copy is written only once nothing
// can fail any more: every check is made and every storage is had before its first sample.
// `copy` is made to hold as many samples as the input, before anything is written, and each
// of them is written over. It may be the input's own storage, handed over by the input's
// owner: the input is then shifted where it lies.
struct InputTap {
    SampleShift shift;
    Samples* copy = nullptr;
};

// Samples of another frame that the passes carry over on their way through the input: the
// samples of `from`, shifted by `shift`, go to `to` a share at a time, beside the rows of a route
// that sweeps the input row by row; `made` tells whether they were. The other routes leave them
// to the caller. `to` is one of: `from` itself (the samples are then shifted where they lie);
// storage of as many samples that the passes read, the input's own (each of its samples is
// written only once the passes have read all that lie there); or empty storage, which takes as
// many samples from the pool. That is had only once the passes have every other storage they
// need, and `started` is set just before: a failure after `started` is a failure of the storage
// of `to`.
struct CarriedSamples {
    const Samples* from = nullptr;
    SampleShift shift;
    Samples* to = nullptr;
    bool started = false;
    bool made = false;
};

// Both passes without the intermediate frame: the same result as vfilt_fast of hfilt_fast, or
// with vertical_first hfilt_fast of vfilt_fast, failures included, of the input as the tap
// reads it; the samples of carried (unless it is null) are carried over on the way where the
// route allows.
FrameB<int> scale_fast(const FrameB<int>& in, const ScaleSetup& setup, const InputTap& tap = {},
                       CarriedSamples* carried = nullptr);

// True when every sample lies in 0..max_sample: one pass without early exit, so that the
// common case of a valid frame costs little.
bool samples_within(const FrameB<int>& f, int max_sample);
