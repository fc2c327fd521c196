// Scaler generation modules: register copy, depth alignment, status write-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/sample_storage.h"
#include "model/config.h"
#include "model/mem.h"
#include "scaler/depth_align.h"
#include "scaler/scaler10_module.h"
#include "scaler/scaler12_module.h"
#include "scaler/scaler8_module.h"
#include "scaler_test_support.h"

namespace {

// At this increment a pass moves on by one input sample per output sample, so with equal input and
// output sizes and a single unity tap the tests below get their samples back unchanged.
constexpr uint32_t kUnityTincValue = 0x100000;

// A column frame (width 1) passes the instance unscaled, so the alignment shows directly.
FrameB<int> column(std::vector<int> samples, uint8_t depth) {
    // The height is read from samples.size() here, so this line has to stay ahead of the move on
    // the next one, which leaves the vector unspecified.
    FrameB<int> f(1, samples.size(), 1, depth);
    f.data = std::move(samples);
    return f;
}

// Each call builds its own module, so no frame buffer or register carries over between calls. The
// text written to stderr reaches the caller through err both when the frames pass and when the
// module throws.
template <class M>
Frames run_frames(const Frames& in, std::string* err = nullptr) {
    M m;
    testing::internal::CaptureStderr();
    Frames out;
    try {
        out = m.process_frames(0, in);
    } catch (...) {
        // The capture is ended on this path too: googletest allows one stderr capture at a time,
        // so leaving it open would abort the test program at the next CaptureStderr. The rethrow
        // then lets EXPECT_THROW see the original exception.
        const std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        throw;
    }
    const std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    return out;
}

// Picks the module by its precision in bits. Any value other than 8 or 10 runs the 12-bit module.
Frames run_bits(unsigned bits, const Frames& in, std::string* err = nullptr) {
    switch (bits) {
        case 8:
            return run_frames<Scaler8_Module>(in, err);
        case 10:
            return run_frames<Scaler10_Module>(in, err);
        default:
            return run_frames<Scaler12_Module>(in, err);
    }
}

// The text expected when a single column of this height comes back unscaled. It covers one layer
// only and ends in the newline, so it can be compared with the whole captured output.
std::string resolution_warning(std::size_t height) {
    return "WARNING: Scaler can't process frame with such resolution: 1x" + std::to_string(height) +
           "x1 frame is returned without changing\n";
}

// One alignment: bits is the precision of the module and depth that of the input, so samples go
// left by bits - depth, or right by depth - bits when the input is deeper.
struct AlignCase {
    const char* label;
    unsigned bits;
    uint8_t depth;
    std::vector<int> in;
    std::vector<int> expected;
};

class AlignTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignTest, ShiftsSamplesToThePrecision) {
    const AlignCase& c = GetParam();
    std::string err;
    const Frames out = run_bits(c.bits, {column(c.in, c.depth)}, &err);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, c.expected);
    EXPECT_EQ(out[0].depth, c.bits);
    // Comparing the whole text also proves that a frame whose aligned samples are in range gives
    // no alignment warning; the note about the unscaled column is all that may appear.
    EXPECT_EQ(err, resolution_warning(c.in.size()));
}

// The expected values follow from the shift. From 8 to 12 bits it is 4 to the left, so 255 becomes
// 4080; from 12 to 8 bits it is 4 to the right, so 15 drops to 0 and 16 gives 1; from 16 to 10
// bits it is 6 to the right, so 65535 becomes 1023 and 64 becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Depths, AlignTest,
    ::testing::Values(AlignCase{"Up8To12", 12, 8, {0, 1, 255}, {0, 16, 4080}},
                      AlignCase{"Up8To10", 10, 8, {0, 1, 255}, {0, 4, 1020}},
                      AlignCase{"Same8", 8, 8, {0, 1, 255}, {0, 1, 255}},
                      AlignCase{"Down12To8", 8, 12, {0, 15, 16, 4095}, {0, 0, 1, 255}},
                      AlignCase{"Down16To10", 10, 16, {65535, 64}, {1023, 1}},
                      AlignCase{"Up1To12", 12, 1, {0, 1}, {0, 2048}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ScalerModuleAlign, NegativeSamplesShiftArithmeticallyAndWarn) {
    // Two frames pass the instance unscaled, so samples out of range come back.
    std::string err;
    // From 12 to 8 bits the shift is 4 to the right and keeps the sign: -1 stays -1, -32 becomes
    // -2, 4095 becomes 255 and 100 becomes 6. Rounding towards zero would give 0 for -1 instead.
    const Frames out = run_bits(8, {column({-1, 4095, 16}, 12), column({-32, 100}, 12)}, &err);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].data, (std::vector<int>{-1, 255, 1}));
    EXPECT_EQ(out[1].data, (std::vector<int>{-2, 6}));
    EXPECT_EQ(out[1].depth, 8);
    // Each frame is warned about on its own, with its range taken after the shift, and the
    // complaint about the number of frames comes last because alignment runs before the instance.
    EXPECT_EQ(err,
              "WARNING: Wrong frame alignment: -1..255 is out of range 0..255\n"
              "WARNING: Wrong frame alignment: -2..6 is out of range 0..255\n"
              "WARNING: Wrong amount of frames 2\n");
}

