// Helpers shared by the frame tests: building frames from sample lists and capturing the
// message of a failing call.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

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

// The tag line that begins every frame file record.
inline const std::string kTag = "#ISP1.width.height.depth.type.layers:\n";

// Serves its bytes, then fails the way `fail` does when the stream asks for more (a device
// error, an allocation failure).
template <class Fail>
class FailingBuf : public std::streambuf {
  public:
    FailingBuf(std::string bytes, Fail fail) : bytes_(std::move(bytes)), fail_(std::move(fail)) {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

  protected:
    int_type underflow() override {
        fail_();
        return traits_type::eof();
    }

  private:
    std::string bytes_;
    Fail fail_;
};
