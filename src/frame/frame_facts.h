// What the owner of a frame knows of it when it hands the frame on.
#pragma once

#include <optional>
#include <vector>

#include "frame/frame.h"
#include "frame/sample_shift.h"

// Facts about one frame, handed on beside it for one call and no longer: while the call runs,
// nobody but its receiver writes the frame, so what they say of its samples holds.
//
// - `frame`: the frame described (the receiver matches its input against it).
// - `consumable`: the same frame, non-const, when its owner gives its storage up: the
//   receiver may take the samples over or write over them once it has read them. Null when
//   the frame is only lent, as a const frame is.
// - `pending`: a shift that the receiver is still to apply to every sample as it reads it (an
//   alignment of the frame's depth, done on the receiver's way through the samples instead of
//   in a pass of its own). Unset when the samples are to be read as they are.
// - `range`: bounds that every sample lies within as the receiver reads it (after `pending`),
//   when known; they need not be tight.
//
// Whoever hands a frame on makes the facts of what it knows itself, or passes on those it was
// handed: the C interface and the frame file reader find the range while they copy samples in,
// the walk of the module graph hands a frame over to the last module that reads it, a scaler
// module adds the alignment it leaves to its instance.
struct FrameFacts {
    const FrameB<int>* frame = nullptr;
    FrameB<int>* consumable = nullptr;
    std::optional<SampleShift> pending;
    std::optional<SampleRange> range;
};

// Facts about some frames of a vector, in any order; a frame without an entry is lent and
// nothing is known of it.
using FactsList = std::vector<FrameFacts>;

// The entry of facts that describes f, or null.
inline const FrameFacts* facts_for(const FactsList& facts, const FrameB<int>& f) {
    for (const FrameFacts& k : facts)
        if (k.frame == &f) return &k;
    return nullptr;
}

// Facts for frames that their owner gives up (each consumable), with the range of each when
// ranges is not null.
inline FactsList given_up(std::vector<FrameB<int>>& frames,
                          const std::vector<SampleRange>* ranges = nullptr) {
    FactsList facts(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        facts[i].frame = &frames[i];
        facts[i].consumable = &frames[i];
        if (ranges && i < ranges->size()) facts[i].range = (*ranges)[i];
    }
    return facts;
}

// True when every sample of a frame with these facts lies within 0..max_sample.
inline bool known_within(const FrameFacts* facts, int max_sample) {
    return facts && facts->range && facts->range->lo >= 0 && facts->range->lo <= facts->range->hi &&
           facts->range->hi <= max_sample;
}
