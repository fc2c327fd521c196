/*
 * Exercises copying a box of samples out of a frame and writing one into it. A box is two corner
 * positions and three steps, and the worked tables pin down its order, its size and the header of
 * the result. One table of bad boxes drives both directions, so reading and writing must refuse
 * the same boxes, with messages that differ at most in the operation's name. The last test takes
 * random boxes and compares the public calls with plain loops that serve as the reference.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frame/frame.h"
#include "frame/frame_test_util.h"

namespace {

struct GetCase {
    // Becomes the suffix of the test name, so it must be unique within the table and made of
    // characters gtest accepts in a name.
    const char* name;
    // In argument order: first corner x, y, z, last corner x, y, z, then the three steps. Both
    // corners are inclusive and -1 means the last position of an axis, so 0 to 3 in steps of 2
    // takes x = 0 and 2.
    int64_t a[9];
    const char* size;
    std::vector<int> samples;
};

class GetTest : public testing::TestWithParam<GetCase> {};

TEST_P(GetTest, TakesTheBoxInOrder) {
    const GetCase& c = GetParam();
    FrameB<int> f = counting_frame(4, 3, 2, 10);
    // Set to a nonzero value so that the final check proves get() does not carry it over, while
    // depth 10 is kept.
    f.fixed_depth = 1;
    const int64_t* a = c.a;
    FrameB<int> r = f.get(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
    EXPECT_EQ(c.size, r.size_str());
    EXPECT_EQ(c.samples, r.data);
    EXPECT_EQ(10, r.depth);
    EXPECT_EQ(0, r.fixed_depth);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, GetTest,
    testing::Values(
        GetCase{"full", {0, 0, 0, -1, -1, -1, 1, 1, 1}, "4x3x2", {0,  1,  2,  3,  4,  5,  6,  7,
                                                                  8,  9,  10, 11, 12, 13, 14, 15,
                                                                  16, 17, 18, 19, 20, 21, 22, 23}},
        GetCase{"xstep2", {0, 0, 0, 3, 0, 0, 2, 1, 1}, "2x1x1", {0, 2}},
        GetCase{"backwards", {3, 0, 0, 0, 0, 0, -2, 1, 1}, "2x1x1", {3, 1}},
        GetCase{"single", {1, 0, 0, 1, 0, 0, -5, 1, 1}, "1x1x1", {1}},
        GetCase{"layer1",
                {0, 0, 1, -1, -1, 1, 1, 1, 1},
                "4x3x1",
                {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
        GetCase{"rect", {1, 1, 0, 2, 2, -1, 1, 1, 1}, "2x2x2", {5, 6, 9, 10, 17, 18, 21, 22}},
        GetCase{"phase", {1, 0, 0, -1, -1, -1, 2, 2, 1}, "2x2x2", {1, 3, 9, 11, 13, 15, 21, 23}},
        GetCase{"allreversed",
                {-1, -1, -1, 0, 0, 0, -3, -2, -1},
                "2x2x2",
                {23, 20, 15, 12, 11, 8, 3, 0}}),
    [](const testing::TestParamInfo<GetCase>& i) { return std::string(i.param.name); });

struct FailCase {
    int64_t a[9];
    const char* message;  // after "get()" or "set()"
};

// The frame is 4x3x2. Negative indices have the axis size added before they are reported: x = -5
// becomes -1, and y = -4 becomes -1. A step pointing away from the second corner gives a
// resolution of 0 on that axis, a zero step gives the index message. In the last row z = 2 is out
// of range and the step also points the wrong way; the index message wins.
const FailCase kBoxFailures[] = {
    {{0, 0, 0, 3, 0, 0, -1, 1, 1}, "Wrong subset resolution 0x1x1"},
    {{0, 0, 0, 0, 2, 1, 1, -1, -1}, "Wrong subset resolution 1x0x0"},
    {{0, 0, 0, 3, 0, 0, 0, 1, 1}, "#: Wrong index for 4x3x2 inx 0x0x0 to 3x0x0"},
    {{0, 0, 0, 3, 0, 0, 1, 1, 0}, "#: Wrong index for 4x3x2 inx 0x0x0 to 3x0x0"},
    {{-5, 0, 0, 0, 0, 0, 1, 1, 1}, "#: Wrong index for 4x3x2 inx -1x0x0 to 0x0x0"},
    {{0, 0, 0, 4, 0, 0, 1, 1, 1}, "#: Wrong index for 4x3x2 inx 0x0x0 to 4x0x0"},
    {{0, -1, 0, 0, -4, 0, 1, 1, 1}, "#: Wrong index for 4x3x2 inx 0x2x0 to 0x-1x0"},
    {{0, 0, 2, 0, 0, 0, 1, 1, 1}, "#: Wrong index for 4x3x2 inx 0x0x2 to 0x0x0"},
};

std::string expected_box_message(const char* op, const char* message) {
    std::string m = message;
    // A leading '#' stands for the operation, so "#: Wrong index" becomes "get(): Wrong index".
    // Messages without it are the same for both operations.
    if (m[0] == '#') m = op + m.substr(1);
    return error_line(m);
}

TEST(GetTest, BoxFailures) {
    const FrameB<int> f = counting_frame(4, 3, 2);
    for (const FailCase& c : kBoxFailures) {
        const int64_t* a = c.a;
        EXPECT_EQ(expected_box_message("get()", c.message), captured_error([&] {
                      f.get(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
                  }));
    }
    // A zero width is reported as a bad format of the frame, ahead of the complaint about the
    // index.
    FrameB<int> empty(0, 4, 1);
    EXPECT_EQ(error_line("Wrong FrameB format 0x4x1"),
              captured_error([&] { empty.get(0, 0, 0, 0, 0, 0, 1, 1, 1); }));
}

TEST(SetTest, BoxFailuresWriteNothing) {
    FrameB<int> f = counting_frame(4, 3, 2);
    const FrameB<int> before = f;
    const FrameB<int> src(1, 1, 1);
    for (const FailCase& c : kBoxFailures) {
        const int64_t* a = c.a;
        EXPECT_EQ(expected_box_message("set()", c.message), captured_error([&] {
                      f.set(src, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
                  }));
    }
    // Source and box both hold 6 samples, so a matching count is not enough: the three sizes must
    // agree axis by axis.
    EXPECT_EQ(error_line("Can't set FrameB<D> with resolution 2x3x1 to subset 3x2x1"),
              captured_error([&] { f.set(FrameB<int>(2, 3, 1), 0, 0, 0, 2, 1, 0, 1, 1, 1); }));
    // Covers the whole failure table and the size mismatch at once: a partial write before any of
    // those errors would show here.
    EXPECT_EQ(before.data, f.data);

    // The destination is checked before the source is looked at.
    FrameB<int> empty(0, 4, 1);
    EXPECT_EQ(error_line("Wrong FrameB format 0x4x1"),
              captured_error([&] { empty.set(FrameB<int>(), 0, 0, 0, 0, 0, 0, 1, 1, 1); }));
}

TEST(SetTest, WritesTheBoxAndKeepsTheHeader) {
    FrameB<int> f(4, 3, 2, 12);
    f.fixed_depth = 1;
    FrameB<int> src = make_frame(2, 2, 1, {1, 2, 3, 4}, 8);
    // Depth and fixed_depth of the source differ from those of the destination, so a header copied
    // along with the samples would be noticed.
    src.fixed_depth = 0;
    f.set(src, 3, 0, 1, 0, 2, 1, -3, 2, 1);  // x = 3, 0; y = 0, 2; layer 1
    FrameB<int> expected(4, 3, 2);
    expected(3, 0, 1) = 1;
    expected(0, 0, 1) = 2;
    expected(3, 2, 1) = 3;
    expected(0, 2, 1) = 4;
    EXPECT_EQ(expected.data, f.data);
    EXPECT_EQ(12, f.depth);
    EXPECT_EQ(1, f.fixed_depth);
    EXPECT_EQ("4x3x2", f.size_str());
}

TEST(SetTest, ExpressionSourcesKeepTheLowBits) {
    FrameB<int> f(3, 1, 2);
    // After the shift by 8 the three values are 2^24, -1 and 2^31. The 40-bit mask turns -1 into
    // 2^40 - 1, which does not fit an int; its low 32 bits are all ones and read back as -1, and
    // 2^31 reads back as -2147483648.
    FrameB<long long> wide = make_frame<long long>(3, 1, 1, {(1LL << 32) + 5, -1, 1LL << 39});
    f.set((wide >> 8LL) & 0xFFFFFFFFFFLL, 0, 0, 1, -1, -1, 1, 1, 1, 1);
    EXPECT_EQ(std::vector<int>({0, 0, 0, 0x1000000, -1, -2147483648}), f.data);
    FrameB<int> g = make_frame(3, 1, 1, {1, 2, 3});
    FrameB<int> h = make_frame(3, 1, 1, {1, 1, 1});
    f.set(g + (h << 4), 0, 0, 0, -1, 0, 0, 1, 1, 1);
    // 1 + (1 << 4) = 17 and, at x = 2, 3 + 16 = 19.
    EXPECT_EQ(17, f(0, 0, 0));
    EXPECT_EQ(19, f(2, 0, 0));
}

// Random boxes and strides: the block-move paths must give what the per-sample loops give.
TEST(SubsetDifferentialTest, BlockPathsMatchPerSampleLoops) {
    std::mt19937 rng(11);
    auto pick = [&](uint64_t n) { return static_cast<int64_t>(rng() % n); };
    for (int round = 0; round < 3000; ++round) {
        FrameB<int> f(1 + rng() % 9, 1 + rng() % 7, 1 + rng() % 4, 9);
        for (int& v : f.data) v = static_cast<int>(rng());
        // Mostly unit steps and whole spans, so that every block path is taken often.
        auto axis = [&](uint64_t n, int64_t& a, int64_t& b, int64_t& s) {
            // Kind 0 spans the whole axis, and the other kinds pick both ends at random.
            const int kind = static_cast<int>(rng() % 4);
            a = kind == 0 ? 0 : pick(n);
            b = kind == 0 ? -1 : pick(n);
            const int64_t steps[] = {1, 1, 1, 2, 3, -1, -2};
            s = steps[rng() % 7];
            if (kind == 3) std::swap(a, b);
            // Resolves -1 to n - 1 so that the direction of the span can be compared with the sign
            // of the step.
            const int64_t wa = a < 0 ? a + static_cast<int64_t>(n) : a;
            const int64_t wb = b < 0 ? b + static_cast<int64_t>(n) : b;
            // Turns the step to point from a to b, otherwise the box would be refused. With n = 5,
            // a = 0, b = -1 and s = -2 the product is 4 * -2 = -8, so s becomes 2. Equal ends give
            // 0 and keep either sign.
            if ((wb - wa) * s < 0) s = -s;
        };
        int64_t x0, x1, sx, y0, y1, sy, z0, z1, sz;
        axis(f.width, x0, x1, sx);
        axis(f.height, y0, y1, sy);
        axis(f.layers, z0, z1, sz);
        const frame_detail::Box box =
            frame_detail::make_box(f, "get()", x0, y0, z0, x1, y1, z1, sx, sy, sz);

        const FrameB<int> fast = f.get(x0, y0, z0, x1, y1, z1, sx, sy, sz);
        const FrameB<int> plain = frame_detail::get_plain(f, box);
        ASSERT_EQ(plain.size_str(), fast.size_str());
        ASSERT_EQ(plain.data, fast.data) << round;
        ASSERT_EQ(9, fast.depth);

        FrameB<int> src(box.nx, box.ny, box.nz);
        for (int& v : src.data) v = static_cast<int>(rng());
        // Three copies of the same start: a takes the public call, b the plain loops, c the
        // expression source. Comparing whole frames also catches writes outside the box.
        FrameB<int> a = f, b = f, c = f;
        a.set(src, x0, y0, z0, x1, y1, z1, sx, sy, sz);
        frame_detail::set_plain(b, src, box);
        ASSERT_EQ(b.data, a.data) << round;
        // An expression source takes the element-wise path of the same runs.
        c.set(src + 1, x0, y0, z0, x1, y1, z1, sx, sy, sz);
        // b can be reused: this write covers exactly the samples the previous one changed, and the
        // rest still equals f.
        frame_detail::set_plain(b, src + 1, box);
        ASSERT_EQ(b.data, c.data) << round;
    }
}

}  // namespace
