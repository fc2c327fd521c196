// The scaler modules' fast path (alignment, the range known beside a frame, fused passes, frame
// buffer taken over or copied on the way) against a plain composition of the reference forms,
// frame after frame, on random frames, sizes, increments, coefficient sets, filter orders and
// fbuffer_en, in every generation and every build of the sample loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "scaler/coeff.h"
#include "scaler/depth_align.h"
#include "scaler/scaler10_module.h"
#include "scaler/scaler12_module.h"
#include "scaler/scaler8_module.h"
#include "scaler_test_support.h"

using namespace scaler_test;

namespace {

const uint32_t kTincs[] = {0,        0x7FFFF,  0x80000,  0xC0000,  0xFFFFF,  0x100000,
                           0x100001, 0x155555, 0x180000, 0x200000, 0x3FFFFF, 0xFFFFFF};

uint32_t pick_tinc(std::mt19937& rng) {
    const auto k = std::uniform_int_distribution<size_t>(0, std::size(kTincs))(rng);
    return k < std::size(kTincs) ? kTincs[k]
                                 : std::uniform_int_distribution<uint32_t>(0x40000, 0x400000)(rng);
}

uint64_t pick(std::mt19937& rng, uint64_t lo, uint64_t hi) {
    return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
}

FrameB<int> clipped(FrameB<int> f, int max) {
    f.clip(INT_MIN, max);
    return f;
}

// What the module should give, from the reference passes and the reference alignment: the
// output and buffer, or the messages of a failing input check with the buffer left alone.
struct Expected {
    FrameB<int> out, buffer;
    std::string messages;
    bool fails = false;
};

template <class Gen>
class ReferenceScaler {
  public:
    Expected run(const Scaler3_Config<Gen>& c, const FrameB<int>& hset, const FrameB<int>& vset,
                 const FrameB<int>& in) {
        Expected e;
        FrameB<int> aligned = in;
        testing::internal::CaptureStderr();
        align_depth_reference(aligned, Gen::bits);
        try {
            aligned.assert_bits(static_cast<uint8_t>(Gen::bits));
        } catch (const std::runtime_error&) {
            e.fails = true;
        }
        e.messages = testing::internal::GetCapturedStderr();
        e.buffer = buffer_;
        if (e.fails) return e;
        if (c.res_width != in.width || c.res_height != in.height)
            e.messages += "WARNING: Active width and height " + std::to_string(c.res_width) + "x" +
                          std::to_string(c.res_height) +
                          " is different to input frame resolution: " + in.size_str() +
                          " actual size will be used\n";
        FrameB<int> source = aligned;
        if (c.fbuffer_en != 0) {
            source = buffer_;
            if (source.empty()) source = FrameB<int>(in.width, in.height, in.layers);
        }
        const int max = Gen::max_sample;
        auto h = [&](const FrameB<int>& f) {
            return clipped(hfilt_ref(f, hset, c.res_owidth, c.res_hfilt_tinc), max);
        };
        auto v = [&](const FrameB<int>& f) {
            return clipped(vfilt_ref(f, vset, c.res_oheight, c.res_vfilt_tinc), max);
        };
        e.out = c.filter_swap != 0 ? h(v(source)) : v(h(source));
        e.out.depth = Gen::bits;
        buffer_ = aligned;
        e.buffer = aligned;
        return e;
    }

