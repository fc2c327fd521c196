// Frame processing through the C interface: the input size check, the output
// and probe records, result codes and the process-wide state's lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "support/refused_allocation.h"

namespace api_test {
namespace {

// Samples of a good frame are never negative, so a -7 found after a call marks a sample that the
// call did not write.
constexpr int32_t kSentinel = -7;
// Compared with the whole of stdout, so the line feed and the absence of any other text count too.
const char* const kSkipNotice = "quorix_process_frames: Skip incorrect input frame #0\n";

// Probe record naming a module, with its own output buffer of `samples` samples.
struct Probe {
    quorix_probe_t record{};
    // The record points into this vector's heap storage. Moving a Probe, as a growing
    // std::vector<Probe> does, keeps that pointer good; a copy's record would still point at the
    // buffer of the Probe it was copied from.
    std::vector<int32_t> buffer;

    // With samples == 0 the record gets a null pointer and size 0, which is how a test asks for a
    // probe without a buffer.
    Probe(const char* name, size_t samples) : buffer(samples, kSentinel) {
        std::snprintf(record.name, sizeof record.name, "%s", name);
        // The size is in bytes: 144 samples give 576.
        record.probe_frame.size = buffer.size() * sizeof(int32_t);
        record.probe_frame.data = buffer.empty() ? nullptr : buffer.data();
        // Marks that no frame here has as its sizes. A call that succeeds replaces them, with
        // zeros when there is nothing to deliver, while a failing call must leave them, so the two
        // outcomes can be told apart.
        record.probe_frame.width = record.probe_frame.height = 0xBEEF;
        record.probe_frame.layers = 0xBEEF;
        record.probe_frame.depth = 0xEE;
    }
};

void expect_sizes(const quorix_frame_t& r, uint16_t w, uint16_t h, uint16_t l, uint8_t d) {
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
    EXPECT_EQ(r.layers, l);
    EXPECT_EQ(r.depth, d);
}

// Each test starts from a 1:1 set-up with input and output of the same size. A test changes the
// input, output or registers as it needs, calls run(), then reads the reported sizes from out and
// the samples from output.
class FramesTest : public ApiTest {
  protected:
    // A 12-bit 8x6 RGB frame, 1:1 in both directions on the 12-bit datapath.
    void SetUp() override {
        ApiTest::SetUp();
        input = pattern_frame(8, 6, 3, 12);
        // The last two arguments are the steps across and down: 2 across turns a width of 8 into
        // 4.
        program_scale(8, 6, 1, 1);
        // Depth 0 here is only a placeholder: the depth of the result is reported in out, not in
        // output.
        output = HostFrame(8, 6, 3, 0);
        std::fill(output.samples.begin(), output.samples.end(), kSentinel);
    }

    // The C call takes a plain array of records, so the records are copied out of the probes and
    // copied back afterwards. Samples need no copying back, as each record points at its own
    // Probe's buffer.
    quorix_error_t run(std::vector<Probe>& probes, int32_t trace = 0) {
        quorix_frame_t in = input.record();
        // Taken anew for each call, so a test may replace output by a frame of another size before
        // it calls run().
        out = output.record();
        std::vector<quorix_probe_t> records;
        for (auto& p : probes) records.push_back(p.record);
        const quorix_error_t rc =
            quorix_process_frames(&in, &out, records.data(), records.size(), trace);
        // Done whatever rc is, so that a test can also see what a failed call did to the records.
        for (size_t i = 0; i < probes.size(); ++i) probes[i].record = records[i];
        return rc;
    }
    quorix_error_t run() {
        std::vector<Probe> none;
        return run(none);
    }

