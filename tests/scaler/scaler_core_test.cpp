// The scaler instance: frame protocol, input checks and warnings, frame buffer, filter order.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "scaler/scaler.h"
#include "scaler_test_support.h"

using namespace scaler_test;

namespace {

// Drives whole scaler instances frame by frame and checks the returned frames, the exact text on
// stderr and the state of the frame buffer. The typed tests repeat each case for the 8, 10 and
// 12-bit generations, with registers and coefficient tables set for a 1:1 pass-through so that
// output can be compared directly with input. Calls on one instance depend on their order, because
// fbuffer and fbuffer_reset carry over from frame to frame. The closing tests use other sizes and
// gains to check the order of the two passes, with and without a frame buffer.
std::string stderr_of(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// Table words of the pass-through at 1:1 with set 0; every other word is noise.
void load_identity_tables(uint32_t* hcoeff, uint32_t* vcoeff, std::mt19937& rng) {
    // Noise in the words that 1:1 must not touch makes a wrong phase or set show up as a wrong
    // image instead of zeros.
    for (unsigned i = 0; i < kCoeffTableWords; ++i) hcoeff[i] = vcoeff[i] = rng();
    // Each phase takes two words with four taps per word, the lowest tap in the lowest byte: phase
    // 16 starts at word 2 * 16 = 0x20, and tap 3 is its top byte.
    hcoeff[0x20] = 64u << 24;  // phase 16, tap 3
    // Holds taps 4 to 6, which the horizontal pass does read, so they must be zero.
    hcoeff[0x21] = 0;
    vcoeff[0] = 64u << 16;                                      // phase 0, tap 2
    // The low half, taps 4 and 5, is zero because up mode reads them. The high half may stay
    // random, since tap 6 is unused at 1:1.
    vcoeff[1] = (rng() & 0xFF000000u) | (rng() & 0x00FF0000u);  // tap 6 and the top byte
}

// Active size, output size and increments of both passes.
struct Geometry {
    uint32_t width, height, out_width, out_height, htinc, vtinc;
};

// A template because the generations have different configuration types. It leaves every other
// register alone, among them the set selection, filter_swap and fbuffer_en.
template <class Cfg>
void set_geometry(Cfg& c, const Geometry& g) {
    c.res_width = g.width;
    c.res_height = g.height;
    c.res_owidth = g.out_width;
    c.res_oheight = g.out_height;
    c.res_hfilt_tinc = g.htinc;
    c.res_vfilt_tinc = g.vtinc;
}

// Every test gets a new instance with zero registers and a pending reset, while several runs
// within one test share its buffer.
template <class Gen>
class ScalerCore : public testing::Test {
  protected:
    std::mt19937 rng{42};
    Scaler3<Gen> s;

    // 1:1 both ways for a w x h frame; output sizes equal to the input sizes.
    void configure_identity(uint32_t w, uint32_t h) {
        set_geometry(s.config, {w, h, w, h, kUnityTinc, kUnityTinc});
        load_identity_tables(s.config.i_hcoeff, s.config.i_vcoeff, rng);
    }
    // Samples cover the full range of the generation and never leave it, so the input check fails
    // only where a test plants a bad value.
    FrameB<int> frame(uint64_t w, uint64_t h, uint64_t l) {
        return random_frame(rng, w, h, l, 0, Gen::max_sample);
    }
    // The size check is not fatal, so an empty result is replaced by an empty frame rather than
    // indexed.
    FrameB<int> run(const FrameB<int>& in) {
        const std::vector<FrameB<int>> out = s.full_processing({in});
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? FrameB<int>() : out[0];
    }
};

using Generations = testing::Types<Scaler8_Gen, Scaler10_Gen, Scaler12_Gen>;
TYPED_TEST_SUITE(ScalerCore, Generations);

TYPED_TEST(ScalerCore, StartsEmptyWithZeroRegisters) {
    EXPECT_EQ(this->s.module_name, "ModuleImplBase");
    EXPECT_TRUE(this->s.fbuffer_reset);
    EXPECT_TRUE(this->s.fbuffer.empty());
    EXPECT_EQ(this->s.config.res_fifo_rdlatency, 0u);
    // The last table word stands for the far end of the register block, showing that zeroing
    // reaches it.
    EXPECT_EQ(this->s.config.i_vcoeff[kCoeffTableWords - 1], 0u);
}

TYPED_TEST(ScalerCore, PassesThroughAtOneToOneWithoutMessages) {
    this->configure_identity(7, 5);
    FrameB<int> in = this->frame(7, 5, 3);
    // Depth and flag are set on the input so that the zeros expected below prove that a filtered
    // frame does not inherit them.
    in.depth = TypeParam::bits;
    in.fixed_depth = 1;
    FrameB<int> out;
    EXPECT_EQ(stderr_of([&] { out = this->run(in); }), "");
    EXPECT_EQ(out.size_str(), "7x5x3");
    EXPECT_EQ(out.data, in.data);
    EXPECT_EQ(out.depth, 0);
    EXPECT_EQ(out.fixed_depth, 0);
    EXPECT_EQ(this->s.config.res_irqstat, 0u);
}

TYPED_TEST(ScalerCore, OtherFrameCountsPassUnscaledWithAWarning) {
    this->configure_identity(4, 4);
    // b also differs from the programmed 4x4, yet only the count is reported: that check ends the
    // processing before sizes are compared.
    const FrameB<int> a = this->frame(4, 4, 1), b = this->frame(3, 2, 1);
    std::vector<FrameB<int>> out;
    EXPECT_EQ(stderr_of([&] {
                  out = this->s.full_processing({a, b});
              }),
              "WARNING: Wrong amount of frames 2\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].data, a.data);
    EXPECT_EQ(out[1].size_str(), "3x2x1");
    EXPECT_EQ(stderr_of([&] { out = this->s.full_processing({}); }),
              "WARNING: Wrong amount of frames 0\n");
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(stderr_of([&] {
                  out = this->s.full_processing_bypass({a, b});
              }),
              "WARNING: Wrong amount of frames 2\n");
    EXPECT_EQ(out.size(), 2u);
    // None of the calls above, filtered or bypassed, may store a frame.
    EXPECT_TRUE(this->s.fbuffer.empty());
}

TYPED_TEST(ScalerCore, FramesOfWidthOrHeightOneComeBackUnchanged) {
    this->configure_identity(5, 5);
    for (auto [w, h] : {std::pair<uint64_t, uint64_t>{1, 5}, {5, 1}, {1, 1}}) {
        FrameB<int> in = this->frame(w, h, 2);
        // The depth survives here, unlike in a filtered frame, because the input itself is
        // returned.
        in.depth = 7;
        FrameB<int> out;
        EXPECT_EQ(stderr_of([&] { out = this->run(in); }),
                  "WARNING: Scaler can't process frame with such resolution: " + in.size_str() +
                      " frame is returned without changing\n");
        EXPECT_EQ(out.data, in.data);
        EXPECT_EQ(out.size_str(), in.size_str());
        EXPECT_EQ(out.depth, 7);
    }
    // A frame that skips the passes does not use up the pending reset. Its size also differs from
    // the registers, but no mismatch warning appears.
    EXPECT_TRUE(this->s.fbuffer_reset);
    EXPECT_TRUE(this->s.fbuffer.empty());
}

TYPED_TEST(ScalerCore, ActiveSizeMismatchWarnsAndUsesTheFrameSize) {
    const FrameB<int> in = this->frame(4, 4, 1);
    // Reset registers: the warning, then the zero output width fails.
    EXPECT_EQ(stderr_of([&] { EXPECT_THROW(this->s.full_processing({in}), std::runtime_error); }),
              "WARNING: Active width and height 0x0 is different to input frame resolution: "
              "4x4x1 actual size will be used\nERROR: Wrong FrameB formats: 0x1x1\n");
    this->configure_identity(4, 4);
    // Only the active width is wrong. Output size and increments still describe 4x4, so using the
    // real frame size gives back the input.
    this->s.config.res_width = 6;
    FrameB<int> out;
    EXPECT_EQ(stderr_of([&] { out = this->run(in); }),
              "WARNING: Active width and height 6x4 is different to input frame resolution: "
              "4x4x1 actual size will be used\n");
    EXPECT_EQ(out.data, in.data);
}

TYPED_TEST(ScalerCore, SamplesOutsideThePrecisionOrEmptyFramesFail) {
    this->configure_identity(3, 3);
    const int max = TypeParam::max_sample;
    FrameB<int> high = this->frame(3, 3, 1), negative = this->frame(3, 3, 1);
    // One sample just above the range and one just below it, placed away from the first sample so
    // that the check has to scan the frame.
    high(2, 1, 0) = max + 1;
    negative(0, 2, 0) = -1;
    const std::string bound = std::to_string(max);
    struct Case {
        FrameB<int> in;
        std::string message;
    };
    // Each case prints a single line. The 0x4x1 frame differs from the programmed 3x3 as well, but
    // fails before any mismatch warning.
    const Case cases[] = {
        {high, "ERROR: Assert: value " + std::to_string(max + 1) + " is out of range 0.." + bound},
        {negative, "ERROR: Assert: value -1 is out of range 0.." + bound},
        {FrameB<int>(0, 4, 1), "ERROR: Wrong FrameB format 0x4x1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            stderr_of([&] { EXPECT_THROW(this->s.full_processing({c.in}), std::runtime_error); }),
            c.message + "\n");
    }
    // Input checks come before the buffer is touched, so it stays empty here, whereas a failing
    // pass leaves a zero frame in it.
    EXPECT_TRUE(this->s.fbuffer_reset);
    EXPECT_TRUE(this->s.fbuffer.empty());
}

// fbuffer_en: zero frame first, then always the previous input in its own size; the buffer
// follows the input whatever fbuffer_en is.
TYPED_TEST(ScalerCore, FrameBufferDelaysByOneFrame) {
    this->configure_identity(4, 4);
    this->s.config.fbuffer_en = 1;
    // b has one column less and one row more than the registers say, so its delayed output shows
    // both repeating and cropping.
    const FrameB<int> a = this->frame(4, 4, 2), b = this->frame(3, 5, 2), c = this->frame(4, 4, 2);
    const FrameB<int> zeros(4, 4, 2);

    // With no previous frame, the first output is the zero frame, while a is stored for the next
    // call.
    std::string messages = stderr_of([&] { EXPECT_EQ(this->run(a).data, zeros.data); });
    EXPECT_FALSE(this->s.fbuffer_reset);
    EXPECT_EQ(this->s.fbuffer.data, a.data);

    // b is smaller and of another size, but a comes out, padded to the 4 x 4 output.
    messages += stderr_of([&] { EXPECT_EQ(this->run(b).data, a.data); });
    // The buffer keeps b's own size and is not fitted to the registers.
    EXPECT_EQ(this->s.fbuffer.size_str(), "3x5x2");

    // The predecessor b, cropped and replicated to the output size.
    FrameB<int> out;
    // Output column 3 repeats column 2 of b, and row 4 of b is dropped. The size of c matches the
    // registers, so this run adds no warning although the smaller b is being filtered.
    messages += stderr_of([&] { out = this->run(c); });
    for (int64_t z = 0; z < 2; ++z)
        for (int64_t y = 0; y < 4; ++y)
            for (int64_t x = 0; x < 4; ++x)
                EXPECT_EQ(out(x, y, z), b(std::min<int64_t>(x, 2), y, z));

    // Switched off: the current frame at once; the buffer still follows.
    this->s.config.fbuffer_en = 0;
    // The buffer holds c at this point, so getting a back proves that the current frame was
    // filtered.
    EXPECT_EQ(this->run(a).data, a.data);
    EXPECT_EQ(this->s.fbuffer.data, a.data);
    this->s.config.fbuffer_en = 1;
    EXPECT_EQ(this->run(c).data, a.data);
    // Only the run that received b warns: the check looks at the incoming frame, not at the
    // buffered one that is filtered.
    EXPECT_EQ(messages,
              "WARNING: Active width and height 4x4 is different to input frame resolution: "
              "3x5x2 actual size will be used\n");
}

TYPED_TEST(ScalerCore, BypassRequestsAZeroFrameNext) {
    this->configure_identity(4, 4);
    this->s.config.fbuffer_en = 1;
    const FrameB<int> a = this->frame(4, 4, 1), b = this->frame(4, 4, 1);
    this->run(a);
    const std::vector<FrameB<int>> bypassed = this->s.full_processing_bypass({b});
    ASSERT_EQ(bypassed.size(), 1u);
    EXPECT_EQ(bypassed[0].data, b.data);
    EXPECT_TRUE(this->s.fbuffer_reset);
    EXPECT_EQ(this->s.fbuffer.data, a.data);  // unchanged until the next frame is filtered
    // The pending reset replaces a with zeros, so the frame from before the bypass never comes
    // out.
    EXPECT_EQ(this->run(b).data, FrameB<int>(4, 4, 1).data);
    // b appears now because the previous filtering run stored it; the bypass itself stored
    // nothing.
    EXPECT_EQ(this->run(a).data, b.data);
}

// A failing pass leaves the buffer as it was before the passes: the pending zero frame (with
// the input's depth and flag) or the previous frame.
TYPED_TEST(ScalerCore, FailedPassKeepsTheBuffer) {
    this->configure_identity(4, 4);
    // A zero output width makes the horizontal pass throw, after the zero frame has been put into
    // the buffer.
    this->s.config.res_owidth = 0;
    FrameB<int> a = this->frame(4, 4, 1);
    a.depth = 9;
    a.fixed_depth = 1;
    // EXPECT_THROW catches the exception inside the lambda, so stderr_of still reaches the end of
    // its capture.
    stderr_of([&] { EXPECT_THROW(this->run(a), std::runtime_error); });
    EXPECT_TRUE(this->s.fbuffer_reset);
    // fbuffer_en is 0 in this test, so the zero frame is prepared even when the current frame is
    // to be filtered.
    EXPECT_EQ(this->s.fbuffer.data, FrameB<int>(4, 4, 1).data);
    EXPECT_EQ(this->s.fbuffer.depth, 9);
    EXPECT_EQ(this->s.fbuffer.fixed_depth, 1);

    this->s.config.res_owidth = 4;
    this->run(a);
    EXPECT_EQ(this->s.fbuffer.depth, 9);
    // filter_swap is 0, so the horizontal pass has already succeeded when the vertical one throws,
    // and still the new frame must not replace a.
    this->s.config.res_oheight = 0;
    stderr_of([&] { EXPECT_THROW(this->run(this->frame(4, 4, 1)), std::runtime_error); });
    EXPECT_FALSE(this->s.fbuffer_reset);
    EXPECT_EQ(this->s.fbuffer.data, a.data);
}

// Horizontal gain 1.5 and vertical gain 0.5 on a constant 200 at 8 bits: horizontal first
// clips 300 to 255 and halves it to 128; vertical first gives 100, then 150.
TEST(ScalerFilterOrder, SwapRunsTheVerticalPassFirst) {
    Scaler3<Scaler8_Gen> s;
    auto& c = s.config;
    // The increments are 5/3 and 4/6 of 0x100000, rounded down. The vertical one is below 1:1,
    // hence the centre tap 2 in the vertical set.
    set_geometry(c, {5, 4, 3, 6, 0x1AAAAA, 0xAAAAA});
    FrameB<int> h = coef_set(), v = coef_set();
    // The same gain in every phase makes the result independent of position.
    for (unsigned p = 0; p < kFilterPhases; ++p) {
        h(3, p, 0) = 96;
        v(2, p, 0) = 32;
    }
    pack_set(c.i_hcoeff, 0, h);
    pack_set(c.i_vcoeff, 0, v);
    FrameB<int> in(5, 4, 2);
    for (int& x : in.data) x = 200;
    // Without the clip both orders would give 150, so 128 proves that the horizontal result was
    // limited before the vertical pass: (255 * 32 + 32) >> 6 = 128.
    for (auto [swap, expected] : {std::pair<uint32_t, int>{0, 128}, {1, 150}}) {
        c.filter_swap = swap;
        const std::vector<FrameB<int>> out = s.full_processing({in});
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].size_str(), "3x6x2");
        EXPECT_EQ(out[0].data, std::vector<int>(36, expected)) << swap;
    }
}

// The instance composes its own passes in the order filter_swap asks for.
TEST(ScalerFilterOrder, OutputsEqualTheComposedPasses) {
    std::mt19937 rng(8);
    Scaler3<Scaler10_Gen> s;
    auto& c = s.config;
    set_geometry(c, {9, 7, 5, 11, 0x1C0000, 0x9A000});
    // Two different sets other than 0 check that each pass follows its own set register.
    c.res_hfilt_coefset = 4;
    c.res_vfilt_coefset = 9;
    pack_set(c.i_hcoeff, 4, random_set(rng));
    pack_set(c.i_vcoeff, 9, random_set(rng));
    const FrameB<int> in = random_frame(rng, 9, 7, 3, 0, Scaler10_Gen::max_sample);
    c.filter_swap = 0;
    const FrameB<int> hv = s.full_processing({in})[0];
    // The single passes read the same registers as the full run, so this compares the order and
    // not the filter arithmetic.
    EXPECT_EQ(hv.data, s.vfilt_process(s.hfilt_process(in)).data);
    c.filter_swap = 1;
    const FrameB<int> vh = s.full_processing({in})[0];
    EXPECT_EQ(vh.data, s.hfilt_process(s.vfilt_process(in)).data);
    EXPECT_EQ(vh.size_str(), "5x11x3");
    // Random weights must make the two orders differ, otherwise the equalities above would say
    // nothing about filter_swap.
    EXPECT_NE(hv.data, vh.data);
}

// The core without the frame buffer: horizontal pass first, and a plain pass-through bypass.
TEST(ScalerWithoutBuffer, FiltersHorizontallyFirstAndBypassesUnchanged) {
    std::mt19937 rng(12);
    Scaler<Scaler12_Gen, Scaler3_Config<Scaler12_Gen>> s;
    set_geometry(s.config, {6, 5, 4, 9, 0x180000, 0x90000});
    pack_set(s.config.i_hcoeff, 0, random_set(rng));
    pack_set(s.config.i_vcoeff, 0, random_set(rng));
    const FrameB<int> in = random_frame(rng, 6, 5, 2, 0, 4095);
    const std::vector<FrameB<int>> out = s.full_processing({in});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, s.vfilt_process(s.hfilt_process(in)).data);
    // Runs on the instance that has just filtered, and must return the input at its own 6x5 size
    // rather than the programmed 4x9.
    const std::vector<FrameB<int>> bypassed = s.full_processing_bypass({in});
    ASSERT_EQ(bypassed.size(), 1u);
    EXPECT_EQ(bypassed[0].data, in.data);
}

}  // namespace
