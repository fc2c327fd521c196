// Worked examples of the two polyphase passes, run on the fast and the reference form.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "scaler_test_support.h"

using namespace scaler_test;

namespace {

// Runs the horizontal and vertical filter passes on tiny frames and compares the results with sums
// worked out by hand or with samples picked straight from the input. Each test runs once for every
// form that pass_forms() yields and calls its hfilt and vfilt with a frame, a coefficient set, an
// output size and an increment, where 0x100000 is one input sample. At 1:1 the horizontal pass
// filters at phase 16 and the vertical pass at phase 0, which is why the sets fill different
// phases for the two directions.
class PolyphasePass : public testing::TestWithParam<PassForm> {
  protected:
    // The seed is fixed and gtest builds a new fixture for each test, so both forms see the same
    // samples whatever ran before.
    std::mt19937 rng{1234};
};

// Models the edge rule of the passes: a position outside the frame reads the nearest edge sample,
// so with n = 12 position -3 gives 0 and 13 gives 11. n must be at least 1, or the upper bound
// falls below the lower one.
int64_t clamp_index(int64_t v, uint64_t n) {
    return std::clamp<int64_t>(v, 0, static_cast<int64_t>(n) - 1);
}

TEST_P(PolyphasePass, HorizontalOneToOneIdentityRepeatsOrCropsColumns) {
    const FrameB<int> in = random_frame(rng, 6, 3, 2, 0, 4095);
    // Equal, larger and smaller than the 6 input columns: at width 11, columns 6 to 10 repeat
    // column 5, and at width 4 the last two columns are dropped.
    for (uint64_t ow : {6u, 11u, 4u}) {
        SCOPED_TRACE(ow);
        const FrameB<int> out = GetParam().hfilt(in, identity_hset(), ow, kUnityTinc);
        // Fatal on purpose, since the loops below index the output by the expected size.
        ASSERT_EQ(out.size_str(), std::to_string(ow) + "x3x2");
        for (uint64_t l = 0; l < 2; ++l)
            for (uint64_t y = 0; y < 3; ++y)
                for (uint64_t i = 0; i < ow; ++i)
                    EXPECT_EQ(out(i, y, l), in(clamp_index(i, 6), y, l)) << i << "," << y;
    }
}

TEST_P(PolyphasePass, VerticalOneToOneIdentityIgnoresLastTap) {
    const FrameB<int> in = random_frame(rng, 3, 6, 2, 0, 4095);
    // If the weight of 100 were applied, it would add more than the sample itself, so a pass that
    // read tap 6 here could not match the input.
    FrameB<int> set = identity_vset();
    set(6, 0, 0) = 100;  // tap 6 has no slot at 1:1
    for (uint64_t oh : {6u, 10u, 4u}) {
        SCOPED_TRACE(oh);
        const FrameB<int> out = GetParam().vfilt(in, set, oh, kUnityTinc);
        ASSERT_EQ(out.size_str(), "3x" + std::to_string(oh) + "x2");
        for (uint64_t l = 0; l < 2; ++l)
            for (uint64_t i = 0; i < oh; ++i)
                for (uint64_t x = 0; x < 3; ++x)
                    EXPECT_EQ(out(x, i, l), in(x, clamp_index(i, 6), l)) << x << "," << i;
    }
}

// At 2:1 set tap k weights column 2i + 3 - k, and row 2i - 3 + k vertically.
TEST_P(PolyphasePass, HalvingPlacesEveryTap) {
    const FrameB<int> hin = random_frame(rng, 12, 2, 1, 0, 4095);
    const FrameB<int> vin = random_frame(rng, 2, 12, 1, 0, 4095);
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        // A single weight of 64 is a gain of exactly one after the shift by 6, so each output is a
        // plain copy of the sample under tap k. At 2:1 the phase stays at 16 for every output.
        FrameB<int> set = coef_set();
        set(k, 16, 0) = 64;
        const FrameB<int> h = GetParam().hfilt(hin, set, 6, 0x200000);
        const FrameB<int> v = GetParam().vfilt(vin, set, 6, 0x200000);
        for (int64_t i = 0; i < 6; ++i)
            for (int64_t j = 0; j < 2; ++j) {
                // The taps run in opposite directions: for i = 2, tap 0 reads column 7
                // horizontally but row 1 vertically.
                EXPECT_EQ(h(i, j, 0), hin(clamp_index(2 * i + 3 - k, 12), j, 0)) << i;
                EXPECT_EQ(v(j, i, 0), vin(j, clamp_index(2 * i - 3 + k, 12), 0)) << i;
            }
    }
}

