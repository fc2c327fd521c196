/*
 * Checks that MODEL_ERROR writes its streamed message to stderr and throws a std::runtime_error
 * with a fixed text, that MODEL_WARNING writes and returns, and that the unit number reads back as
 * decimal text.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "model/crossplatform.h"
#include "model/debug.h"

namespace {

TEST(ErrorReporting, FailureWritesMessageAndThrowsFixedText) {
    testing::internal::CaptureStderr();
    try {
        MODEL_ERROR("Wrong FrameB format " << 3 << "x" << 0 << "x" << 1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ISP Model Error");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Wrong FrameB format 3x0x1\n");
}

TEST(ErrorReporting, WarningDoesNotThrow) {
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(MODEL_WARNING("address " << std::hex << 0x404 << " is not mapped"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: address 404 is not mapped\n");
}

TEST(ErrorReporting, UnitNumberIsDecimalText) {
    EXPECT_EQ(get_current_unit_number(), "0");
    for (unsigned u : {0u, 1u, 2u}) set_current_unit_number(u);
    EXPECT_EQ(get_current_unit_number(), "2");
    set_current_unit_number(4294967295u);
    EXPECT_EQ(get_current_unit_number(), "4294967295");
    // The unit number outlives the test, so it goes back to the 0 that the first expectation needs
    // if the tests repeat.
    set_current_unit_number(0);
}

}  // namespace
