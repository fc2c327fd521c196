// Decoding of the packed coefficient tables, set selection and the clip after each pass.
#include "scaler/coeff.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "scaler/scaler.h"
#include "scaler_test_support.h"

using namespace scaler_test;

namespace {

TEST(CoeffTable, DecodesSignedBytesAndIgnoresTheTopByteOfOddWords) {
    std::vector<uint32_t> table(kCoeffTableWords, 0);
    const unsigned s = 3, p = 5, word = 64 * s + 2 * p;
    table[word] = 0x7F80FF01;      // taps 0..3: 1, -1, -128, 127
    table[word + 1] = 0xAB05FE80;  // taps 4..6: -128, -2, 5; bits 31..24 unused
    const FrameB<int> c = decode_coeff_table(table.data(), table.size());
    EXPECT_EQ(c.size_str(), "7x32x32");
    EXPECT_EQ(c.depth, 0);
    EXPECT_EQ(c.fixed_depth, 0);
    const int expected[7] = {1, -1, -128, 127, -128, -2, 5};
    for (unsigned k = 0; k < 7; ++k) EXPECT_EQ(c(k, p, s), expected[k]) << k;
    int nonzero = 0;
    for (int v : c.data) nonzero += v != 0;
    EXPECT_EQ(nonzero, 7);
}

TEST(CoeffTable, RandomSetsSurviveThePackedLayout) {
    std::mt19937 rng(3);
    std::vector<uint32_t> table(kCoeffTableWords, 0);
    std::vector<FrameB<int>> sets;
    for (unsigned s = 0; s < kCoeffSets; ++s) {
        sets.push_back(random_set(rng));
        pack_set(table.data(), s, sets.back());
    }
    const FrameB<int> c = decode_coeff_table(table.data(), table.size());
    for (unsigned s = 0; s < kCoeffSets; ++s) {
        EXPECT_EQ(select_coeff_set(c, s).data, sets[s].data) << s;
        // Only five bits of the set number count.
        EXPECT_EQ(select_coeff_set(c, s + 0x20).data, sets[s].data) << s;
    }
    EXPECT_EQ(select_coeff_set(c, 0).size_str(), "7x32x1");
}

TEST(CoeffTable, DirectDecodeMatchesTheWholeFrameForm) {
    std::mt19937 rng(11);
    std::vector<uint32_t> table(kCoeffTableWords);
    for (int round = 0; round < 20; ++round) {
        for (uint32_t& w : table) w = static_cast<uint32_t>(rng());
        const FrameB<int> fast = decode_coeff_table(table.data(), table.size());
        const FrameB<int> ref = decode_coeff_table_ref(table.data(), table.size());
        ASSERT_EQ(fast.size_str(), ref.size_str());
        ASSERT_EQ(fast.depth, ref.depth);
        ASSERT_EQ(fast.fixed_depth, ref.fixed_depth);
        ASSERT_EQ(fast.data, ref.data) << round;
    }
}

// A set decoded on its own is the set selected from the whole decoded table, for every set
// number (of which only five bits count).
TEST(CoeffTable, OneSetDecodedAloneMatchesItsSelectionFromTheTable) {
    std::mt19937 rng(5);
    std::vector<uint32_t> table(kCoeffTableWords);
    for (uint32_t& w : table) w = static_cast<uint32_t>(rng());
    const FrameB<int> whole = decode_coeff_table(table.data(), table.size());
    for (const uint32_t coefset : {0u, 1u, 17u, 31u, 32u, 63u, 0xFFFFFFFFu}) {
        const FrameB<int> alone = decode_coeff_set(table.data(), coefset);
        const FrameB<int> selected = select_coeff_set(whole, coefset);
        ASSERT_EQ(alone.size_str(), selected.size_str()) << coefset;
        ASSERT_EQ(alone.depth, selected.depth) << coefset;
        ASSERT_EQ(alone.fixed_depth, selected.fixed_depth) << coefset;
        ASSERT_EQ(alone.data, selected.data) << coefset;
    }
}

TEST(CoeffTable, OtherTableLengthsFailInTheReshape) {
    std::vector<uint32_t> table(kCoeffTableWords + 1, 0);
    testing::internal::CaptureStderr();
    EXPECT_THROW(decode_coeff_table(table.data(), 2047), std::runtime_error);
    EXPECT_THROW(decode_coeff_table(table.data(), 2049), std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Can't reshape from 2047x1x1 to 2x32x32\n"
              "ERROR: Can't reshape from 2049x1x1 to 2x32x32\n");
}

// One pass at 1:1 on a constant frame of 240, with a centre-tap gain packed into set packed
// of both tables and the set registers at reg.
template <class Gen>
FrameB<int> one_to_one(int gain, unsigned packed, uint32_t reg, bool vertical) {
    Scaler3<Gen> s;
    auto& c = s.config;
    c.res_width = c.res_owidth = 4;
    c.res_height = c.res_oheight = 3;
    c.res_hfilt_tinc = c.res_vfilt_tinc = kUnityTinc;
    c.res_hfilt_coefset = c.res_vfilt_coefset = reg;
    FrameB<int> h = coef_set(), v = coef_set();
    h(3, 16, 0) = gain;
    v(2, 0, 0) = gain;
    pack_set(c.i_hcoeff, packed, h);
    pack_set(c.i_vcoeff, packed, v);
    FrameB<int> in(4, 3, 1);
    for (int& x : in.data) x = 240;
    return vertical ? s.vfilt_process(in) : s.hfilt_process(in);
}

// 240 * 80 / 64 rounds to 300: clipped to 255 at 8 bits, kept at 10 and 12 bits.
TEST(CoeffPass, EachPassClipsToThePrecision) {
    struct Case {
        FrameB<int> (*run)(int, unsigned, uint32_t, bool);
        int expected;
    };
    const Case cases[] = {{one_to_one<Scaler8_Gen>, 255},
                          {one_to_one<Scaler10_Gen>, 300},
                          {one_to_one<Scaler12_Gen>, 300}};
    for (const Case& c : cases) {
        for (bool vertical : {false, true}) {
            const FrameB<int> r = c.run(80, 2, 2, vertical);
            EXPECT_EQ(r.data, std::vector<int>(12, c.expected)) << vertical;
            EXPECT_EQ(r.depth, 0);
        }
    }
    // A negative gain gives 0.
    EXPECT_EQ(one_to_one<Scaler12_Gen>(-64, 0, 0, false).data, std::vector<int>(12, 0));
    EXPECT_EQ(one_to_one<Scaler12_Gen>(-64, 0, 0, true).data, std::vector<int>(12, 0));
}

TEST(CoeffPass, SetRegisterSelectsTheSetModulo32) {
    for (bool vertical : {false, true}) {
        EXPECT_EQ(one_to_one<Scaler12_Gen>(64, 1, 33, vertical).data, std::vector<int>(12, 240));
        // Set 0 is all zero: every output is (0 + 32) >> 6 = 0.
        EXPECT_EQ(one_to_one<Scaler12_Gen>(64, 1, 32, vertical).data, std::vector<int>(12, 0));
    }
}

// The member passes take the output size and increment from the registers and do not clip.
TEST(CoeffPass, MemberPassesReadTheirRegistersUnclipped) {
    Scaler3<Scaler8_Gen> s;
    s.config.res_owidth = 3;
    s.config.res_oheight = 5;
    s.config.res_hfilt_tinc = 0x200000;
    s.config.res_vfilt_tinc = 0x80000;
    FrameB<int> c = coef_set();
    for (unsigned p = 0; p < kFilterPhases; ++p) c(3, p, 0) = c(2, p, 0) = 127;
    FrameB<int> in(6, 2, 1);
    for (int& x : in.data) x = 255;
    // Two taps of 127 on 255: (255 * 254 + 32) >> 6 = 1012, far above 255.
    const FrameB<int> h = s.hfilt(in, c), v = s.vfilt(in, c);
    EXPECT_EQ(h.size_str(), "3x2x1");
    EXPECT_EQ(h.data, std::vector<int>(6, 1012));
    EXPECT_EQ(v.size_str(), "6x5x1");
    EXPECT_EQ(v.data, std::vector<int>(30, 1012));
}

}  // namespace
