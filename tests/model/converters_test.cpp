/*
 * Runs single converter modules inside a minimal pipeline and checks the frames they emit, the
 * text they print to stderr and whether they throw. ConverterWalk wires the converter under test
 * behind a pipe start and returns all three results in one structure. On top of it, InPlace runs
 * tables of cases, each with a factory, an input frame and either an expected frame or an error
 * text; the INSTANTIATE blocks all feed that one test body. The remaining tests cover what a
 * one-frame table can't: several frames at once, splitting and gathering of frames, and capture
 * into script.frame_outputs.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/config.h"
#include "model/mem.h"
#include "model/module.h"
#include "model/module_converters.h"

namespace {

// One pixel per layer: a 1 x 1 x values.size() frame.
FrameB<int> pixel(std::vector<int> values, uint8_t depth, uint8_t fixed_depth = 0) {
    // The layer count is read here, before the next line moves the vector away; in the opposite
    // order the frame would be built with zero layers.
    FrameB<int> f(1, 1, values.size(), depth);
    f.data = std::move(values);
    f.fixed_depth = fixed_depth;
    return f;
}

// Numbers the samples in storage order, which runs through one whole layer before the next begins.
// filled(1, 2, 3, 10) therefore holds {0, 1}, {2, 3} and {4, 5} in its three layers, and a nonzero
// first shifts the whole sequence.
FrameB<int> filled(uint64_t w, uint64_t h, uint64_t l, uint8_t depth, int first = 0) {
    FrameB<int> f(w, h, l, depth);
    for (uint64_t i = 0; i < f.data.size(); ++i) f.data[i] = first + static_cast<int>(i);
    return f;
}

// The smallest graph around one converter: pipe_start -> converter -> output slot 1.
class ConverterWalk : public ::testing::Test {
  protected:
    // The script keeps a pointer to the fixture's memory. Since memory is declared before script,
    // it is built earlier and destroyed later than the object that points to it.
    ConverterWalk() { script.memory = &memory; }

    // What one walk leaves behind. err holds the complete stderr text, so a test can tell a silent
    // success from one that printed warnings.
    struct Result {
        Frames out;
        std::string err;
        bool threw = false;
    };

    // Pushes the input frames through the walk and turns a model error into threw, so that a test
    // can look at the output and the message after a failure too. out_slots must cover the frames
    // the converter hands out; Planes2Frames, for instance, needs one slot per frame.
    Result run(ModuleCore& converter, const Frames& in, size_t out_slots = 1) {
        PipeStart start("pipe_start");
        start.set_next_module(converter, -1, {-1});
        // Slots count from 1 here, so the first frame the converter produces is found in r.out[0].
        converter.output_pos = 1;
        Result r;
        r.out.resize(out_slots);
        // gtest allows one stderr capture at a time. It is closed after the try block, which both
        // the normal path and the caught error reach, so the next run can open its own.
        testing::internal::CaptureStderr();
        try {
            start.process_next(0, script, 0, cfg, in, r.out, irq, "");
        } catch (const std::runtime_error& e) {
            // The exception carries this same text for each failure; the actual reason goes to
            // stderr, which is why the tests compare r.err to tell errors apart.
            EXPECT_STREQ(e.what(), "ISP Model Error");
            r.threw = true;
        }
        r.err = testing::internal::GetCapturedStderr();
        return r;
    }

    Memory memory;
    Config cfg;
    Interrupt irq;
    // gtest builds a new fixture for each test, but within one test the script is shared by
    // successive calls of run. Entries put into frame_outputs stay there until the test replaces
    // them.
    ProcScript script;
};

// Compares the complete visible state of a frame: sizes, both depth fields and samples. Callers
// that accept an empty frame of unspecified size must not use it, because the sizes have to match
// even when data is empty.
void expect_frame(const FrameB<int>& f, uint64_t w, uint64_t h, uint64_t l, uint8_t depth,
                  uint8_t fixed_depth, const std::vector<int>& data) {
    EXPECT_EQ(f.size_str(), (Dim{w, h, l, 0, 0}.size_str()));
    // Widened from uint8_t, which gtest would print as a character, so that a mismatch shows up as
    // a number.
    EXPECT_EQ(unsigned{f.depth}, unsigned{depth});
    EXPECT_EQ(unsigned{f.fixed_depth}, unsigned{fixed_depth});
    EXPECT_EQ(f.data, data);
}

// ---------------------------------------------------------------------------
// Converters that change one frame in place, each case a frame in and out.

struct InPlaceCase {
    // Becomes the last part of the test name through case_name, so it must be unique within its
    // INSTANTIATE block.
    const char* what;
    // A factory and not a converter: gtest copies parameters, which a unique_ptr doesn't permit,
    // while a std::function can be copied. It also gives each test run a converter of its own.
    std::function<std::unique_ptr<ModuleCore>()> make;
    FrameB<int> in;
    // Expected result, or the error text when `error` is set.
    uint64_t w, h, l;
    uint8_t depth, fixed_depth;
    // Samples in storage order, layer after layer.
    std::vector<int> data;
    // Null for a case that should succeed. Otherwise the bare message, without the "ERROR: "
    // prefix and the newline that the test body adds; the sizes, depths and data of such a case
    // are placeholders that are never read.
    const char* error;
};

// ConverterWalk already derives from testing::Test, so only the parameter interface is added.
// Using TestWithParam as well would bring in a second Test base.
class InPlace : public ConverterWalk, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlace, ConvertsOrFails) {
    const InPlaceCase& c = GetParam();
    auto converter = c.make();
    // The braces wrap the single frame into a list of one; walks over several frames have tests of
    // their own below.
    const Result r = run(*converter, {c.in});
    if (c.error != nullptr) {
        EXPECT_TRUE(r.threw);
        // The whole text is compared, so an extra warning before or after the error also fails the
        // case.
        EXPECT_EQ(r.err, std::string("ERROR: ") + c.error + "\n");
        // run sized the output beforehand, so slot 0 exists even after an exception and can be
        // checked for being untouched.
        EXPECT_TRUE(r.out[0].data.empty()) << "nothing reaches the output on failure";
        return;
    }
    // A failed walk leaves no frame worth comparing, so the test stops here and shows the captured
    // message instead of a string of size mismatches.
    ASSERT_FALSE(r.threw) << r.err;
    // A successful conversion in place must also be silent.
    EXPECT_EQ(r.err, "");
    expect_frame(r.out[0], c.w, c.h, c.l, c.depth, c.fixed_depth, c.data);
}

// Builds the factory for one case. The argument types are deduced as written and passed on
// unchanged, which is why the tables spell out uint8_t{4} or uint64_t{4} and not a plain 4: the
// value then already has the type it is given in the table, with no conversion from int inside
// make_unique.
template <class T, class... Args>
std::function<std::unique_ptr<ModuleCore>()> make(Args... args) {
    // Captures by value, because the factory is called long after make has returned and its
    // parameters are gone.
    return [=] { return std::make_unique<T>("conv", args...); };
}

// gtest accepts only letters, digits and underscores in a parameter name, so any other character
// is replaced. Two names that differ just in punctuation would collide afterwards, and gtest
// rejects duplicates within one instantiation.
std::string case_name(const testing::TestParamInfo<InPlaceCase>& info) {
    std::string n = info.param.what;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// Takes the frame by value, so it can wrap a temporary inside a table entry. The tables use it
// where a converter's handling of fixed_depth matters: an expected 1 means the flag is kept, an
// expected 0 that it is cleared.
FrameB<int> with_fixed(FrameB<int> f) {
    f.fixed_depth = 1;
    return f;
}

const int kRow[] = {0, 1, 2, 3, 4, 5, 6, 7};
// The same samples that filled(4, 2, 1, 10) produces: 4 x 2 values counting up from 0.
const std::vector<int> k8(std::begin(kRow), std::end(kRow));
// Repeating the whole vector, and not each sample, matches the storage order: three equal layers
// of eight samples give 0..7, 0..7, 0..7.
std::vector<int> times3(const std::vector<int>& v) {
    std::vector<int> r;
    for (int i = 0; i < 3; ++i) r.insert(r.end(), v.begin(), v.end());
    return r;
}

// One layer is copied into three and loses its fixed_depth, while a frame that already has three
// layers passes through with fixed_depth still 1. Zero and two layers are refused with one common
// message. A single layer without samples gets another message that quotes the size, so the layer
// count and the emptiness of the frame are told apart.
INSTANTIATE_TEST_SUITE_P(Replicate, InPlace,
                         ::testing::Values(InPlaceCase{"copies_layer", make<RAW2RGB_Replicate>(),
                                                       with_fixed(filled(4, 2, 1, 10)), 4, 2, 3, 10,
                                                       0, times3(k8), nullptr},
                                           InPlaceCase{"three_layers_unchanged",
                                                       make<RAW2RGB_Replicate>(),
                                                       with_fixed(pixel({1, 2, 3}, 8)),
                                                       1,
                                                       1,
                                                       3,
                                                       8,
                                                       1,
                                                       {1, 2, 3},
                                                       nullptr},
                                           InPlaceCase{"no_layers",
                                                       make<RAW2RGB_Replicate>(),
                                                       FrameB<int>(),
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       {},
                                                       "Can't convert non-RAW data to RGB"},
                                           InPlaceCase{"two_layers",
                                                       make<RAW2RGB_Replicate>(),
                                                       pixel({1, 2}, 8),
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       {},
                                                       "Can't convert non-RAW data to RGB"},
                                           InPlaceCase{"zero_height",
                                                       make<RAW2RGB_Replicate>(),
                                                       FrameB<int>(4, 0, 1),
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       0,
                                                       {},
                                                       "Wrong FrameB format: 4x0x1"}),
                         case_name);

// The depth is divided by three, rounding down, and the fields are taken from the low end: 12 bits
// give 4 per layer, and 0x321 becomes 1, 2, 3, or 3, 2, 1 when the argument is 1. With 14 bits the
// width is still 4 and the top two bits of 0x3321 are lost. Depth 47 is the last that works: 47 /
// 3 = 15 puts field 2 at bit 30, whereas 48 would put it at bit 32, outside an int. Unlike
// replication, splitting keeps fixed_depth. Three layers pass unchanged even when a swap is asked
// for.
INSTANTIATE_TEST_SUITE_P(
    Split, InPlace,
    ::testing::Values(InPlaceCase{"depth12",
                                  make<RAW2RGB_Split>(0u),
                                  with_fixed(pixel({0x321}, 12)),
                                  1,
                                  1,
                                  3,
                                  4,
                                  1,
                                  {1, 2, 3},
                                  nullptr},
                      InPlaceCase{"depth12_swap",
                                  make<RAW2RGB_Split>(1u),
                                  pixel({0x321}, 12),
                                  1,
                                  1,
                                  3,
                                  4,
                                  0,
                                  {3, 2, 1},
                                  nullptr},
                      InPlaceCase{"depth14_rounds_down",
                                  make<RAW2RGB_Split>(0u),
                                  pixel({0x3321}, 14),
                                  1,
                                  1,
                                  3,
                                  4,
                                  0,
                                  {1, 2, 3},
                                  nullptr},
                      InPlaceCase{"depth2_gives_zero_fields",
                                  make<RAW2RGB_Split>(0u),
                                  pixel({3}, 2),
                                  1,
                                  1,
                                  3,
                                  0,
                                  0,
                                  {0, 0, 0},
                                  nullptr},
                      // Field 2 of a negative sample at bit 30 takes copies of the sign bit.
                      InPlaceCase{"depth47_negative",
                                  make<RAW2RGB_Split>(0u),
                                  pixel({-2}, 47),
                                  1,
                                  1,
                                  3,
                                  15,
                                  0,
                                  {0x7FFE, 0x7FFF, 0x7FFF},
                                  nullptr},
                      InPlaceCase{"depth0",
                                  make<RAW2RGB_Split>(0u),
                                  pixel({1}, 0),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Wrong split number 3 for file depth0"},
                      InPlaceCase{"depth48_beyond_shift_range",
                                  make<RAW2RGB_Split>(0u),
                                  pixel({1}, 48),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Wrong split number 3 for file depth48"},
                      InPlaceCase{"zero_width",
                                  make<RAW2RGB_Split>(0u),
                                  FrameB<int>(0, 2, 1, 12),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Wrong FrameB format 0x2x1"},
                      InPlaceCase{"three_layers_unchanged",
                                  make<RAW2RGB_Split>(1u),
                                  pixel({1, 2, 3}, 12),
                                  1,
                                  1,
                                  3,
                                  12,
                                  0,
                                  {1, 2, 3},
                                  nullptr},
                      InPlaceCase{"four_layers",
                                  make<RAW2RGB_Split>(0u),
                                  pixel({1, 2, 3, 4}, 12),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Can't convert non-RAW data to RGB"}),
    case_name);

// Arguments are reverse, output depth (0 keeps the packed depth) and mask. Layers 1, 2, 3 of depth
// 4 pack low end first into 0x321, or 0x123 reversed. Going to 8 bits, the mask keeps the low
// part, 0x21; without it 0x321 >> 4 leaves 0x32. Going to 14 bits shifts left by 2, giving 0xC84.
// Addition shows with a negative layer: -1 + (2 << 4) = 0x1F. An unmasked -1 stays -1 after
// narrowing, as its sign is kept. The failing cases need a field offset, shift or mask of 64 bits
// or more.
INSTANTIATE_TEST_SUITE_P(
    Planes2RAW, InPlace,
    ::testing::Values(InPlaceCase{"pack",
                                  make<Planes2RAW>(false, uint8_t{0}, false),
                                  with_fixed(pixel({1, 2, 3}, 4)),
                                  1,
                                  1,
                                  1,
                                  12,
                                  0,
                                  {0x321},
                                  nullptr},
                      InPlaceCase{"reverse",
                                  make<Planes2RAW>(true, uint8_t{0}, false),
                                  pixel({1, 2, 3}, 4),
                                  1,
                                  1,
                                  1,
                                  12,
                                  0,
                                  {0x123},
                                  nullptr},
                      InPlaceCase{"narrower_masked",
                                  make<Planes2RAW>(false, uint8_t{8}, true),
                                  pixel({1, 2, 3}, 4),
                                  1,
                                  1,
                                  1,
                                  8,
                                  0,
                                  {0x21},
                                  nullptr},
                      InPlaceCase{"narrower_high_bits",
                                  make<Planes2RAW>(false, uint8_t{8}, false),
                                  pixel({1, 2, 3}, 4),
                                  1,
                                  1,
                                  1,
                                  8,
                                  0,
                                  {0x32},
                                  nullptr},
                      InPlaceCase{"wider",
                                  make<Planes2RAW>(false, uint8_t{14}, false),
                                  pixel({1, 2, 3}, 4),
                                  1,
                                  1,
                                  1,
                                  14,
                                  0,
                                  {0xC84},
                                  nullptr},
                      InPlaceCase{"same_width",
                                  make<Planes2RAW>(false, uint8_t{12}, true),
                                  pixel({1, 2, 3}, 4),
                                  1,
                                  1,
                                  1,
                                  12,
                                  0,
                                  {0x321},
                                  nullptr},
                      InPlaceCase{"layers_are_added",
                                  make<Planes2RAW>(false, uint8_t{0}, false),
                                  pixel({-1, 2}, 4),
                                  1,
                                  1,
                                  1,
                                  8,
                                  0,
                                  {0x1F},
                                  nullptr},
                      // 64 packed bits: the high word survives only through the 64-bit accumulator.
                      InPlaceCase{"accumulator_64_bits",
                                  make<Planes2RAW>(false, uint8_t{32}, false),
                                  pixel({0x1111, 0x2222, 0x3333, 0x4444}, 16),
                                  1,
                                  1,
                                  1,
                                  32,
                                  0,
                                  {0x44443333},
                                  nullptr},
                      InPlaceCase{"accumulator_64_bits_masked",
                                  make<Planes2RAW>(false, uint8_t{20}, true),
                                  pixel({0x1111, 0x2222, 0x3333, 0x4444}, 16),
                                  1,
                                  1,
                                  1,
                                  20,
                                  0,
                                  {0x21111},
                                  nullptr},
                      InPlaceCase{"negative_high_bits",
                                  make<Planes2RAW>(false, uint8_t{8}, false),
                                  pixel({0, 0, -1}, 16),
                                  1,
                                  1,
                                  1,
                                  8,
                                  0,
                                  {-1},
                                  nullptr},
                      InPlaceCase{"empty_passes",
                                  make<Planes2RAW>(false, uint8_t{8}, false),
                                  FrameB<int>(3, 0, 2, 4),
                                  3,
                                  0,
                                  2,
                                  4,
                                  0,
                                  {},
                                  nullptr},
                      InPlaceCase{"field_offset_64",
                                  make<Planes2RAW>(false, uint8_t{0}, false),
                                  pixel({1, 2, 3}, 32),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Can't pack 3 planes of depth 32 into 64 bits"},
                      InPlaceCase{"widening_by_64",
                                  make<Planes2RAW>(false, uint8_t{64}, false),
                                  pixel({1}, 0),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Can't convert packed depth 0 to depth 64"},
                      InPlaceCase{"deep_layers",
                                  make<Planes2RAW>(false, uint8_t{1}, false),
                                  pixel({1, 2, 3}, 65),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Can't pack 3 planes of depth 65 into 64 bits"},
                      InPlaceCase{"one_wide_layer_narrowed",
                                  make<Planes2RAW>(false, uint8_t{1}, false),
                                  pixel({-4}, 65),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Can't convert packed depth 65 to depth 1"},
                      InPlaceCase{"one_wide_layer_masked",
                                  make<Planes2RAW>(false, uint8_t{64}, true),
                                  pixel({-4}, 65),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Can't convert packed depth 65 to depth 64"}),
    case_name);

// Arguments are plane depth and plane count. Layers join with the first on top, so 0xAB, 0xCD form
// 0xABCD, and planes are cut from the top: A, B, C, D. Two 4-bit planes need only 8 bits and take
// 0xAB; three 8-bit planes need 24, so 0xABCD00 gives AB, CD, 0. In full_64_bits the -1 adds
// -0x10000 to the lower half and borrows one from the upper, turning 0x12345678 into 0x12345677.
// Asking for zero planes succeeds even without input layers. In alignment_shift_64, 64 input bits
// against 3 x 0 output bits would need a shift by 64.
INSTANTIATE_TEST_SUITE_P(
    Reshape, InPlace,
    ::testing::Values(InPlaceCase{"equal_width",
                                  make<ReshapePlanes>(uint8_t{4}, uint64_t{4}),
                                  with_fixed(pixel({0xAB, 0xCD}, 8)),
                                  1,
                                  1,
                                  4,
                                  4,
                                  0,
                                  {0xA, 0xB, 0xC, 0xD},
                                  nullptr},
                      InPlaceCase{"narrower_drops_low_bits",
                                  make<ReshapePlanes>(uint8_t{4}, uint64_t{2}),
                                  pixel({0xAB, 0xCD}, 8),
                                  1,
                                  1,
                                  2,
                                  4,
                                  0,
                                  {0xA, 0xB},
                                  nullptr},
                      InPlaceCase{"wider_adds_low_zeros",
                                  make<ReshapePlanes>(uint8_t{8}, uint64_t{3}),
                                  pixel({0xAB, 0xCD}, 8),
                                  1,
                                  1,
                                  3,
                                  8,
                                  0,
                                  {0xAB, 0xCD, 0},
                                  nullptr},
                      InPlaceCase{"full_64_bits",
                                  make<ReshapePlanes>(uint8_t{32}, uint64_t{2}),
                                  pixel({0x1234, 0x5678, -1, 0x9ABC}, 16),
                                  1,
                                  1,
                                  2,
                                  32,
                                  0,
                                  {0x12345677, static_cast<int>(0xFFFF9ABCu)},
                                  nullptr},
                      InPlaceCase{"negative_sample_in_top_field",
                                  make<ReshapePlanes>(uint8_t{4}, uint64_t{3}),
                                  pixel({-1}, 4),
                                  1,
                                  1,
                                  3,
                                  4,
                                  0,
                                  {0xF, 0, 0},
                                  nullptr},
                      // Layers are added: a negative sample borrows from the field above it.
                      InPlaceCase{"negative_sample_borrows",
                                  make<ReshapePlanes>(uint8_t{4}, uint64_t{2}),
                                  pixel({1, -1}, 4),
                                  1,
                                  1,
                                  2,
                                  4,
                                  0,
                                  {0, 0xF},
                                  nullptr},
                      InPlaceCase{"no_output_planes",
                                  make<ReshapePlanes>(uint8_t{4}, uint64_t{0}),
                                  pixel({1, 2}, 8),
                                  1,
                                  1,
                                  0,
                                  4,
                                  0,
                                  {},
                                  nullptr},
                      InPlaceCase{"no_layers_no_planes",
                                  make<ReshapePlanes>(uint8_t{4}, uint64_t{0}),
                                  FrameB<int>(),
                                  0,
                                  0,
                                  0,
                                  4,
                                  0,
                                  {},
                                  nullptr},
                      InPlaceCase{"total_above_64",
                                  make<ReshapePlanes>(uint8_t{4}, uint64_t{2}),
                                  FrameB<int>(1, 1, 16, 16),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Can't convert total depth > 64 to planes"},
                      InPlaceCase{"zero_width_layers",
                                  make<ReshapePlanes>(uint8_t{4}, uint64_t{2}),
                                  FrameB<int>(0, 3, 2, 8),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Wrong FrameB format 0x3x2"},
                      InPlaceCase{"empty_accumulator",
                                  make<ReshapePlanes>(uint8_t{4}, uint64_t{2}),
                                  FrameB<int>(),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Wrong FrameB formats: 0x0x1"},
                      InPlaceCase{"plane_depth_64",
                                  make<ReshapePlanes>(uint8_t{64}, uint64_t{1}),
                                  pixel({1}, 8),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Can't convert total depth 8 to 1 planes of depth 64"},
                      InPlaceCase{"field_offset_64",
                                  make<ReshapePlanes>(uint8_t{16}, uint64_t{5}),
                                  pixel({1}, 8),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Can't convert total depth 8 to 5 planes of depth 16"},
                      InPlaceCase{"alignment_shift_64",
                                  make<ReshapePlanes>(uint8_t{0}, uint64_t{3}),
                                  pixel({1, 2}, 32),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Can't convert total depth 64 to 3 planes of depth 0"}),
    case_name);

// Arguments are the wanted layer count and the fill mode. Extending keeps fixed_depth, cutting
// clears it, and an equal count changes nothing. A count of 0 doesn't mean an empty frame: all
// layers stay, yet fixed_depth is cleared as in a cut. Mirroring repeats the edge layer first, so
// 7, 6 grows to 7, 6, 6, 7. A mode outside the named ones fills with zeros. Extending a frame that
// has no samples is an error that quotes its size.
INSTANTIATE_TEST_SUITE_P(
    Planes, InPlace,
    ::testing::Values(InPlaceCase{"extend_last",
                                  make<Planes>(uint64_t{3}, uint8_t{Dim::repl_last}),
                                  with_fixed(pixel({7}, 8)),
                                  1,
                                  1,
                                  3,
                                  8,
                                  1,
                                  {7, 7, 7},
                                  nullptr},
                      InPlaceCase{"extend_zero",
                                  make<Planes>(uint64_t{3}, uint8_t{Dim::repl_zero}),
                                  pixel({7, 6}, 8),
                                  1,
                                  1,
                                  3,
                                  8,
                                  0,
                                  {7, 6, 0},
                                  nullptr},
                      InPlaceCase{"extend_mirror",
                                  make<Planes>(uint64_t{4}, uint8_t{Dim::repl_mirror}),
                                  pixel({7, 6}, 8),
                                  1,
                                  1,
                                  4,
                                  8,
                                  0,
                                  {7, 6, 6, 7},
                                  nullptr},
                      InPlaceCase{"other_mode_fills_zero",
                                  make<Planes>(uint64_t{2}, uint8_t{7}),
                                  pixel({7}, 8),
                                  1,
                                  1,
                                  2,
                                  8,
                                  0,
                                  {7, 0},
                                  nullptr},
                      InPlaceCase{"cut",
                                  make<Planes>(uint64_t{1}, uint8_t{0}),
                                  with_fixed(pixel({1, 2, 3}, 8)),
                                  1,
                                  1,
                                  1,
                                  8,
                                  0,
                                  {1},
                                  nullptr},
                      InPlaceCase{"zero_keeps_layers_clears_fixed",
                                  make<Planes>(uint64_t{0}, uint8_t{0}),
                                  with_fixed(pixel({1, 2, 3}, 8)),
                                  1,
                                  1,
                                  3,
                                  8,
                                  0,
                                  {1, 2, 3},
                                  nullptr},
                      InPlaceCase{"equal_unchanged",
                                  make<Planes>(uint64_t{2}, uint8_t{0}),
                                  with_fixed(pixel({1, 2}, 8)),
                                  1,
                                  1,
                                  2,
                                  8,
                                  1,
                                  {1, 2},
                                  nullptr},
                      InPlaceCase{"extend_empty",
                                  make<Planes>(uint64_t{2}, uint8_t{0}),
                                  FrameB<int>(0, 2, 1),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  {},
                                  "Wrong FrameB format 0x2x1"}),
    case_name);

// The layers collapse into one that keeps the depth but not fixed_depth. A frame without samples
// is returned as it came, still with three layers, and is no error.
INSTANTIATE_TEST_SUITE_P(PlanesMax, InPlace,
                         ::testing::Values(InPlaceCase{"max_over_layers",
                                                       make<PlanesMax>(),
                                                       [] {
                                                           // Two pixels in three layers. A lambda builds the
                                                           // frame in place, because pixel can only make frames
                                                           // one sample wide.
                                                           FrameB<int> f(2, 1, 3, 9);
                                                           // By layer: {1, -5}, {4, -7}, {-2, -6}. Pixel 0 has
                                                           // its maximum 4 in the middle layer. Pixel 1 is
                                                           // negative throughout, so the expected -5 fails for
                                                           // a maximum that starts from 0.
                                                           f.data = {1, -5, 4, -7, -2, -6};
                                                           f.fixed_depth = 1;
                                                           return f;
                                                       }(),
                                                       2,
                                                       1,
                                                       1,
                                                       9,
                                                       0,
                                                       {4, -5},
                                                       nullptr},
                                           InPlaceCase{"empty_unchanged",
                                                       make<PlanesMax>(),
                                                       FrameB<int>(2, 0, 3, 9),
                                                       2,
                                                       0,
                                                       3,
                                                       9,
                                                       0,
                                                       {},
                                                       nullptr}),
                         case_name);

// ---------------------------------------------------------------------------

TEST_F(ConverterWalk, InPlaceConvertersPassEveryFrameAndCaptureThem) {
    // With only a name given, the layers pack low end first at full depth: 1 + (2 << 4) = 0x21,
    // and 3 + (4 << 4) = 0x43.
    Planes2RAW pack("pack");
    // The entry carries the converter's name, which is what ties the capture to this module. It
    // has to be added before the walk.
    script.frame_outputs.emplace_back("pack", "");
    const Result r = run(pack, {pixel({1, 2}, 4), FrameB<int>(), pixel({3, 4}, 4)}, 3);
    ASSERT_FALSE(r.threw) << r.err;
    EXPECT_EQ(r.out[0].data, std::vector<int>{0x21});
    EXPECT_TRUE(r.out[1].data.empty());
    EXPECT_EQ(r.out[2].data, std::vector<int>{0x43});
    // Fatal on purpose, since the next line indexes the third captured frame. The count of 3
    // includes the empty one.
    ASSERT_EQ(script.frame_outputs[0].frames.size(), 3u);
    EXPECT_EQ(script.frame_outputs[0].frames[2].data, std::vector<int>{0x43});
}

// The first frame alone would convert well, as the depth12 case above shows; the second has depth
// 0 and throws. Neither the output nor the capture may then hold the first result, so a converter
// must finish the whole list before it publishes anything.
TEST_F(ConverterWalk, FailureInALaterFrameCapturesNothing) {
    RAW2RGB_Split split("split");
    script.frame_outputs.emplace_back("split", "");
    const Result r = run(split, {pixel({0x321}, 12), pixel({1}, 0)}, 2);
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.err, "ERROR: Wrong split number 3 for file depth0\n");
    EXPECT_TRUE(script.frame_outputs[0].frames.empty());
    EXPECT_TRUE(r.out[0].data.empty());
}

// Each layer of the first input frame becomes an output frame of its own, up to the requested
// number.
TEST_F(ConverterWalk, Planes2FramesHandsOutLayers) {
    struct Case {
        uint64_t num_frames;
        Frames in;
        // An empty inner vector stands for an output frame without samples.
        std::vector<std::vector<int>> out;  // samples per output frame
    };
    // In order: three layers into four frames leave the last one empty; three layers into two
    // frames drop the third, and the second input frame contributes nothing; no input at all still
    // yields four empty frames; and a frame of zero height gives only empty ones.
    const Case cases[] = {
        {4, {filled(1, 2, 3, 10)}, {{0, 1}, {2, 3}, {4, 5}, {}}},
        {2, {filled(1, 2, 3, 10), filled(1, 2, 1, 8, 9)}, {{0, 1}, {2, 3}}},
        {4, {}, {{}, {}, {}, {}}},
        {2, {FrameB<int>(2, 0, 3)}, {{}, {}}},
    };
    for (const Case& c : cases) {
        Planes2Frames split("split", c.num_frames);
        // One output slot per frame to be handed out, so that each result can be seen.
        const Result r = run(split, c.in, c.num_frames);
        ASSERT_FALSE(r.threw) << r.err;
        // Must hold before the loop below indexes r.out by the positions of c.out.
        ASSERT_EQ(r.out.size(), c.out.size());
        for (size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_EQ(r.out[i].data, c.out[i]) << "frame " << i;
            // Only the absence of samples is required of an empty frame, so its sizes and depths
            // are left unchecked.
            if (c.out[i].empty()) continue;
            // One layer of 1 x 2 at depth 10, taken over from the source frame. The constants fit
            // because both cases with samples start from filled(1, 2, 3, 10).
            expect_frame(r.out[i], 1, 2, 1, 10, 0, c.out[i]);
        }
    }
}

// The constructor itself refuses the count, so no walk is needed and the capture is opened by
// hand. The message names the module, here split.
TEST(Planes2Frames, RefusesZeroFrames) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(Planes2Frames("split", 0), std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Planes2Frames split needs at least 1 frame\n");
}

// The first frame sets the size, depth and fixed_depth of the result, and each further plane comes
// from the frame at the same position. A plane whose frame is missing or differs in size is filled
// with zeros and costs one warning.
TEST_F(ConverterWalk, Frames2PlanesGathersMatchingFrames) {
    // Compared character by character with stderr, so it has to stay identical to the text the
    // module prints.
    const std::string warning =
        "WARNING: Trying to create planes form non-existent or not matching frames\n";
    // Samples 1 to 4. Depth 10 and fixed_depth 1 differ from those of b, so the result shows which
    // frame they were taken from.
    FrameB<int> a = filled(2, 2, 1, 10, 1);
    a.fixed_depth = 1;
    // Samples 11 to 14, which can't be confused with those of a. Its depth of 8 doesn't prevent it
    // from matching, since the first case accepts it without a warning of its own.
    const FrameB<int> b = filled(2, 2, 1, 8, 11);
    struct Case {
        const char* what;
        uint64_t num_planes;
        Frames in;
        std::vector<int> data;  // of the 2 x 2 x num_planes output
        // How many times the warning must appear, one for each plane that was filled with zeros.
        int warnings;
    };
    // The second case warns twice, once for the frame that is 3 wide instead of 2 and once for the
    // absent third frame. Surplus input frames are dropped silently. With zero planes the result
    // is a 2 x 2 x 0 frame without samples, and it still carries depth 10 and fixed_depth 1.
    const Case cases[] = {
        {"A B zeros", 3, {a, b}, {1, 2, 3, 4, 11, 12, 13, 14, 0, 0, 0, 0}, 1},
        {"B mismatched", 3, {a, filled(3, 2, 1, 8)}, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
        {"empty B", 2, {a, FrameB<int>()}, {1, 2, 3, 4, 0, 0, 0, 0}, 1},
        {"extra frames ignored", 1, {a, b, b}, {1, 2, 3, 4}, 0},
        {"no planes", 0, {a}, {}, 0},
    };
    for (const Case& c : cases) {
        // Adds the case's description to the failure messages, as the loop would otherwise not
        // reveal which entry failed.
        SCOPED_TRACE(c.what);
        Frames2Planes gather("gather", c.num_planes);
        const Result r = run(gather, c.in);
        ASSERT_FALSE(r.threw) << r.err;
        std::string expected;
        // Repeats the line once per expected warning, so the comparison checks the count as well
        // as the text.
        for (int i = 0; i < c.warnings; ++i) expected += warning;
        EXPECT_EQ(r.err, expected);
        expect_frame(r.out[0], 2, 2, c.num_planes, 10, 1, c.data);
    }
}

// If the first frame is absent, has more than one layer or holds no samples, there is no size to
// build on. The module then emits nothing, without a warning or an exception.
TEST_F(ConverterWalk, Frames2PlanesWithoutOneLayerFirstFrameProducesNothing) {
    // No frame at all, a first frame with two layers, and a first frame of zero width.
    const Frames inputs[] = {{}, {filled(2, 2, 2, 8)}, {FrameB<int>(0, 2, 1)}};
    for (const Frames& in : inputs) {
        Frames2Planes gather("gather", 3);
        // Starts each round with a single fresh entry, so the two frames planted below are the
        // only ones in it.
        script.frame_outputs.assign(1, OD("gather", ""));
        // Two placeholder frames make the check at the end meaningful: the list would be empty
        // anyway if the module had merely left it alone.
        script.frame_outputs[0].frames.resize(2);  // an earlier capture is replaced
        const Result r = run(gather, in);
        ASSERT_FALSE(r.threw) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out[0].data.empty());
        // Data alone would also be empty for a sized frame without samples; zero layers shows that
        // the slot was left as run created it.
        EXPECT_EQ(r.out[0].layers, 0u);
        EXPECT_TRUE(script.frame_outputs[0].frames.empty());
        // A separate script without capture entries, so the direct call below doesn't touch the
        // state the walk left behind.
        ProcScript s;
        s.memory = &memory;
        Frames out;
        // Calls the module without the pipeline to see its return value, which run doesn't expose:
        // false reports that no output was produced.
        EXPECT_FALSE(gather.process(-1, s, 0, cfg, in, out));
    }
}

}  // namespace
