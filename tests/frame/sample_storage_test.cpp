// Sample storage: growing a sample array keeps its samples whether or not its new storage is
// advised for huge pages, frames copied into such storage are equal, and the pool hands out
// the storage it keeps by size.
#include "frame/sample_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "frame/frame.h"

namespace {

// Beyond the huge page of 2 MiB, so that the new storage is advised, and below it.
constexpr uint64_t kLarge = (uint64_t{5} << 20) / sizeof(int) + 17;
constexpr uint64_t kSmall = 1000;

TEST(SampleStorage, GrowingKeepsTheSamplesAndClearsTheNewOnes) {
    struct Case {
        uint64_t before, after;
    };
    for (const Case c : {Case{0, kLarge}, Case{kSmall, kLarge}, Case{kLarge, 2 * kLarge},
                         Case{0, kSmall}, Case{kSmall, 3 * kSmall}}) {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
        std::vector<int> v(c.before);
        std::iota(v.begin(), v.end(), 1);
        resize_samples(v, c.after);
        ASSERT_EQ(v.size(), c.after);
        for (uint64_t i = 0; i < c.after; ++i) ASSERT_EQ(v[i], i < c.before ? int(i + 1) : 0) << i;
        // Frame samples clear their new samples the same way, unless told to leave them.
        Samples cleared(c.before), left(c.before);
        std::iota(cleared.begin(), cleared.end(), 1);
        std::iota(left.begin(), left.end(), 1);
        resize_samples(cleared, c.after);
        resize_samples_for_overwrite(left, c.after);
        ASSERT_EQ(cleared, v);
        ASSERT_EQ(left.size(), c.after);
        ASSERT_TRUE(std::equal(v.begin(), v.begin() + c.before, left.begin()));
        std::vector<unsigned char> bytes(c.before, 7);
        reserve_samples(bytes, c.after);
        ASSERT_GE(bytes.capacity(), c.after);
        ASSERT_EQ(bytes, std::vector<unsigned char>(c.before, 7));
    }
}

TEST(SampleStorage, LargeFramesAndTheirCopiesHoldTheirSamples) {
    FrameB<int> f(1920, 1080, 3, 12);
    ASSERT_EQ(f.data, std::vector<int>(f.sample_count(), 0));
    std::iota(f.data.begin(), f.data.end(), -5);
    const FrameB<int> copy(f);
    EXPECT_EQ(copy.data, f.data);
    EXPECT_EQ(copy.size_str(), f.size_str());
    FrameB<int> assigned(2, 2, 1);
    assigned = f;
    EXPECT_EQ(assigned.data, f.data);
    EXPECT_EQ(assigned.depth, 12);
}

TEST(SamplePool, TakesTheSmallestKeptStorageThatFitsAndLeavesFarLargerOnes) {
    sample_pool::release();
    Samples small(kSmall, 3), large(4 * kSmall, 4);
    const int* small_at = small.data();
    const int* large_at = large.data();
    sample_pool::give_back(std::move(large));
    sample_pool::give_back(std::move(small));
    EXPECT_EQ(sample_pool::kept_room(), 5 * kSmall);

    // Every storage taken holds the samples asked for, kept or fresh, whatever it held.
    Samples a = sample_pool::take(kSmall / 2 + 1);  // both fit; the smaller wins
    EXPECT_EQ(a.data(), small_at);
    EXPECT_EQ(a.size(), kSmall / 2 + 1);
    Samples b = sample_pool::take(kSmall);  // the large one is far larger
    EXPECT_NE(b.data(), large_at);
    EXPECT_EQ(b.size(), kSmall);
    Samples c = sample_pool::take(3 * kSmall);
    EXPECT_EQ(c.data(), large_at);
    EXPECT_EQ(c.size(), 3 * kSmall);
    c.resize(kSmall);
    sample_pool::give_back(std::move(c));
    Samples d = sample_pool::take(2 * kSmall);  // more samples than it held, within its room
    EXPECT_EQ(d.data(), large_at);
    EXPECT_EQ(d.size(), 2 * kSmall);

    std::vector<FrameB<int>> frames(6, FrameB<int>(10, 10, 1));
    sample_pool::give_back(frames);
    for (const FrameB<int>& f : frames) {
        EXPECT_TRUE(f.data.empty());
        EXPECT_EQ(f.size_str(), "0x0x0") << "a frame whose storage went is empty";
    }
    EXPECT_EQ(sample_pool::kept_room(), 4 * 100u) << "only the newest few are kept";
    // The owner of the frames may say how many: the oldest go first.
    const std::size_t told = sample_pool::keep_at_most(2);
    EXPECT_EQ(sample_pool::kept_room(), 2 * 100u);
    sample_pool::give_back(Samples(300));
    EXPECT_EQ(sample_pool::kept_room(), 100u + 300u);
    sample_pool::keep_at_most(0);
    sample_pool::give_back(Samples(300));
    EXPECT_EQ(sample_pool::kept_room(), 0u);
    sample_pool::keep_at_most(told);
    sample_pool::release();
    EXPECT_EQ(sample_pool::kept_room(), 0u);
}

}  // namespace
