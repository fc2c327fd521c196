#include "frame/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <vector>

#include "frame/cpu_dispatch.h"
#include "frame/frame_test_util.h"
#include "support/param_name.h"

namespace {

TEST(DimTest, SizeStringAndAxes) {
    FrameB<int> f(640, 480, 3);
    EXPECT_EQ("640x480x3", f.size_str());
    EXPECT_EQ(640u, f.get_size(0));
    EXPECT_EQ(480u, f.get_size(1));
    EXPECT_EQ(3u, f.get_size(2));
    Dim big;
    big.width = 18446744073709551615ull;
    EXPECT_EQ("18446744073709551615x0x0", big.size_str());
}

TEST(DimTest, WrongAxisFails) {
    const Dim d{};
    for (unsigned axis : {3u, 255u})
        EXPECT_EQ(error_line("Requested wrong dimension " + std::to_string(axis)),
                  captured_error([&] { d.get_size(static_cast<uint8_t>(axis)); }));
}

TEST(FrameTest, ConstructionFromSizes) {
    FrameB<int> empty;
    EXPECT_EQ(0u, empty.width + empty.height + empty.layers + empty.depth + empty.fixed_depth);
    EXPECT_TRUE(empty.data.empty());
    EXPECT_TRUE(empty.empty());

    FrameB<long long> f(3, 2, 4, 12);
    EXPECT_EQ(24u, f.data.size());
    EXPECT_EQ(12, f.depth);
    EXPECT_EQ(0, f.fixed_depth);
    for (long long v : f.data) EXPECT_EQ(0, v);

    FrameB<int> zero_width(0, 4, 1);
    EXPECT_TRUE(zero_width.empty());
    EXPECT_TRUE(zero_width.data.empty());
}

TEST(FrameTest, SizesWhoseProductOverflowsAreRejected) {
    EXPECT_EQ(error_line("FrameB sizes overflow: 4294967296x4294967296x2"),
              captured_error([] { FrameB<int> f(1ull << 32, 1ull << 32, 2); }));
    EXPECT_EQ(error_line("FrameB sizes overflow: 2x9223372036854775808x1"),
              captured_error([] { FrameB<int> f(2, 1ull << 63, 1); }));
}

TEST(FrameTest, CopiesOwnTheirSamplesAndTheWholeHeader) {
    FrameB<int> a = counting_frame(4, 3, 2, 8);
    a.fixed_depth = 1;
    FrameB<int> b = a;
    b(0, 0, 0) = 99;
    EXPECT_EQ(0, a(0, 0, 0));
    EXPECT_EQ(1, b.fixed_depth);
    EXPECT_EQ(8, b.depth);
    FrameB<int> c;
    c = a;
    EXPECT_EQ(a.data, c.data);
    EXPECT_EQ("4x3x2", c.size_str());
}

// Every way of taking a frame's samples leaves it an empty frame, so that a frame used after
// its storage went fails as an empty frame does instead of reading outside its samples.
TEST(FrameTest, FramesWhoseSamplesWentAreEmpty) {
    struct Case {
        const char* name;
        Samples (*take)(FrameB<int>& from);  // the samples of `from`, taken
    };
    const Case cases[] = {
        {"move construction", [](FrameB<int>& from) { return FrameB<int>(std::move(from)).data; }},
        {"move assignment",
         [](FrameB<int>& from) {
             FrameB<int> to(2, 2, 1, 10);
             to = std::move(from);
             return to.data;
         }},
        {"release_samples", [](FrameB<int>& from) { return from.release_samples(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameB<int> f = counting_frame(4, 3, 2, 8);
        f.fixed_depth = 1;
        EXPECT_EQ(c.take(f), counting_frame(4, 3, 2).data);
        EXPECT_EQ("0x0x0", f.size_str());
        EXPECT_EQ(0, f.depth + f.fixed_depth);
        EXPECT_TRUE(f.data.empty());
        EXPECT_EQ(error_line("Wrong FrameB format 0x0x0"), captured_error([&] { f(0, 0, 0); }));
    }
    FrameB<int> same = counting_frame(4, 3, 2, 8);
    FrameB<int>& alias = same;
    same = std::move(alias);
    EXPECT_EQ(same.data, counting_frame(4, 3, 2).data) << "a frame moved onto itself stays";
    EXPECT_EQ("4x3x2", same.size_str());
}

struct AccessCase {
    int64_t x, y, z;
    int expected;  // linear index of the sample reached
};

class ElementAccessTest : public testing::TestWithParam<AccessCase> {};

TEST_P(ElementAccessTest, WrapsNegativeIndexesOnce) {
    FrameB<int> f = counting_frame(4, 3, 2, 8);
    const AccessCase& c = GetParam();
    EXPECT_EQ(c.expected, f(c.x, c.y, c.z));
    const FrameB<int>& cf = f;
    EXPECT_EQ(c.expected, cf(c.x, c.y, c.z));
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ElementAccessTest,
    testing::Values(AccessCase{0, 0, 0, 0}, AccessCase{3, 0, 0, 3}, AccessCase{0, 1, 0, 4},
                    AccessCase{1, 2, 1, 21}, AccessCase{-1, -1, -1, 23}, AccessCase{-4, -3, -2, 0}),
    [](const testing::TestParamInfo<AccessCase>& i) {
        using namespace param_name;
        return join({"x" + dec(i.param.x), "y" + dec(i.param.y), "z" + dec(i.param.z)});
    });

TEST(FrameTest, ElementAccessWritesThrough) {
    FrameB<int> f(4, 3, 2);
    f(-1, 0, 1) = 7;
    EXPECT_EQ(7, f.data[3 + 12]);
}

TEST(FrameTest, ElementAccessFailures) {
    FrameB<int> f = counting_frame(4, 3, 2, 8);
    struct Case {
        int64_t x, y, z;
        const char* shown;
    } cases[] = {{-5, 0, 0, "-1x0x0"},   {4, 0, 0, "4x0x0"},
                 {0, 3, 0, "0x3x0"},     {0, 0, 2, "0x0x2"},
                 {0, -4, -3, "0x-1x-1"}, {INT64_MIN, 0, 0, "-9223372036854775804x0x0"}};
    for (const Case& c : cases)
        EXPECT_EQ(error_line(std::string("() access: Wrong index for 4x3x2 inx ") + c.shown),
                  captured_error([&] { f(c.x, c.y, c.z); }))
            << c.shown;
    FrameB<int> empty(0, 4, 1);
    EXPECT_EQ(error_line("Wrong FrameB format 0x4x1"), captured_error([&] { empty(0, 0, 0); }));
}

TEST(FrameTest, AssertBits) {
    struct Case {
        uint8_t bits;
        int sample;
        const char* failure;  // nullptr: passes
    } cases[] = {
        {8, 0, nullptr},
        {8, 255, nullptr},
        {8, 256, "Assert: value 256 is out of range 0..255"},
        {8, -1, "Assert: value -1 is out of range 0..255"},
        {0, 0, nullptr},
        {0, 1, "Assert: value 1 is out of range 0..0"},
        {31, 2147483647, nullptr},
        {32, 0, "Assert: value 0 is out of range 0..-1"},
        {63, 5, "Assert: value 0 is out of range 0..-1"},
        {64, 0, nullptr},  // count taken modulo 64: bound 0
        {72, 255, nullptr},
        {72, 256, "Assert: value 256 is out of range 0..255"},
    };
    for (const Case& c : cases) {
        FrameB<int> f = make_frame(3, 1, 1, {0, c.sample, 0});
        if (c.failure == nullptr)
            EXPECT_NO_THROW(f.assert_bits(c.bits)) << int(c.bits) << " " << c.sample;
        else
            EXPECT_EQ(error_line(c.failure), captured_error([&] { f.assert_bits(c.bits); }));
    }
    // The first offending sample in linear order is reported.
    FrameB<int> g = make_frame(4, 1, 1, {1, 300, -5, 400});
    EXPECT_EQ(error_line("Assert: value 300 is out of range 0..255"),
              captured_error([&] { g.assert_bits(8); }));
    FrameB<int> empty(0, 4, 1);
    EXPECT_EQ(error_line("Wrong FrameB format 0x4x1"),
              captured_error([&] { empty.assert_bits(8); }));
}

// Plain search in the visiting order: layers, then columns, then rows.
template <class Better>
int extreme_reference(const FrameB<int>& f, uint64_t& x, uint64_t& y, uint64_t& z, Better better) {
    int best = f.data[0];
    x = y = z = 0;
    for (uint64_t l = 0; l < f.layers; ++l)
        for (uint64_t c = 0; c < f.width; ++c)
            for (uint64_t r = 0; r < f.height; ++r) {
                const int v = f.data[c + f.width * (r + f.height * l)];
                if (better(v, best)) {
                    best = v;
                    x = c;
                    y = r;
                    z = l;
                }
            }
    return best;
}

TEST(FrameTest, MaxAndMinValTiesGoToLowestLayerThenXThenY) {
    FrameB<int> f = make_frame(2, 2, 1, {1, 9, 9, 0});  // (1,0) and (0,1) hold the maximum
    uint64_t x = 7, y = 7, z = 7;
    EXPECT_EQ(9, f.max_val(x, y, z));
    EXPECT_EQ(0u, x);
    EXPECT_EQ(1u, y);
    EXPECT_EQ(0u, z);
    EXPECT_EQ(0, f.min_val(x, y, z));
    EXPECT_EQ(1u, x);
    EXPECT_EQ(1u, y);

    FrameB<int> constant(3, 2, 2);
    EXPECT_EQ(0, constant.max_val(x, y, z));
    EXPECT_EQ(0u, x + y + z);

    FrameB<int> empty(0, 4, 1);
    EXPECT_EQ(error_line("Wrong FrameB format: 0x4x1"),
              captured_error([&] { empty.max_val(x, y, z); }));
    EXPECT_EQ(error_line("Wrong FrameB format: 0x4x1"),
              captured_error([&] { empty.min_val(x, y, z); }));
}

TEST(FrameTest, MaxAndMinValMatchPlainSearchOnRandomFrames) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        FrameB<int> f(1 + rng() % 9, 1 + rng() % 9, 1 + rng() % 4);
        // Few distinct values, so that ties are common.
        for (int& v : f.data) v = static_cast<int>(rng() % 5) - 2;
        uint64_t x, y, z, rx, ry, rz;
        EXPECT_EQ(extreme_reference(f, rx, ry, rz, std::greater<int>()), f.max_val(x, y, z));
        EXPECT_EQ(std::vector<uint64_t>({rx, ry, rz}), std::vector<uint64_t>({x, y, z}));
        EXPECT_EQ(extreme_reference(f, rx, ry, rz, std::less<int>()), f.min_val(x, y, z));
        EXPECT_EQ(std::vector<uint64_t>({rx, ry, rz}), std::vector<uint64_t>({x, y, z}));
    }
}

TEST(FrameTest, Clip) {
    FrameB<int> f = make_frame(4, 1, 1, {-3, 300, 17, 255});
    f.clip(0, 255);
    EXPECT_EQ(std::vector<int>({0, 255, 17, 255}), f.data);
    FrameB<int> g = make_frame(3, 1, 1, {7, 3, 5});
    g.clip(10, 5);  // inverted bounds: above hi ends at hi, below lo at lo
    EXPECT_EQ(std::vector<int>({5, 10, 10}), g.data);
    FrameB<int> empty(0, 4, 1);
    EXPECT_EQ(error_line("Wrong FrameB format 0x4x1"), captured_error([&] { empty.clip(0, 1); }));
}

TEST(FrameTest, CopyLayeredDataToInterleavesAndStopsAtTheByteCount) {
    FrameB<int> f = make_frame(2, 1, 3, {10, 11, 20, 21, 30, 31});  // layers are planes
    struct Case {
        uint64_t bytes;
        std::vector<int> expected;
    } cases[] = {
        {24, {10, 20, 30, 11, 21, 31, -1}}, {100, {10, 20, 30, 11, 21, 31, -1}},
        {14, {10, 20, 30, -1, -1, -1, -1}}, {3, {-1, -1, -1, -1, -1, -1, -1}},
        {0, {-1, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> buf(7, -1);
        f.copy_layered_data_to(buf.data(), c.bytes);
        EXPECT_EQ(c.expected, buf) << c.bytes;
    }
}

TEST(FrameTest, CopyLayeredDataFromFillsInTheSameOrder) {
    const std::vector<int32_t> buf = {10, 20, 30, 11, 21, 31};
    FrameB<int> f(2, 1, 3);
    f.copy_layered_data_from(buf.data(), 24);
    EXPECT_EQ(std::vector<int>({10, 11, 20, 21, 30, 31}), f.data);
    FrameB<int> g(2, 1, 3);
    g.data.assign(6, -1);
    g.copy_layered_data_from(buf.data(), 14);
    EXPECT_EQ(std::vector<int>({10, -1, 20, -1, 30, -1}), g.data);

    // One layer: the buffer order is the frame order.
    FrameB<int> one(3, 2, 1);
    const std::vector<int32_t> flat = {1, 2, 3, 4, 5, 6};
    one.copy_layered_data_from(flat.data(), 20);
    EXPECT_EQ(std::vector<int>({1, 2, 3, 4, 5, 0}), one.data);
    std::vector<int32_t> out(6, -1);
    one.copy_layered_data_to(out.data(), 24);
    EXPECT_EQ(std::vector<int32_t>({1, 2, 3, 4, 5, 0}), out);
}

TEST(FrameTest, CopyLayeredDataOnEmptyFrameDoesNothing) {
    FrameB<int> empty(0, 4, 1);
    std::vector<int32_t> buf(4, -1);
    testing::internal::CaptureStderr();
    empty.copy_layered_data_to(buf.data(), 16);
    empty.copy_layered_data_from(buf.data(), 16);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(std::vector<int32_t>(4, -1), buf);
    EXPECT_TRUE(empty.data.empty());
}

void round_trip_random_frames() {
    std::mt19937 rng(3);
    for (int round = 0; round < 60; ++round) {
        // Every fifth frame has rows long enough for many vector steps, every sixth thousands
        // of pixels.
        const uint64_t width = round % 6 == 5   ? 700 + rng() % 900
                               : round % 5 == 4 ? 33 + rng() % 40
                                                : 1 + rng() % 7;
        FrameB<int> f(width, 1 + rng() % (width > 100 ? 3 : 7), 1 + rng() % 5);
        for (int& v : f.data) v = static_cast<int>(rng());
        const uint64_t offset = rng() % 8;
        std::vector<int32_t> padded(f.data.size() + offset);
        int32_t* const out = padded.data() + offset;
        f.copy_layered_data_to(out, f.data.size() * 4);
        const std::vector<int32_t> buf(out, out + f.data.size());
        for (uint64_t k = 0; k < offset; ++k)
            ASSERT_EQ(padded[k], 0) << "written before the buffer";
        for (uint64_t k = 0; k < buf.size(); ++k) {
            const uint64_t pix = k / f.layers;
            ASSERT_EQ(f(pix % f.width, pix / f.width, k % f.layers), buf[k]);
        }
        FrameB<int> g(f.width, f.height, f.layers);
        g.copy_layered_data_from(buf.data(), buf.size() * 4);
        EXPECT_EQ(f.data, g.data);

        // A byte count that ends anywhere, even inside a sample, fills whole samples only.
        const uint64_t bytes = rng() % (buf.size() * 4 + 1);
        FrameB<int> h(f.width, f.height, f.layers);
        h.data.assign(h.data.size(), -1);
        h.copy_layered_data_from(buf.data(), bytes);
        std::vector<int32_t> back(buf.size(), -1);
        f.copy_layered_data_to(back.data(), bytes);
        for (uint64_t k = 0; k < buf.size(); ++k) {
            const uint64_t pix = k / f.layers;
            const int expected = k < bytes / 4 ? buf[k] : -1;
            ASSERT_EQ(h(pix % f.width, pix / f.width, k % f.layers), expected) << k;
            ASSERT_EQ(back[k], expected) << k;
        }
    }
}

// In both builds of the loops; some frames span several of the blocks in which the output is
// streamed, and the output buffer starts at every alignment.
TEST(FrameTest, CopyLayeredDataRoundTripsRandomFrames) {
    for (const auto build : {cpu_dispatch::Build::baseline, cpu_dispatch::Build::avx2}) {
        if (!cpu_dispatch::available(build)) continue;
        cpu_dispatch::pinned_build() = build;
        round_trip_random_frames();
    }
    cpu_dispatch::pinned_build() = cpu_dispatch::Build::widest;
}

// The range gathered while copying in is that of the samples copied, in both builds of the
// loop, for every layer count, any byte count, and samples at the ends of int.
TEST(FrameTest, CopyLayeredDataInGathersTheRangeOfTheSamplesCopied) {
    for (const auto build : {cpu_dispatch::Build::baseline, cpu_dispatch::Build::avx2}) {
        if (!cpu_dispatch::available(build)) continue;
        cpu_dispatch::pinned_build() = build;
        std::mt19937 rng(5);
        for (int round = 0; round < 60; ++round) {
            const uint64_t width = round % 4 == 3 ? 33 + rng() % 40 : 1 + rng() % 7;
            FrameB<int> f(width, 1 + rng() % 7, 1 + rng() % 5);
            std::vector<int32_t> buf(f.data.size());
            const int span = round % 3 == 0 ? 4096 : 1 << 20;
            for (int32_t& v : buf) v = static_cast<int32_t>(rng() % span) - (round % 2) * 100;
            if (round % 5 == 0) buf[rng() % buf.size()] = round % 10 == 0 ? INT_MIN : INT_MAX;
            const uint64_t bytes = round % 2 ? buf.size() * 4 : rng() % (buf.size() * 4 + 1);
            const uint64_t n = bytes / 4;
            SampleRange r;
            f.copy_layered_data_from(buf.data(), bytes, &r);
            SCOPED_TRACE("round " + std::to_string(round) + " " + f.size_str());
            if (n == 0) {
                EXPECT_GT(r.lo, r.hi);
                continue;
            }
            EXPECT_EQ(r.lo, *std::min_element(buf.begin(), buf.begin() + n));
            EXPECT_EQ(r.hi, *std::max_element(buf.begin(), buf.begin() + n));
            FrameB<int> g(f.width, f.height, f.layers);
            g.copy_layered_data_from(buf.data(), bytes);
            EXPECT_EQ(f.data, g.data);
        }
    }
    cpu_dispatch::pinned_build() = cpu_dispatch::Build::widest;
}

// ---- the loops behind the host's buffers: every build against the plain forms ----

class InterleaveTest : public EachBuild {};

// Every layer count up to six (one to four have loops of their own), element counts that are
// no multiple of a vector and that end inside a pixel, planes wider than the pixels moved, both
// buffers at every alignment, samples anywhere in int, and a range that starts empty, holding
// samples already, or null: the planar samples, the range and the buffer come out as the plain
// forms leave them, and nothing outside the elements moved is written.
TEST_P(InterleaveTest, InAndOutMatchThePlainForms) {
    constexpr int32_t kUntouched = -12345;
    std::mt19937 rng(26);
    for (int iter = 0; iter < 900; ++iter) {
        const uint64_t layers = 1 + rng() % 6;
        // Some runs long enough for many vector steps and several of the output's blocks.
        const uint64_t pixels = rng() % 8 == 0 ? 1000 + rng() % 2000 : rng() % 60;
        const uint64_t n = pixels * layers - (pixels > 0 && rng() % 2 ? rng() % layers : 0);
        const uint64_t plane = pixels + (rng() % 4 == 0 ? rng() % 7 : 0);
        const uint64_t buf_at = rng() % 8, planar_at = rng() % 8;
        const std::string label = std::to_string(n) + " elements, " + std::to_string(layers) +
                                  " layers, plane " + std::to_string(plane) + ", at " +
                                  std::to_string(buf_at) + "/" + std::to_string(planar_at);

        // Samples of 12 bits and beyond them either way, in every third round anywhere in int,
        // now and then the ends of int.
        const bool anywhere = iter % 3 == 0;
        std::vector<int32_t> buf(buf_at + n + 9, kUntouched);
        for (uint64_t k = 0; k < n; ++k)
            buf[buf_at + k] =
                anywhere ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 6144) - 1024;
        if (n > 0 && rng() % 8 == 0) buf[buf_at + rng() % n] = rng() % 2 ? INT_MAX : INT_MIN;

        std::vector<int32_t> fast(planar_at + plane * layers + 9, kUntouched), plain = fast;
        // Empty, wider than the samples on both sides, or inside them.
        const SampleRange starts[] = {{}, {-5000, 9000}, {100, 100}};
        const SampleRange start = starts[rng() % 3];
        SampleRange fast_range = start, plain_range = start;
        const bool with_range = rng() % 4 != 0;
        frame_detail::interleave_in(buf.data() + buf_at, n, fast.data() + planar_at, plane, layers,
                                    with_range ? &fast_range : nullptr);
        frame_detail::interleave_in_plain(buf.data() + buf_at, n, plain.data() + planar_at, plane,
                                          layers, with_range ? &plain_range : nullptr);
        ASSERT_EQ(fast, plain) << label;
        ASSERT_EQ(fast_range.lo, plain_range.lo) << label;
        ASSERT_EQ(fast_range.hi, plain_range.hi) << label;

        std::vector<int32_t> out(buf.size(), kUntouched), out_plain = out;
        frame_detail::interleave_out(out.data() + buf_at, n, fast.data() + planar_at, plane,
                                     layers);
        frame_detail::interleave_out_plain(out_plain.data() + buf_at, n, fast.data() + planar_at,
                                           plane, layers);
        ASSERT_EQ(out, out_plain) << label;
        ASSERT_EQ(out, buf) << label;  // and the elements moved in come back
    }
}

INSTANTIATE_FOR_EACH_BUILD(InterleaveTest);

}  // namespace