  private:
    FrameB<int> buffer_;
};

// The registers that the module copies into its instance, from the instance's copy.
template <class Gen>
void to_registers(const Scaler3_Config<Gen>& c, Config& cfg) {
    cfg.res_width = static_cast<uint16_t>(c.res_width);
    cfg.res_height = static_cast<uint16_t>(c.res_height);
    cfg.res_owidth = static_cast<uint16_t>(c.res_owidth);
    cfg.res_oheight = static_cast<uint16_t>(c.res_oheight);
    cfg.res_hfilt_tinc = c.res_hfilt_tinc;
    cfg.res_vfilt_tinc = c.res_vfilt_tinc;
    cfg.res_hfilt_coefset = static_cast<uint8_t>(c.res_hfilt_coefset);
    cfg.res_vfilt_coefset = static_cast<uint8_t>(c.res_vfilt_coefset);
    cfg.filter_swap = static_cast<uint8_t>(c.filter_swap);
    cfg.fbuffer_en = static_cast<uint8_t>(c.fbuffer_en);
    for (unsigned i = 0; i < kCoeffTableWords; ++i) {
        cfg.hcoeff[i] = c.i_hcoeff[i];
        cfg.vcoeff[i] = c.i_vcoeff[i];
    }
}

// How the frames reach the module. With given_up the walk hands over frames that nobody needs
// any more, which the module may take over. With range_known the range of each frame's samples
// comes with it, as the C interface finds it while copying the frame in.
// With one_size every frame of a stream has the size of the first, so that a new frame buffer
// can take the place of the old one. With frame_buffer every frame has fbuffer_en set.
struct Delivery {
    bool given_up = false;
    bool range_known = false;
    bool one_size = false;
    bool frame_buffer = false;
};

SampleRange range_of(const FrameB<int>& f) {
    SampleRange r;
    for (int v : f.data) r = {std::min(r.lo, v), std::max(r.hi, v)};
    return r;
}

template <class M, class Gen>
void compare_streams(uint32_t seed, Delivery how = {}) {
    const bool gives_up = how.given_up;
    std::mt19937 rng(seed);
    for (int stream = 0; stream < 16; ++stream) {
        M m;
        ReferenceScaler<Gen> ref;
        Scaler3_Config<Gen>& c = m.scaler[0].config;
        uint64_t w = 0, h = 0, l = 0;
        for (int frame = 0; frame < 4; ++frame) {
            // Now and then a frame wider than many output groups and taller than the ring.
            const bool big = rng() % 5 == 0;
            if (frame == 0 || !how.one_size) {
                w = pick(rng, 2, big ? 140 : 40);
                h = pick(rng, 2, big ? 90 : 40);
                l = pick(rng, 1, 3);
            }
            const uint8_t depths[] = {8, 10, 12, static_cast<uint8_t>(Gen::bits), 9};
            const uint8_t depth = depths[rng() % std::size(depths)];
            FrameB<int> in = random_frame(rng, w, h, l, 0, (1 << depth) - 1);
            in.depth = depth;
            // Now and then a sample that is out of range once aligned, or an active size that
            // differs from the frame's.
            const unsigned odd = rng() % 8;
            if (odd == 0) in.data[rng() % in.data.size()] = -1 - static_cast<int>(rng() % 70000);
            if (odd == 1)
                in.data[rng() % in.data.size()] = (1 << depth) + static_cast<int>(rng() % 5);
            c.res_width = static_cast<uint32_t>(w + (odd == 2));
            c.res_height = static_cast<uint32_t>(h);
            c.res_owidth = static_cast<uint32_t>(pick(rng, 1, big ? 120 : 50));
            c.res_oheight = static_cast<uint32_t>(pick(rng, 1, big ? 70 : 50));
            c.res_hfilt_tinc = pick_tinc(rng);
            c.res_vfilt_tinc = pick_tinc(rng);
            c.res_hfilt_coefset = static_cast<uint32_t>(pick(rng, 0, 15));
            c.res_vfilt_coefset = static_cast<uint32_t>(pick(rng, 0, 15));
            c.filter_swap = rng() % 2;
            const bool buffered = rng() % 3 == 0;
            c.fbuffer_en = how.frame_buffer || buffered;
            const FrameB<int> hset = random_set(rng), vset = random_set(rng);
            pack_set(c.i_hcoeff, c.res_hfilt_coefset, hset);
            pack_set(c.i_vcoeff, c.res_vfilt_coefset, vset);
            SCOPED_TRACE("stream " + std::to_string(stream) + " frame " + std::to_string(frame) +
                         ": " + in.size_str() + " depth " + std::to_string(depth) + " out " +
                         std::to_string(c.res_owidth) + "x" + std::to_string(c.res_oheight) +
                         " tinc " + std::to_string(c.res_hfilt_tinc) + "/" +
                         std::to_string(c.res_vfilt_tinc) + " swap " +
                         std::to_string(c.filter_swap) + " fbuffer_en " +
                         std::to_string(c.fbuffer_en));
            Config cfg;
            const bool with_facts = gives_up || how.range_known;
            if (with_facts) {
                to_registers(c, cfg);
                m.process_config_pre(0, cfg);
            }
            const Expected e = ref.run(c, hset, vset, in);
            const bool was_reset = m.scaler[0].fbuffer_reset;
            // The frames handed to the module are the ones checked afterwards.
            Frames frames{in};
            const std::vector<SampleRange> ranges{range_of(frames[0])};
            FactsList facts = given_up(frames, how.range_known ? &ranges : nullptr);
            if (!how.given_up) facts[0].consumable = nullptr;
            testing::internal::CaptureStderr();
            Frames out;
            bool failed = false;
            try {
                if (with_facts) {
                    m.process_with(0, ProcScript(), 0, cfg, frames, facts, out);
                } else {
                    out = m.process_frames(0, frames);
                }
            } catch (const std::runtime_error&) {
                failed = true;
            }
            ASSERT_EQ(testing::internal::GetCapturedStderr(), e.messages);
            ASSERT_EQ(failed, e.fails);
            // A lent frame comes back as it went; a frame given up may have been taken over or
            // written over, but its sizes always tell how many samples it holds.
            if (!gives_up) {
                ASSERT_EQ(frames[0].size_str(), in.size_str()) << "lent frame";
                ASSERT_EQ(frames[0].depth, in.depth) << "lent frame";
                ASSERT_EQ(frames[0].data, in.data) << "lent frame";
            }
            ASSERT_EQ(frames[0].data.size(), frames[0].sample_count());
            if (e.fails) {
                ASSERT_EQ(m.scaler[0].fbuffer_reset, was_reset);
                ASSERT_EQ(m.scaler[0].fbuffer.size_str(), e.buffer.size_str());
                ASSERT_EQ(m.scaler[0].fbuffer.data, e.buffer.data);
                continue;
            }
            ASSERT_EQ(out.size(), 1u);
            ASSERT_EQ(out[0].size_str(), e.out.size_str());
            ASSERT_EQ(out[0].data, e.out.data);
            ASSERT_EQ(out[0].depth, e.out.depth);
            ASSERT_EQ(m.scaler[0].fbuffer.size_str(), e.buffer.size_str());
            ASSERT_EQ(m.scaler[0].fbuffer.data, e.buffer.data);
            ASSERT_EQ(m.scaler[0].fbuffer.depth, Gen::bits);
            ASSERT_FALSE(m.scaler[0].fbuffer_reset);
        }
    }
}

// Units in a row through one module, each after a unit of the first settings and differing
// from them in one register or in the input's size: what the passes keep from one unit for the
// next gives way to the new settings. Between them a unit that fails its input check, and a new
// module in the place of the old one, as after a reset of the model. In both filter orders.
struct UnitChange {
    const char* name;
    void (*change)(Scaler3_Config<Scaler12_Gen>&);
};

// The registers that steer the passes, of any generation.
template <class Gen>
void copy_settings(const Scaler3_Config<Scaler12_Gen>& from, Scaler3_Config<Gen>& to) {
    to.res_width = from.res_width;
    to.res_height = from.res_height;
    to.res_owidth = from.res_owidth;
    to.res_oheight = from.res_oheight;
    to.res_hfilt_tinc = from.res_hfilt_tinc;
    to.res_vfilt_tinc = from.res_vfilt_tinc;
    to.res_hfilt_coefset = from.res_hfilt_coefset;
    to.res_vfilt_coefset = from.res_vfilt_coefset;
    to.filter_swap = from.filter_swap;
    std::copy(std::begin(from.i_hcoeff), std::end(from.i_hcoeff), to.i_hcoeff);
    std::copy(std::begin(from.i_vcoeff), std::end(from.i_vcoeff), to.i_vcoeff);
}

// The last word of a set holds taps 4 to 6 of its last phase; tap 6 in bits 16 to 23.
constexpr unsigned kLastWord = kWordsPerSet - 1;
constexpr uint32_t kLastTapOne = 1u << 16;

const UnitChange kUnitChanges[] = {
    {"HorizontalTableWord",
     [](auto& c) { c.i_hcoeff[3 * kWordsPerSet + kLastWord] += kLastTapOne; }},
    {"VerticalTableWord", [](auto& c) { c.i_vcoeff[5 * kWordsPerSet + kLastWord] += kLastTapOne; }},
    {"HorizontalSet", [](auto& c) { c.res_hfilt_coefset = 4; }},
    {"VerticalSet", [](auto& c) { c.res_vfilt_coefset = 6; }},
    {"OutputWidth", [](auto& c) { c.res_owidth -= 1; }},
    {"OutputHeight", [](auto& c) { c.res_oheight -= 1; }},
    {"HorizontalIncrement", [](auto& c) { c.res_hfilt_tinc += 0x10000; }},
    {"VerticalIncrement", [](auto& c) { c.res_vfilt_tinc += 0x10000; }},
    {"VerticalTapCount", [](auto& c) { c.res_vfilt_tinc = kUnityTinc; }},
    {"InputWidth", [](auto& c) { c.res_width += 5; }},
    {"InputHeight", [](auto& c) { c.res_height += 5; }},
};

template <class M, class Gen>
void compare_changing_units() {
    std::mt19937 rng(17);
    Scaler3_Config<Scaler12_Gen> first{};
    first.res_width = 30;
    first.res_height = 24;
    // Every phase is read, and the taps reach past the right and the bottom edge.
    first.res_owidth = first.res_oheight = 20;
    first.res_hfilt_tinc = first.res_vfilt_tinc = 0x308000;
    first.res_hfilt_coefset = 3;
    first.res_vfilt_coefset = 5;
    // Sets of unity gain, whose outputs are not clipped, and others beside them.
    pack_set(first.i_hcoeff, 3, smooth_set());
    pack_set(first.i_vcoeff, 5, smooth_set());
    FrameB<int> other = smooth_set();
    other(0, 0, 0) += 2;
    other(3, 31, 0) -= 2;
    pack_set(first.i_hcoeff, 4, other);
    pack_set(first.i_vcoeff, 6, other);
    const auto unit = [&](M& m, ReferenceScaler<Gen>& ref, const Scaler3_Config<Scaler12_Gen>& c,
                          bool bad_sample) {
        Scaler3_Config<Gen>& mc = m.scaler[0].config;
        copy_settings(c, mc);
        FrameB<int> in = random_frame(rng, c.res_width, c.res_height, 2, 0, 4095);
        in.depth = 12;
        if (bad_sample) in.data[7] = 4096;
        const FrameB<int> hset = select_coeff_set(
            decode_coeff_table_ref(mc.i_hcoeff, kCoeffTableWords), mc.res_hfilt_coefset);
        const FrameB<int> vset = select_coeff_set(
            decode_coeff_table_ref(mc.i_vcoeff, kCoeffTableWords), mc.res_vfilt_coefset);
        const Expected e = ref.run(mc, hset, vset, in);
        testing::internal::CaptureStderr();
        Frames out;
        bool failed = false;
        try {
            out = m.process_frames(0, Frames{in});
        } catch (const std::runtime_error&) {
            failed = true;
        }
        ASSERT_EQ(testing::internal::GetCapturedStderr(), e.messages);
        ASSERT_EQ(failed, e.fails);
        if (e.fails) return;
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].size_str(), e.out.size_str());
        ASSERT_EQ(out[0].data, e.out.data);
    };
    for (const uint32_t swap : {0u, 1u}) {
        first.filter_swap = swap;
        M m;
        ReferenceScaler<Gen> ref;
        for (const UnitChange& change : kUnitChanges) {
            SCOPED_TRACE(std::string(change.name) + (swap ? ", vertical first" : ""));
            Scaler3_Config<Scaler12_Gen> next = first;
            change.change(next);
            unit(m, ref, first, false);
            unit(m, ref, next, false);
            unit(m, ref, first, false);
            unit(m, ref, next, true);
            unit(m, ref, next, false);
            unit(m, ref, first, false);
            M fresh;
            ReferenceScaler<Gen> fresh_ref;
            unit(fresh, fresh_ref, next, false);
        }
    }
}

