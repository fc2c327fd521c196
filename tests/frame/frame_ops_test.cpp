#include "frame/frame_ops.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frame/frame_test_util.h"

namespace {

using F32 = FrameB<int>;

TEST(MaxdTest, ReducesEachAxis) {
    F32 f = make_frame(3, 2, 1, {1, 5, -2, -7, -3, -9}, 9);
    f.fixed_depth = 1;
    struct Case {
        uint8_t axis;
        const char* size;
        std::vector<int> samples;
    } cases[] = {
        {0, "1x2x1", {5, -3}},
        {1, "3x1x1", {1, 5, -2}},
        {2, "3x2x1", {1, 5, -2, -7, -3, -9}},
        {200, "3x2x1", {1, 5, -2, -7, -3, -9}},
    };
    for (const Case& c : cases) {
        const F32 r = maxd(f, c.axis);
        EXPECT_EQ(c.size, r.size_str()) << int(c.axis);
        EXPECT_EQ(c.samples, r.data) << int(c.axis);
        EXPECT_EQ(9, r.depth);
        EXPECT_EQ(0, r.fixed_depth);
    }
    const F32 layered = make_frame(2, 1, 3, {1, -8, 4, -9, 2, -1});
    EXPECT_EQ(std::vector<int>({4, -1}), maxd(layered, 2).data);
    EXPECT_EQ(std::vector<int>({1, 4, 2}), maxd(layered, 0).data);
    EXPECT_EQ(layered.data, maxd(layered, 1).data);
    const F32 two_layers = make_frame(2, 2, 2, {1, 2, 3, 0, -5, -6, -7, -4});
    EXPECT_EQ(std::vector<int>({3, 2, -5, -4}), maxd(two_layers, 1).data);
    const F32 empty(0, 4, 1);
    EXPECT_EQ(error_line("Wrong FrameB format: 0x4x1"), captured_error([&] { maxd(empty, 0); }));
}

TEST(RepmatTest, TilesRowsRunsAndLayers) {
    const F32 f = make_frame(2, 1, 1, {7, 8}, 5);
    const F32 r = repmat(f, 3, 2, 1);
    EXPECT_EQ("6x2x1", r.size_str());
    EXPECT_EQ(std::vector<int>({7, 8, 7, 8, 7, 8, 7, 8, 7, 8, 7, 8}), r.data);
    EXPECT_EQ(5, r.depth);
    const F32 column = make_frame(1, 2, 2, {1, 2, 3, 4});
    EXPECT_EQ(std::vector<int>({1, 1, 2, 2, 3, 3, 4, 4, 1, 1, 2, 2, 3, 3, 4, 4}),
              repmat(column, 2, 1, 2).data);
}

TEST(RepmatTest, Failures) {
    const F32 f(2, 1, 1);
    EXPECT_EQ(error_line("Wrong repmat parameters: 1x1x0"),
              captured_error([&] { repmat(f, 1, 1, 0); }));
    EXPECT_EQ(error_line("Wrong repmat parameters: 0x5x1"),
              captured_error([&] { repmat(f, 0, 5, 1); }));
    EXPECT_EQ(error_line("Wrong FrameB format: 0x4x1"),
              captured_error([&] { repmat(F32(0, 4, 1), 1, 1, 1); }));
    EXPECT_EQ(error_line("FrameB sizes overflow: 2x1x1 repeated 9223372036854775808 times"),
              captured_error([&] { repmat(f, 1ull << 63, 1, 1); }));
    EXPECT_EQ(error_line("FrameB sizes overflow: 9223372036854775808x2x1"),
              captured_error([&] { repmat(f, 1ull << 62, 2, 1); }));
}

TEST(RepmatTest, BlockCopiesMatchPerSampleTiling) {
    std::mt19937 rng(5);
    for (int round = 0; round < 500; ++round) {
        F32 f(1 + rng() % 6, 1 + rng() % 5, 1 + rng() % 3, 8);
        for (int& v : f.data) v = static_cast<int>(rng());
        const uint64_t rx = 1 + rng() % 4, ry = 1 + rng() % 4, rz = 1 + rng() % 3;
        const F32 fast = repmat(f, rx, ry, rz);
        const F32 plain = frame_detail::repmat_plain(f, rx, ry, rz);
        ASSERT_EQ(plain.size_str(), fast.size_str());
        ASSERT_EQ(plain.data, fast.data) << round;
        // An expression operand gives the same tiling of its values.
        ASSERT_EQ(frame_detail::repmat_plain(f + 1, rx, ry, rz).data,
                  repmat(f + 1, rx, ry, rz).data);
    }
}

TEST(ReshapeTest, LinearAndColumnOrder) {
    const F32 f = make_frame(2, 3, 1, {0, 1, 2, 3, 4, 5}, 12);
    const F32 linear = reshape(f, 3, 2, 1, 1);
    EXPECT_EQ("3x2x1", linear.size_str());
    EXPECT_EQ(std::vector<int>({0, 1, 2, 3, 4, 5}), linear.data);
    EXPECT_EQ(0, linear.depth);
    EXPECT_EQ(std::vector<int>({0, 4, 3, 2, 1, 5}), reshape(f, 3, 2, 1, 0).data);
    EXPECT_EQ(std::vector<int>({0, 3, 10, 2, 5, 7, 4, 6, 9, 1, 8, 11}),
              reshape(counting_frame(2, 3, 2), 3, 4, 1, 0).data);
    EXPECT_EQ(std::vector<int>({0, 2, 4, 1, 3, 5}), reshape(f, 1, 6, 1, 7).data);
}

TEST(ReshapeTest, Failures) {
    const F32 f(2, 3, 1);
    EXPECT_EQ(error_line("Can't reshape from 2x3x1 to 4x2x1"),
              captured_error([&] { reshape(f, 4, 2, 1, 1); }));
    EXPECT_EQ(error_line("Can't reshape from 2x3x1 to 6x0x1"),
              captured_error([&] { reshape(f, 6, 0, 1, 1); }));
    // A product of the new sizes that wraps to the right count is still refused.
    EXPECT_EQ(error_line("Can't reshape from 2x3x1 to 6x4294967296x4294967296"),
              captured_error([&] { reshape(f, 6, 1ull << 32, 1ull << 32, 1); }));
    EXPECT_EQ(error_line("Wrong FrameB format 0x4x1"),
              captured_error([&] { reshape(F32(0, 4, 1), 1, 1, 1, 1); }));
}

TEST(TransposeTest, SwapsAxesPerLayer) {
    const F32 f = counting_frame(3, 2, 2, 12);
    const F32 t = transpose(f);
    EXPECT_EQ("2x3x2", t.size_str());
    EXPECT_EQ(0, t.depth);
    EXPECT_EQ(std::vector<int>({0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11}), t.data);
    // Sizes beyond one cache tile.
    const F32 big = counting_frame(70, 45, 2);
    const F32 tb = transpose(big);
    for (uint64_t z = 0; z < 2; ++z)
        for (uint64_t y = 0; y < 45; ++y)
            for (uint64_t x = 0; x < 70; ++x) ASSERT_EQ(big(x, y, z), tb(y, x, z));
    const FrameB<unsigned> u = make_frame<unsigned>(2, 1, 1, {1u, 0xFFFFFFFFu});
    EXPECT_EQ("1x2x1", transpose(u).size_str());
    EXPECT_EQ(error_line("Wrong FrameB format 0x4x1"),
              captured_error([&] { transpose(F32(0, 4, 1)); }));
}

TEST(CollapseTest, CropsMargins) {
    F32 f = counting_frame(4, 5, 2, 7);
    f.fixed_depth = 1;
    const F32 r = f.collapse(0, 1, 2, 0);
    EXPECT_EQ("3x3x2", r.size_str());
    EXPECT_EQ(
        std::vector<int>({8, 9, 10, 12, 13, 14, 16, 17, 18, 28, 29, 30, 32, 33, 34, 36, 37, 38}),
        r.data);
    EXPECT_EQ(7, r.depth);
    EXPECT_EQ(0, r.fixed_depth);
    EXPECT_EQ(f.data, f.collapse(0, 0, 0, 0).data);
    EXPECT_EQ(std::vector<int>({13, 33}), f.collapse(1, 2, 3, 1).data);
}

TEST(CollapseTest, Failures) {
    const F32 f(2, 5, 1);
    struct Case {
        uint64_t l, r, t, b;
        const char* shown;
    } cases[] = {
        {1, 1, 0, 0, "left: 1 right: 1 top: 0 bottom: 0"},
        {0, 0, 5, 0, "left: 0 right: 0 top: 5 bottom: 0"},
        {0, 0, 2, 3, "left: 0 right: 0 top: 2 bottom: 3"},
        // Sums that would wrap around to a small value.
        {1, 18446744073709551615ull, 0, 0, "left: 1 right: 18446744073709551615 top: 0 bottom: 0"},
        {0, 0, 2, 18446744073709551614ull, "left: 0 right: 0 top: 2 bottom: 18446744073709551614"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_line(std::string("Wrong arguments: ") + c.shown + " for FrameB<D> 2x5x1"),
                  captured_error([&] { f.collapse(c.l, c.r, c.t, c.b); }));
    EXPECT_EQ(error_line("Wrong FrameB format 0x4x1"),
              captured_error([&] { F32(0, 4, 1).collapse(0, 0, 0, 0); }));
}

TEST(ExtendLayersTest, ReplicationModes) {
    F32 f = make_frame(2, 1, 3, {1, 2, 3, 4, 5, 6}, 10);  // layers P, Q, R
    f.fixed_depth = 1;
    struct Case {
        uint64_t n;
        int repl;
        std::vector<int> samples;
    } cases[] = {
        {5, Dim::repl_mirror, {1, 2, 3, 4, 5, 6, 5, 6, 3, 4}},
        {5, Dim::repl_last, {1, 2, 3, 4, 5, 6, 5, 6, 5, 6}},
        {5, Dim::repl_zero, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0}},
        {5, 7, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0}},
        {2, Dim::repl_last, {1, 2, 3, 4}},
        {3, Dim::repl_mirror, {1, 2, 3, 4, 5, 6}},
        {0, Dim::repl_last, {}},
        // Beyond twice the layer count the mirrored index wraps modulo the layer count.
        {8, Dim::repl_mirror, {1, 2, 3, 4, 5, 6, 5, 6, 3, 4, 1, 2, 1, 2, 5, 6}},
    };
    for (const Case& c : cases) {
        const F32 r = f.extend_layers(c.n, static_cast<Dim::Repl>(c.repl));
        EXPECT_EQ(c.n, r.layers);
        EXPECT_EQ(c.samples, r.data) << c.n << " " << c.repl;
        EXPECT_EQ(10, r.depth);
        EXPECT_EQ(1, r.fixed_depth);
    }
    EXPECT_EQ(error_line("Wrong FrameB format 0x4x1"),
              captured_error([&] { F32(0, 4, 1).extend_layers(2, Dim::repl_last); }));
}

}  // namespace