TEST(ScalerModuleAlign, VeryDeepInputShiftsByAtMost31) {
    std::string err;
    // The depth difference is 192, but shifting an int by 32 or more is undefined in C++, so the
    // shift stops at 31, where only the sign is left: INT_MAX gives 0 and -5 gives -1. The empty
    // second frame makes this a call with two frames, which come back instead of failing the input
    // check on -1.
    const Frames out = run_bits(8, {column({INT_MAX, -5}, 200), FrameB<int>()}, &err);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].data, (std::vector<int>{0, -1}));
}

// Both ways to the instance: a frame already at the precision, and an aligned copy.
TEST(ScalerModuleAlign, OutOfRangeSingleFrameWarnsThenFailsTheInputCheck) {
    // message holds the text from the aligned range onwards; the common start and the last newline
    // are added at the comparison.
    struct Case {
        unsigned bits;
        uint8_t depth;
        std::vector<int> samples;
        std::string message;
    };
    // The numbers are those after alignment: 300 at 8 bits becomes 300 * 4 = 1200 in the 10-bit
    // module, above 1023. In the last case -32, 7 and -16 become -2, 0 and -1, so the range is
    // -2..0 and the check names -2, the first value outside.
    const Case cases[] = {
        {12,
         12,
         {0, 5000},
         "0..5000 is out of range 0..4095\nERROR: Assert: value 5000 is out of range 0..4095"},
        {10,
         8,
         {0, 300},
         "0..1200 is out of range 0..1023\nERROR: Assert: value 1200 is out of range 0..1023"},
        {8,
         12,
         {-32, 7, -16},
         "-2..0 is out of range 0..255\nERROR: Assert: value -2 is out of range 0..255"},
    };
    for (const Case& c : cases) {
        FrameB<int> f(c.samples.size(), 1, 1, c.depth);
        f.data = c.samples;
        std::string err;
        EXPECT_THROW(run_bits(c.bits, {f}, &err), std::runtime_error);
        EXPECT_EQ(err, "WARNING: Wrong frame alignment: " + c.message + "\n");
    }
}

// The buffer holds the aligned input after the frame, whichever way the frame reached the
// instance, and a frame that fails the input check leaves it as it was.
TEST(ScalerModuleAlign, FrameBufferHoldsTheAlignedInput) {
    FrameB<int> f(2, 2, 1, 8);
    f.data = {1, 2, 3, 4};
    for (const uint8_t depth : {uint8_t{8}, uint8_t{10}}) {
        Scaler10_Module m;
        Scaler3_Config<Scaler10_Gen>& c = m.scaler[0].config;
        c.res_width = c.res_owidth = c.res_height = c.res_oheight = 2;
        c.res_hfilt_tinc = c.res_vfilt_tinc = kUnityTincValue;
        c.fbuffer_en = 1;
        f.depth = depth;
        // From 8 to 10 bits the shift is 2 to the left, a factor of 4; a frame already at 10 bits
        // keeps its values.
        const int scale = depth == 8 ? 4 : 1;
        testing::internal::CaptureStderr();
        // This frame goes straight to the instance, past the module's alignment, so it must
        // already carry depth 10. It gives the buffer earlier contents that the next frame has to
        // replace.
        m.scaler[0].full_processing({FrameB<int>(2, 2, 1, 10)});
        const Frames out = m.process_frames(0, {f});
        // A fatal assertion here would return with the capture still open and make the next
        // CaptureStderr abort, so the checks up to the end of the capture are EXPECTs.
        EXPECT_EQ(out.size(), 1u);
        EXPECT_EQ(m.scaler[0].fbuffer.data,
                  (std::vector<int>{scale, 2 * scale, 3 * scale, 4 * scale}));
        EXPECT_EQ(m.scaler[0].fbuffer.depth, 10);
        FrameB<int> bad = f;
        // 2000 is out of range at either depth: it becomes 8000 when shifted from 8 bits, and
        // stays above 1023 when it comes at 10 bits.
        bad.data[3] = 2000;
        EXPECT_THROW(m.process_frames(0, {bad}), std::runtime_error);
        testing::internal::GetCapturedStderr();
        // The sample that was spoilt in the failing frame is the one looked at, so a buffer
        // replaced before the check would show 8000 or 2000 here instead of 16 or 4.
        EXPECT_EQ(m.scaler[0].fbuffer.data[3], 4 * scale) << unsigned{depth};
    }
}

