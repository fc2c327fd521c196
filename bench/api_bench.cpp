// One 1920x1080x3 12-bit frame through quorix_process_frames, scaled to
// 1280x720: all three datapath generations run on every call. Reports the
// time per call and the process's peak resident memory against the input
// frame's bytes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "quorix_scaler.h"

namespace {

constexpr uint16_t kInWidth = 1920, kInHeight = 1080, kLayers = 3;
constexpr uint16_t kOutWidth = 1280, kOutHeight = 720;
constexpr uint8_t kDepth = 12;
constexpr uint32_t kTincThreeHalves = 0x180000;  // 1.5 with 20 fraction bits
constexpr uint32_t kHcoeff = 0x2000, kVcoeff = 0x4000;
constexpr uint32_t kWordsPerSet = 64;

// Every phase of set 0 a smooth unity-gain kernel; the values do not change
// the work done.
void write_coefficients() {
    const int8_t taps[7] = {0, -2, 18, 32, 18, -2, 0};
    std::vector<uint32_t> words(kWordsPerSet);
    for (uint32_t p = 0; p < kWordsPerSet / 2; ++p) {
        uint32_t w[2] = {};
        for (int k = 0; k < 7; ++k) w[k / 4] |= uint32_t(uint8_t(taps[k])) << (8 * (k % 4));
        words[2 * p] = w[0];
        words[2 * p + 1] = w[1];
    }
    quorix_write_config(words.data(), kHcoeff, kWordsPerSet);
    quorix_write_config(words.data(), kVcoeff, kWordsPerSet);
}

void set(const char* name, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    quorix_write_config_string(name, text);
}

void BM_ProcessFrames1080pTo720p(benchmark::State& state) {
    quorix_reset();
    write_coefficients();
    set("i_rescaler.config.res_width", kInWidth);
    set("i_rescaler.config.res_height", kInHeight);
    set("i_rescaler.config.res_owidth", kOutWidth);
    set("i_rescaler.config.res_oheight", kOutHeight);
    set("i_rescaler.config.res_hfilt_tinc", kTincThreeHalves);
    set("i_rescaler.config.res_vfilt_tinc", kTincThreeHalves);

    std::vector<int32_t> in_samples(size_t{kInWidth} * kInHeight * kLayers);
    for (size_t i = 0; i < in_samples.size(); ++i)
        in_samples[i] = static_cast<int32_t>((i * 2654435761u) >> 20) & 0xFFF;
    std::vector<int32_t> out_samples(size_t{kOutWidth} * kOutHeight * kLayers);
    quorix_frame_t in{kInWidth,         kInHeight, kLayers, kDepth, in_samples.size() * 4,
                      in_samples.data()};
    quorix_frame_t out{0, 0, 0, 0, out_samples.size() * 4, out_samples.data()};

    for (auto _ : state) {
        if (quorix_process_frames(&in, &out, nullptr, 0, 0) != 0) {
            state.SkipWithError("quorix_process_frames failed");
            break;
        }
        benchmark::DoNotOptimize(out_samples.data());
        benchmark::ClobberMemory();
    }
    if (out.width != kOutWidth || out.height != kOutHeight)
        state.SkipWithError("wrong output size");

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    const double input_bytes = static_cast<double>(in_samples.size() * sizeof(int32_t));
    state.counters["peak_rss_MiB"] = peak_bytes / (1024.0 * 1024.0);
    state.counters["peak_rss_per_input"] = peak_bytes / input_bytes;
    quorix_reset();
}

BENCHMARK(BM_ProcessFrames1080pTo720p)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace
