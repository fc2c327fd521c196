// The scaler block's top level: its graph, generation selection, register access.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/mem.h"
#include "model/top.h"
#include "support/param_name.h"

namespace {

// Register addresses passed to write_config and read_config. The values behind them are reached
// either this way or directly through top->config, as program_identity does.
constexpr unsigned kScalerBitsAddr = 0x400;
constexpr unsigned kFifoRdlatencyAddr = 0x03C;
constexpr unsigned kIrqstatAddr = 0x000;
constexpr unsigned kVbicontrolAddr = 0x034;
// The filter step that moves one input sample per output sample. Twice this value takes two, which
// is how halve_width below turns a width of 4 into 2.
constexpr unsigned kUnityTincValue = 0x100000;

// 4x3 frame of depth 8 with samples 0..11.
FrameB<int> ramp_frame() {
    FrameB<int> f(4, 3, 1, 8);
    for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<int>(i);
    return f;
}

class TopTest : public ::testing::Test {
  protected:
    // Every run goes through script, so its memory pointer is set before any test body starts.
    // memory is declared ahead of script and top and is therefore destroyed after both.
    TopTest() : top(std::make_unique<Top>()) { script.memory = &memory; }

    // A null mask replaces the whole word; MaskedWriteTest covers the partial case.
    void write(unsigned address, unsigned value) { top->write_config(&value, nullptr, address, 1); }
    unsigned read(unsigned address) const {
        unsigned v = 0;
        top->read_config(&v, address, 1);
        return v;
    }

    // 1:1 pass-through of both filter passes for a frame of the given size.
    void program_identity(unsigned width, unsigned height) {
        // Sets sizes, steps and one coefficient per pass, but leaves scaler_bits alone. A test may
        // therefore choose the generation before or after this call, and gets the reset selection
        // if it chooses none.
        Config& c = top->config;
        c.res_width = c.res_owidth = static_cast<uint16_t>(width);
        c.res_height = c.res_oheight = static_cast<uint16_t>(height);
        c.res_hfilt_tinc = c.res_vfilt_tinc = kUnityTincValue;
        // The 64 sits in the top byte of the word for tap 3, and one byte lower for tap 2 in the
        // vertical word. The other taps in each word become 0, so a single input sample carries
        // the full weight.
        c.hcoeff[0x20] = 64u << 24;  // set 0, phase 16, tap 3
        c.vcoeff[0] = 64u << 16;     // set 0, phase 0, tap 2
    }

    Frames run(const Frames& in) {
        // The output vector is sized to one slot before the call, and process fills that slot.
        Frames out(1);
        top->process(script, in, out);
        return out;
    }

    Memory memory;
    ProcScript script;
    std::unique_ptr<Top> top;
};

TEST_F(TopTest, GraphAfterConstruction) {
    // The order of connections matters: it is the order in which the branches run, as
    // TraceOfOneUnit shows.
    ASSERT_EQ(top->pipe_start.connections.size(), 3u);
    EXPECT_EQ(top->pipe_start.name, "pipe_start");
    EXPECT_EQ(top->pipe_start.connections[0].module, &top->scaler12);
    EXPECT_EQ(top->pipe_start.connections[1].module, &top->scaler10);
    EXPECT_EQ(top->pipe_start.connections[2].module, &top->scaler8);
    EXPECT_EQ(top->pipe_start.connections[0].ref, -1);
    EXPECT_EQ(top->scaler12.name, "scaler12");
    EXPECT_EQ(top->scaler10.name, "scaler10");
    EXPECT_EQ(top->scaler8.name, "scaler8");
    EXPECT_EQ(top->scaler12.scaler[0].module_name, "scaler12");
    // Switch positions are named by bit depth, not by index, so scaler_bits can be used directly
    // as a position. Until a unit is processed the position is -1, meaning none chosen.
    EXPECT_EQ(top->sw.enabled_refs, (std::vector<int>{12, 10, 8}));
    EXPECT_EQ(top->sw.position[0], -1);
    EXPECT_EQ(top->sw.output_pos, 1);
    EXPECT_EQ(top->scaler8.output_pos, 0);
    EXPECT_EQ(&top->interrupt, &top->irq);
    EXPECT_EQ(top->context, 0u);
}

TEST_F(TopTest, StatusRegistersReadZeroAfterConstructionAndAfterEveryFrame) {
    EXPECT_EQ(read(kFifoRdlatencyAddr), 0u);
    EXPECT_EQ(read(kIrqstatAddr), 0u);
    EXPECT_EQ(read(kVbicontrolAddr), 0xF000u);  // others keep their reset values
    // A nonzero value is stored and read back first, so the zero seen after the frame can only
    // come from processing it.
    write(kFifoRdlatencyAddr, 0x123);
    EXPECT_EQ(read(kFifoRdlatencyAddr), 0x123u);
    program_identity(4, 3);
    run({ramp_frame()});
    EXPECT_EQ(read(kFifoRdlatencyAddr), 0u);
    EXPECT_EQ(read(kIrqstatAddr), 0u);
}

// The gain is 2 to the power of (scaler_bits - 8): 16 for 12 bits, 4 for 10 and 1 for 8. The last
// ramp sample, 11, thus leaves the 12-bit generation as 176.
struct GenerationCase {
    unsigned scaler_bits;
    int gain;  // an 8-bit input is shifted up to the generation's precision
};

class GenerationTest : public TopTest, public ::testing::WithParamInterface<GenerationCase> {};

TEST_P(GenerationTest, ScalerBitsSelectsTheGenerationsOutput) {
    const GenerationCase& c = GetParam();
    program_identity(4, 3);
    write(kScalerBitsAddr, c.scaler_bits);
    // The checks below rely on this order: entry 0 captures the switch, entry 1 the selected
    // scaler. Both must hold the same samples as the unit's output.
    script.frame_outputs = {OD("sw", ""), OD("scaler" + std::to_string(c.scaler_bits), "")};
    const Frames out = run({ramp_frame()});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].width, 4u);
    EXPECT_EQ(out[0].height, 3u);
    EXPECT_EQ(out[0].depth, c.scaler_bits);
    for (std::size_t i = 0; i < out[0].data.size(); ++i)
        EXPECT_EQ(out[0].data[i], static_cast<int>(i) * c.gain) << "sample " << i;
    EXPECT_EQ(top->sw.position[0], static_cast<int>(c.scaler_bits));
    ASSERT_EQ(script.frame_outputs[0].frames.size(), 1u);
    EXPECT_EQ(script.frame_outputs[0].frames[0].data, out[0].data);
    EXPECT_EQ(script.frame_outputs[1].frames[0].data, out[0].data);
}

INSTANTIATE_TEST_SUITE_P(Generations, GenerationTest,
                         ::testing::Values(GenerationCase{12, 16}, GenerationCase{10, 4},
                                           GenerationCase{8, 1}),
                         [](const testing::TestParamInfo<GenerationCase>& i) {
                             return "scaler" + param_name::dec(i.param.scaler_bits);
                         });

TEST_F(TopTest, EveryGenerationRunsWhateverIsSelected) {
    program_identity(4, 3);
    // No selection is written here, yet each scaler must record one frame: the switch chooses
    // whose result is passed on, not who runs.
    script.frame_outputs = {OD("scaler12", ""), OD("scaler10", ""), OD("scaler8", "")};
    run({ramp_frame()});
    for (const OD& od : script.frame_outputs) EXPECT_EQ(od.frames.size(), 1u) << od.name;
}

