// Piecewise-linear lookup and the reciprocal unit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "func/func.h"
#include "support/error_capture.h"
#include "support/param_name.h"

namespace {

// Lays the values out as one row of one layer, the shape that the lookup accepts as a table. An
// empty vector gives a frame of width 0.
FrameB<int> row_of(const std::vector<int>& v) {
    FrameB<int> f(v.size(), 1, 1);
    for (size_t i = 0; i < v.size(); ++i) f.data[i] = v[i];
    return f;
}

// Copies the samples into a plain vector for comparison with the expected lists. The sizes are
// lost, so tests that care about them check size_str() separately.
template <class T>
std::vector<T> samples(const FrameB<T>& f) {
    return {f.data.begin(), f.data.end()};
}

// Table entries are unsigned so that a case can hold values above 2^31. The expected samples are
// signed.
struct LutCase {
    std::vector<unsigned int> table;
    uint8_t bits;
    std::vector<int> in;
    std::vector<int> expected;
};

class ApplyLut : public testing::TestWithParam<LutCase> {};

// The pointer form takes the entry count separately and accepts unsigned entries without a cast.
TEST_P(ApplyLut, ArrayForm) {
    const LutCase& c = GetParam();
    FrameB<int> out =
        apply_lut<unsigned int, long long>(c.table.data(), c.table.size(), row_of(c.in), c.bits);
    EXPECT_EQ(samples(out), c.expected);
}

// A table may lie along the width or along the height, and both must match the array form. The
// cast turns an entry such as 0xFFFFFFF0 into -16 in the frame, which must not change the result.
TEST_P(ApplyLut, FrameFormAsRowAndAsColumn) {
    const LutCase& c = GetParam();
    FrameB<int> row(c.table.size(), 1, 1);
    FrameB<int> col(1, c.table.size(), 1);
    for (size_t i = 0; i < c.table.size(); ++i)
        row.data[i] = col.data[i] = static_cast<int>(c.table[i]);
    EXPECT_EQ(samples(apply_lut(row, row_of(c.in), c.bits)), c.expected);
    EXPECT_EQ(samples(apply_lut(col, row_of(c.in), c.bits)), c.expected);
}

// Five entries over 8 bits make four intervals of 64. Input 100 lies 36 into the second one: 100 +
// 300 * 36 / 64 = 268. Inputs below 0 take the first entry, and those from 256 on take the last.
// On the falling slope, input 1 gives 100 + (-100 * 1 / 16) = 100 - 6 = 94, because only the slope
// term is truncated.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyLut,
    testing::Values(
        LutCase{{0, 100, 400, 900, 1600},
                8,
                {-1, 0, 32, 63, 64, 100, 191, 192, 255, 256, 1000},
                {0, 0, 50, 98, 100, 268, 892, 900, 1589, 1600, 1600}},
        // A falling slope is truncated toward zero.
        LutCase{{100, 0}, 4, {0, 1, 2, 15, 16, 17}, {100, 94, 88, 7, 0, 0}},
        // One entry maps everything to it.
        LutCase{{77}, 3, {-5, 0, 1, 1000}, {77, 77, 77, 77}},
        // n = 6 keeps k = 2: the fifth interval runs to 5 * 2^sh, beyond 2^bits.
        LutCase{{0, 10, 20, 30, 40, 50}, 4, {15, 16, 18, 19, 20, 21}, {37, 40, 45, 47, 50, 50}},
        // Entries above 2^31 read as signed samples; the slope wraps in 32 bits.
        LutCase{{0xFFFFFFF0u, 0x10u}, 4, {0, 8, 16}, {-16, 0, 16}}),
    [](const testing::TestParamInfo<LutCase>& i) {
        using namespace param_name;
        // The inputs are not part of the name, so two cases must differ in table or bits.
        return join({"table", decs(i.param.table), "bits" + dec(i.param.bits)});
    });

TEST(ApplyLutInput, EmptyInputGivesEmptyResultOfItsSizes) {
    const unsigned int t[] = {1, 2, 3};
    // The input carries a depth of 9 and a set fixed_depth, so header values copied into the
    // result would show up.
    FrameB<int> in(0, 5, 2, 9);
    in.fixed_depth = 1;
    FrameB<int> out = apply_lut<unsigned int, long long>(t, 3, in, 8);
    EXPECT_EQ(out.size_str(), "0x5x2");
    EXPECT_EQ(out.depth, 0);
    EXPECT_EQ(out.fixed_depth, 0);
}

