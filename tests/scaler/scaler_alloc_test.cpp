// A frame buffer changes only when a frame has gone through both passes: an allocation refused
// anywhere in a generation's unit leaves the old buffer exactly as it was, on every route the
// passes take and wherever the new buffer's samples were to go. And the units of a stream of
// frames ask for no more sample storage than a steady unit holds.
//
// Allocations are made to fail through a replacement of the global operator new of this test
// program (support/failing_allocation.h), one chosen allocation at a time.
#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "frame/frame_facts.h"
#include "frame/sample_storage.h"
#include "model/config.h"
#include "model/mem.h"
#include "model/top.h"
#include "scaler/scaler12_module.h"
#include "scaler_test_support.h"
#include "support/failing_allocation.h"

namespace {

using namespace scaler_test;

// How a frame reaches the module: lent or given up, with its range or without, and whether it
// is to be aligned from 8 bits.
struct Delivery {
    const char* name;
    bool filter_swap;
    bool given_up;
    bool range_known;
    uint8_t depth;
};

std::string delivery_name(const testing::TestParamInfo<Delivery>& info) {
    return info.param.name;
}

class RefusedAllocation : public testing::TestWithParam<Delivery> {};

INSTANTIATE_TEST_SUITE_P(
    Deliveries, RefusedAllocation,
    testing::Values(Delivery{"LentOfKnownRangeThroughTheRing", false, false, true, 12},
                    Delivery{"LentOfKnownRangeAlignedThroughTheRing", false, false, true, 8},
                    Delivery{"LentOfKnownRangeVerticalFirst", true, false, true, 8},
                    Delivery{"LentWithoutRange", false, false, false, 12},
                    Delivery{"GivenUpOfKnownRange", false, true, true, 8},
                    Delivery{"GivenUpWithoutRangeVerticalFirst", true, true, false, 8}),
    delivery_name);

TEST_P(RefusedAllocation, LeavesTheOldFrameBufferAsItWas) {
    const Delivery how = GetParam();
    constexpr uint64_t kW = 40, kH = 30, kL = 3;
    Config cfg;
    cfg.res_width = kW;
    cfg.res_height = kH;
    cfg.res_owidth = 20;
    cfg.res_oheight = 15;
    cfg.res_hfilt_tinc = cfg.res_vfilt_tinc = 2 * kUnityTinc;
    cfg.filter_swap = how.filter_swap;
    uint32_t table[kCoeffTableWords] = {};
    pack_set(table, 0, smooth_set());
    for (unsigned i = 0; i < kCoeffTableWords; ++i) cfg.hcoeff[i] = cfg.vcoeff[i] = table[i];

    std::mt19937 rng(3);
    auto frame = [&] {
        FrameB<int> f = random_frame(rng, kW, kH, kL, 0, (1 << how.depth) - 1);
        f.depth = how.depth;
        return f;
    };
    auto deliver = [&](Scaler12_Module& m, Frames& frames) {
        const std::vector<SampleRange> ranges{{0, (1 << how.depth) - 1}};
        FactsList facts = given_up(frames, how.range_known ? &ranges : nullptr);
        if (!how.given_up) facts[0].consumable = nullptr;
        Frames out;
        m.process_with(0, ProcScript(), 0, cfg, frames, facts, out);
        return out;
    };
    auto aligned = [&](const FrameB<int>& f) {
        FrameB<int> a = f;
        if (f.depth != 12)
            for (int& v : a.data) v <<= 12 - f.depth;
        return a.data;
    };

    const FrameB<int> first = frame(), next = frame();
    const Samples old_buffer = aligned(first), new_buffer = aligned(next);
    bool done = false;
    int refused = 0;
    for (int k = 0; k < 1000 && !done; ++k) {
        Scaler12_Module m;
        Frames frames{first};
        deliver(m, frames);
        ASSERT_EQ(m.scaler[0].fbuffer.data, old_buffer);
        frames = {next};
        failing_allocation::allocations_left = k;
        try {
            deliver(m, frames);
            done = true;
        } catch (const std::bad_alloc&) {
            ++refused;
        }
        failing_allocation::allocations_left = -1;
        // Refused after the passes, the unit fails with the new frame in the buffer; refused
        // before or during them, with the old one.
        const Samples& buffer = m.scaler[0].fbuffer.data;
        ASSERT_TRUE(buffer == old_buffer || buffer == new_buffer) << "allocation " << k;
        if (done) {
            ASSERT_EQ(buffer, new_buffer);
        }
        ASSERT_EQ(m.scaler[0].fbuffer.size_str(), first.size_str());
        ASSERT_EQ(m.scaler[0].fbuffer.depth, 12);
    }
    ASSERT_TRUE(done);
    EXPECT_GT(refused, 0);
}

// Units of a stream as the interpreter runs them: each input frame read into storage from the
// pool and given up to the graph with its range, the output and the input's storage given back
// afterwards. In either filter order, the first unit asks for no more large storage than the
// stream holds once steady, and from the third unit on (when the input of one unit and the frame
// buffers of the last are all at hand) a unit asks for none.
struct Route {
    const char* name;
    bool filter_swap;
};

class StreamStorage : public testing::TestWithParam<Route> {};

INSTANTIATE_TEST_SUITE_P(Routes, StreamStorage,
                         testing::Values(Route{"HorizontalFirst", false},
                                         Route{"VerticalFirst", true}),
                         [](const testing::TestParamInfo<Route>& info) { return info.param.name; });

TEST_P(StreamStorage, FirstUnitAsksForNoMoreThanASteadyStreamHolds) {
    constexpr uint64_t kW = 480, kH = 270, kL = 3;
    constexpr std::size_t kLarge = 256 * 1024;  // below an output frame, above every plan
    sample_pool::release();
    Top top;
    Config& cfg = top.config;
    cfg.res_width = kW;
    cfg.res_height = kH;
    cfg.res_owidth = 320;
    cfg.res_oheight = 180;
    cfg.res_hfilt_tinc = cfg.res_vfilt_tinc = 0x180000;
    cfg.filter_swap = GetParam().filter_swap;
    uint32_t table[kCoeffTableWords] = {};
    pack_set(table, 0, smooth_set());
    for (unsigned i = 0; i < kCoeffTableWords; ++i) cfg.hcoeff[i] = cfg.vcoeff[i] = table[i];
    Memory memory;
    ProcScript script;
    script.memory = &memory;
    std::mt19937 rng(8);
    auto unit = [&] {
        failing_allocation::counted_bytes = 0;
        failing_allocation::counted_from = kLarge;
        Frames in(1);
        in[0].width = kW;
        in[0].height = kH;
        in[0].layers = kL;
        in[0].depth = 12;
        in[0].data = sample_pool::take(kW * kH * kL);
        for (int& v : in[0].data) v = static_cast<int>(rng() & 0xFFF);
        const std::vector<SampleRange> ranges{{0, 4095}};
        Frames out(1);
        top.process(script, in, given_up(in, &ranges), out);
        EXPECT_EQ(out[0].size_str(), "320x180x3");
        sample_pool::give_back(out);
        sample_pool::give_back(in);
        failing_allocation::counted_from = std::numeric_limits<std::size_t>::max();
        return failing_allocation::counted_bytes.load();
    };
    const std::size_t first = unit();
    unit();
    EXPECT_EQ(unit(), 0u) << "a steady unit";
    EXPECT_EQ(unit(), 0u) << "a steady unit";
    const uint64_t held =
        (top.scaler12.scaler[0].fbuffer.data.capacity() +
         top.scaler10.scaler[0].fbuffer.data.capacity() +
         top.scaler8.scaler[0].fbuffer.data.capacity() + sample_pool::kept_room()) *
        sizeof(int);
    EXPECT_GT(first, 0u);
    EXPECT_LE(first, held);
    sample_pool::release();
}

}  // namespace
