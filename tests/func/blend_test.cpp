// Blending, Bayer start phase change and tiling.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "frame/frame_ops.h"
#include "func/func.h"
#include "support/error_capture.h"
#include "support/param_name.h"

namespace {

// Samples run along x, then y, then layers. The vector replaces the storage as a whole, so it must
// hold w * h * l values. The depth stays at its default.
FrameB<int> filled(uint64_t w, uint64_t h, uint64_t l, const std::vector<int>& v) {
    FrameB<int> f(w, h, l);
    f.data = v;
    return f;
}

FrameB<int> one(int v) {
    return filled(1, 1, 1, {v});
}

struct BlendCase {
    int a, b;
    // The factor applied is alpha + 1. The rows follow b + (a - b) * (alpha + 1) / 2^shift, then
    // clipping: 100 + 100 * 128 / 256 = 150 for the first one.
    uint32_t alpha;
    // bits sets the upper clipping bound and shift the divisor. A negative value becomes 0 before
    // the upper bound is compared, which is why -100 with 32 bits gives 0, while 150 exceeds the
    // bound of -1 and becomes -1.
    uint8_t bits, shift;
    int expected;
};

class BlendBit : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendBit, ScalarWeight) {
    const BlendCase& c = GetParam();
    EXPECT_EQ(blend_bit(one(c.a), one(c.b), c.alpha, c.bits, c.shift).data[0], c.expected);
}