// An instance type derived from the block's own: the module's path runs its overrides, and the
// input it sees keeps its samples after the base's step.
template <class Gen>
struct WatchedScaler3 : Scaler3<Gen> {
    int process_calls = 0;
    int filt_calls = 0;
    FrameB<int> seen;
    FrameB<int> process(const FrameB<int>& in) override {
        ++process_calls;
        return Scaler3<Gen>::process(in);
    }
    FrameB<int> filt_process(const FrameB<int>& in) override {
        ++filt_calls;
        FrameB<int> r = Scaler3<Gen>::filt_process(in);
        // The input is copied after the base's pass has run, so a base step that moved the samples
        // out or wrote over them would show up in seen.
        seen = in;
        // The mark is negative, which no clipped output can be, so finding it in the module's
        // output proves that the override's result is used and not clipped again. It needs a
        // result with at least one sample.
        r.data[0] = -7;
        return r;
    }
};

TEST(ScalerModuleInstance, DerivedInstanceRunsThroughTheModulesPath) {
    FrameB<int> f(2, 2, 1, 8);
    f.data = {1, 2, 3, 4};
    for (const uint8_t depth : {uint8_t{8}, uint8_t{10}}) {
        ScalerModule<Scaler10_Gen, WatchedScaler3<Scaler10_Gen>> m("scaler10");
        auto& c = m.scaler[0].config;
        c.res_width = c.res_owidth = c.res_height = c.res_oheight = 2;
        c.res_hfilt_tinc = c.res_vfilt_tinc = kUnityTincValue;
        // These two words, together with the unity increments, make both passes hand their samples
        // on unchanged, which the expected output below relies on.
        c.i_hcoeff[0x20] = 64u << 24;
        c.i_vcoeff[0] = 64u << 16;
        f.depth = depth;
        const int scale = depth == 8 ? 4 : 1;
        const std::vector<int> aligned{scale, 2 * scale, 3 * scale, 4 * scale};
        const Frames out = m.process_frames(0, {f});
        // One frame has to go through each override exactly once; a shortcut around the virtual
        // calls would leave a count at 0.
        EXPECT_EQ(m.scaler[0].process_calls, 1);
        ASSERT_EQ(m.scaler[0].filt_calls, 1);
        EXPECT_EQ(m.scaler[0].seen.data, aligned) << unsigned{depth};
        EXPECT_EQ(m.scaler[0].seen.depth, 10);
        EXPECT_EQ(m.scaler[0].fbuffer.data, aligned);
        ASSERT_EQ(out.size(), 1u);
        // For the 8-bit input this is -7, 8, 12, 16: the first sample is the override's mark and
        // the others are the aligned input.
        EXPECT_EQ(out[0].data, (std::vector<int>{-7, 2 * scale, 3 * scale, 4 * scale}));
        EXPECT_EQ(out[0].depth, 10);
    }
}