    HostFrame input, output;
    // The output record as the last call left it; its data pointer leads into output.samples.
    quorix_frame_t out{};
};

TEST_F(FramesTest, IdentityCoefficientsReturnTheInputInPixelOrder) {
    ASSERT_EQ(run(), kOk);
    expect_sizes(out, 8, 6, 3, 12);
    EXPECT_EQ(out.size, output.bytes());
    EXPECT_EQ(output.samples, input.samples);
}

// Calls in a row with inputs of other sizes and layer counts, each of which must come back
// whole: nothing of an earlier call's input may show through.
TEST_F(FramesTest, ConsecutiveInputsOfOtherSizesComeBackWhole) {
    struct Size {
        uint16_t w, h, l;
    };
    // Sample counts go 144, 96, 144, 480, 12, 640. Storage kept from one call is thus at times too
    // large for the next frame and at times too small, and the layer count changes while width and
    // height stay.
    for (const Size& s : {Size{8, 6, 3}, Size{8, 6, 2}, Size{8, 6, 3}, Size{16, 10, 3},
                          Size{4, 3, 1}, Size{16, 10, 4}}) {
        program_scale(s.w, s.h, 1, 1);
        input = pattern_frame(s.w, s.h, s.l, 12);
        // i % 7 is at most 6, so the XOR changes only the low three bits and a 12-bit sample stays
        // within 12 bits.
        for (size_t i = 0; i < input.samples.size(); ++i)
            input.samples[i] ^= static_cast<int32_t>(i % 7);  // differs from call to call
        output = HostFrame(s.w, s.h, s.l, 0);
        ASSERT_EQ(run(), kOk);
        expect_sizes(out, s.w, s.h, s.l, 12);
        EXPECT_EQ(output.samples, input.samples) << s.w << "x" << s.h << "x" << s.l;
    }
}

// Every generation's frame buffer holds the input of the last call, whichever generation the
// switch selects and however the storage of inputs and buffers is passed around between calls.
TEST_F(FramesTest, EveryGenerationBuffersTheLastInputAcrossCalls) {
    // The register takes its value as hexadecimal text: C, A and 8 select the 12-, 10- and 8-bit
    // generation.
    for (const char* bits : {"C", "A", "8"}) {
        SCOPED_TRACE(bits);
        // The reset also drops the scaling registers, so program_scale has to come after it.
        ASSERT_EQ(quorix_reset(), kOk);
        program_scale(8, 6, 1, 1);
        std::vector<HostFrame> inputs;
        for (int k = 0; k < 3; ++k) {
            inputs.push_back(pattern_frame(8, 6, 3, 12));
            // A different factor and offset in each round makes the three frames differ, and the
            // mask keeps them in 12 bits: a sample of 1000 becomes 3000, then 4001, then 5002 &
            // 0xFFF = 906.
            for (auto& v : inputs.back().samples) v = (v * (k + 3) + k) & 0xFFF;
            input = inputs.back();
            ASSERT_EQ(run(), kOk);
        }
        // Switched only after the three runs, so the generation now selected must have stored its
        // input while another one may have been delivering the output.
        write_reg("i_rescaler.top.scaler_bits", bits);
        write_reg("i_rescaler.config.fbuffer_en", "1");
        // This frame must not come out: with the frame buffer on, the output is the input of the
        // call before, inputs.back().
        input = pattern_frame(8, 6, 3, 12);
        ASSERT_EQ(run(), kOk);
        // Narrower generations drop low bits: the shift is 0 for C, 2 for A and 4 for 8, so a
        // sample of 906 is expected as 906, 226 or 56, and the depth as 12, 10 or 8.
        const int shift = 12 - std::stoi(bits, nullptr, 16);
        std::vector<int32_t> expected = inputs.back().samples;
        for (auto& v : expected) v >>= shift;
        expect_sizes(out, 8, 6, 3, static_cast<uint8_t>(12 - shift));
        EXPECT_EQ(output.samples, expected);
    }
}

// A frame with a sample out of range fails the unit and leaves every generation's frame buffer
// holding the last good input, while frames of one size in a row reuse the buffers' storage;
// with three layers and with one, whose range is gathered by a loop of its own.
TEST_F(FramesTest, FailingFrameLeavesEveryFrameBufferAsItWas) {
    // The values just outside the 12-bit range 0 to 4095 on either side, and the two ends of
    // int32_t.
    const int32_t bad_samples[] = {4096, -1, INT32_MIN, INT32_MAX};
    for (const uint16_t layers : {3, 1}) {
        output = HostFrame(8, 6, layers, 0);
        for (const char* bits : {"C", "A", "8"}) {
            for (const int32_t bad : bad_samples) {
                SCOPED_TRACE(std::to_string(layers) + " layers, " + bits + " " +
                             std::to_string(bad));
                ASSERT_EQ(quorix_reset(), kOk);
                program_scale(8, 6, 1, 1);
                HostFrame last = pattern_frame(8, 6, layers, 12);
                // Two good frames with different contents: a sample v becomes 5v, then 6v + 3,
                // modulo 4096. Only the second may be found in the buffers later.
                for (int k = 0; k < 2; ++k) {
                    last = pattern_frame(8, 6, layers, 12);
                    for (auto& v : last.samples) v = (v * (k + 5) + 3 * k) & 0xFFF;
                    input = last;
                    ASSERT_EQ(run(), kOk);
                }
                input = last;
                // The bad sample sits just past the middle, at index 73 of 144 or 25 of 48. Good
                // samples come before it, so a buffer filled while the range was still being
                // checked would already be altered.
                input.samples[input.samples.size() / 2 + 1] = bad;
                testing::internal::CaptureStderr();
                EXPECT_EQ(run(), kFailure);
                EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: "),
                          std::string::npos);

                write_reg("i_rescaler.top.scaler_bits", bits);
                write_reg("i_rescaler.config.fbuffer_en", "1");
                // A good frame that pushes out the stored one. The output must be last, and
                // neither the refused frame nor this one.
                input = pattern_frame(8, 6, layers, 12);
                ASSERT_EQ(run(), kOk);
                const int shift = 12 - std::stoi(bits, nullptr, 16);
                std::vector<int32_t> expected = last.samples;
                for (auto& v : expected) v >>= shift;
                EXPECT_EQ(output.samples, expected);
            }
        }
    }
}

TEST_F(FramesTest, HalvingTheWidthPicksEverySecondColumnOfEveryLayer) {
    program_scale(8, 6, 2, 1);
    ASSERT_EQ(run(), kOk);
    expect_sizes(out, 4, 6, 3, 12);
    HostFrame expected(4, 6, 3, 12);
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 4; ++x)
            for (unsigned l = 0; l < 3; ++l) expected.at(x, y, l) = input.at(2 * x, y, l);
    // The halved frame has 72 samples, packed from the start of a buffer made for 144; the unused
    // tail is cut off before the vectors are compared whole.
    output.samples.resize(expected.samples.size());
    EXPECT_EQ(output.samples, expected.samples);
}

