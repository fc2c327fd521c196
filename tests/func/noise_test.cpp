// Noise source against the register stepped one state at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "func/func.h"
#include "support/param_name.h"

namespace {

// The register moves left by one, and the bit that leaves at the top feeds back as an exclusive-or
// with 0xA011. So 0x8000 becomes 0xA011, and 0xA011 becomes 0x4022 ^ 0xA011 = 0xE033. Zero stays
// zero.
uint16_t step(uint16_t a) {
    return static_cast<uint16_t>(((a << 1) & 0xFFFF) ^ ((a & 0x8000) ? 0xA011 : 0));
}

// Steps before storing, so the seed itself is not part of the output: seed 1 starts with 2.
std::vector<int> stepped(uint16_t seed, uint64_t count) {
    std::vector<int> v;
    uint16_t a = seed;
    for (uint64_t i = 0; i < count; ++i) {
        a = step(a);
        v.push_back(a);
    }
    return v;
}

TEST(NoiseTable, HoldsThePowersOfX) {
    // The object is needed although only static members are read below, because constructing it
    // fills the table.
    const NoiseGen gen;
    const uint16_t first[] = {0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080,
                              0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000,
                              0x8000, 0xA011, 0xE033, 0x6077, 0xC0EE, 0x21CD};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(NoiseGen::noise_table[i], first[i]) << "entry " << i;
    // Entry i is the state reached from 1 after i + 1 steps, so the stepped sequence can be
    // compared index by index.
    const std::vector<int> all = stepped(1, NoiseGen::kTableSize);
    for (int i = 0; i < NoiseGen::kTableSize; ++i)
        ASSERT_EQ(NoiseGen::noise_table[i], all[i]) << "entry " << i;
}

struct NoiseCase {
    uint16_t seed;
    uint64_t width, height;
    std::vector<int> expected;
};

class NoiseWorked : public testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseWorked, Samples) {
    const NoiseCase& c = GetParam();
    const FrameB<int> f = NoiseGen().generate(c.seed, c.width, c.height);
    EXPECT_EQ(f.data, c.expected);
}

// In the second case, 37280 is 0x91A0 with the top bit set, so the next state is 0x2340 ^ 0xA011 =
// 33617. Seed 0 never leaves zero.
INSTANTIATE_TEST_SUITE_P(Table, NoiseWorked,
                         testing::Values(NoiseCase{1, 5, 1, {2, 4, 8, 16, 32}},
                                         NoiseCase{0x1234, 4, 1, {9320, 18640, 37280, 33617}},
                                         NoiseCase{0, 3, 2, {0, 0, 0, 0, 0, 0}}),
                         [](const testing::TestParamInfo<NoiseCase>& i) {
                             using namespace param_name;
                             return join({"seed" + hex(i.param.seed), "w" + dec(i.param.width),
                                          "h" + dec(i.param.height)});
                         });

TEST(NoiseGenerate, AgreesWithSteppingAcrossBlocks) {
    const NoiseGen gen;
    struct Size {
        uint64_t w, h;
    };
    // One generator serves every seed and size, so a call must not depend on those before it. The
    // sample counts fall just below, on and just above 240, and also at 960 and 1073.
    for (uint16_t seed : {1, 0x1234, 0x8000, 0xFFFF, 0xA5C3})
        for (Size s :
             {Size{1, 1}, Size{239, 1}, Size{240, 1}, Size{241, 1}, Size{37, 29}, Size{480, 2}}) {
            const FrameB<int> f = gen.generate(seed, s.w, s.h);
            ASSERT_EQ(f.data, stepped(seed, s.w * s.h))
                << "seed " << seed << " " << s.w << "x" << s.h;
        }
}

TEST(NoiseGenerate, FrameHeader) {
    const FrameB<int> f = NoiseGen().generate(7, 6, 4);
    EXPECT_EQ(f.size_str(), "6x4x1");
    EXPECT_EQ(f.depth, 0);
    EXPECT_EQ(f.fixed_depth, 0);
    const FrameB<int> e = NoiseGen().generate(7, 0, 7);
    EXPECT_EQ(e.size_str(), "0x7x1");
    EXPECT_TRUE(e.data.empty());
}

TEST(NoiseGenerate, RepeatsAfter65535Samples) {
    const uint64_t period = 65535;
    for (uint16_t seed : {1, 0x4321}) {
        const FrameB<int> f = NoiseGen().generate(seed, 1000, 140);  // more than two periods
        std::vector<bool> seen(65536, false);
        // 65535 distinct states without zero are all the nonzero 16-bit values, so both seeds run
        // through the same single cycle.
        for (uint64_t i = 0; i < period; ++i) {
            ASSERT_FALSE(seen[f.data[i]]) << "state repeats early at " << i;
            seen[f.data[i]] = true;
        }
        EXPECT_FALSE(seen[0]);
        for (uint64_t i = 0; i + period < f.data.size(); ++i)
            ASSERT_EQ(f.data[i + period], f.data[i]) << "sample " << i;
    }
}

}  // namespace
