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
#include "scaler/filter_plans.h"
#include "scaler/filters.h"
#include "scaler/scaler12_module.h"
#include "scaler_test_support.h"
#include "support/failing_allocation.h"

namespace {

using namespace scaler_test;

// How a frame reaches the module: lent or given up, with its range or without, and whether it
// is to be aligned from 8 bits; with the frame buffer on or off, and whether the next frame has
// another size than the first.
struct Delivery {
    const char* name;
    bool filter_swap;
    bool given_up;
    bool range_known;
    uint8_t depth;
    bool frame_buffer = false;
    bool resized = false;
};

std::string delivery_name(const testing::TestParamInfo<Delivery>& info) {
    return info.param.name;
}

// A scaler module of the 12-bit generation (the others share its code) programmed for 2:1 in
// both directions, and frames for it as the delivery brings them.
class RefusedAllocation : public testing::TestWithParam<Delivery> {
  protected:
    static constexpr uint64_t kW = 40, kH = 30, kL = 3;

    RefusedAllocation() {
        cfg.res_owidth = 20;
        cfg.res_oheight = 15;
        cfg.res_hfilt_tinc = cfg.res_vfilt_tinc = 2 * kUnityTinc;
        cfg.filter_swap = how.filter_swap;
        cfg.fbuffer_en = how.frame_buffer;
        uint32_t table[kCoeffTableWords] = {};
        pack_set(table, 0, smooth_set());
        for (unsigned i = 0; i < kCoeffTableWords; ++i) cfg.hcoeff[i] = cfg.vcoeff[i] = table[i];
    }

    FrameB<int> frame(uint64_t height) {
        FrameB<int> f = random_frame(rng, kW, height, kL, 0, (1 << how.depth) - 1);
        f.depth = how.depth;
        return f;
    }
    void deliver(Scaler12_Module& m, const FrameB<int>& f) {
        Frames frames{f};
        const std::vector<SampleRange> ranges{{0, (1 << how.depth) - 1}};
        FactsList facts = given_up(frames, how.range_known ? &ranges : nullptr);
        if (!how.given_up) facts[0].consumable = nullptr;
        cfg.res_width = static_cast<uint16_t>(f.width);
        cfg.res_height = static_cast<uint16_t>(f.height);
        Frames out;
        m.process_with(0, ProcScript(), 0, cfg, frames, facts, out);
    }
    static Samples aligned(const FrameB<int>& f) {
        FrameB<int> a = f;
        if (f.depth != 12)
            for (int& v : a.data) v <<= 12 - f.depth;
        return a.data;
    }

