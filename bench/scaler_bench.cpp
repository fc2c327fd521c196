// 1080p to 720p with 12-bit samples and a 7-tap set whose phases each sum to 64: each pass
// alone, both passes through the scaler instance and the modules' path (alignment included),
// fast and reference form side by side. The modules run with the example's coefficient sets.
#include <benchmark/benchmark.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "model/config.h"
#include "scaler/coeff.h"
#include "scaler/depth_align.h"
#include "scaler/filters.h"
#include "scaler/filters_ref.h"
#include "scaler/polyphase.h"
#include "scaler/scaler.h"
#include "scaler/scaler10_module.h"
#include "scaler/scaler12_module.h"
#include "scaler/scaler8_module.h"

namespace {

constexpr uint64_t kInWidth = 1920, kInHeight = 1080, kOutWidth = 1280, kOutHeight = 720;
constexpr uint64_t kLayers = 3;
constexpr int kMaxSample = 4095;
// 1920 / 1280 = 1080 / 720 = 1.5 in 20 fraction bits.
constexpr uint32_t kTinc = kUnityTinc + kUnityTinc / 2;

FrameB<int> input_frame(uint64_t w, uint64_t h) {
    FrameB<int> f(w, h, kLayers, 12);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> d(0, kMaxSample);
    for (int& v : f.data) v = d(rng);
    return f;
}

// Lanczos-windowed sinc at a cut-off of 1/1.5: 32 phases of 7 taps, each phase summing to
// 64 after rounding (the residue goes to the centre tap).
FrameB<int> sinc_set() {
    const double kPi = 3.14159265358979323846;
    auto sinc = [&](double x) { return x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x); };
    FrameB<int> c(kFilterTaps, kFilterPhases, 1);
    for (unsigned p = 0; p < kFilterPhases; ++p) {
        double w[kFilterTaps], total = 0;
        for (unsigned k = 0; k < kFilterTaps; ++k) {
            const double x = (static_cast<double>(k) - 3.0 - p / double(kFilterPhases)) / 1.5;
            w[k] = sinc(x) * sinc(x / 2.5);
            total += w[k];
        }
        int sum = 0;
        for (unsigned k = 0; k < kFilterTaps; ++k)
            sum += c(k, p, 0) = static_cast<int>(std::lround(64.0 * w[k] / total));
        c(3, p, 0) += 64 - sum;
    }
    return c;
}

void pack_set(uint32_t* table, const FrameB<int>& c) {
    for (unsigned p = 0; p < kFilterPhases; ++p)
        for (unsigned k = 0; k < kFilterTaps; ++k)
            table[kWordsPerPhase * p + k / 4] |= (static_cast<uint32_t>(c(k, p, 0)) & kCoeffMask)
                                                 << (kCoeffBits * (k % 4));
}

void BM_HfiltFast(benchmark::State& state) {
    const FrameB<int> in = input_frame(kInWidth, kInHeight);
    const FrameB<int> c = sinc_set();
    for (auto _ : state) benchmark::DoNotOptimize(hfilt_fast(in, c, kOutWidth, kTinc, kMaxSample));
}
BENCHMARK(BM_HfiltFast)->Unit(benchmark::kMillisecond);

void BM_HfiltReference(benchmark::State& state) {
    const FrameB<int> in = input_frame(kInWidth, kInHeight);
    const FrameB<int> c = sinc_set();
    for (auto _ : state) benchmark::DoNotOptimize(hfilt_ref(in, c, kOutWidth, kTinc));
}
BENCHMARK(BM_HfiltReference)->Unit(benchmark::kMillisecond);

void BM_VfiltFast(benchmark::State& state) {
    const FrameB<int> in = input_frame(kOutWidth, kInHeight);
    const FrameB<int> c = sinc_set();
    for (auto _ : state) benchmark::DoNotOptimize(vfilt_fast(in, c, kOutHeight, kTinc, kMaxSample));
}
BENCHMARK(BM_VfiltFast)->Unit(benchmark::kMillisecond);