// The settings of a unit after a reset are its own, whatever the units before the reset had:
// halving the width, passing through at 1:1, halving again.
TEST_F(FramesTest, UnitsAfterAResetTakeTheirOwnSettings) {
    HostFrame halved(4, 6, 3, 12);
    for (unsigned y = 0; y < 6; ++y)
        for (unsigned x = 0; x < 4; ++x)
            for (unsigned l = 0; l < 3; ++l) halved.at(x, y, l) = input.at(2 * x, y, l);
    for (const uint32_t hstep : {2u, 1u, 2u}) {
        SCOPED_TRACE(hstep);
        ASSERT_EQ(quorix_reset(), kOk);
        program_scale(8, 6, hstep, 1);
        ASSERT_EQ(run(), kOk);
        expect_sizes(out, static_cast<uint16_t>(8 / hstep), 6, 3, 12);
        const std::vector<int32_t>& expected = hstep == 2 ? halved.samples : input.samples;
        // Only as many samples as the frame has are compared: after a halved frame the second half
        // of output still holds what was there before.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), output.samples.begin()));
    }
}

TEST_F(FramesTest, NullOutputBufferReportsZeroSizesAndKeepsSizeAndPointer) {
    quorix_frame_t in = input.record();
    quorix_frame_t o{};
    // Nonzero marks, so that the zeros found afterwards must have been written by the call.
    o.width = o.height = o.layers = 99;
    o.depth = 9;
    o.size = 1234;
    o.data = nullptr;
    // A null output buffer is no failure: the unit runs, and sizes of zero say that nothing was
    // delivered.
    ASSERT_EQ(quorix_process_frames(&in, &o, nullptr, 0, 0), kOk);
    expect_sizes(o, 0, 0, 0, 0);
    EXPECT_EQ(o.size, 1234u);
    EXPECT_EQ(o.data, nullptr);
}

TEST_F(FramesTest, ShortOutputBufferGetsWholeSamplesOnlyAndFullSizes) {
    output.samples.assign(output.samples.size(), kSentinel);
    quorix_frame_t in = input.record();
    out = output.record();
    // 23 bytes hold 23 / 4 = 5 samples; the 3 bytes left over must stay untouched, which the
    // sentinel in sample 5 shows. The sizes still describe the full frame, so they do not tell how
    // many samples arrived.
    out.size = 4 * 5 + 3;  // room for five whole samples
    ASSERT_EQ(quorix_process_frames(&in, &out, nullptr, 0, 0), kOk);
    expect_sizes(out, 8, 6, 3, 12);
    for (size_t i = 0; i < output.samples.size(); ++i)
        EXPECT_EQ(output.samples[i], i < 5 ? input.samples[i] : kSentinel) << i;
}