// A single frame that passes unscaled (a column) leaves the buffer alone, whether it needed an
// aligned copy or came at the precision already.
TEST(ScalerModuleAlign, UnscaledFrameLeavesTheBuffer) {
    for (const uint8_t depth : {uint8_t{8}, uint8_t{10}}) {
        Scaler10_Module m;
        Scaler3_Config<Scaler10_Gen>& c = m.scaler[0].config;
        c.res_width = c.res_owidth = c.res_height = c.res_oheight = 2;
        c.res_hfilt_tinc = c.res_vfilt_tinc = kUnityTincValue;
        FrameB<int> f(2, 2, 1, 10);
        f.data = {5, 6, 7, 8};
        testing::internal::CaptureStderr();
        // The first frame is scaled and fills the buffer with 5 to 8, so that there are contents
        // the column could wrongly replace. This test does not set fbuffer_en: the buffer takes
        // the input of a scaled frame regardless.
        m.process_frames(0, {f});
        const Frames out = m.process_frames(0, {column({1, 2}, depth)});
        const std::string err = testing::internal::GetCapturedStderr();
        const int scale = depth == 8 ? 4 : 1;
        ASSERT_EQ(out.size(), 1u) << unsigned{depth};
        EXPECT_EQ(out[0].data, (std::vector<int>{scale, 2 * scale})) << unsigned{depth};
        EXPECT_EQ(out[0].depth, 10);
        EXPECT_EQ(err, resolution_warning(2));
        // The flag was cleared by the first frame, and the unscaled column must not raise it
        // again, just as it must not touch the samples or the size.
        EXPECT_FALSE(m.scaler[0].fbuffer_reset);
        EXPECT_EQ(m.scaler[0].fbuffer.data, f.data) << unsigned{depth};
        EXPECT_EQ(m.scaler[0].fbuffer.size_str(), "2x2x1");
    }
}

TEST(ScalerModuleAlign, ZeroDepthFails) {
    std::string err;
    // The frame without a depth comes second, so a good frame ahead of it does not save the call:
    // the exception ends it before any frame is returned.
    EXPECT_THROW(run_bits(10, {column({1, 2}, 8), column({1, 2}, 0)}, &err), std::runtime_error);
    EXPECT_EQ(err, "ERROR: Can't alight zero depth, set correct depth before alignment\n");
}

// With fixed_depth set the shift is left out: in the 12-bit module 3 and 7 stay as they are
// instead of becoming 48 and 112. As the column is not filtered either, its depth stays 8.
TEST(ScalerModuleAlign, FixedDepthFrameKeepsSamplesAndDepth) {
    FrameB<int> f = column({3, 7}, 8);
    f.fixed_depth = 1;
    std::string err;
    const Frames out = run_bits(12, {f}, &err);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, (std::vector<int>{3, 7}));
    EXPECT_EQ(out[0].depth, 8);
    EXPECT_EQ(err, resolution_warning(2));
}

TEST(ScalerModuleAlign, EmptyFrameIsNotAlignedAndRejectedAlone) {
    std::string err;
    // The frame has depth 0 as well, yet the message is about its format and not its depth, which
    // shows that alignment passes over a frame without samples before looking at the depth.
    EXPECT_THROW(run_bits(12, {FrameB<int>(0, 4, 1, 0)}, &err), std::runtime_error);
    EXPECT_EQ(err, "ERROR: Wrong FrameB format 0x4x1\n");
    // Among several frames it passes untouched, and gets the precision as its depth.
    const Frames out = run_bits(12, {FrameB<int>(0, 4, 1, 0), column({1}, 8)}, &err);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].empty());
    EXPECT_EQ(out[0].depth, 12);
    EXPECT_EQ(out[1].data, std::vector<int>{16});
}

TEST(ScalerModuleAlign, InputFramesAreNotChanged) {
    Scaler12_Module m;
    // The 8-bit column needs a shift of 4, so aligning in place would turn its 1 and 2 into 16 and
    // 32; the second one is already at the precision.
    const Frames in{column({1, 2}, 8), column({3}, 12)};
    testing::internal::CaptureStderr();
    m.process_frames(0, in);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(in[0].data, (std::vector<int>{1, 2}));
    EXPECT_EQ(in[0].depth, 8);
}

// A stream of aligned copies alternates between two storages, and a storage left from a frame
// of another size still gives exactly the aligned samples.
TEST(ScalerModuleAlign, AlignedCopiesReuseTheReplacedBuffer) {
    Scaler10_Module m;
    Scaler3_Config<Scaler10_Gen>& c = m.scaler[0].config;
    c.res_owidth = c.res_oheight = 2;
    c.res_hfilt_tinc = c.res_vfilt_tinc = kUnityTincValue;
    // A reference to the member, so it follows the buffer as its storage is exchanged from frame
    // to frame.
    const FrameB<int>& buffer = m.scaler[0].fbuffer;
    // These addresses are only compared, not read through, since the storage behind an old one may
    // have been reused or freed by then.
    std::vector<const int*> storages;
    // Three frames of equal size show the alternation; then one grows to 10 samples and one
    // shrinks to 6, so storage left from another size has to be fitted in both directions.
    const uint64_t widths[] = {2, 2, 2, 5, 3};
    int mark = 0;
    testing::internal::CaptureStderr();
    for (const uint64_t w : widths) {
        FrameB<int> f(w, 2, 1, 8);
        // The 28 samples of the stream are all different, so any value left over from an earlier
        // frame would fail the comparison. Times 4 they reach 112 at most, well within 10 bits.
        for (int& v : f.data) v = ++mark % 200;
        m.process_frames(0, {f});
        std::vector<int> expected;
        for (const int v : f.data) expected.push_back(v * 4);
        EXPECT_EQ(buffer.data, expected) << "width " << w;
        EXPECT_EQ(buffer.depth, 10);
        storages.push_back(buffer.data.data());
    }
    testing::internal::GetCapturedStderr();
    // The second copy is made while the buffer still holds the first, so it needs other storage;
    // the third can then take what the first frame's buffer left behind.
    EXPECT_NE(storages[1], storages[0]);
    EXPECT_EQ(storages[2], storages[0]);
}