TEST(ApplyLutInput, ResultKeepsSizesAndClearsDepth) {
    FrameB<int> in(2, 3, 2, 10);
    in.fixed_depth = 1;
    for (size_t i = 0; i < in.data.size(); ++i) in.data[i] = static_cast<int>(i * 20);
    // Two entries make a single interval of 256, so each sample in range becomes value * 1000 /
    // 256. The last of the 12 samples is 11 * 20 = 220 and gives 859.
    FrameB<int> out = apply_lut(row_of({0, 1000}), in, 8);
    EXPECT_EQ(out.size_str(), "2x3x2");
    EXPECT_EQ(out.depth, 0);
    EXPECT_EQ(out.fixed_depth, 0);
    EXPECT_EQ(out.data[11], 220 * 1000 / 256);
}

// A single entry counts as one-dimensional although neither side is longer than 1. It's the
// smallest table that the frame form takes.
TEST(ApplyLutTable, OneByOneTableIsAccepted) {
    EXPECT_EQ(samples(apply_lut(row_of({5}), row_of({0, 300}), 8)), (std::vector<int>{5, 5}));
}

class ApplyLutBadTable : public testing::TestWithParam<Dim> {};

// The message must name the table's size, not that of the input. The input itself is valid, so the
// refusal can only come from the table.
TEST_P(ApplyLutBadTable, IsRefusedWithItsSize) {
    const Dim& d = GetParam();
    FrameB<int> lut(d.width, d.height, d.layers);
    EXPECT_EQ(captured_error([&] { apply_lut(lut, row_of({1}), 8); }),
              "ERROR: Lut must have only one dimension instead of " + d.size_str() + "\n");
}

Dim dims(uint64_t w, uint64_t h, uint64_t l) {
    Dim d;
    d.width = w;
    d.height = h;
    d.layers = l;
    return d;
}

// The shapes cover a true rectangle, a row with a second layer, and a zero in each of the three
// dimensions.
INSTANTIATE_TEST_SUITE_P(Shapes, ApplyLutBadTable,
                         testing::Values(dims(2, 2, 1), dims(4, 1, 2), dims(0, 1, 1), dims(1, 0, 1),
                                         dims(3, 1, 0)),
                         [](const testing::TestParamInfo<Dim>& i) {
                             using namespace param_name;
                             return join({"w" + dec(i.param.width), "h" + dec(i.param.height),
                                          "l" + dec(i.param.layers)});
                         });

// The interval shift is the input width less the power of two found for the table, which is 2 for
// five entries. With 34 bits it is 32, one too many. With 1 bit it is -1, which the message shows
// as the unsigned byte 255.
TEST(ApplyLutParameters, OutsideTheDataModelAreRefused) {
    const unsigned int t[] = {0, 100, 400, 900, 1600};
    EXPECT_EQ(captured_error([&] { apply_lut<unsigned int, long long>(t, 0, row_of({1}), 8); }),
              "ERROR: apply_lut: the table has no entries\n");
    EXPECT_EQ(captured_error([&] { apply_lut<unsigned int, long long>(t, 5, row_of({1}), 34); }),
              "ERROR: apply_lut: interval shift 32 for 5 entries and 34 bits is outside 0..31\n");
    EXPECT_EQ(captured_error([&] { apply_lut<unsigned int, long long>(t, 5, row_of({1}), 1); }),
              "ERROR: apply_lut: interval shift 255 for 5 entries and 1 bits is outside 0..31\n");
}

// ---------------------------------------------------------------------------

TEST(ReciprocalTables, FollowTheReciprocalCurve) {
    // Entry i follows 1 / (32 + i). The short table is scaled by 2^21 and sits 1 to 3 above the
    // truncated value: entry 0 has base 65536, which allows 65537 to 65539. The master table is
    // scaled by 2^37 and must stay strictly below the curve, because entry 0 would otherwise reach
    // 2^32 and no longer fit in 32 bits.
    for (uint64_t i = 0; i < kRecipTableSize; ++i) {
        const uint32_t base = static_cast<uint32_t>((uint64_t{1} << 21) / (32 + i));
        EXPECT_GE(II_table[i], base + 1) << "entry " << i;
        EXPECT_LE(II_table[i], base + 3) << "entry " << i;
        const double exact = std::exp2(37) / static_cast<double>(32 + i);
        EXPECT_LT(II_master_table[i], exact) << "entry " << i;
        EXPECT_GT(II_master_table[i], exact * (1 - 2e-4)) << "entry " << i;
    }
}

// The expected quotients need 64 bits: with d = 26, a numerator of 1000 already gives about 2.2 *
// 10^15.
struct DividerCase {
    int32_t num;
    std::vector<int> den;
    uint8_t b, d;
    std::vector<long long> expected;
};

