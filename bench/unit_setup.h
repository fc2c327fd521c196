// The unit that the benchmarks measure: one 12-bit RGB frame scaled down through the C
// interface, all three datapath generations on every call.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "quorix_scaler.h"

namespace unit_bench {

constexpr uint16_t kLayers = 3;
constexpr uint8_t kDepth = 12;
constexpr uint32_t kHcoeff = 0x2000, kVcoeff = 0x4000;
constexpr uint32_t kWordsPerSet = 64;

// Every phase of set 0 a smooth unity-gain kernel; the values do not change the work done.
inline void write_coefficients() {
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

inline void set(const char* name, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    quorix_write_config_string(name, text);
}

// A fresh model programmed for width x height to out_width x out_height.
inline void program(uint16_t width, uint16_t height, uint16_t out_width, uint16_t out_height) {
    quorix_reset();
    write_coefficients();
    set("i_rescaler.config.res_width", width);
    set("i_rescaler.config.res_height", height);
    set("i_rescaler.config.res_owidth", out_width);
    set("i_rescaler.config.res_oheight", out_height);
    set("i_rescaler.config.res_hfilt_tinc",
        static_cast<uint32_t>((uint64_t{width} << 20) / out_width));
    set("i_rescaler.config.res_vfilt_tinc",
        static_cast<uint32_t>((uint64_t{height} << 20) / out_height));
}

// Host buffers of one unit: a pseudo-random 12-bit input of `layers` layers and room for the
// output.
struct HostFrames {
    uint16_t out_width, out_height;
    std::vector<int32_t> in_samples, out_samples;
    quorix_frame_t in{}, out{};

    HostFrames(uint16_t w, uint16_t h, uint16_t ow, uint16_t oh, uint16_t layers = kLayers)
        : out_width(ow),
          out_height(oh),
          in_samples(size_t{w} * h * layers),
          out_samples(size_t{ow} * oh * layers) {
        for (size_t i = 0; i < in_samples.size(); ++i)
            in_samples[i] = static_cast<int32_t>((i * 2654435761u) >> 20) & 0xFFF;
        in = {w, h, layers, kDepth, in_samples.size() * 4, in_samples.data()};
        out = {0, 0, 0, 0, out_samples.size() * 4, out_samples.data()};
    }
    uint64_t bytes() const { return (in_samples.size() + out_samples.size()) * 4; }
    bool run() {
        return quorix_process_frames(&in, &out, nullptr, 0, 0) == 0 && out.width == out_width &&
               out.height == out_height;
    }
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace unit_bench