// One generation of the module in one build of the sample loops; each generation draws its
// own frames (seed offset).
template <class M, class G, cpu_dispatch::Build B, uint32_t SeedOffset>
struct Generation {
    using Module = M;
    using Gen = G;
    static constexpr cpu_dispatch::Build build = B;
    static constexpr uint32_t seed_offset = SeedOffset;
};

}  // namespace

// Named outside the anonymous namespace, so that the test names carry the short names.
struct Scaler8Baseline : Generation<Scaler8_Module, Scaler8_Gen, cpu_dispatch::Build::baseline, 0> {
};
struct Scaler10Baseline
    : Generation<Scaler10_Module, Scaler10_Gen, cpu_dispatch::Build::baseline, 1> {};
struct Scaler12Baseline
    : Generation<Scaler12_Module, Scaler12_Gen, cpu_dispatch::Build::baseline, 2> {};
struct Scaler8Avx2 : Generation<Scaler8_Module, Scaler8_Gen, cpu_dispatch::Build::avx2, 0> {};
struct Scaler10Avx2 : Generation<Scaler10_Module, Scaler10_Gen, cpu_dispatch::Build::avx2, 1> {};
struct Scaler12Avx2 : Generation<Scaler12_Module, Scaler12_Gen, cpu_dispatch::Build::avx2, 2> {};

