// What the owner of a frame knows of it: the facts of given-up frames, finding a frame's facts,
// and whether a frame is known to lie within a precision.
#include "frame/frame_facts.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(FrameFacts, FramesGivenUpAreConsumableWithTheRangesThereAre) {
    std::vector<FrameB<int>> frames(3, FrameB<int>(2, 2, 1));
    const std::vector<SampleRange> two_ranges{{0, 9}, {-4, 4}};
    for (const bool with_ranges : {false, true}) {
        SCOPED_TRACE(with_ranges ? "with ranges" : "without ranges");
        const FactsList facts = given_up(frames, with_ranges ? &two_ranges : nullptr);
        ASSERT_EQ(facts.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(facts[i].frame, &frames[i]);
            EXPECT_EQ(facts[i].consumable, &frames[i]);
            EXPECT_FALSE(facts[i].pending);
            // A frame beyond the ranges given has none.
            const bool has_range = with_ranges && i < two_ranges.size();
            ASSERT_EQ(facts[i].range.has_value(), has_range) << i;
            if (has_range) {
                EXPECT_EQ(facts[i].range->lo, two_ranges[i].lo);
                EXPECT_EQ(facts[i].range->hi, two_ranges[i].hi);
            }
        }
        // Each frame finds its own facts, in any order; a frame of no entry has none.
        EXPECT_EQ(facts_for(facts, frames[2]), &facts[2]);
        EXPECT_EQ(facts_for(facts, frames[0]), &facts[0]);
        const FrameB<int> other(2, 2, 1);
        EXPECT_EQ(facts_for(facts, other), nullptr) << "an equal frame is not the frame";
        EXPECT_EQ(facts_for(FactsList(), frames[0]), nullptr);
    }
}

struct WithinCase {
    const char* name;
    std::optional<SampleRange> range;  // unset: the frame's range is not known
    int max_sample;
    bool within;
};

TEST(FrameFacts, AFrameIsKnownWithinAPrecisionOnlyByARangeInsideIt) {
    const WithinCase cases[] = {
        {"unknown range", std::nullopt, 4095, false},
        {"inside", SampleRange{0, 4095}, 4095, true},
        {"a single value", SampleRange{7, 7}, 4095, true},
        {"above the largest", SampleRange{0, 4096}, 4095, false},
        {"below zero", SampleRange{-1, 10}, 4095, false},
        {"empty", SampleRange{}, 4095, false},
        {"empty, inside by its bounds", SampleRange{10, 5}, 4095, false},
        {"inside 8 bits", SampleRange{0, 255}, 255, true},
        {"beyond 8 bits", SampleRange{0, 256}, 255, false},
        {"the whole of int", SampleRange{INT_MIN, INT_MAX}, INT_MAX, false},
    };
    for (const WithinCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFacts facts;
        facts.range = c.range;
        EXPECT_EQ(known_within(&facts, c.max_sample), c.within);
    }
    EXPECT_FALSE(known_within(nullptr, 4095)) << "no facts at all";
}

}  // namespace
