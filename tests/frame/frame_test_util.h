// Helpers shared by the frame tests: building frames from sample lists, capturing the message
// of a failing call, and running a test once per build of the sample loops.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

#include "frame/cpu_dispatch.h"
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

// Base of tests that run once per build of the sample loops that the processor can run, so
// that every build is compared with the plain forms on the machine at hand.
class EachBuild : public testing::TestWithParam<cpu_dispatch::Build> {
  protected:
    void SetUp() override {
        if (!cpu_dispatch::available(GetParam())) GTEST_SKIP() << "build not supported here";
        cpu_dispatch::pinned_build() = GetParam();
    }
    void TearDown() override { cpu_dispatch::pinned_build() = cpu_dispatch::Build::widest; }
};

#define INSTANTIATE_FOR_EACH_BUILD(suite)                                                         \
    INSTANTIATE_TEST_SUITE_P(                                                                     \
        Builds, suite, testing::Values(cpu_dispatch::Build::baseline, cpu_dispatch::Build::avx2), \
        [](const testing::TestParamInfo<cpu_dispatch::Build>& i) {                                \
            return std::string(i.param == cpu_dispatch::Build::avx2 ? "Avx2" : "Baseline");       \
        })