class QuorixDivider : public testing::TestWithParam<DividerCase> {};

TEST_P(QuorixDivider, ScalarNumerator) {
    const DividerCase& c = GetParam();
    EXPECT_EQ(samples(quorix_divider(c.num, row_of(c.den), c.b, c.d)), c.expected);
}

// Repeats the numerator once for each denominator, since the two frames must have equal sizes.
// Cases added to the table need positive numerators, because the two forms round negative products
// differently.
TEST_P(QuorixDivider, FrameNumeratorAgreesForPositiveNumerators) {
    const DividerCase& c = GetParam();
    FrameB<int> num(c.den.size(), 1, 1);
    for (int& v : num.data) v = c.num;
    EXPECT_EQ(samples(quorix_divider(num, row_of(c.den), c.b, c.d)), c.expected);
}

// For denominator 1 with d = 12, the normalising shift S is 11 and the entry is 65538, so the
// result is 1000 * 65538 >> (14 - 11) = 8192250. Zero and negative denominators keep S = 12 with
// the same entry, which gives 1000 * 65538 >> 2 = 16384500, twice the quotient for 1. No error is
// raised for them.
INSTANTIATE_TEST_SUITE_P(
    Table, QuorixDivider,
    testing::Values(DividerCase{1000,
                                {1, 2, 3, 5, 7, 10, 100, 255, 0, -4},
                                8,
                                12,
                                {8192250, 4096125, 2730750, 1638437, 1170375, 819218, 81925, 32128,
                                 16384500, 16384500}},
                    // More significant bits than b saturate at the last entry.
                    DividerCase{1000, {256, 1000, 4096}, 8, 12, {32001, 32001, 32001}},
                    // S = 15 > 14 scales up.
                    DividerCase{1000, {1, 3, 1000}, 16, 16, {2097216000, 699072000, 2097437}},
                    // b = 0: every positive sample keeps S = d and reads the last entry.
                    DividerCase{1000, {1, 5, -1}, 0, 12, {8192500, 8192500, 16384500}},
                    // d <= 11 scales the short table down.
                    DividerCase{1000, {1, 3}, 8, 8, {32000, 10664}},
                    // The widest precision: the largest entry, 65538 << 14, is still positive.
                    DividerCase{1000, {1}, 8, 26, {2199090364416000}}),
    [](const testing::TestParamInfo<DividerCase>& i) {
        using namespace param_name;
        // The denominators have to be in the name, because the first two cases agree in num, b and
        // d.
        const DividerCase& c = i.param;
        return join({"num" + dec(c.num), "den", decs(c.den), "b" + dec(c.b), "d" + dec(c.d)});
    });

// The product -1001 * 43692 divided by 16 is -2733480.75. The scalar form gives the lower integer
// and the frame form drops the fraction, so exchanging one form for the other can change negative
// results by one.
TEST(QuorixDividerRounding, ScalarFormRoundsDownFrameFormTowardZero) {
    EXPECT_EQ(quorix_divider(-1001, row_of({3}), 8, 12).data[0], -2733481);
    EXPECT_EQ(quorix_divider(row_of({-1001}), row_of({3}), 8, 12).data[0], -2733480);
}

TEST(QuorixDividerAccuracy, ApproximatesTheQuotient) {
    // num * 2^(2d - 11) / v for 1 <= v < 2^b, within the interpolation error of the curve.
    for (uint8_t d : {8, 12, 16, 20, 24}) {
        // Keeping b at or below d avoids the refusal of denominators with more than d significant
        // bits. The cap at 12 limits the sweep to 4095 denominators.
        const uint8_t b = d < 12 ? d : 12;
        // The largest value with b significant bits. One more would saturate at the last table
        // entry and leave the curve that is checked here.
        const int top = (1 << b) - 1;
        FrameB<int> den(top, 1, 1);
        for (int v = 1; v <= top; ++v) den.data[v - 1] = v;
        const FrameB<long long> q = quorix_divider(1000, den, b, d);
        for (int v = 1; v <= top; ++v) {
            const double exact = 1000.0 * std::exp2(2 * d - 11) / v;
            // The relative part covers the table and its interpolation. The added 1 covers the cut
            // to an integer, which matters for small quotients such as 1000 * 32 / 255 = 125.5
            // with d = 8.
            ASSERT_NEAR(static_cast<double>(q.data[v - 1]), exact, exact * 0.002 + 1)
                << "d = " << int(d) << " v = " << v;
        }
    }
}