// Enlarging 2x: with a centre tap of phase + 1 and inputs 64 * (x + 1), each output reads
// (ipos + 1) * (phase + 1).
TEST_P(PolyphasePass, EnlargingStepsHalfASampleAtATime) {
    FrameB<int> hset = coef_set();
    FrameB<int> vset = coef_set();
    for (unsigned p = 0; p < kFilterPhases; ++p) {
        // The centre tap is 3 horizontally and 2 vertically in up mode. Making its weight differ
        // per phase lets the output value reveal which phase was used.
        hset(3, p, 0) = static_cast<int>(p) + 1;
        vset(2, p, 0) = static_cast<int>(p) + 1;
    }
    FrameB<int> hin(4, 1, 1), vin(1, 4, 1);
    // The factor 64 cancels the shift by 6, so no rounding blurs the products: sample 1 at phase
    // 16 gives 2 * 17 = 34.
    for (int x = 0; x < 4; ++x) hin.data[x] = vin.data[x] = 64 * (x + 1);
    const FrameB<int> h = GetParam().hfilt(hin, hset, 4, 0x80000);
    const FrameB<int> v = GetParam().vfilt(vin, vset, 4, 0x80000);
    EXPECT_EQ(h.data, (std::vector<int>{17, 2, 34, 3}));  // (0,16) (1,0) (1,16) (2,0)
    EXPECT_EQ(v.data, (std::vector<int>{1, 17, 2, 34}));  // (0,0) (0,16) (1,0) (1,16)
}

TEST_P(PolyphasePass, SingleOutputReadsTheLeftEdgeFourTimes) {
    FrameB<int> set = coef_set();
    // Powers of two give every tap its own share of the sum. Phase 16 serves the horizontal pass
    // and phase 0 the vertical one, where the weight 64 of tap 6 takes no part.
    set_phase(set, 16, {1, 2, 4, 8, 16, 32, 64});
    set_phase(set, 0, {1, 2, 4, 8, 16, 32, 64});
    FrameB<int> hin(6, 1, 1), vin(1, 6, 1);
    for (int x = 0; x < 6; ++x) hin.data[x] = vin.data[x] = 100 * (x + 1);
    // Taps 0..6 read columns 3, 2, 1, 0, 0, 0, 0: 400 + 600 + 800 + 100 * 120 = 13800.
    EXPECT_EQ(GetParam().hfilt(hin, set, 1, kUnityTinc).data, std::vector<int>{(13800 + 32) >> 6});
    // Up mode at phase 0: taps 0..5 read rows 0, 0, 0, 1, 2, 3: 700 + 1600 + 4800 + 12800.
    EXPECT_EQ(GetParam().vfilt(vin, set, 1, kUnityTinc).data, std::vector<int>{(19900 + 32) >> 6});
}

TEST_P(PolyphasePass, ZeroIncrementRepeatsTheFirstSample) {
    FrameB<int> hset = identity_hset();
    // Should the horizontal pass use phase 0, tap 6 would reach column -3, which clamps to the
    // same first column.
    set_phase(hset, 0, {0, 0, 0, 0, 0, 0, 64});
    FrameB<int> vset = identity_vset();
    // Increment 0 is up mode, where tap 6 is not read, so a vertical output taken at phase 16
    // would lose this weight.
    set_phase(vset, 16, {0, 0, 0, 0, 0, 0, 64});
    const FrameB<int> hin = random_frame(rng, 5, 2, 1, 0, 4095);
    const FrameB<int> vin = random_frame(rng, 2, 5, 1, 0, 4095);
    const FrameB<int> h = GetParam().hfilt(hin, hset, 7, 0);
    const FrameB<int> v = GetParam().vfilt(vin, vset, 7, 0);
    for (int64_t i = 0; i < 7; ++i)
        for (int64_t j = 0; j < 2; ++j) {
            EXPECT_EQ(h(i, j, 0), hin(0, j, 0));
            EXPECT_EQ(v(j, i, 0), vin(j, 0, 0));
        }
}

