// The range of a frame's samples as found by whoever wrote them, so that the scaler modules
// need not search it again. It is tied to the sample storage it was found in: it holds only
// while nobody writes that storage, so whoever writes samples in place forgets it first, and
// the one who noted it forgets it when the frame's journey ends.
#pragma once

#include <cstddef>
#include <vector>

#include "frame/frame.h"

struct KnownRange {
    const int* samples = nullptr;
    std::size_t count = 0;
    SampleRange range;
};

inline KnownRange& known_range_slot() {
    static KnownRange known;
    return known;
}

inline void note_known_range(const std::vector<int>& samples, SampleRange range) {
    known_range_slot() = {samples.data(), samples.size(), range};
}

inline void forget_known_range() {
    known_range_slot() = {};
}

// The noted range of f's samples, if there is one.
inline const SampleRange* known_range_of(const FrameB<int>& f) {
    const KnownRange& k = known_range_slot();
    if (k.samples == nullptr || k.samples != f.data.data() || k.count != f.data.size())
        return nullptr;
    return &k.range;
}