TEST_F(FramesTest, ProbesReceiveTheFirstCapturedFrameOfTheirModule) {
    const size_t n = input.samples.size();
    std::vector<Probe> probes;
    probes.emplace_back("sw", n);
    probes.emplace_back("scaler8", n);
    probes.emplace_back("pipe_start", n);  // the start module captures nothing
    probes.emplace_back("", n);            // the final output reaches the host through out only
    probes.emplace_back("scaler10", 0);    // no buffer: zero sizes although frames were captured
    probes.emplace_back("sw", n);          // a second request for one module is served too
    probes.emplace_back("nosuchmodule", n);
    ASSERT_EQ(run(probes), kOk);

    // The captures are copies: the output still receives the frame.
    expect_sizes(out, 8, 6, 3, 12);
    EXPECT_EQ(output.samples, input.samples);
    expect_sizes(probes[0].record.probe_frame, 8, 6, 3, 12);
    EXPECT_EQ(probes[0].buffer, input.samples);
    expect_sizes(probes[5].record.probe_frame, 8, 6, 3, 12);
    EXPECT_EQ(probes[5].buffer, input.samples);

    // The 8-bit scaler captures its frame although the 12-bit datapath feeds the output. Its
    // samples have lost their low four bits: 1000 arrives as 62.
    expect_sizes(probes[1].record.probe_frame, 8, 6, 3, 8);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(probes[1].buffer[i], input.samples[i] >> 4) << i;

    // Requests that cannot be served, an unknown module among them, do not fail the call. Their
    // sizes become 0, the size field keeps the buffer's capacity in bytes, and no sample is
    // written.
    for (size_t k : {2, 3, 4, 6}) {
        SCOPED_TRACE(probes[k].record.name);
        expect_sizes(probes[k].record.probe_frame, 0, 0, 0, 0);
        EXPECT_EQ(probes[k].record.probe_frame.size, probes[k].buffer.size() * 4);
        for (int32_t s : probes[k].buffer) ASSERT_EQ(s, kSentinel);
    }
}

TEST_F(FramesTest, TraceWritesTheWalkToStdoutOnlyWhenAsked) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(run(), kOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    std::vector<Probe> none;
    testing::internal::CaptureStdout();
    ASSERT_EQ(run(none, 1), kOk);
    // The text is compared whole, with the blank that starts its first line. The first line walks
    // the 12-bit path to the end; the other two are the branches from pipe_start through the
    // narrower scalers to sw.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " pipe_start scaler12 sw final\n"
              "pipe_start 2 ->  scaler10 sw\n"
              "pipe_start 3 ->  scaler8 sw\n");
}

// Input records that fail the size check: the notice, then the unit runs on an
// empty frame, which the scalers reject.
struct SkipCase {
    // Also the last part of the test's name, so it must be unique and made of letters and digits
    // only.
    const char* what;
    uint16_t width, height, layers;
    // The size the record claims, not that of the memory behind it: the test always passes a
    // buffer of 16 samples, so these records must be turned down before samples are read.
    uint64_t size;
    bool null_data;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in SkipCase's namespace;
// without it a failing case would be printed as raw bytes.
void PrintTo(const SkipCase& c, std::ostream* os) {
    *os << c.what;
}

class SkippedInputTest : public FramesTest, public testing::WithParamInterface<SkipCase> {};

TEST_P(SkippedInputTest, PrintsTheNoticeFailsAndLeavesTheRecordsAlone) {
    const SkipCase& c = GetParam();
    std::vector<int32_t> dummy(16, 1);
    quorix_frame_t in{};
    in.width = c.width;
    in.height = c.height;
    in.layers = c.layers;
    in.depth = 12;
    in.size = c.size;
    in.data = c.null_data ? nullptr : dummy.data();
    out = output.record();
    const quorix_frame_t before = out;
    Probe probe("sw", 4);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const quorix_error_t rc = quorix_process_frames(&in, &out, &probe.record, 1, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kSkipNotice);
    EXPECT_EQ(rc, kFailure);
    // The message names 0x0x0 and not the record's own sizes, because the unit ran on the empty
    // frame that replaced the input.
    EXPECT_EQ(err, "ERROR: Wrong FrameB format 0x0x0\n");
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    expect_sizes(probe.record.probe_frame, 0xBEEF, 0xBEEF, 0xBEEF, 0xEE);
    for (int32_t s : output.samples) ASSERT_EQ(s, kSentinel);
}

// NullData claims the full 576 bytes, so only its null pointer can cause the skip, and
// OneByteShort claims 575. For 32768 x 32768 x 4 a 32-bit sample count would wrap to 0 and let the
// record through.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedInputTest,
    testing::Values(SkipCase{"NullData", 8, 6, 3, 8 * 6 * 3 * 4, true},
                    SkipCase{"OneByteShort", 8, 6, 3, 8 * 6 * 3 * 4 - 1, false},
                    // 2^32 samples need 2^34 bytes: the product must not wrap.
                    SkipCase{"ProductNeedsThirtyFiveBits", 32768, 32768, 4, (1ull << 34) - 1,
                             false},
                    SkipCase{"LargestSizesShortBuffer", 65535, 65535, 65535, 64, false}),
    [](const testing::TestParamInfo<SkipCase>& info) { return info.param.what; });