// 0x100000 is still up mode (6 taps, phase 0); 0x100001 is down mode (7 taps, offset 16).
TEST_P(PolyphasePass, VerticalModeSwitchesJustAboveOneToOne) {
    // Samples start at 1, so no input sample can be mistaken for the zero frame expected from the
    // wrong mode.
    const FrameB<int> in = random_frame(rng, 3, 8, 1, 1, 4095);
    const FrameB<int> up_only = identity_vset();
    FrameB<int> down_only = coef_set();
    set_phase(down_only, 16, {0, 0, 0, 64, 0, 0, 0});
    const FrameB<int> zero(3, 8, 1);
    EXPECT_EQ(GetParam().vfilt(in, up_only, 8, 0x100000).data, in.data);
    EXPECT_EQ(GetParam().vfilt(in, up_only, 8, 0x100001).data, zero.data);
    EXPECT_EQ(GetParam().vfilt(in, down_only, 8, 0x100000).data, zero.data);
    // The extra 1 per row adds up to 7 by the last row, far below the 0x8000 that moves the
    // position by one phase, so all rows stay at phase 16.
    EXPECT_EQ(GetParam().vfilt(in, down_only, 8, 0x100001).data, in.data);
}

// A single centre tap c on sample s gives max(s * c + 32, 0) >> 6, never clipped here.
TEST_P(PolyphasePass, RoundsHalfUpAndFloorsNegativeSumsAtZero) {
    struct Case {
        int coef, sample, expected;
    };
    // Both sides of the rounding step are covered: 31 + 32 = 63 shifts to 0, while 32 + 32 = 64
    // shifts to 1. The last case gives 8126, above the 12-bit maximum, as the passes do not clip
    // to a sample range.
    const Case cases[] = {
        {1, 31, 0},  {1, 32, 1},     {1, 95, 1},       {1, 96, 2},        {-1, 32, 0},
        {-1, 33, 0}, {-64, 1000, 0}, {64, 4095, 4095}, {127, 4095, 8126},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.coef) + " * " + std::to_string(c.sample));
        FrameB<int> hset = coef_set(), vset = coef_set();
        hset(3, 16, 0) = c.coef;
        vset(2, 0, 0) = c.coef;
        FrameB<int> hin(2, 1, 1), vin(1, 2, 1);
        // Both samples are equal, so the expected value holds for both outputs.
        hin.data = vin.data = {c.sample, c.sample};
        EXPECT_EQ(GetParam().hfilt(hin, hset, 2, kUnityTinc).data,
                  (std::vector<int>{c.expected, c.expected}));
        EXPECT_EQ(GetParam().vfilt(vin, vset, 2, kUnityTinc).data,
                  (std::vector<int>{c.expected, c.expected}));
    }
}

TEST_P(PolyphasePass, ResultHeaderHasNoDepth) {
    FrameB<int> in = random_frame(rng, 4, 4, 3, 0, 4095);
    in.depth = 12;
    in.fixed_depth = 1;
    const FrameB<int> h = GetParam().hfilt(in, identity_hset(), 5, kUnityTinc);
    // Only the header is checked here; this increment is down mode, for which identity_vset is not
    // meant to pass the image through.
    const FrameB<int> v = GetParam().vfilt(in, identity_vset(), 2, 0x200000);
    EXPECT_EQ(h.size_str(), "5x4x3");
    EXPECT_EQ(v.size_str(), "4x2x3");
    for (const FrameB<int>* f : {&h, &v}) {
        EXPECT_EQ(f->depth, 0);
        EXPECT_EQ(f->fixed_depth, 0);
    }
}

TEST_P(PolyphasePass, ZeroOutputSizeFails) {
    const FrameB<int> in = random_frame(rng, 4, 4, 1, 0, 4095);
    // One increment each for enlarging, 1:1 and reducing, so the failure does not depend on the
    // vertical mode.
    for (uint32_t tinc : {0x80000u, 0x100000u, 0x200000u}) {
        testing::internal::CaptureStderr();
        EXPECT_THROW(GetParam().hfilt(in, identity_hset(), 0, tinc), std::runtime_error);
        EXPECT_THROW(GetParam().vfilt(in, identity_vset(), 0, tinc), std::runtime_error);
        // Each pass prints one line before it throws, and both name 0x1x1 rather than the 0x4x1 or
        // 4x0x1 of the requested result.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "ERROR: Wrong FrameB formats: 0x1x1\nERROR: Wrong FrameB formats: 0x1x1\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, PolyphasePass, testing::ValuesIn(pass_forms()),
                         [](const testing::TestParamInfo<PassForm>& info) {
                             // gtest uses this as the suffix of the test name, so form names must
                             // be unique and made of letters, digits and underscores.
                             return info.param.name;
                         });

}  // namespace