// The storage of a frame buffer that a frame of another size replaces goes to the sample pool,
// where the next frame of the first size finds it.
TEST(ScalerModuleAlign, ReplacedBufferStorageGoesToThePool) {
    // The pool is shared by all the tests in the program, so what earlier ones left in it is let
    // go first; otherwise the take below could be given some other storage.
    sample_pool::release();
    Scaler12_Module m12;
    Scaler3_Config<Scaler12_Gen>& c = m12.scaler[0].config;
    c.res_owidth = c.res_oheight = 2;
    c.res_hfilt_tinc = c.res_vfilt_tinc = kUnityTincValue;
    testing::internal::CaptureStderr();
    m12.process_frames(0, {FrameB<int>(40, 30, 3, 12)});
    const int* first = m12.scaler[0].fbuffer.data.data();
    m12.process_frames(0, {FrameB<int>(20, 30, 3, 12)});
    testing::internal::GetCapturedStderr();
    // Asks for 3600 samples, the size of the first frame. The second frame needs only 1800, and
    // the storage it displaced must be the one handed out here.
    const Samples again = sample_pool::take(40u * 30 * 3);
    EXPECT_EQ(again.data(), first);
    sample_pool::release();
}

// Both fast alignments give the reference's samples, sizes, depth and messages, in every
// build of their loops.
class AlignDifferential : public scaler_test::EachBuild {};
INSTANTIATE_FOR_EACH_BUILD(AlignDifferential);

TEST_P(AlignDifferential, FastAlignmentMatchesReference) {
    std::mt19937 rng(7);
    // The whole int range brings negative samples and left shifts that wrap, where the fast loops
    // must still agree with the reference bit for bit.
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    std::uniform_int_distribution<int> small(0, 5000);
    // Depths up to 50 give shifts in both directions, and right shifts beyond 31 that have to be
    // cut down: 50 to 8 bits would be 42.
    std::uniform_int_distribution<int> depth(1, 50);
    for (int round = 0; round < 200; ++round) {
        const unsigned bits = (round % 3 == 0) ? 8 : (round % 3 == 1) ? 10 : 12;
        // Every tenth frame is long enough for the copy to be built in several steps.
        const uint64_t width = round % 10 == 9 ? 2047 + round : 1 + round % 7;
        FrameB<int> f(width, 1 + round % 5, 1 + round % 3, static_cast<uint8_t>(depth(rng)));
        const bool wide = round % 4 == 0;
        for (auto& v : f.data) v = wide ? any(rng) : small(rng);
        // Both alignments below work in place, so each gets its own copy, and f stays unaligned as
        // the source for aligned_copy.
        FrameB<int> ref = f;
        FrameB<int> fast = f;
        testing::internal::CaptureStderr();
        align_depth_reference(ref, bits);
        const std::string ref_msg = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        align_depth(fast, bits);
        const std::string fast_msg = testing::internal::GetCapturedStderr();
        ASSERT_EQ(fast.data, ref.data) << "round " << round;
        ASSERT_EQ(fast.depth, ref.depth);
        ASSERT_EQ(fast_msg, ref_msg) << "round " << round;
        testing::internal::CaptureStderr();
        bool within = false;
        const FrameB<int> copy = aligned_copy(f, bits, within);
        ASSERT_EQ(testing::internal::GetCapturedStderr(), ref_msg) << "round " << round;
        // within has to agree with the reference in both directions: true exactly when no range
        // warning was printed. Claiming it wrongly would let later checks be skipped for bad
        // samples.
        ASSERT_EQ(within, ref_msg.empty()) << "round " << round;
        ASSERT_EQ(copy.data, ref.data) << "round " << round;
        ASSERT_EQ(copy.size_str(), ref.size_str());
        ASSERT_EQ(copy.depth, ref.depth);
    }
}