TEST_F(FramesTest, ZeroWidthPassesTheSizeCheckAndFailsInTheScalers) {
    std::vector<int32_t> dummy(4, 1);
    quorix_frame_t in{};
    in.width = 0;
    in.height = 6;
    in.layers = 3;
    in.depth = 12;
    // A width of 0 needs 0 * 6 * 3 * 4 = 0 bytes, so size 0 is enough and no notice is printed.
    // The frame keeps its sizes, hence 0x6x3 in the message where a skipped input gives 0x0x0.
    in.size = 0;
    in.data = dummy.data();
    out = output.record();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_process_frames(&in, &out, nullptr, 0, 0), kFailure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Wrong FrameB format 0x6x3\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(FramesTest, AllocationFailureOfTheInputGivesOneAndTouchesNothing) {
    QUORIX_SKIP_UNLESS_REFUSED_ALLOCATIONS_FAIL();
    std::vector<int32_t> dummy(4, 1);
    quorix_frame_t in{};
    in.width = in.height = in.layers = 65535;  // 2^48 samples
    in.depth = 12;
    // The largest claim possible, so the size check passes and the call gets as far as allocating
    // its copy of the input. That failure has a result code of its own and prints no skip notice.
    in.size = ~uint64_t{0};
    in.data = dummy.data();
    out = output.record();
    const quorix_frame_t before = out;
    Probe probe("sw", 4);
    testing::internal::CaptureStdout();
    EXPECT_EQ(quorix_process_frames(&in, &out, &probe.record, 1, 0), kNoInputBuffer);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    expect_sizes(probe.record.probe_frame, 0xBEEF, 0xBEEF, 0xBEEF, 0xEE);

    quorix_frame_desc_t desc{};
    desc.width = desc.height = desc.layers = 65535;
    desc.size = ~uint64_t{0};
    quorix_frame_desc_t out_desc{};
    // A mark that must survive, as the descriptor form too has to leave its output record alone on
    // this failure.
    out_desc.width = 77;
    EXPECT_EQ(quorix_process_frames_desc(&desc, dummy.data(), &out_desc, output.samples.data()),
              kNoInputBuffer);
    EXPECT_EQ(out_desc.width, 77);
}

TEST_F(FramesTest, ProcessingFailureLeavesOutputAndProbesAsPassed) {
    // No generation has 9 bits, so the unit fails although the input frame itself is good.
    write_reg("i_rescaler.top.scaler_bits", "9");
    quorix_frame_t in = input.record();
    out = output.record();
    const quorix_frame_t before = out;
    Probe probe("scaler12", input.samples.size());
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_process_frames(&in, &out, &probe.record, 1, 0), kFailure);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: "), std::string::npos);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    expect_sizes(probe.record.probe_frame, 0xBEEF, 0xBEEF, 0xBEEF, 0xEE);
    for (int32_t s : output.samples) ASSERT_EQ(s, kSentinel);
}

TEST_F(FramesTest, NullRecordsAreFailures) {
    quorix_frame_t in = input.record();
    out = output.record();
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_process_frames(nullptr, &out, nullptr, 0, 0), kFailure);
    EXPECT_EQ(quorix_process_frames(&in, nullptr, nullptr, 0, 0), kFailure);
    // A null probe array fails only because the count is 1; with count 0 it is accepted, as the
    // other calls here show.
    EXPECT_EQ(quorix_process_frames(&in, &out, nullptr, 1, 0), kFailure);
    // Samples are passed here, so the descriptor is needed and its absence is a failure; without
    // samples it would not be looked at.
    EXPECT_EQ(quorix_process_frames_desc(nullptr, input.samples.data(), nullptr, nullptr),
              kFailure);
    EXPECT_EQ(quorix_get_frames_number(nullptr, nullptr), kFailure);
    testing::internal::GetCapturedStderr();
    for (int32_t s : output.samples) ASSERT_EQ(s, kSentinel);
}

