// Helpers shared by the frame tests: building frames from sample lists and capturing the
// message of a failing call.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "frame/frame.h"
#include "support/error_capture.h"

template <class T = int>
FrameB<T> make_frame(uint64_t w, uint64_t h, uint64_t l, std::initializer_list<T> samples,
                     uint8_t depth = 0) {
    FrameB<T> f(w, h, l, depth);
    EXPECT_EQ(samples.size(), f.data.size());
    std::copy(samples.begin(), samples.end(), f.data.begin());
    return f;
}

// Sample at linear index i holds i.
inline FrameB<int> counting_frame(uint64_t w, uint64_t h, uint64_t l, uint8_t depth = 0) {
    FrameB<int> f(w, h, l, depth);
    for (uint64_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<int>(i);
    return f;
}

inline std::string error_line(const std::string& message) {
    return "ERROR: " + message + "\n";
}
