// Builders shared by the scaler tests: coefficient sets, packed tables and random frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "frame/cpu_dispatch.h"
#include "frame/frame.h"
#include "scaler/filters.h"
#include "scaler/filters_ref.h"
#include "scaler/polyphase.h"

namespace scaler_test {

// A 7 x 32 x 1 coefficient set, all zero except the phases given.
inline FrameB<int> coef_set() {
    return FrameB<int>(kFilterTaps, kFilterPhases, 1);
}

inline void set_phase(FrameB<int>& c, unsigned phase, std::initializer_list<int> taps) {
    unsigned k = 0;
    for (int v : taps) c(k++, phase, 0) = v;
}

// Identity at 1:1: phase 16 with the centre tap horizontally, phase 0 with tap 2 vertically.
inline FrameB<int> identity_hset() {
    FrameB<int> c = coef_set();
    set_phase(c, 16, {0, 0, 0, 64, 0, 0, 0});
    return c;
}
inline FrameB<int> identity_vset() {
    FrameB<int> c = coef_set();
    set_phase(c, 0, {0, 0, 64, 0, 0, 0, 0});
    return c;
}

// Packs a 7 x 32 x 1 set into the table words of set s (four taps per word, low byte first).
inline void pack_set(uint32_t* table, unsigned s, const FrameB<int>& c) {
    for (unsigned p = 0; p < kFilterPhases; ++p) {
        uint32_t w[kWordsPerPhase] = {0, 0};
        for (unsigned k = 0; k < kFilterTaps; ++k)
            w[k / 4] |= (static_cast<uint32_t>(c(k, p, 0)) & 0xFFu) << (8 * (k % 4));
        table[kWordsPerPhase * (kFilterPhases * s + p)] = w[0];
        table[kWordsPerPhase * (kFilterPhases * s + p) + 1] = w[1];
    }
}

// A windowed-sinc-like 7-tap set: every phase sums to 64.
inline FrameB<int> smooth_set() {
    FrameB<int> c = coef_set();
    static const int base[7] = {-2, 6, 18, 20, 18, 6, -2};
    for (unsigned p = 0; p < kFilterPhases; ++p) {
        int sum = 0;
        for (unsigned k = 0; k < kFilterTaps; ++k) {
            const int shift = (k < 3 && p < 16) ? 1 : 0;
            c(k, p, 0) = base[k] + shift;
            sum += c(k, p, 0);
        }
        c(3, p, 0) += 64 - sum;
    }
    return c;
}

inline FrameB<int> random_frame(std::mt19937& rng, uint64_t w, uint64_t h, uint64_t l, int lo,
                                int hi) {
    FrameB<int> f(w, h, l);
    std::uniform_int_distribution<int> d(lo, hi);
    for (int& v : f.data) v = d(rng);
    return f;
}

inline FrameB<int> random_set(std::mt19937& rng) {
    FrameB<int> c = coef_set();
    std::uniform_int_distribution<int> d(-128, 127);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int& v : c.data) {
        const int k = pick(rng);
        v = k == 0 ? -128 : k == 1 ? 127 : d(rng);
    }
    return c;
}

// One implementation of both passes, unclipped, as the tests see it.
struct PassForm {
    std::string name;
    FrameB<int> (*hfilt)(const FrameB<int>&, const FrameB<int>&, uint64_t, uint32_t);
    FrameB<int> (*vfilt)(const FrameB<int>&, const FrameB<int>&, uint64_t, uint32_t);
};

inline std::vector<PassForm> pass_forms() {
    return {
        {"fast",
         [](const FrameB<int>& in, const FrameB<int>& c, uint64_t n, uint32_t tinc) {
             return hfilt_fast(in, c, n, tinc);
         },
         [](const FrameB<int>& in, const FrameB<int>& c, uint64_t n, uint32_t tinc) {
             return vfilt_fast(in, c, n, tinc);
         }},
        {"reference", hfilt_ref, vfilt_ref},
    };
}

// Base of tests that run once per build of the sample loops that the processor can run, so
// that every build is compared with the reference on the machine at hand.
class EachBuild : public ::testing::TestWithParam<cpu_dispatch::Build> {
  protected:
    void SetUp() override {
        if (!cpu_dispatch::available(GetParam())) GTEST_SKIP() << "build not supported here";
        cpu_dispatch::pinned_build() = GetParam();
    }
    void TearDown() override { cpu_dispatch::pinned_build() = cpu_dispatch::Build::widest; }
};

inline std::string build_name(const ::testing::TestParamInfo<cpu_dispatch::Build>& info) {
    return info.param == cpu_dispatch::Build::avx2 ? "Avx2" : "Baseline";
}

#define INSTANTIATE_FOR_EACH_BUILD(suite)                                            \
    INSTANTIATE_TEST_SUITE_P(                                                        \
        Builds, suite,                                                               \
        ::testing::Values(cpu_dispatch::Build::baseline, cpu_dispatch::Build::avx2), \
        ::scaler_test::build_name)

}  // namespace scaler_test