TEST_F(FramesTest, DescriptorFormGivesTheSameOutput) {
    quorix_frame_desc_t in_desc{input.width, input.height, input.layers, input.depth,
                                input.bytes()};
    quorix_frame_desc_t out_desc{};
    // The capacity in bytes has to be filled in before the call, which otherwise would have no
    // room to write to.
    out_desc.size = output.bytes();
    ASSERT_EQ(quorix_process_frames_desc(&in_desc, input.samples.data(), &out_desc,
                                         output.samples.data()),
              kOk);
    EXPECT_EQ(out_desc.width, 8);
    EXPECT_EQ(out_desc.height, 6);
    EXPECT_EQ(out_desc.layers, 3);
    EXPECT_EQ(out_desc.depth, 12);
    EXPECT_EQ(out_desc.size, output.bytes());
    EXPECT_EQ(output.samples, input.samples);

    // The marks 1 to 4 must turn into zeros while the size stays 5, the same rule as for a frame
    // record without a buffer.
    out_desc = quorix_frame_desc_t{1, 2, 3, 4, 5};
    ASSERT_EQ(quorix_process_frames_desc(&in_desc, input.samples.data(), &out_desc, nullptr), kOk);
    EXPECT_EQ(out_desc.width, 0);
    EXPECT_EQ(out_desc.height, 0);
    EXPECT_EQ(out_desc.layers, 0);
    EXPECT_EQ(out_desc.depth, 0);
    EXPECT_EQ(out_desc.size, 5u);
}

TEST_F(FramesTest, DescriptorFormWithoutSamplesNeverReadsTheDescriptor) {
    quorix_frame_desc_t out_desc{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Null samples decide first: the call takes the path of a skipped input, with notice and empty
    // frame, and the null descriptor is not an error of its own.
    EXPECT_EQ(quorix_process_frames_desc(nullptr, nullptr, &out_desc, output.samples.data()),
              kFailure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Wrong FrameB format 0x0x0\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kSkipNotice);
}

TEST_F(FramesTest, FramesNumberIsOneAndOne) {
    // Start values other than 1, so that both results must have been written.
    uint64_t a = 5, b = 6;
    EXPECT_EQ(quorix_get_frames_number(&a, &b), kOk);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 1u);
}

// With the frame buffer on, the block outputs the previous input; a reset
// brings back the fresh state, whose first output is the zero frame.
TEST_F(FramesTest, ResetStartsAgainFromTheResetState) {
    // Sets the registers on every call, since a reset in between clears them, and returns the
    // samples of a result of its own, leaving the fixture's output unused.
    const auto run_delayed = [&](const HostFrame& frame) {
        program_scale(8, 6, 1, 1);
        write_reg("i_rescaler.config.fbuffer_en", "1");
        HostFrame copy = frame;
        quorix_frame_t in = copy.record();
        HostFrame result(8, 6, 3, 0);
        quorix_frame_t o = result.record();
        // An EXPECT is needed here: ASSERT macros return without a value, which a lambda that
        // returns samples does not allow.
        EXPECT_EQ(quorix_process_frames(&in, &o, nullptr, 0, 0), kOk);
        return result.samples;
    };
    const HostFrame second = pattern_frame(8, 6, 3, 11);
    const std::vector<int32_t> zeros(input.samples.size(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_delayed(input), zeros);
    EXPECT_EQ(run_delayed(second), input.samples);
    ASSERT_EQ(quorix_reset(), kOk);
    // Both start at 1, so a 0 afterwards can only come from the read.
    uint32_t flags = 1, rdlatency = 1;
    ASSERT_EQ(quorix_read_config(&flags, 0x004, 1), kOk);
    ASSERT_EQ(quorix_read_config(&rdlatency, 0x03C, 1), kOk);
    EXPECT_EQ(flags, 0u);      // fbuffer_en back at its reset value
    EXPECT_EQ(rdlatency, 0u);  // the generations' default configuration ran again
    // At this point second is the last input given. Had the reset kept the frame buffer's
    // contents, second would come out here instead of zeros.
    EXPECT_EQ(run_delayed(input), zeros);
    EXPECT_EQ(run_delayed(second), input.samples);
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace api_test