TEST_F(TopTest, UnknownScalerBitsStopsTheUnit) {
    program_identity(4, 3);
    // A good unit at 10 comes first, so the switch holds a position other than its initial -1. The
    // final check can then show that the refused 9 left the earlier position in place.
    write(kScalerBitsAddr, 10);
    run({ramp_frame()});
    write(kScalerBitsAddr, 9);
    script.frame_outputs = {OD("scaler12", "")};
    // A fresh vector, so that an empty slot afterwards proves the failed unit delivered nothing.
    Frames out(1);
    testing::internal::CaptureStderr();
    EXPECT_THROW(top->process(script, {ramp_frame()}, out), std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Trying to set unspecified position 9 to switch sw\n");
    EXPECT_TRUE(out[0].empty());
    EXPECT_TRUE(script.frame_outputs[0].frames.empty());
    EXPECT_EQ(top->sw.position[0], 10);
}

TEST_F(TopTest, StartModuleIsNeverCaptured) {
    program_identity(4, 3);
    // The switch is requested alongside the start module to show that capturing works in this run
    // and that only pipe_start is passed over.
    script.frame_outputs = {OD("pipe_start", ""), OD("sw", "")};
    run({ramp_frame()});
    EXPECT_TRUE(script.frame_outputs[0].frames.empty());
    EXPECT_EQ(script.frame_outputs[1].frames.size(), 1u);
}

TEST_F(TopTest, TraceOfOneUnit) {
    program_identity(4, 3);
    script.trace = true;
    testing::internal::CaptureStdout();
    run({ramp_frame()});
    // Branch numbers count from 1, so "pipe_start 2" is connections[1], scaler10. Only the
    // selected branch reaches "final"; with scaler_bits at its reset value that is scaler12, while
    // the other two end at the switch.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " pipe_start scaler12 sw final\n"
              "pipe_start 2 ->  scaler10 sw\n"
              "pipe_start 3 ->  scaler8 sw\n");
}

TEST_F(TopTest, InputIsNotChangedByTheUnit) {
    program_identity(4, 3);
    const Frames in{ramp_frame()};
    Frames out(1);
    top->process(script, in, out);
    // The output is scaled to a greater depth, so work done in place would show here as changed
    // samples or a changed depth.
    EXPECT_EQ(in[0].data, ramp_frame().data);
    EXPECT_EQ(in[0].depth, 8);
}

// The output vector may be the input vector itself: the output slot is written while scaler10
// and scaler8 still have to run, and they must still scale the unit's input.
TEST_F(TopTest, OutputVectorThatIsTheInputVectorLeavesEveryGenerationTheUnitsInput) {
    // Halving the width makes the output differ from the input in size as well as in values. A
    // later generation that read the overwritten slot would get a 2x3 frame instead of the 4x3
    // one.
    auto halve_width = [](Top& t) {
        Config& c = t.config;
        c.res_width = 4;
        c.res_height = c.res_oheight = 3;
        c.res_owidth = 2;
        c.res_hfilt_tinc = 2 * kUnityTincValue;
        c.res_vfilt_tinc = kUnityTincValue;
        c.hcoeff[0x20] = 64u << 24;
        c.vcoeff[0] = 64u << 16;
    };
    const std::vector<OD> captures = {OD("scaler12", ""), OD("scaler10", ""), OD("scaler8", "")};
    // Gathers the three captures and then the output, so one comparison covers them all. at(0)
    // throws if a scaler recorded nothing.
    auto samples = [](const ProcScript& s, const Frames& out) {
        std::vector<Samples> all;
        for (const OD& od : s.frame_outputs) all.push_back(od.frames.at(0).data);
        all.push_back(out.at(0).data);
        return all;
    };

    // The reference result, made with distinct input and output vectors and a Top of its own.
    Top separate_top;
    halve_width(separate_top);
    ProcScript separate = script;
    separate.frame_outputs = captures;
    const Frames in{ramp_frame()};
    Frames out(1);
    separate_top.process(separate, in, out);

    for (bool gives_up : {false, true}) {
        Top shared_top;
        halve_width(shared_top);
        ProcScript shared = script;
        shared.frame_outputs = captures;
        // Built anew in each pass, because processing replaces its content with the output.
        Frames both{ramp_frame()};
        if (gives_up)
            shared_top.process(shared, both, given_up(both), both);
        else
            shared_top.process(shared, both, both);
        EXPECT_EQ(samples(shared, both), samples(separate, out)) << "given up " << gives_up;
        // scaler8 is the last branch to run, so its internal buffer is where an input overwritten
        // too early would show.
        EXPECT_EQ(shared_top.scaler8.scaler[0].fbuffer.data,
                  separate_top.scaler8.scaler[0].fbuffer.data);
    }
}