// A range said to be within after the shift must be so for every sample in it (the reference
// alignment of each one), and a range of samples that neither wrap nor go below zero is
// recognised exactly: then the range search before the passes can be skipped.
TEST(ScalerModuleAlign, KnownRangeIsWithinOnlyWhenEverySampleInItAligns) {
    std::mt19937 rng(17);
    for (int round = 0; round < 3000; ++round) {
        const unsigned bits = round % 3 == 0 ? 8 : round % 3 == 1 ? 10 : 12;
        const uint8_t depth = static_cast<uint8_t>(1 + rng() % 40);
        const SampleShift align = alignment_shift(depth, bits);
        // Values at and just past the limits, where an error by one would show. The remainder
        // binds before the shift, so 1 is shifted by at most 30 places and depths up to 40 do not
        // overflow it.
        const int edges[] = {0, 1, (1 << bits) - 1, 1 << bits, (1 << depth % 31) - 1, INT_MAX};
        int lo = round % 4 == 0 ? edges[rng() % std::size(edges)] : static_cast<int>(rng() % 9000);
        // In every fifth round the range starts up to 2 lower, so one beginning at 0 may reach
        // down to -1 or -2.
        lo -= round % 5 == 0 ? static_cast<int>(rng() % 3) : 0;
        // The sum is formed in 64 bits and then capped, since lo may already be INT_MAX.
        const int hi = static_cast<int>(std::min<int64_t>(INT_MAX, int64_t{lo} + rng() % 300));
        SCOPED_TRACE("depth " + std::to_string(depth) + " bits " + std::to_string(bits) + " " +
                     std::to_string(lo) + ".." + std::to_string(hi));
        // A frame that holds each value from lo to hi once, at most 300 of them, so the
        // reference's verdict on the frame is its verdict on every sample the range allows.
        FrameB<int> all(static_cast<uint64_t>(int64_t{hi} - lo + 1), 1, 1, depth);
        for (uint64_t i = 0; i < all.width; ++i) all.data[i] = static_cast<int>(lo + int64_t(i));
        testing::internal::CaptureStderr();
        align_depth_reference(all, bits);
        const bool every = testing::internal::GetCapturedStderr().empty();
        SampleRange shifted;
        const bool within = shifted_range_within({lo, hi}, align, bits, &shifted);
        // Only a yes is binding here: it must hold for every sample, and the shifted ends must be
        // the true extremes. A no merely means that the samples have to be searched, so it is not
        // held against the function unless the condition further down applies.
        if (within) {
            ASSERT_TRUE(every);
            uint64_t x, y, z;
            ASSERT_EQ(shifted.lo, all.min_val(x, y, z));
            ASSERT_EQ(shifted.hi, all.max_val(x, y, z));
        }
        // With no negative sample and no wrap in the left shift the answer must be exact. From 8
        // to 12 bits, 0..255 becomes 0..4080 and is within, while 0..256 reaches 4096 and is not.
        if (lo >= 0 && hi <= (INT_MAX >> align.left)) {
            ASSERT_EQ(within, every);
        }
    }
    // A range that no sample has been folded into says nothing about a frame, so it must not count
    // as within, even without any shift.
    EXPECT_FALSE(shifted_range_within({}, {}, 12));
}

// Register copy and status write-back, through a 1:1 pass-through configuration.
class ScalerModuleTest : public ::testing::Test {
  protected:
    // Sets up a 3x2 frame scaled to 3x2 at unity increments with one unity tap per direction, so
    // that samples change only through the alignment and the tests can state them exactly.
    ScalerModuleTest() {
        script.memory = &memory;
        cfg.res_width = cfg.res_owidth = 3;
        cfg.res_height = cfg.res_oheight = 2;
        cfg.res_hfilt_tinc = cfg.res_vfilt_tinc = kUnityTincValue;
        cfg.hcoeff[0x20] = 64u << 24;
        cfg.vcoeff[0] = 64u << 16;
    }

    static FrameB<int> small_frame(uint8_t depth) {
        FrameB<int> f(3, 2, 1, depth);
        f.data = {1, 2, 3, 4, 5, 6};
        return f;
    }

    // The script points at this memory; being declared first, it is destroyed last and outlives
    // the script.
    Memory memory;
    Config cfg;
    ProcScript script;
};

