// Runs a call that must fail and returns what it wrote to stderr.
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

template <class F>
std::string captured_error(F&& call) {
    testing::internal::CaptureStderr();
    try {
        call();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ISP Model Error");
        return testing::internal::GetCapturedStderr();
    }
    const std::string out = testing::internal::GetCapturedStderr();
    ADD_FAILURE() << "the call did not fail; stderr: " << out;
    return out;
}