void BM_VfiltReference(benchmark::State& state) {
    const FrameB<int> in = input_frame(kOutWidth, kInHeight);
    const FrameB<int> c = sinc_set();
    for (auto _ : state) benchmark::DoNotOptimize(vfilt_ref(in, c, kOutHeight, kTinc));
}
BENCHMARK(BM_VfiltReference)->Unit(benchmark::kMillisecond);

// Both passes as the 12-bit instance runs them: decode, filter, clip, frame buffer refresh.
template <class Gen>
void BM_Scaler3BothPasses(benchmark::State& state) {
    Scaler3<Gen> s;
    s.config.res_width = kInWidth;
    s.config.res_height = kInHeight;
    s.config.res_owidth = kOutWidth;
    s.config.res_oheight = kOutHeight;
    s.config.res_hfilt_tinc = kTinc;
    s.config.res_vfilt_tinc = kTinc;
    pack_set(s.config.i_hcoeff, sinc_set());
    pack_set(s.config.i_vcoeff, sinc_set());
    FrameB<int> in = input_frame(kInWidth, kInHeight);
    for (int& v : in.data) v >>= 12 - Gen::bits;
    const std::vector<FrameB<int>> frames{in};
    for (auto _ : state) benchmark::DoNotOptimize(s.full_processing(frames));
}
BENCHMARK_TEMPLATE(BM_Scaler3BothPasses, Scaler12_Gen)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Scaler3BothPasses, Scaler8_Gen)->Unit(benchmark::kMillisecond);

// The two fast passes one after the other, with the intermediate frame.
void BM_FastSeparatePasses(benchmark::State& state) {
    const FrameB<int> in = input_frame(kInWidth, kInHeight);
    const FrameB<int> c = sinc_set();
    for (auto _ : state) {
        const FrameB<int> h = hfilt_fast(in, c, kOutWidth, kTinc, kMaxSample);
        benchmark::DoNotOptimize(vfilt_fast(h, c, kOutHeight, kTinc, kMaxSample));
    }
}
BENCHMARK(BM_FastSeparatePasses)->Unit(benchmark::kMillisecond);

// Both passes in one sweep, as the instance runs them, without its checks and buffer.
void BM_FastFusedPasses(benchmark::State& state) {
    const FrameB<int> in = input_frame(kInWidth, kInHeight);
    const FrameB<int> c = sinc_set();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            scale_fast(in, {{c, kOutWidth, kTinc}, {c, kOutHeight, kTinc}, kMaxSample, false}));
}
BENCHMARK(BM_FastFusedPasses)->Unit(benchmark::kMillisecond);

// The same two passes in reference form, with the clip between them.
void BM_ReferenceBothPasses(benchmark::State& state) {
    const FrameB<int> in = input_frame(kInWidth, kInHeight);
    const FrameB<int> c = sinc_set();
    for (auto _ : state) {
        FrameB<int> h = hfilt_ref(in, c, kOutWidth, kTinc);
        h.clip(0, kMaxSample);
        FrameB<int> v = vfilt_ref(h, c, kOutHeight, kTinc);
        v.clip(0, kMaxSample);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ReferenceBothPasses)->Unit(benchmark::kMillisecond);

// The register set with the example's 1080p to 720p configuration: the coefficient tables
// written by its script (read from the source tree, next to this file), sizes and increments.
Config example_config() {
    Config cfg;
    const std::string here = __FILE__;
    const std::string path =
        here.substr(0, here.find_last_of('/') + 1) + "../examples/coeffs_1080p_to_720p.txt";
    std::ifstream file(path);
    if (!file) {
        // Without the example, the sinc set in both tables.
        pack_set(cfg.hcoeff.data(), sinc_set());
        pack_set(cfg.vcoeff.data(), sinc_set());
    }
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string cmd, reg, value;
        if (!(words >> cmd >> reg >> value) || cmd != "wr") continue;
        const auto open = reg.find('['), close = reg.find(']');
        if (open == std::string::npos || close == std::string::npos) continue;
        const unsigned long index = std::stoul(reg.substr(open + 1, close - open - 1), nullptr, 16);
        const uint32_t word = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
        if (reg.rfind("i_hcoeff", 0) == 0) cfg.hcoeff.at(index) = word;
        if (reg.rfind("i_vcoeff", 0) == 0) cfg.vcoeff.at(index) = word;
    }
    cfg.res_width = kInWidth;
    cfg.res_height = kInHeight;
    cfg.res_owidth = kOutWidth;
    cfg.res_oheight = kOutHeight;
    cfg.res_hfilt_tinc = kTinc;
    cfg.res_vfilt_tinc = kTinc;
    return cfg;
}