// The instance's copy of each register of the block, by the register's name in the map.
template <class Gen>
std::map<std::string, uint32_t Scaler3_Config<Gen>::*> instance_copies() {
    using C = Scaler3_Config<Gen>;
    // Pointers to members let the test compare every copy in one loop by name. A register added to
    // the block's group needs an entry here, or the count and the lookup below fail.
    return {
        {"video_out_syncmode", &C::video_out_syncmode},
        {"fbuffer_en", &C::fbuffer_en},
        {"stall_en", &C::stall_en},
        {"clear_alarms", &C::clear_alarms},
        {"timeout_enable", &C::timeout_enable},
        {"field_in_toggle_sel", &C::field_in_toggle_sel},
        {"filter_swap", &C::filter_swap},
        {"res_irqstat", &C::res_irqstat},
        {"res_height", &C::res_height},
        {"res_width", &C::res_width},
        {"res_oheight", &C::res_oheight},
        {"res_owidth", &C::res_owidth},
        {"res_hfilt_tinc", &C::res_hfilt_tinc},
        {"res_hfilt_coefset", &C::res_hfilt_coefset},
        {"res_vfilt_tinc", &C::res_vfilt_tinc},
        {"res_vfilt_coefset", &C::res_vfilt_coefset},
        {"res_imgrst", &C::res_imgrst},
        {"res_maxwidth", &C::res_maxwidth},
        {"res_maxheight", &C::res_maxheight},
        {"res_vbicontrol", &C::res_vbicontrol},
        {"res_hbicontrol", &C::res_hbicontrol},
        {"res_fifo_rdlatency", &C::res_fifo_rdlatency},
        {"res_bank0_control", &C::res_bank0_control},
        {"res_bank1_control", &C::res_bank1_control},
        {"res_bank2_control", &C::res_bank2_control},
        {"res_line_offset", &C::res_line_offset},
        {"res_axi_enable", &C::res_axi_enable},
        {"res_axi_frame_write_on", &C::res_axi_frame_write_on},
        {"res_axi_frame_read_on", &C::res_axi_frame_read_on},
        {"res_axi_frame_write_cancel", &C::res_axi_frame_write_cancel},
        {"res_axi_frame_read_cancel", &C::res_axi_frame_read_cancel},
        {"res_blk_config", &C::res_blk_config},
        {"res_blk_status", &C::res_blk_status},
    };
}

// Every register of the block's group in the map, each with a value of its own in every round,
// reaches the instance's copy, and so does every entry of both tables; the status pair goes
// only the other way. The names come from the register set's dump, so that a register added
// to the map without a copy fails here.
TEST_F(ScalerModuleTest, CopiesEveryRegisterExceptTheStatusPair) {
    const std::string group = "i_rescaler.config.";
    std::vector<std::string> names;
    {
        std::ostringstream dump;
        cfg.save(dump, group);
        std::istringstream lines(dump.str());
        // The dump is read as pairs of name and value separated by white space; only the names are
        // kept, without the group's prefix.
        for (std::string name, value; lines >> name >> value;)
            if (name != group + "reg_video_out_syncmode")  // the composed word of the flags
                names.push_back(name.substr(group.size()));
    }
    const auto copies = instance_copies<Scaler10_Gen>();
    // Equal counts, together with the lookup of every name below, catch a surplus entry in the
    // table as well as a missing one.
    ASSERT_EQ(names.size(), copies.size());
    std::mt19937 rng(9);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const std::string& name : names) {
            const Config::Item item = cfg.item(group + name);
            // Cuts the random value to the register's width; a width of 32 is handled apart
            // because shifting a 32-bit value by 32 is undefined.
            const uint32_t value = rng() & (item.width >= 32 ? ~0u : (1u << item.width) - 1u);
            std::ostringstream hex;
            hex << std::hex << value;
            bool found = false;
            testing::internal::CaptureStderr();
            cfg.write(group + name, hex.str(), found);
            testing::internal::GetCapturedStderr();
            // found stays false for a register that cannot be written by name; the few of that
            // kind are set directly in the members below, and any other one is a failure.
            if (found) continue;
            // Read-only registers are set by the block itself.
            if (name == "res_irqstat")
                cfg.res_irqstat = static_cast<uint16_t>(value);
            else if (name == "res_blk_status")
                cfg.res_blk_status = value;
            else
                ADD_FAILURE() << name << " cannot be set";
        }
        for (unsigned i = 0; i < Config::kCoeffTableSize; ++i) {
            cfg.hcoeff[i] = rng();
            cfg.vcoeff[i] = rng();
        }
        // A new module in every round, so a register that is not copied cannot pass with the value
        // of the round before.
        Scaler10_Module m;
        m.process_config_pre(0, cfg);
        const auto& c = m.scaler[0].config;
        for (const std::string& name : names) {
            const auto copy = copies.find(name);
            ASSERT_NE(copy, copies.end()) << name << " has no copy in the instance";
            const Config::Item item = cfg.item(group + name);
            const uint32_t mask = item.width >= 32 ? ~0u : (1u << item.width) - 1u;
            // The expected value is read back from the register word instead of remembered from
            // the write, so it is what the map really holds. A field of width 4 at shift 8 in the
            // word 0xA35, for example, gives 0xA.
            const uint32_t value = (cfg.read(item.address) >> item.shift) & mask;
            // The module sets these two itself and does not take them from the map, so the new
            // instance still has 0 while the map holds a random value.
            const bool status = name == "res_irqstat" || name == "res_fifo_rdlatency";
            EXPECT_EQ(c.*copy->second, status ? 0u : value) << name;
        }
        for (unsigned i = 0; i < Config::kCoeffTableSize; ++i) {
            ASSERT_EQ(c.i_hcoeff[i], cfg.hcoeff[i]) << i;
            ASSERT_EQ(c.i_vcoeff[i], cfg.vcoeff[i]) << i;
        }
    }
}