    const Delivery how = GetParam();
    Config cfg;
    std::mt19937 rng{3};
};

INSTANTIATE_TEST_SUITE_P(
    Deliveries, RefusedAllocation,
    testing::Values(
        Delivery{"LentOfKnownRangeThroughTheRing", false, false, true, 12},
        Delivery{"LentOfKnownRangeAlignedThroughTheRing", false, false, true, 8},
        Delivery{"LentOfKnownRangeVerticalFirst", true, false, true, 8},
        Delivery{"LentWithoutRange", false, false, false, 12},
        Delivery{"GivenUpOfKnownRange", false, true, true, 8},
        Delivery{"GivenUpWithoutRangeVerticalFirst", true, true, false, 8},
        Delivery{"FrameBufferLentOverTheOldOne", false, false, true, 12, true},
        Delivery{"FrameBufferLentAlignedOverTheOldOneVerticalFirst", true, false, true, 8, true},
        Delivery{"FrameBufferLentAlignedIntoStorageOfItsOwn", false, false, true, 8, true, true},
        Delivery{"FrameBufferLentWithoutRangeVerticalFirst", true, false, false, 12, true, true},
        Delivery{"FrameBufferGivenUpAlignedWhereItLies", false, true, true, 8, true},
        Delivery{"FrameBufferGivenUpWithoutRangeVerticalFirst", true, true, false, 8, true, true}),
    delivery_name);

TEST_P(RefusedAllocation, LeavesTheOldFrameBufferAsItWas) {
    const FrameB<int> first = frame(kH), next = frame(how.resized ? kH + 3 : kH);
    const Samples old_buffer = aligned(first), new_buffer = aligned(next);
    // The plans of the passes made in the refused unit, and kept from the unit before.
    for (const bool plans_kept : {false, true}) {
        SCOPED_TRACE(plans_kept ? "plans kept" : "plans made");
        bool done = false;
        int refused = 0;
        for (int k = 0; k < 1000 && !done; ++k) {
            Scaler12_Module m;
            deliver(m, first);
            ASSERT_EQ(m.scaler[0].fbuffer.data, old_buffer);
            if (!plans_kept) forget_plans();
            failing_allocation::allocations_left = k;
            try {
                deliver(m, next);
                done = true;
            } catch (const std::bad_alloc&) {
                ++refused;
            }
            failing_allocation::allocations_left = -1;
            // Refused after the passes, the unit fails with the new frame in the buffer; refused
            // before or during them (and with the frame buffer on, for the new buffer's storage),
            // with the old one.
            const Samples& buffer = m.scaler[0].fbuffer.data;
            const bool is_new = buffer == new_buffer;
            ASSERT_TRUE(buffer == old_buffer || is_new) << "allocation " << k;
            if (done) {
                ASSERT_TRUE(is_new);
            }
            ASSERT_EQ(m.scaler[0].fbuffer.size_str(), (is_new ? next : first).size_str());
            ASSERT_EQ(m.scaler[0].fbuffer.depth, 12);
            ASSERT_FALSE(m.scaler[0].fbuffer_reset);
        }
        ASSERT_TRUE(done);
        EXPECT_GT(refused, 0);
    }
}

// In the first unit after a reset, an allocation refused before the passes are done leaves the
// reset pending (and the buffer empty, or the zero frame that a failure leaves); refused after
// them, the reset done and the new buffer in place, or with the frame buffer on (for the new
// buffer's storage) the zero frame that the passes read.
TEST_P(RefusedAllocation, LeavesThePendingResetAsItWas) {
    const FrameB<int> first = frame(kH);
    FrameB<int> zero(first.width, first.height, first.layers, 12);
    const Samples new_buffer = aligned(first);
    // The plans of the passes made in the refused unit, and kept from a unit before.
    for (const bool plans_kept : {false, true}) {
        SCOPED_TRACE(plans_kept ? "plans kept" : "plans made");
        bool done = false;
        for (int k = 0; k < 1000 && !done; ++k) {
            Scaler12_Module m;
            ASSERT_TRUE(m.scaler[0].fbuffer_reset);
            if (plans_kept) {
                Scaler12_Module warm;
                deliver(warm, first);
            } else {
                forget_plans();
            }
            failing_allocation::allocations_left = k;
            try {
                deliver(m, first);
                done = true;
            } catch (const std::bad_alloc&) {
            }
            failing_allocation::allocations_left = -1;
            const FrameB<int>& buffer = m.scaler[0].fbuffer;
            if (done) {
                ASSERT_FALSE(m.scaler[0].fbuffer_reset);
                ASSERT_EQ(buffer.data, new_buffer);
            } else if (m.scaler[0].fbuffer_reset) {
                ASSERT_TRUE(buffer.empty() || (buffer.data == zero.data && buffer.depth == 12))
                    << "allocation " << k;
            } else {
                // Refused after the passes: the new buffer in place, or with the frame buffer on
                // the zero frame that the passes read.
                ASSERT_TRUE(buffer.data == new_buffer ||
                            (how.frame_buffer && buffer.data == zero.data))
                    << "allocation " << k;
            }
        }
        ASSERT_TRUE(done);
    }
}

// An allocation refused anywhere in the passes, among them those of the plans made for their
// settings, leaves nothing behind that changes later passes: the plans kept for other settings
// stay whole, and no plan half made is kept. After each refusal the passes of the refused
// settings, and of the settings whose plans were kept, give what they give when nothing is
// refused, in either order.
TEST(RefusedAllocationOfPlans, LeavesNothingThatChangesLaterPasses) {
    std::mt19937 rng(21);
    const FrameB<int> in = random_frame(rng, 40, 30, 3, 0, 4095);
    const FrameB<int> set = smooth_set();
    for (const bool vertical_first : {false, true}) {
        SCOPED_TRACE(vertical_first ? "vertical first" : "horizontal first");
        const ScaleSetup kept{
            {set, 20, 2 * kUnityTinc}, {set, 15, 2 * kUnityTinc}, 4095, vertical_first};
        const ScaleSetup refused{{set, 18, 0x238E39}, {set, 14, 0x224925}, 4095, vertical_first};
        forget_plans();
        const FrameB<int> kept_out = scale_fast(in, kept), refused_out = scale_fast(in, refused);
        for (const bool refused_first : {true, false}) {
            bool done = false;
            for (int k = 0; k < 1000 && !done; ++k) {
                forget_plans();
                scale_fast(in, kept);
                failing_allocation::allocations_left = k;
                try {
                    scale_fast(in, refused);
                    done = true;
                } catch (const std::bad_alloc&) {
                }
                failing_allocation::allocations_left = -1;
                if (refused_first) {
                    ASSERT_EQ(scale_fast(in, refused).data, refused_out.data) << "allocation " << k;
                }
                ASSERT_EQ(scale_fast(in, kept).data, kept_out.data) << "allocation " << k;
                ASSERT_EQ(scale_fast(in, refused).data, refused_out.data) << "allocation " << k;
            }
            ASSERT_TRUE(done);
        }
    }
    forget_plans();
}

// Units of a stream as the interpreter runs them: each input frame read into storage from the
// pool and given up to the graph with its range, the output and the input's storage given back
// afterwards. On every route (either filter order, the frame buffer on or off), the first unit
// asks for no more large storage than the stream holds once steady, and from the third unit on
// (when the input of one unit and the frame buffers of the last are all at hand) a unit asks for
// none.
struct Route {
    const char* name;
    bool filter_swap;
    bool frame_buffer;
};

class StreamStorage : public testing::TestWithParam<Route> {};

INSTANTIATE_TEST_SUITE_P(Routes, StreamStorage,
                         testing::Values(Route{"HorizontalFirst", false, false},
                                         Route{"VerticalFirst", true, false},
                                         Route{"FrameBufferOn", false, true},
                                         Route{"VerticalFirstFrameBufferOn", true, true}),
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
    cfg.fbuffer_en = GetParam().frame_buffer;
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