// The denominator has several rows and layers and carries a depth, so the test tells kept sizes
// apart from a cleared header.
TEST(QuorixDividerResult, HasTheSizesOfTheDenominatorAndNoDepth) {
    FrameB<int> den(3, 2, 2, 12);
    den.fixed_depth = 1;
    for (int& v : den.data) v = 7;
    FrameB<long long> q = quorix_divider(10, den, 8, 12);
    EXPECT_EQ(q.size_str(), "3x2x2");
    EXPECT_EQ(q.depth, 0);
    EXPECT_EQ(q.fixed_depth, 0);
}

// The denominator's size comes first in the message and the numerator's second. An empty
// denominator is reported before the sizes are compared, so its size appears twice even when the
// numerator is 4x1x1. An empty numerator shows up as an ordinary mismatch.
TEST(QuorixDividerErrors, NameTheFrames) {
    FrameB<int> empty(0, 4, 1);
    FrameB<int> four(4, 1, 1);
    EXPECT_EQ(captured_error([&] { quorix_divider(1, empty, 8, 12); }),
              "ERROR: Wrong FrameB formats: 0x4x1 and 0x4x1\n");
    EXPECT_EQ(captured_error([&] { quorix_divider(four, empty, 8, 12); }),
              "ERROR: Wrong FrameB formats: 0x4x1 and 0x4x1\n");
    EXPECT_EQ(captured_error([&] {
                  quorix_divider(row_of({1, 2}), four, 8, 12);
              }),
              "ERROR: Wrong FrameB formats: 4x1x1 and 2x1x1\n");
    EXPECT_EQ(captured_error([&] { quorix_divider(empty, four, 8, 12); }),
              "ERROR: Wrong FrameB formats: 4x1x1 and 0x4x1\n");
}

// The values 5 and 27 lie just outside the accepted range, and 32 and 33 lie further above it.
TEST(QuorixDividerErrors, ParametersOutsideTheDataModelAreRefused) {
    // Above 26 bits the shifted table entries wrap negative, so both forms refuse them.
    for (const unsigned d : {5u, 27u, 32u, 33u}) {
        SCOPED_TRACE(d);
        const std::string expected =
            "ERROR: quorix_divider: precision " + std::to_string(d) + " is outside 6..26\n";
        // The parameter is a byte, so the values in this list must stay below 256 or the narrowed
        // value would no longer match the message.
        const uint8_t bits = static_cast<uint8_t>(d);
        EXPECT_EQ(captured_error([&] { quorix_divider(1, row_of({1}), 8, bits); }), expected);
        EXPECT_EQ(captured_error([&] { quorix_divider(row_of({1}), row_of({1}), 8, bits); }),
                  expected);
    }
    // b > d lets a wide denominator ask for a negative normalising shift.
    EXPECT_EQ(captured_error([&] {
                  // 65536 has 17 significant bits, which would need a shift of 12 - 17 = -5. A b
                  // of 8 hides this, because the bit count then saturates first, as the accepted
                  // denominator 4096 shows in the table above. The first sample is valid, so the
                  // check has to look beyond it.
                  quorix_divider(1, row_of({1, 0x10000}), 20, 12);
              }),
              "ERROR: Reciprocal unit: denominator 65536 has more than 12 significant bits\n");
}

// ---------------------------------------------------------------------------

struct OverCase {
    // Selects the function under test, so one table can show where the two agree and where they
    // differ.
    bool second;  // quorix_over2
    std::vector<int> in;
    // The precision d sets the normalising shift. For the short table, s shifts the reciprocal
    // right: 43692 >> 2 = 10923.
    uint8_t d, s;
    std::vector<int> shift, recip;
};

class QuorixOver : public testing::TestWithParam<OverCase> {};

TEST_P(QuorixOver, ShiftAndReciprocal) {
    const OverCase& c = GetParam();
    // Both outputs start with sizes that don't match the input, and recip also has a depth. The
    // call must replace them rather than write into the frames it is given.
    FrameB<int> recip(1, 1, 1, 5);
    FrameB<int> shift(9, 9, 9);
    (c.second ? quorix_over2 : quorix_over)(recip, shift, row_of(c.in), c.d, c.s);
    EXPECT_EQ(samples(shift), c.shift);
    EXPECT_EQ(samples(recip), c.recip);
    EXPECT_EQ(recip.size_str(), row_of(c.in).size_str());
    EXPECT_EQ(recip.depth, 0);
}