TEST_F(ScalerModuleTest, DefaultConfigWritesTheStatusRegisters) {
    Scaler8_Module m;
    // Both registers start out non-zero, so the zeros below can only come from the write-back.
    cfg.res_irqstat = 0x12;
    cfg.res_fifo_rdlatency = 0xFFF;
    m.default_config(cfg);
    EXPECT_EQ(cfg.res_irqstat, 0);
    EXPECT_EQ(cfg.res_fifo_rdlatency, 0);
}

TEST_F(ScalerModuleTest, ProcessRunsTheStepsAndMarksThePrecision) {
    Scaler12_Module m;
    cfg.res_fifo_rdlatency = 0xABC;
    // Asks for the module's output frames under its own name; after the call the entry must hold
    // the one frame that was produced.
    script.frame_outputs = {OD("scaler12", "")};
    Frames out;
    ASSERT_TRUE(m.process(0, script, 0, cfg, {small_frame(8)}, out));
    ASSERT_EQ(out.size(), 1u);
    // From 8 to 12 bits every sample is multiplied by 16, so 1 to 6 become 16 to 96, and the 1:1
    // passes leave them at that.
    EXPECT_EQ(out[0].data, (std::vector<int>{16, 32, 48, 64, 80, 96}));
    EXPECT_EQ(out[0].depth, 12);
    EXPECT_EQ(cfg.res_fifo_rdlatency, 0);
    EXPECT_EQ(script.frame_outputs[0].frames.size(), 1u);
}

TEST_F(ScalerModuleTest, FilteredOutputOfFixedDepthInputGetsThePrecision) {
    Scaler10_Module m;
    FrameB<int> f = small_frame(8);
    f.fixed_depth = 1;
    Frames out;
    ASSERT_TRUE(m.process(0, script, 0, cfg, {f}, out));
    // The samples are not shifted to 4 up to 24, as the input's depth is fixed, but the filtered
    // result is a new frame and is marked with the module's 10 bits. The unscaled column further
    // up keeps its 8 instead.
    EXPECT_EQ(out[0].data, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(out[0].depth, 10);
}

TEST_F(ScalerModuleTest, FailedFrameSkipsTheStatusWriteBack) {
    Scaler8_Module m;
    cfg.res_fifo_rdlatency = 0xABC;
    Frames out;
    testing::internal::CaptureStderr();
    // Depth 0 makes the alignment throw, which comes before the write-back, so the caller's status
    // register must still hold its old value afterwards.
    EXPECT_THROW(m.process(0, script, 0, cfg, {column({1}, 0)}, out), std::runtime_error);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cfg.res_fifo_rdlatency, 0xABC);
}

TEST_F(ScalerModuleTest, OnlyContextZeroExists) {
    Scaler12_Module m;
    testing::internal::CaptureStderr();
    // Contexts count from 0, so 1 is the first index that must be refused, with the module's name
    // and the index in the message.
    EXPECT_THROW(m.process_config_pre(1, cfg), std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Scaler module scaler12 has no context 1\n");
}

}  // namespace