// One generation's module as a unit runs it: a 12-bit frame aligned to the generation's
// precision (nothing to shift at 12 bits, a copy shifted down at 10 and 8), its range checked,
// both passes and the frame buffer refreshed.
template <class M>
void BM_ModuleProcessFrames(benchmark::State& state) {
    M m;
    const Config cfg = example_config();
    m.process_config_pre(0, cfg);
    const Frames frames{input_frame(kInWidth, kInHeight)};
    for (auto _ : state) benchmark::DoNotOptimize(m.process_frames(0, frames));
}
BENCHMARK_TEMPLATE(BM_ModuleProcessFrames, Scaler12_Module)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ModuleProcessFrames, Scaler10_Module)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ModuleProcessFrames, Scaler8_Module)->Unit(benchmark::kMillisecond);

// The scaler half of a unit: the same frame through all three generations' modules.
void BM_ModulesAllGenerations(benchmark::State& state) {
    Scaler12_Module m12;
    Scaler10_Module m10;
    Scaler8_Module m8;
    const Config cfg = example_config();
    m12.process_config_pre(0, cfg);
    m10.process_config_pre(0, cfg);
    m8.process_config_pre(0, cfg);
    const Frames frames{input_frame(kInWidth, kInHeight)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(m12.process_frames(0, frames));
        benchmark::DoNotOptimize(m10.process_frames(0, frames));
        benchmark::DoNotOptimize(m8.process_frames(0, frames));
    }
}
BENCHMARK(BM_ModulesAllGenerations)->Unit(benchmark::kMillisecond);

// One generation in reference form: the reference alignment, the reference passes with the
// example's sets and the clip after each, and the copy into the frame buffer.
template <unsigned Bits>
void BM_ReferenceGeneration(benchmark::State& state) {
    const Config cfg = example_config();
    const FrameB<int> table_h = decode_coeff_table(cfg.hcoeff.data(), kCoeffTableWords);
    const FrameB<int> table_v = decode_coeff_table(cfg.vcoeff.data(), kCoeffTableWords);
    const FrameB<int> hset = select_coeff_set(table_h, 0), vset = select_coeff_set(table_v, 0);
    const FrameB<int> in = input_frame(kInWidth, kInHeight);
    const int max = static_cast<int>((1u << Bits) - 1u);
    FrameB<int> buffer;
    for (auto _ : state) {
        FrameB<int> aligned = in;
        align_depth_reference(aligned, Bits);
        aligned.assert_bits(static_cast<uint8_t>(Bits));
        FrameB<int> h = hfilt_ref(aligned, hset, kOutWidth, kTinc);
        h.clip(INT_MIN, max);
        FrameB<int> v = vfilt_ref(h, vset, kOutHeight, kTinc);
        v.clip(INT_MIN, max);
        buffer = aligned;
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK_TEMPLATE(BM_ReferenceGeneration, 12)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ReferenceGeneration, 8)->Unit(benchmark::kMillisecond);

}  // namespace
