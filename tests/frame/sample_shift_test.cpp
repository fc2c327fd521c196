// Shifts applied to samples as they are read: the shift of one sample (left with wrap-around,
// then right arithmetically), and the loops that shift a run of samples and gather their range,
// in every build.
#include "frame/sample_shift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/cpu_dispatch.h"

namespace {

struct ShiftCase {
    int32_t v;
    SampleShift s;
    int32_t expected;
};

TEST(SampleShift, ShiftsLeftWithWrapAroundThenRightArithmetically) {
    const ShiftCase cases[] = {
        {0x123, {0, 0}, 0x123},       // no shift
        {0x0FF, {2, 0}, 0x3FC},       // 8 bits to 10
        {0xFFF, {0, 4}, 0xFF},        // 12 bits to 8
        {0xFFF, {4, 8}, 0xFF},        // both, left first
        {0x7FFFFFFF, {1, 0}, -2},     // bits move into the sign and out of the word
        {0x40000001, {2, 0}, 4},      // the top bits are lost
        {1, {31, 0}, INT_MIN},        // up to the sign bit
        {1, {31, 31}, -1},            // and back down with it
        {-8, {0, 2}, -2},             // the sign stays while shifting right
        {-1, {0, 31}, -1},            // the deepest right shift
        {INT_MIN, {0, 31}, -1},       // of the smallest sample
        {0x7FFFFFFF, {0, 31}, 0},     // and of the largest
        {-0x8000, {4, 0}, -0x80000},  // negative samples move up in two's complement
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.v) + " <<" + std::to_string(c.s.left) + " >>" +
                     std::to_string(c.s.right));
        EXPECT_EQ(shift_sample(c.v, c.s), c.expected);
        EXPECT_EQ(c.s.moves(), c.s.left != 0 || c.s.right != 0);
    }
}

TEST(SampleShift, WideningARangeTakesTheSmallestAndLargest) {
    SampleRange r;
    EXPECT_GT(r.lo, r.hi) << "a range of no samples is empty";
    widen(r, 5);
    EXPECT_EQ(r.lo, 5);
    EXPECT_EQ(r.hi, 5);
    widen(r, -3);
    widen(r, 2);
    EXPECT_EQ(r.lo, -3);
    EXPECT_EQ(r.hi, 5);
    widen(r, SampleRange{});  // an empty range adds nothing
    EXPECT_EQ(r.lo, -3);
    EXPECT_EQ(r.hi, 5);
    widen(r, SampleRange{-10, 70});
    EXPECT_EQ(r.lo, -10);
    EXPECT_EQ(r.hi, 70);
}

// The run forms: into another array, over the samples themselves, or only for the range; a
// run longer than a vector register, with samples at the ends of int, and an empty run.
TEST(SampleShift, RunsShiftEverySampleAndGatherTheirRangeInEveryBuild) {
    std::vector<int32_t> src;
    for (int32_t i = 0; i < 37; ++i) src.push_back(i * 0x0123457 - 0x9000);
    src[3] = INT_MIN;
    src[20] = INT_MAX;
    const SampleShift shifts[] = {{0, 0}, {2, 0}, {0, 4}, {3, 1}, {31, 31}};
    for (const auto build : {cpu_dispatch::Build::baseline, cpu_dispatch::Build::avx2}) {
        if (!cpu_dispatch::available(build)) continue;
        cpu_dispatch::pinned_build() = build;
        for (const SampleShift s : shifts) {
            SCOPED_TRACE(std::string(build == cpu_dispatch::Build::avx2 ? "avx2" : "baseline") +
                         " <<" + std::to_string(s.left) + " >>" + std::to_string(s.right));
            std::vector<int32_t> expected;
            SampleRange range;
            for (const int32_t v : src) {
                expected.push_back(shift_sample(v, s));
                widen(range, expected.back());
            }
            std::vector<int32_t> dst(src.size(), 7);
            SampleRange r = shift_into(src.data(), src.size(), s, dst.data());
            EXPECT_EQ(dst, expected) << "into another array";
            EXPECT_EQ(r.lo, range.lo);
            EXPECT_EQ(r.hi, range.hi);

            std::vector<int32_t> in_place = src;
            r = shift_into(in_place.data(), in_place.size(), s, in_place.data());
            EXPECT_EQ(in_place, expected) << "over the samples themselves";
            EXPECT_EQ(r.lo, range.lo);

            r = shift_into(src.data(), src.size(), s, nullptr);
            EXPECT_EQ(r.lo, range.lo) << "only the range";
            EXPECT_EQ(r.hi, range.hi);

            r = shift_into(src.data(), 0, s, dst.data());
            EXPECT_GT(r.lo, r.hi) << "an empty run has an empty range";

            // The inlined loop adds to the range it is given.
            SampleRange wider{-1, 1};
            shift_samples(src.data(), 2, s, nullptr, wider);
            EXPECT_EQ(wider.lo, std::min({-1, expected[0], expected[1]}));
            EXPECT_EQ(wider.hi, std::max({1, expected[0], expected[1]}));
        }
    }
    cpu_dispatch::pinned_build() = cpu_dispatch::Build::widest;
}

}  // namespace