namespace {

using Generations = testing::Types<Scaler8Baseline, Scaler10Baseline, Scaler12Baseline, Scaler8Avx2,
                                   Scaler10Avx2, Scaler12Avx2>;

template <class G>
class ScalerModuleDifferential : public testing::Test {
  protected:
    void SetUp() override {
        if (!cpu_dispatch::available(G::build)) GTEST_SKIP() << "build not supported here";
        cpu_dispatch::pinned_build() = G::build;
    }
    void TearDown() override { cpu_dispatch::pinned_build() = cpu_dispatch::Build::widest; }

    static void compare(uint32_t seed, Delivery how = {}) {
        compare_streams<typename G::Module, typename G::Gen>(seed + G::seed_offset, how);
    }
};
TYPED_TEST_SUITE(ScalerModuleDifferential, Generations);

TYPED_TEST(ScalerModuleDifferential, LentFramesMatchTheReferenceFrameAfterFrame) {
    TestFixture::compare(1);
}

TYPED_TEST(ScalerModuleDifferential, GivenUpFramesMatchTheReferenceFrameAfterFrame) {
    TestFixture::compare(4, {true});
}

// A known range lets the checks be skipped and the new frame buffer be written over the old
// one; frames out of range, failing in the middle of a stream, must still leave it alone.
TYPED_TEST(ScalerModuleDifferential, FramesOfKnownRangeMatchTheReferenceFrameAfterFrame) {
    for (const bool gives_up : {false, true}) {
        for (const bool one_size : {false, true}) {
            SCOPED_TRACE(std::string(gives_up ? "given up" : "kept") +
                         (one_size ? ", one size" : ""));
            TestFixture::compare(20 + 3 * (2 * gives_up + one_size), {gives_up, true, one_size});
        }
    }
}

// With the frame buffer on, each frame's samples (aligned as read when a shift is left pending)
// are carried over on the passes' way through the previous one's: shifted where they lie when
// given up, over the old buffer's samples when as many, else into storage of their own; in both
// filter orders.
TYPED_TEST(ScalerModuleDifferential, FrameBufferStreamsMatchTheReferenceFrameAfterFrame) {
    for (const bool gives_up : {false, true}) {
        for (const bool range_known : {false, true}) {
            for (const bool one_size : {false, true}) {
                SCOPED_TRACE(std::string(gives_up ? "given up" : "kept") +
                             (range_known ? ", range known" : "") + (one_size ? ", one size" : ""));
                TestFixture::compare(60 + 4 * gives_up + 2 * range_known + one_size,
                                     {gives_up, range_known, one_size, true});
            }
        }
    }
}

// Without facts beside them the same frames of one size take the same frame buffers.
TYPED_TEST(ScalerModuleDifferential, StreamsOfOneSizeMatchTheReferenceFrameAfterFrame) {
    TestFixture::compare(40, {false, false, true});
}

TYPED_TEST(ScalerModuleDifferential, UnitsThatChangeOneSettingMatchTheReference) {
    compare_changing_units<typename TypeParam::Module, typename TypeParam::Gen>();
}

class ScalerInstanceDifferential : public EachBuild {};
INSTANTIATE_FOR_EACH_BUILD(ScalerInstanceDifferential);

// The instance used on its own (without facts from a module) takes the same fast passes.
TEST_P(ScalerInstanceDifferential, InstanceWithoutModuleMatchesTheReference) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        Scaler3<Scaler12_Gen> s;
        auto& c = s.config;
        const uint64_t w = pick(rng, 2, 60), h = pick(rng, 2, 60);
        const FrameB<int> in = random_frame(rng, w, h, pick(rng, 1, 3), 0, 4095);
        c.res_width = static_cast<uint32_t>(w);
        c.res_height = static_cast<uint32_t>(h);
        c.res_owidth = static_cast<uint32_t>(pick(rng, 1, 60));
        c.res_oheight = static_cast<uint32_t>(pick(rng, 1, 60));
        c.res_hfilt_tinc = pick_tinc(rng);
        c.res_vfilt_tinc = pick_tinc(rng);
        c.filter_swap = rng() % 2;
        const FrameB<int> hset = random_set(rng), vset = random_set(rng);
        pack_set(c.i_hcoeff, 0, hset);
        pack_set(c.i_vcoeff, 0, vset);
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<FrameB<int>> out = s.full_processing({in});
        ASSERT_EQ(out.size(), 1u);
        const FrameB<int> hv =
            clipped(vfilt_ref(clipped(hfilt_ref(in, hset, c.res_owidth, c.res_hfilt_tinc), 4095),
                              vset, c.res_oheight, c.res_vfilt_tinc),
                    4095);
        const FrameB<int> vh =
            clipped(hfilt_ref(clipped(vfilt_ref(in, vset, c.res_oheight, c.res_vfilt_tinc), 4095),
                              hset, c.res_owidth, c.res_hfilt_tinc),
                    4095);
        ASSERT_EQ(out[0].data, (c.filter_swap ? vh : hv).data);
        ASSERT_EQ(s.fbuffer.data, in.data);
    }
}

}  // namespace