// For input 100 with d = 12, the 7 significant bits give a shift of 12 - 7 = 5. The normalised
// value is 100 << 5 = 3200, and 2^27 / 3200 = 41943 is close to the expected 41946. Zero and
// negative inputs get the full shift d and the same reciprocal as 1.
INSTANTIATE_TEST_SUITE_P(
    Table, QuorixOver,
    testing::Values(OverCase{false,
                             {1, 2, 3, 100, 4095, 0, -5},
                             12,
                             0,
                             {11, 10, 10, 5, 0, 12, 12},
                             {65538, 65538, 43692, 41946, 32779, 65538, 65538}},
                    OverCase{false, {1, 3, 100}, 12, 2, {11, 10, 5}, {16384, 10923, 10486}},
                    OverCase{true,
                             {1, 2, 3, 100, 4095, 0},
                             24,
                             0,
                             {23, 22, 22, 17, 12, 24},
                             {16775628, 16775628, 11183894, 10736595, 8389903, 16775628}},
                    // From d = 17 on the 32-bit table is used and s is ignored.
                    OverCase{true,
                             {1, 2, 3, 100, 4095, 0},
                             24,
                             7,
                             {23, 22, 22, 17, 12, 24},
                             {16775628, 16775628, 11183894, 10736595, 8389903, 16775628}},
                    // With d = 16 quorix_over2 is quorix_over.
                    OverCase{true, {1, 3, 100}, 12, 2, {11, 10, 5}, {16384, 10923, 10486}},
                    // d = 32: a reciprocal of 2^31 or more reads as a negative sample.
                    OverCase{true, {1, 0}, 32, 0, {31, 32}, {-406471, -406471}}),
    [](const testing::TestParamInfo<OverCase>& i) {
        using namespace param_name;
        const OverCase& c = i.param;
        // The input is left out of the name, so each case needs its own combination of function, d
        // and s.
        return join({c.second ? "over2" : "over", "d" + dec(c.d), "s" + dec(c.s)});
    });

TEST(QuorixOver2, SixteenBitsBehavesAsQuorixOver) {
    FrameB<int> in(64, 64, 1);
    // The samples run from -100 to 4095 * 16 - 100 = 65420, which covers negative inputs and
    // nearly the whole 16-bit range.
    for (size_t i = 0; i < in.data.size(); ++i) in.data[i] = static_cast<int>(i * 16 - 100);
    for (uint8_t s : {0, 1, 5}) {
        // All four outputs start as default frames and are made anew for each s, so no result can
        // be left over from an earlier round.
        FrameB<int> r1, s1, r2, s2;
        quorix_over(r1, s1, in, 16, s);
        quorix_over2(r2, s2, in, 16, s);
        EXPECT_EQ(r1.data, r2.data);
        EXPECT_EQ(s1.data, s2.data);
    }
}

// The failure is not free of side effects: shift has already become an empty frame of the input's
// size when the error is raised, while recip keeps its old samples. A change in the order of these
// steps is visible to callers that go on after the error.
TEST(QuorixOverErrors, EmptyInputReplacesShiftFirst) {
    for (auto op : {quorix_over, quorix_over2}) {
        FrameB<int> recip = row_of({1, 2, 3});
        FrameB<int> shift = row_of({4});
        EXPECT_EQ(captured_error([&] { op(recip, shift, FrameB<int>(3, 0, 2), 12, 0); }),
                  "ERROR: Wrong FrameB formats: 3x0x2 and 3x0x2\n");
        EXPECT_EQ(shift.size_str(), "3x0x2");
        EXPECT_TRUE(shift.data.empty());
        EXPECT_EQ(samples(recip), (std::vector<int>{1, 2, 3}));
    }
}

TEST(QuorixOverErrors, ParametersOutsideTheDataModelAreRefused) {
    FrameB<int> recip, shift;
    EXPECT_EQ(captured_error([&] { quorix_over(recip, shift, row_of({1}), 12, 32); }),
              "ERROR: quorix_over: table shift 32 is outside 0..31\n");
    // The precision is 16 here because from 17 on the function no longer uses s.
    EXPECT_EQ(captured_error([&] { quorix_over2(recip, shift, row_of({1}), 16, 40); }),
              "ERROR: quorix_over2: table shift 40 is outside 0..31\n");
    // The table shift is valid in this call and in the next, so the message can only be about the
    // precision.
    EXPECT_EQ(captured_error([&] { quorix_over2(recip, shift, row_of({1}), 40, 0); }),
              "ERROR: quorix_over2: precision 40 is outside 6..32\n");
    EXPECT_EQ(captured_error([&] { quorix_over(recip, shift, row_of({1}), 0, 0); }),
              "ERROR: quorix_over: precision 0 is outside 6..32\n");
}

}  // namespace
