// The fast passes against the whole-frame reference on random frames, sizes, increments and
// coefficient sets: the outputs must be identical.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <stdexcept>
#include <string>

#include "frame/sample_storage.h"
#include "scaler/filter_plans.h"
#include "scaler_test_support.h"

using namespace scaler_test;

namespace {

const uint32_t kIncrements[] = {0,        1,        0x7FFFF,  0x80000,   0xFFFFF,
                                0x100000, 0x100001, 0x155555, 0x200000,  0x3FFFFF,
                                0x400000, 0xABCDEF, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};

struct RandomCase {
    uint64_t w, h, l, n;
    uint32_t tinc;
    FrameB<int> in, coefs;
    std::string describe() const {
        return std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(l) +
               " n=" + std::to_string(n) + " tinc=" + std::to_string(tinc) +
               " set=" + coefs.size_str();
    }
};

uint64_t pick_size(std::mt19937& rng, uint64_t lo, uint64_t hi) {
    // Small sizes, where edge replication dominates, come up often.
    if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
        return std::uniform_int_distribution<uint64_t>(lo, lo + 2)(rng);
    return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
}

RandomCase make_case(std::mt19937& rng, bool general_shapes) {
    RandomCase c;
    c.w = pick_size(rng, 2, 40);
    c.h = pick_size(rng, 2, 40);
    c.l = pick_size(rng, 1, 3);
    c.n = pick_size(rng, 1, 60);
    const auto choice = std::uniform_int_distribution<size_t>(0, std::size(kIncrements))(rng);
    c.tinc = choice < std::size(kIncrements)
                 ? kIncrements[choice]
                 : std::uniform_int_distribution<uint32_t>(0, 0xFFFFFF)(rng);
    // Mostly 12-bit samples; sometimes any int, where both forms wrap the same way.
    const bool wide = std::uniform_int_distribution<int>(0, 7)(rng) == 0;
    c.in = random_frame(rng, c.w, c.h, c.l, wide ? INT_MIN : 0, wide ? INT_MAX : 4095);
    // Sometimes a few samples beyond 16 bits, so that only some rows take the 32-bit form.
    if (!wide && std::uniform_int_distribution<int>(0, 5)(rng) == 0) {
        std::uniform_int_distribution<int> big(INT_MIN, INT_MAX);
        for (int k = 0; k < 3; ++k) c.in.data[rng() % c.in.data.size()] = big(rng);
        c.in.data[rng() % c.in.data.size()] = 32768;
        c.in.data[rng() % c.in.data.size()] = -32769;
    }
    if (!general_shapes) {
        c.coefs = random_set(rng);
    } else {
        // Other odd tap counts and phase counts take the generic kernels; coefficients beyond
        // 16 bits the 32-bit form.
        const uint64_t taps = 2 * std::uniform_int_distribution<uint64_t>(0, 5)(rng) + 1;
        const uint64_t phases = std::uniform_int_distribution<uint64_t>(1, 40)(rng);
        const bool wide_set = std::uniform_int_distribution<int>(0, 3)(rng) == 0;
        c.coefs =
            random_frame(rng, taps, phases, 1, wide_set ? -70000 : -128, wide_set ? 70000 : 127);
    }
    return c;
}

void expect_forms_agree(const RandomCase& c) {
    SCOPED_TRACE(c.describe());
    const FrameB<int> hf = hfilt_fast(c.in, c.coefs, c.n, c.tinc);
    const FrameB<int> hr = hfilt_ref(c.in, c.coefs, c.n, c.tinc);
    ASSERT_EQ(hf.size_str(), hr.size_str());
    ASSERT_EQ(hf.data, hr.data) << "horizontal";
    const FrameB<int> vf = vfilt_fast(c.in, c.coefs, c.n, c.tinc);
    const FrameB<int> vr = vfilt_ref(c.in, c.coefs, c.n, c.tinc);
    ASSERT_EQ(vf.size_str(), vr.size_str());
    ASSERT_EQ(vf.data, vr.data) << "vertical";
}

// Every test runs once per build of the kernels that the processor can run.
class PolyphaseDifferential : public EachBuild {};
INSTANTIATE_FOR_EACH_BUILD(PolyphaseDifferential);

TEST_P(PolyphaseDifferential, FastMatchesReferenceOnRandomFrames) {
    std::mt19937 rng(20261231);
    for (int iter = 0; iter < 300; ++iter) expect_forms_agree(make_case(rng, false));
}

TEST_P(PolyphaseDifferential, FastMatchesReferenceForOtherSetShapes) {
    std::mt19937 rng(77);
    for (int iter = 0; iter < 200; ++iter) expect_forms_agree(make_case(rng, true));
}

// More rows than one interleaved block, with a partial last block, at realistic ratios.
TEST_P(PolyphaseDifferential, FastMatchesReferenceOnLargerFrames) {
    std::mt19937 rng(5);
    for (const auto& [w, h, n, tinc] :
         {std::tuple<uint64_t, uint64_t, uint64_t, uint32_t>{96, 37, 64, 0x180000},
          {37, 96, 64, 0x180000},
          {50, 21, 100, 0x80000},
          {21, 50, 100, 0x80000}}) {
        RandomCase c;
        c.w = w;
        c.h = h;
        c.l = 3;
        c.n = n;
        c.tinc = tinc;
        c.in = random_frame(rng, w, h, 3, 0, 4095);
        c.coefs = smooth_set();
        expect_forms_agree(c);
    }
}

// The clip bound of the fast form equals clipping the unclipped result afterwards.
TEST_P(PolyphaseDifferential, ClipBoundEqualsClippingAfterwards) {
    std::mt19937 rng(99);
    for (int iter = 0; iter < 50; ++iter) {
        RandomCase c = make_case(rng, false);
        SCOPED_TRACE(c.describe());
        for (int bound : {255, 1023, 4095}) {
            FrameB<int> h = hfilt_fast(c.in, c.coefs, c.n, c.tinc);
            FrameB<int> v = vfilt_fast(c.in, c.coefs, c.n, c.tinc);
            h.clip(INT_MIN, bound);
            v.clip(INT_MIN, bound);
            EXPECT_EQ(hfilt_fast(c.in, c.coefs, c.n, c.tinc, bound).data, h.data);
            EXPECT_EQ(vfilt_fast(c.in, c.coefs, c.n, c.tinc, bound).data, v.data);
        }
    }
}

// A reference pass followed by the clip of the scaler.
FrameB<int> clipped(FrameB<int> f, int bound) {
    f.clip(INT_MIN, bound);
    return f;
}

// Both fast passes, as the scaler sets them up.
FrameB<int> scale_both(const FrameB<int>& in, const FrameB<int>& hcoefs, uint64_t ow,
                       uint32_t htinc, const FrameB<int>& vcoefs, uint64_t oh, uint32_t vtinc,
                       int bound, bool vertical_first, const InputTap& tap = {}) {
    return scale_fast(in, {{hcoefs, ow, htinc}, {vcoefs, oh, vtinc}, bound, vertical_first}, tap);
}

// A case of both passes: the vertical pass of a random case, and a horizontal one to go with
// it (of the same set shape when general_shapes).
struct TwoPassCase {
    RandomCase c;
    uint64_t ow;
    uint32_t htinc;
    FrameB<int> hcoefs;
};

TwoPassCase make_two_pass_case(std::mt19937& rng, bool general_shapes) {
    TwoPassCase t;
    t.c = make_case(rng, general_shapes);
    t.ow = pick_size(rng, 1, 50);
    t.htinc = kIncrements[rng() % std::size(kIncrements)];
    // A vertical set of another shape beside a 7-tap horizontal one: the fused forms with
    // vertical taps of any count.
    t.hcoefs = general_shapes && rng() % 2 ? t.c.coefs : random_set(rng);
    // Sometimes one 7-tap set of coefficients beyond 16 bits, which keeps the fused form off
    // its 16-bit rows.
    if (!general_shapes && std::uniform_int_distribution<int>(0, 5)(rng) == 0) {
        FrameB<int> wide = random_frame(rng, kFilterTaps, kFilterPhases, 1, -70000, 70000);
        if (rng() % 2)
            t.hcoefs.data.swap(wide.data);
        else
            t.c.coefs.data.swap(wide.data);
    }
    return t;
}

// Both passes in one go against the two passes one after the other, fast and reference, in
// both orders.
TEST_P(PolyphaseDifferential, FusedPassesMatchTheSeparatePasses) {
    std::mt19937 rng(31);
    for (int iter = 0; iter < 300; ++iter) {
        const auto [c, ow, htinc, hcoefs] = make_two_pass_case(rng, iter % 5 == 4);
        // 40000 is a bound beyond 16 bits.
        const int bound = iter % 3 == 0 ? INT_MAX : iter % 7 == 0 ? 40000 : 4095;
        SCOPED_TRACE(c.describe() + " ow=" + std::to_string(ow) +
                     " htinc=" + std::to_string(htinc));
        const FrameB<int> hv =
            scale_both(c.in, hcoefs, ow, htinc, c.coefs, c.n, c.tinc, bound, false);
        const FrameB<int> h = hfilt_fast(c.in, hcoefs, ow, htinc, bound);
        ASSERT_EQ(hv.data, vfilt_fast(h, c.coefs, c.n, c.tinc, bound).data) << "horizontal first";
        const FrameB<int> h_ref = clipped(hfilt_ref(c.in, hcoefs, ow, htinc), bound);
        ASSERT_EQ(hv.data, clipped(vfilt_ref(h_ref, c.coefs, c.n, c.tinc), bound).data)
            << "horizontal first, reference";
        ASSERT_EQ(hv.size_str(),
                  std::to_string(ow) + "x" + std::to_string(c.n) + "x" + std::to_string(c.l));

        const FrameB<int> vh =
            scale_both(c.in, hcoefs, ow, htinc, c.coefs, c.n, c.tinc, bound, true);
        const FrameB<int> v = vfilt_fast(c.in, c.coefs, c.n, c.tinc, bound);
        ASSERT_EQ(vh.data, hfilt_fast(v, hcoefs, ow, htinc, bound).data) << "vertical first";
        const FrameB<int> v_ref = clipped(vfilt_ref(c.in, c.coefs, c.n, c.tinc), bound);
        ASSERT_EQ(vh.data, clipped(hfilt_ref(v_ref, hcoefs, ow, htinc), bound).data)
            << "vertical first, reference";
        ASSERT_EQ(vh.size_str(), hv.size_str());
    }
}

// The passes reading through a tap give what they give on the shifted input, and the tap's
// copy is the shifted input, whether it goes over storage of the input's size, into empty
// storage, or over the input where it lies; an input the tap does not copy into stays as it is.
TEST_P(PolyphaseDifferential, TapReadsAndCopiesTheShiftedInput) {
    enum class Copy { none, sized, appended, in_place };
    std::mt19937 rng(57);
    for (int iter = 0; iter < 200; ++iter) {
        const auto [c, ow, htinc, hcoefs] = make_two_pass_case(rng, iter % 5 == 4);
        const SampleShift shift = iter % 4 == 0 ? SampleShift{}
                                                : SampleShift{static_cast<unsigned>(rng() % 5),
                                                              static_cast<unsigned>(rng() % 4)};
        SCOPED_TRACE(c.describe() + " ow=" + std::to_string(ow) + " shift " +
                     std::to_string(shift.left) + "/" + std::to_string(shift.right));
        FrameB<int> shifted = c.in;
        for (int& v : shifted.data) v = shift_sample(v, shift);
        for (const bool vertical_first : {false, true}) {
            const FrameB<int> expected =
                scale_both(shifted, hcoefs, ow, htinc, c.coefs, c.n, c.tinc, 4095, vertical_first);
            for (const Copy how : {Copy::none, Copy::sized, Copy::appended, Copy::in_place}) {
                FrameB<int> in = c.in;
                Samples storage;
                if (how == Copy::sized) storage.assign(in.data.size(), -5);
                Samples* copy = how == Copy::none       ? nullptr
                                : how == Copy::in_place ? &in.data
                                                        : &storage;
                const FrameB<int> out = scale_both(in, hcoefs, ow, htinc, c.coefs, c.n, c.tinc,
                                                   4095, vertical_first, {shift, copy});
                const std::string form = std::string(vertical_first ? "vertical" : "horizontal") +
                                         " first, copy " + std::to_string(static_cast<int>(how));
                ASSERT_EQ(out.data, expected.data) << form;
                if (copy != nullptr) {
                    ASSERT_EQ(*copy, shifted.data) << form;
                }
                if (how != Copy::in_place) {
                    ASSERT_EQ(in.data, c.in.data) << form;
                }
            }
        }
    }
}

// Samples of another frame carried over on the passes' way leave the result as it is without
// them, and end as that frame's samples shifted, wherever they go: where they lie, into storage
// from the pool, or over the very input that the passes read (of as many samples, with samples
// beyond 16 bits now and then, which some rows read once more). A route that does not sweep its
// input leaves them to the caller, and touches nothing. Now and then frames much wider than an
// output group, so that the shares move many blocks a row.
TEST_P(PolyphaseDifferential, CarriedSamplesEndShiftedWhereverTheyGo) {
    enum class Into { own_place, pool, passes_input };
    std::mt19937 rng(83);
    int made = 0, left = 0;
    for (int iter = 0; iter < 240; ++iter) {
        TwoPassCase t = make_two_pass_case(rng, iter % 5 == 4);
        if (iter % 4 == 1) {
            t.c.w = pick_size(rng, 60, 300);
            t.ow = pick_size(rng, 30, 200);
            t.c.in = random_frame(rng, t.c.w, t.c.h, t.c.l, 0, 4095);
        }
        const auto& [c, ow, htinc, hcoefs] = t;
        const int bound = iter % 3 == 0 ? INT_MAX : iter % 7 == 0 ? 40000 : 4095;
        const SampleShift shift = iter % 4 == 0 ? SampleShift{}
                                                : SampleShift{static_cast<unsigned>(rng() % 5),
                                                              static_cast<unsigned>(rng() % 4)};
        SCOPED_TRACE(c.describe() + " ow=" + std::to_string(ow) + " bound " +
                     std::to_string(bound) + " shift " + std::to_string(shift.left) + "/" +
                     std::to_string(shift.right));
        for (const bool vertical_first : {false, true}) {
            const FrameB<int> expected =
                scale_both(c.in, hcoefs, ow, htinc, c.coefs, c.n, c.tinc, bound, vertical_first);
            for (const Into into : {Into::own_place, Into::pool, Into::passes_input}) {
                const std::string form = std::string(vertical_first ? "vertical" : "horizontal") +
                                         " first, into " + std::to_string(static_cast<int>(into));
                FrameB<int> in = c.in;
                // The other frame: of the input's size, or of another where it may be.
                const bool same = into == Into::passes_input || rng() % 2;
                const FrameB<int> other =
                    random_frame(rng, same ? c.w : pick_size(rng, 2, 90), c.h, c.l,
                                 rng() % 8 ? 0 : INT_MIN, rng() % 8 ? 4095 : INT_MAX);
                FrameB<int> carried_frame = other;
                Samples pooled;
                Samples* to = into == Into::own_place ? &carried_frame.data
                              : into == Into::pool    ? &pooled
                                                      : &in.data;
                CarriedSamples carried{&carried_frame.data, shift, to};
                const FrameB<int> out = scale_fast(
                    in, {{hcoefs, ow, htinc}, {c.coefs, c.n, c.tinc}, bound, vertical_first}, {},
                    &carried);
                ASSERT_EQ(out.data, expected.data) << form;
                ASSERT_EQ(carried.started, carried.made) << form;
                if (!carried.made) {
                    ++left;
                    ASSERT_EQ(carried_frame.data, other.data) << form;
                    ASSERT_EQ(in.data, c.in.data) << form;
                    ASSERT_TRUE(pooled.empty()) << form;
                    continue;
                }
                ++made;
                Samples shifted = other.data;
                for (int& v : shifted) v = shift_sample(v, shift);
                ASSERT_EQ(*to, shifted) << form;
                if (into != Into::own_place) {
                    ASSERT_EQ(carried_frame.data, other.data) << form;
                }
            }
        }
    }
    EXPECT_GT(made, 0);
    EXPECT_GT(left, 0);
}

// Kept storage of exactly the result's size and of a larger one, full of samples that no
// pass produces, for the next results to be written into.
void plant_stale_storage(uint64_t samples) {
    std::vector<FrameB<int>> stale(2);
    stale[0].data.assign(samples, -77);
    stale[1].data.assign(samples + samples / 3 + 1, INT_MIN);
    sample_pool::give_back(stale);
}

// Results written into recycled storage replace every old sample, in every form of the passes.
TEST_P(PolyphaseDifferential, ResultsInRecycledStorageMatchTheReference) {
    std::mt19937 rng(12);
    for (int iter = 0; iter < 120; ++iter) {
        const auto [c, ow, htinc, hcoefs] = make_two_pass_case(rng, iter % 4 == 3);
        SCOPED_TRACE(c.describe() + " ow=" + std::to_string(ow));
        const FrameB<int> h_ref = clipped(hfilt_ref(c.in, hcoefs, ow, htinc), 4095);
        const FrameB<int> v_ref = clipped(vfilt_ref(c.in, c.coefs, c.n, c.tinc), 4095);
        plant_stale_storage(ow * c.h * c.l);
        EXPECT_EQ(hfilt_fast(c.in, hcoefs, ow, htinc, 4095).data, h_ref.data) << "horizontal";
        plant_stale_storage(c.w * c.n * c.l);
        EXPECT_EQ(vfilt_fast(c.in, c.coefs, c.n, c.tinc, 4095).data, v_ref.data) << "vertical";
        for (bool vertical_first : {false, true}) {
            const FrameB<int> expected =
                vertical_first ? clipped(hfilt_ref(v_ref, hcoefs, ow, htinc), 4095)
                               : clipped(vfilt_ref(h_ref, c.coefs, c.n, c.tinc), 4095);
            plant_stale_storage(ow * c.n * c.l);
            EXPECT_EQ(
                scale_both(c.in, hcoefs, ow, htinc, c.coefs, c.n, c.tinc, 4095, vertical_first)
                    .data,
                expected.data)
                << (vertical_first ? "vertical first" : "horizontal first");
        }
    }
    sample_pool::release();
}

// The passes keep their plans for the calls that follow; a call that differs in anything a plan
// is made of gets a plan of its own. Each case changes one thing after a call that left the
// plans of the first settings kept, and the passes must give what the reference gives for the
// new settings: in both orders, and each pass alone. The first settings read every phase of
// the sets, and reach past the right and the bottom edge, where the plans depend on the input's
// size.
struct PlanChange {
    const char* name;
    void (*change)(TwoPassCase&);
};

FrameB<int> reshaped(const FrameB<int>& set, uint64_t taps, uint64_t phases) {
    FrameB<int> r(taps, phases, 1);
    r.data = set.data;
    return r;
}

const PlanChange kPlanChanges[] = {
    // The first and the last value of each set.
    {"FirstHorizontalCoefficient", [](TwoPassCase& t) { t.hcoefs(0, 0, 0) += 1; }},
    {"LastHorizontalCoefficient",
     [](TwoPassCase& t) { t.hcoefs(kFilterTaps - 1, kFilterPhases - 1, 0) += 1; }},
    {"FirstVerticalCoefficient", [](TwoPassCase& t) { t.c.coefs(0, 0, 0) += 1; }},
    {"LastVerticalCoefficient",
     [](TwoPassCase& t) { t.c.coefs(kFilterTaps - 1, kFilterPhases - 1, 0) += 1; }},
    // The same values in another shape: the generic horizontal pass, 14 vertical taps.
    {"HorizontalSetShape", [](TwoPassCase& t) { t.hcoefs = reshaped(t.hcoefs, 14, 16); }},
    {"VerticalSetShape", [](TwoPassCase& t) { t.c.coefs = reshaped(t.c.coefs, 14, 16); }},
    {"OutputWidth", [](TwoPassCase& t) { t.ow -= 1; }},
    {"OutputHeight", [](TwoPassCase& t) { t.c.n -= 1; }},
    {"HorizontalIncrement", [](TwoPassCase& t) { t.htinc += 0x10000; }},
    {"VerticalIncrement", [](TwoPassCase& t) { t.c.tinc += 0x10000; }},
    // 1:1 takes six vertical taps without the half-phase offset.
    {"VerticalTapCount", [](TwoPassCase& t) { t.c.tinc = kUnityTinc; }},
    {"InputWidth",
     [](TwoPassCase& t) {
         std::mt19937 rng(8);
         t.c.w += 5;
         t.c.in = random_frame(rng, t.c.w, t.c.h, t.c.l, 0, 4095);
     }},
    {"InputHeight",
     [](TwoPassCase& t) {
         std::mt19937 rng(9);
         t.c.h += 5;
         t.c.in = random_frame(rng, t.c.w, t.c.h, t.c.l, 0, 4095);
     }},
};

TEST_P(PolyphaseDifferential, KeptPlansGiveWayToAnyChangeOfWhatTheyAreMadeOf) {
    std::mt19937 rng(41);
    TwoPassCase first;
    first.c.w = 30;
    first.c.h = 24;
    first.c.l = 2;
    first.c.in = random_frame(rng, first.c.w, first.c.h, first.c.l, 0, 4095);
    // Sets of unity gain, whose outputs are not clipped: any change of a coefficient shows.
    first.c.coefs = smooth_set();
    first.c.n = 20;
    first.c.tinc = 0x308000;
    first.hcoefs = smooth_set();
    first.ow = 20;
    first.htinc = 0x308000;
    for (const PlanChange& change : kPlanChanges) {
        SCOPED_TRACE(change.name);
        TwoPassCase next = first;
        change.change(next);
        const auto& [c, ow, htinc, hcoefs] = next;
        const FrameB<int> h_ref = clipped(hfilt_ref(c.in, hcoefs, ow, htinc), 4095);
        const FrameB<int> v_ref = clipped(vfilt_ref(c.in, c.coefs, c.n, c.tinc), 4095);
        for (bool vertical_first : {false, true}) {
            const FrameB<int>& f = first.c.in;
            scale_both(f, first.hcoefs, first.ow, first.htinc, first.c.coefs, first.c.n,
                       first.c.tinc, 4095, vertical_first);
            const FrameB<int> expected =
                vertical_first ? clipped(hfilt_ref(v_ref, hcoefs, ow, htinc), 4095)
                               : clipped(vfilt_ref(h_ref, c.coefs, c.n, c.tinc), 4095);
            ASSERT_EQ(
                scale_both(c.in, hcoefs, ow, htinc, c.coefs, c.n, c.tinc, 4095, vertical_first)
                    .data,
                expected.data)
                << (vertical_first ? "vertical first" : "horizontal first");
        }
        hfilt_fast(first.c.in, first.hcoefs, first.ow, first.htinc, 4095);
        ASSERT_EQ(hfilt_fast(c.in, hcoefs, ow, htinc, 4095).data, h_ref.data) << "horizontal";
        vfilt_fast(first.c.in, first.c.coefs, first.c.n, first.c.tinc, 4095);
        ASSERT_EQ(vfilt_fast(c.in, c.coefs, c.n, c.tinc, 4095).data, v_ref.data) << "vertical";
    }
    forget_plans();
}

// Row positions that wrap around 32 bits no longer move down the frame.
TEST_P(PolyphaseDifferential, FusedPassesWithWrappingRowPositions) {
    std::mt19937 rng(4);
    const FrameB<int> in = random_frame(rng, 5, 40, 1, 0, 4095);
    const FrameB<int> hc = random_set(rng), vc = random_set(rng);
    const uint64_t oh = 16500;  // past i = 2^14 the position passes 2^31 and turns negative
    const FrameB<int> hv = scale_both(in, hc, 7, 0x100000, vc, oh, 0xFFFFFFFF, 4095, false);
    EXPECT_EQ(hv.data,
              vfilt_fast(hfilt_fast(in, hc, 7, 0x100000, 4095), vc, oh, 0xFFFFFFFF, 4095).data);
    EXPECT_EQ(vfilt_fast(in, vc, oh, 0xFFFFFFFF).data, vfilt_ref(in, vc, oh, 0xFFFFFFFF).data);
}

TEST_P(PolyphaseDifferential, FusedPassesFailLikeTheSeparatePasses) {
    std::mt19937 rng(6);
    const FrameB<int> in = random_frame(rng, 6, 6, 1, 0, 4095);
    const FrameB<int> c = random_set(rng);
    for (bool vertical_first : {false, true}) {
        for (auto [ow, oh] : {std::pair<uint64_t, uint64_t>{0, 4}, {4, 0}, {0, 0}}) {
            testing::internal::CaptureStderr();
            EXPECT_THROW(scale_both(in, c, ow, 0x100000, c, oh, 0x100000, 4095, vertical_first),
                         std::runtime_error);
            EXPECT_EQ(testing::internal::GetCapturedStderr(),
                      "ERROR: Wrong FrameB formats: 0x1x1\n");
        }
    }
}

}  // namespace
