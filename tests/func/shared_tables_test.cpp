// The shared tables of the CRC and noise units, built by first objects that
// several threads construct at once.
#include <gtest/gtest.h>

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
