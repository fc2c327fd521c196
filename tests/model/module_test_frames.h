// Tiny frames that carry one mark, so routing through a graph can be followed.
#pragma once

#include <vector>

#include "model/module.h"

inline FrameB<int> marked_frame(int value) {
    FrameB<int> f(1, 1, 1, 8);
    f(0, 0, 0) = value;
    return f;
}

// The mark of each frame; -1 for an empty frame.
inline std::vector<int> marks(const Frames& frames) {
    std::vector<int> v;
    for (const auto& f : frames) v.push_back(f.empty() ? -1 : f.data.at(0));
    return v;
}
