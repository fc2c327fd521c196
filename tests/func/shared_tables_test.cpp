// The shared tables of the CRC and noise units, built by first objects that
// several threads construct at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "func/func.h"

namespace {

// Exits with the number of threads that saw a wrong result.
[[noreturn]] void construct_first_objects_concurrently() {
    const uint32_t digits[] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            const CRC32 crc(8);
            const FrameB<int> f = NoiseGen().generate(1, 20, 1);
            if (crc.calculate(0xFFFFFFFFu, digits, 9) != 0x0376E6E7u || f.data[19] != 0x21CD)
                ++wrong;
        });
    for (std::thread& t : threads) t.join();
    std::exit(wrong.load());
}

TEST(SharedTablesDeathTest, FirstConstructionFromSeveralThreads) {
    // A fresh process, so that no earlier test has built the tables yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(construct_first_objects_concurrently(), testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

constexpr uint32_t kCheckDigits[] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39};
// CRC-32 (MSB first, no final inversion) of "123456789" from all ones.
constexpr uint32_t kCheckCrc = 0x0376E6E7u;

TEST(SharedTables, EmptiedCrcTablesAreBuiltAgain) {
    (void)CRC32(8);
    const SampleVector<unsigned int> core = CRC32::crc32_core_tablem.data;
    const SampleVector<unsigned int> core2 = CRC32::crc32_core_tablem2.data;
    struct Case {
        const char* what;
        bool first, second;
    };
    const Case cases[] = {
        {"core table", true, false}, {"second table", false, true}, {"both tables", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.first) CRC32::crc32_core_tablem = FrameB<unsigned int>();
        if (c.second) CRC32::crc32_core_tablem2 = FrameB<unsigned int>();
        const CRC32 crc(8);
        EXPECT_EQ(crc.calculate(0xFFFFFFFFu, kCheckDigits, 9), kCheckCrc);
        EXPECT_EQ(CRC32::crc32_core_tablem.data, core);
        EXPECT_EQ(CRC32::crc32_core_tablem2.data, core2);
    }
}

TEST(SharedTables, ZeroedNoiseTableIsFilledAgain) {
    (void)NoiseGen();
    const std::vector<uint16_t> filled(NoiseGen::noise_table,
                                       NoiseGen::noise_table + NoiseGen::kTableSize);
    std::fill(std::begin(NoiseGen::noise_table), std::end(NoiseGen::noise_table), uint16_t{0});
    const FrameB<int> f = NoiseGen().generate(1, 20, 1);
    EXPECT_EQ(f.data[15], 0xA011);
    EXPECT_EQ(f.data[19], 0x21CD);
    EXPECT_EQ(
        std::vector<uint16_t>(NoiseGen::noise_table, NoiseGen::noise_table + NoiseGen::kTableSize),
        filled);
}

}  // namespace