TEST_P(BlendBit, WeightFrame) {
    const BlendCase& c = GetParam();
    // The same table goes through the overload that takes a frame of weights. A weight of
    // 0xFFFFFFFF is stored as the int -1 and must act the same as in the scalar form.
    EXPECT_EQ(
        blend_bit(one(c.a), one(c.b), one(static_cast<int>(c.alpha)), c.bits, c.shift).data[0],
        c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlendBit,
    testing::Values(BlendCase{200, 100, 127, 8, 8, 150}, BlendCase{100, 200, 127, 8, 8, 150},
                    BlendCase{0, 255, 255, 8, 8, 0},
                    // Division toward zero: -30 / 4 gives -7.
                    BlendCase{0, 10, 0, 8, 1, 5}, BlendCase{0, 10, 2, 8, 2, 3},
                    // Clipping to 0 ... 2^bits - 1; bits 32 ... 63 give the bound -1.
                    BlendCase{255, 250, 255, 8, 0, 255}, BlendCase{255, 250, 255, 0, 0, 0},
                    BlendCase{255, 250, 255, 64, 0, 0}, BlendCase{200, 100, 127, 32, 8, -1},
                    BlendCase{-100, -100, 127, 32, 8, 0}, BlendCase{1 << 30, 0, 0, 31, 0, 1 << 30},
                    BlendCase{1 << 30, 0, 0, 30, 0, (1 << 30) - 1},
                    // A weight of 2^32 - 1 wraps to a factor of 0: the result is b, clipped.
                    BlendCase{7, 300, 0xFFFFFFFFu, 8, 0, 255},
                    BlendCase{7, 50, 0xFFFFFFFFu, 8, 0, 50},
                    // The product keeps its low 32 bits: 65536 * 65536 is 0.
                    BlendCase{65536, 0, 65535, 31, 0, 0}),
    [](const testing::TestParamInfo<BlendCase>& i) {
        using namespace param_name;
        // Names must be unique within the suite. Three rows share a = 255, b = 250 and weight 255
        // and differ in bits alone, so the name needs more than the blended values.
        const BlendCase& c = i.param;
        return join({"a" + dec(c.a), "b" + dec(c.b), "alpha" + dec(c.alpha), "bits" + dec(c.bits),
                     "shift" + dec(c.shift)});
    });

TEST(BlendBitFrame, EachSampleTakesItsOwnWeight) {
    const FrameB<int> a = filled(3, 2, 1, {200, 0, 0, 255, 10, 90});
    const FrameB<int> b = filled(3, 2, 1, {100, 10, 10, 250, 20, 30});
    // With shift 8 the weight -1 gives a factor of 0, so that sample is b = 20. The last one is 30
    // + 60 * 64 / 256 = 45.
    const FrameB<int> alpha = filled(3, 2, 1, {127, 0, 2, 255, -1, 63});
    const FrameB<int> out = blend_bit(a, b, alpha, 8, 8);
    for (size_t i = 0; i < a.data.size(); ++i) {
        // The scalar overload is the reference here. Using a different weight at each position
        // exposes a weight taken from the wrong sample, which the 1x1x1 frames above cannot show.
        const int single =
            blend_bit(one(a.data[i]), one(b.data[i]), static_cast<uint32_t>(alpha.data[i]), 8, 8)
                .data[0];
        EXPECT_EQ(out.data[i], single) << "sample " << i;
    }
}

TEST(BlendBitHeader, ResultTakesTheHeaderOfB) {
    FrameB<int> a(4, 3, 2, 12);
    FrameB<int> b(4, 3, 2, 9);
    // Both depth and fixed_depth differ between a and b, so a result built from the header of a
    // would fail.
    b.fixed_depth = 1;
    for (const FrameB<int>& out :
         {blend_bit(a, b, 3u, 8, 1), blend_bit(a, b, FrameB<int>(4, 3, 2), 8, 1)}) {
        EXPECT_EQ(out.size_str(), "4x3x2");
        EXPECT_EQ(out.depth, 9);
        EXPECT_EQ(out.fixed_depth, 1);
    }
}

TEST(BlendBitErrors, NameTheFrames) {
    const FrameB<int> f1(4, 4, 1), f2(4, 4, 2), small(2, 2, 1), empty(0, 4, 1);
    EXPECT_EQ(captured_error([&] { blend_bit(f1, f2, 1u, 8, 1); }),
              "ERROR: Wrong FrameB formats: 4x4x1 and 4x4x2\n");
    // Equal sizes do not help when a frame is empty: the message then names both frames although
    // they match.
    EXPECT_EQ(captured_error([&] { blend_bit(empty, empty, 1u, 8, 1); }),
              "ERROR: Wrong FrameB formats: 0x4x1 and 0x4x1\n");
    // Here a and b agree, and the second size in the message is that of the weight frame.
    EXPECT_EQ(captured_error([&] { blend_bit(f1, f1, small, 8, 1); }),
              "ERROR: Wrong FrameB formats: 4x4x1 and 2x2x1\n");
    // Two things are wrong: a and b differ, and the weight frame is empty. The empty weight frame
    // is reported first, on its own.
    EXPECT_EQ(captured_error([&] { blend_bit(f1, f2, empty, 8, 1); }),
              "ERROR: Wrong FrameB formats: 0x4x1\n");
    EXPECT_EQ(captured_error([&] { blend_bit(f1, f2, f1, 8, 1); }),
              "ERROR: Wrong FrameB formats: 4x4x1 and 4x4x2\n");
    EXPECT_EQ(captured_error([&] { blend_bit(f1, f1, 1u, 8, 32); }),
              "ERROR: blend_bit: shift 32 is outside 0..31\n");
    // The shift range is the same for both overloads: 31 is the largest accepted value.
    EXPECT_EQ(captured_error([&] { blend_bit(f1, f1, f1, 8, 200); }),
              "ERROR: blend_bit: shift 200 is outside 0..31\n");
}

// ---------------------------------------------------------------------------

struct RggbCase {
    // Bit 0 swaps neighbouring columns and bit 1 neighbouring rows. Higher bits have no effect: 4
    // behaves as 0, and 0xFF as 3.
    uint8_t flags;
    std::vector<int> expected;
};

class ApplyRggbStart : public testing::TestWithParam<RggbCase> {};

TEST_P(ApplyRggbStart, SwapsColumnAndRowPairs) {
    FrameB<int> in = filled(4, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    // A nonzero depth on the input makes the later check for 0 meaningful: the result does not
    // inherit it.
    in.depth = 10;
    const FrameB<int> out = apply_rggb_start(in, GetParam().flags);
    EXPECT_EQ(out.data, GetParam().expected);
    EXPECT_EQ(out.size_str(), "4x2x1");
    EXPECT_EQ(out.depth, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ApplyRggbStart,
                         testing::Values(RggbCase{0, {1, 2, 3, 4, 5, 6, 7, 8}},
                                         RggbCase{1, {2, 1, 4, 3, 6, 5, 8, 7}},
                                         RggbCase{2, {5, 6, 7, 8, 1, 2, 3, 4}},
                                         RggbCase{3, {6, 5, 8, 7, 2, 1, 4, 3}},
                                         RggbCase{4, {1, 2, 3, 4, 5, 6, 7, 8}},
                                         RggbCase{0xFF, {6, 5, 8, 7, 2, 1, 4, 3}}),
                         [](const testing::TestParamInfo<RggbCase>& i) {
                             return "flags" + param_name::hex(i.param.flags);
                         });

TEST(ApplyRggbStartLayers, EveryLayerMoves) {
    FrameB<int> in(2, 2, 3);
    // Values equal to their index are unique across layers, so a sample taken from the wrong layer
    // cannot pass.
    for (size_t i = 0; i < in.data.size(); ++i) in.data[i] = static_cast<int>(i);
    const FrameB<int> out = apply_rggb_start(in, 3);
    // XOR with 1 exchanges positions 0 and 1. For example the 4 at (0, 0, 1) must arrive at (1, 1,
    // 1).
    for (int64_t z = 0; z < 3; ++z)
        for (int64_t y = 0; y < 2; ++y)
            for (int64_t x = 0; x < 2; ++x) EXPECT_EQ(out(x ^ 1, y ^ 1, z), in(x, y, z));
}

TEST(ApplyRggbStartOdd, OddSizeKeepsItsAxisWhenTheFlagIsClear) {
    const FrameB<int> in = filled(3, 2, 1, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(apply_rggb_start(in, 0).data, in.data);
    // The height is even, so swapping rows is possible although the width is 3. Columns keep their
    // places because bit 0 is clear.
    EXPECT_EQ(apply_rggb_start(in, 2).data, (std::vector<int>{4, 5, 6, 1, 2, 3}));
}

struct RggbErrorCase {
    uint64_t w, h;
    uint8_t flags;
    const char* message;
};

class ApplyRggbStartError : public testing::TestWithParam<RggbErrorCase> {};

TEST_P(ApplyRggbStartError, ReportsTheFailingSubset) {
    const RggbErrorCase& c = GetParam();
    // Contents do not matter here, since the errors depend on the size and the flags.
    const FrameB<int> in(c.w, c.h, 1);
    EXPECT_EQ(captured_error([&] { apply_rggb_start(in, c.flags); }), c.message);
}

// With a width of 3 there are two even columns and one odd column; swapping them would put 2
// samples where 1 fits. With a width of 1 the odd column x = 1 does not exist. If bit 0 is clear
// the read from it fails, and if bit 0 is set the even samples are sent there and the write fails
// first. Flags 3 also start the write at y = 1, hence 1x1x0.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyRggbStartError,
    testing::Values(
        RggbErrorCase{3, 2, 1,
                      "ERROR: Can't set FrameB<D> with resolution 2x1x1 to subset 1x1x1\n"},
        RggbErrorCase{3, 2, 3,
                      "ERROR: Can't set FrameB<D> with resolution 2x1x1 to subset 1x1x1\n"},
        RggbErrorCase{1, 4, 0, "ERROR: get(): Wrong index for 1x4x1 inx 1x0x0 to 0x3x0\n"},
        RggbErrorCase{1, 4, 2, "ERROR: get(): Wrong index for 1x4x1 inx 1x0x0 to 0x3x0\n"},
        RggbErrorCase{1, 4, 1, "ERROR: set(): Wrong index for 1x4x1 inx 1x0x0 to 0x3x0\n"},
        RggbErrorCase{1, 4, 3, "ERROR: set(): Wrong index for 1x4x1 inx 1x1x0 to 0x3x0\n"},
        RggbErrorCase{0, 4, 0, "ERROR: Wrong frame size 0x4x1\n"}),
    [](const testing::TestParamInfo<RggbErrorCase>& i) {
        using namespace param_name;
        return join({"w" + dec(i.param.w), "h" + dec(i.param.h), "flags" + hex(i.param.flags)});
    });

// ---------------------------------------------------------------------------

struct TileCase {
    uint64_t w, h;
    std::vector<int> expected;
};

class RepeatMatrix : public testing::TestWithParam<TileCase> {};

TEST_P(RepeatMatrix, TilesAndCrops) {
    // For a width of 5 the rows of this tile become 1 2 1 2 1 and 3 4 3 4 3, and a third row
    // starts again with the first. Sizes below 2 cut the tile instead.
    FrameB<int> in = filled(2, 2, 1, {1, 2, 3, 4});
    in.depth = 11;
    in.fixed_depth = 1;
    const TileCase& c = GetParam();
    const FrameB<int> out = repeat_matrix(in, c.w, c.h);
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.h);
    EXPECT_EQ(out.layers, 1u);
    EXPECT_EQ(out.depth, 11);
    // The two header fields differ in treatment: depth passes to the result, fixed_depth returns
    // to 0.
    EXPECT_EQ(out.fixed_depth, 0);
    EXPECT_EQ(out.data, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RepeatMatrix,
    testing::Values(TileCase{5, 3, {1, 2, 1, 2, 1, 3, 4, 3, 4, 3, 1, 2, 1, 2, 1}},
                    TileCase{4, 2, {1, 2, 1, 2, 3, 4, 3, 4}}, TileCase{1, 1, {1}},
                    TileCase{2, 2, {1, 2, 3, 4}}, TileCase{1, 7, {1, 3, 1, 3, 1, 3, 1}}),
    [](const testing::TestParamInfo<TileCase>& i) {
        return param_name::join(
            {"w" + param_name::dec(i.param.w), "h" + param_name::dec(i.param.h)});
    });

TEST(RepeatMatrixLayers, EveryPositionTakesItsSourceModuloTheSize) {
    FrameB<int> in(3, 2, 2);
    // The values are distinct, so a match identifies the source position. For instance out(9, 8,
    // 1) must be in(0, 0, 1), which is 6 * 7 = 42.
    for (size_t i = 0; i < in.data.size(); ++i) in.data[i] = static_cast<int>(i * 7);
    const FrameB<int> out = repeat_matrix(in, 10, 9);
    ASSERT_EQ(out.size_str(), "10x9x2");
    for (int64_t z = 0; z < 2; ++z)
        for (int64_t y = 0; y < 9; ++y)
            for (int64_t x = 0; x < 10; ++x) ASSERT_EQ(out(x, y, z), in(x % 3, y % 2, z));
}

TEST(RepeatMatrixRandom, AgreesWithTilingThenCropping) {
    std::mt19937 rng(110);
    for (int round = 0; round < 200; ++round) {
        FrameB<int> in(1 + rng() % 6, 1 + rng() % 6, 1 + rng() % 3,
                       static_cast<uint8_t>(rng() % 16));
        for (int& v : in.data) v = static_cast<int>(rng());
        const uint64_t w = 1 + rng() % 20, h = 1 + rng() % 20;
        // Tile counts rounded up. For a tile width of 3 and a target of 10 this gives m = (10 + 2)
        // / 3 = 4.
        const uint64_t m = (w + in.width - 1) / in.width, l = (h + in.height - 1) / in.height;
        // Reference result: tile to whole multiples, then cut the surplus from the far ends. With
        // 4 tiles of width 3 and a target of 10, two columns go.
        const FrameB<int> ref =
            repmat(in, m, l, 1).collapse(0, in.width * m - w, 0, in.height * l - h);
        const FrameB<int> out = repeat_matrix(in, w, h);
        ASSERT_EQ(out.size_str(), ref.size_str());
        ASSERT_EQ(out.depth, ref.depth);
        ASSERT_EQ(out.data, ref.data) << in.size_str() << " to " << w << "x" << h;
    }
}

TEST(RepeatMatrixErrors, SizesAndCounts) {
    const FrameB<int> in(2, 2, 1);
    // A target size of 0 is reported with the size of the input, not with the requested one.
    EXPECT_EQ(captured_error([&] { repeat_matrix(in, 0, 3); }), "ERROR: Wrong frame size 2x2x1\n");
    EXPECT_EQ(captured_error([&] { repeat_matrix(in, 3, 0); }), "ERROR: Wrong frame size 2x2x1\n");
    EXPECT_EQ(captured_error([&] { repeat_matrix(FrameB<int>(2, 0, 1), 3, 3); }),
              "ERROR: Wrong frame size 2x0x1\n");
    // The rounding-up sum wraps to a count of 0.
    EXPECT_EQ(captured_error([&] { repeat_matrix(in, UINT64_MAX, 3); }),
              "ERROR: Wrong repmat parameters: 0x2x1\n");
}

}  // namespace