// The expected word is (old & ~mask) | (value & mask). For mask 0x0000FFFF, old 0x12345678 keeps
// 0x1234 and the new value gives 0xEF01, making 0x1234EF01.
struct MaskCase {
    unsigned mask;
    unsigned expected;
};

class MaskedWriteTest : public TopTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskedWriteTest, KeepsBitsOutsideTheMask) {
    write(kVbicontrolAddr, 0x12345678);
    const unsigned value = 0xABCDEF01;
    const unsigned mask = GetParam().mask;
    top->write_config(&value, &mask, kVbicontrolAddr, 1);
    EXPECT_EQ(read(kVbicontrolAddr), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Masks, MaskedWriteTest,
                         ::testing::Values(MaskCase{0x0000FFFF, 0x1234EF01},
                                           MaskCase{0xFFFF0000, 0xABCD5678},
                                           MaskCase{0xFFFFFFFF, 0xABCDEF01},
                                           MaskCase{0x00000000, 0x12345678}),
                         [](const testing::TestParamInfo<MaskCase>& i) {
                             return "mask" + param_name::hex(i.param.mask);
                         });

TEST_F(TopTest, FullMaskDoesNotReadTheRegisterFirst) {
    // Only a partial mask reads the word first; outside the map the read shows up as a warning.
    const unsigned value = 5;
    // A full mask given by pointer must cause no read, so the write warning stands alone. The half
    // mask below adds a read warning ahead of it, since the kept bits must be fetched before the
    // merged word is stored.
    const unsigned mask = 0xFFFFFFFF;
    testing::internal::CaptureStderr();
    top->write_config(&value, &mask, 0x6000, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: Wrong settings write address 0x6000\n");
    const unsigned half = 0xFFFF;
    testing::internal::CaptureStderr();
    top->write_config(&value, &half, 0x6000, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: Wrong settings read address 0x6000\n"
              "WARNING: Wrong settings write address 0x6000\n");
}

TEST_F(TopTest, WordsInAscendingAddresses) {
    const unsigned values[3] = {0x11, 0x22, 0x33};
    top->write_config(values, nullptr, 0x2000, 3);
    // Filled with 9 so that a read running past the requested three words would show in back[3].
    unsigned back[4] = {9, 9, 9, 9};
    top->read_config(back, 0x2000, 3);
    EXPECT_EQ(back[0], 0x11u);
    EXPECT_EQ(back[1], 0x22u);
    EXPECT_EQ(back[2], 0x33u);
    EXPECT_EQ(back[3], 9u);
    top->read_config(back, 0x2000, 0);  // count 0 reads nothing
    EXPECT_EQ(back[0], 0x11u);
}

TEST_F(TopTest, RegisterDumpLeavesStreamDecimalWithZeroFill) {
    std::ostringstream os;
    top->read_config(os, "i_rescaler.config.res_fifo_rdlatency");
    EXPECT_EQ(os.str(), "i_rescaler.config.res_fifo_rdlatency 000\n");
    // The fill character set by the dump stays on the stream, while a width applies to one
    // insertion only. So 42 prints plain and 7 in width 4 prints as 0007.
    os << 42 << ' ';
    os.width(4);
    os << 7;
    EXPECT_EQ(os.str(), "i_rescaler.config.res_fifo_rdlatency 000\n42 0007");
}

TEST_F(TopTest, WriteByNameReportsWhetherTheNameWasStored) {
    // The text is converted to a number and lands in the same config field that the address-based
    // write reaches. An unknown name gives false and a warning, not an exception.
    EXPECT_TRUE(top->write_config("i_rescaler.top.scaler_bits", "8"));
    EXPECT_EQ(top->config.scaler_bits, 8);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(top->write_config("i_rescaler.top.no_such", "8"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: Can't write to i_rescaler.top.no_such, index: -1 value: 8\n");
}

}  // namespace
