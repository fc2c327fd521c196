// Shared pieces of the C interface tests: a fixture that starts and ends every
// test with a fresh model, register programming through the interface and
// host-side frame buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quorix_scaler.h"

namespace api_test {

constexpr quorix_error_t kOk = 0;
constexpr quorix_error_t kNoInputBuffer = 1;
constexpr quorix_error_t kUnalignedAddress = 2;
constexpr quorix_error_t kUnknownName = 3;
constexpr quorix_error_t kFailure = 4;

// Increment with 20 fraction bits.
constexpr uint32_t kTincOne = 0x100000;
// Byte addresses of the two coefficient tables.
constexpr uint32_t kHcoeffBase = 0x2000;
constexpr uint32_t kVcoeffBase = 0x4000;
// A coefficient of 64 is a gain of 1.
constexpr uint32_t kUnity = 64;

class ApiTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(quorix_reset(), kOk); }
    void TearDown() override { quorix_reset(); }
};

inline void write_reg(const char* name, const std::string& hex_value) {
    ASSERT_EQ(quorix_write_config_string(name, hex_value.c_str()), kOk) << name;
}

inline std::string hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%X", v);
    return text;
}

// Coefficient set 0 that passes samples through unchanged at 1:1 and picks
// every second sample at 2:1: the horizontal pass and the vertical down mode
// sit on tap 3 at phase 16, the vertical up mode on tap 2 at phase 0.
inline void write_identity_coefficients() {
    const uint32_t tap3 = kUnity << 24, tap2 = kUnity << 16;
    const uint32_t phase16_word = 2 * 16;
    ASSERT_EQ(quorix_write_config(&tap3, kHcoeffBase + 4 * phase16_word, 1), kOk);
    ASSERT_EQ(quorix_write_config(&tap2, kVcoeffBase, 1), kOk);
    ASSERT_EQ(quorix_write_config(&tap3, kVcoeffBase + 4 * phase16_word, 1), kOk);
}

// Programs a scale from width x height by integer input steps; the output
// sizes follow from the steps.
inline void program_scale(uint32_t width, uint32_t height, uint32_t hstep, uint32_t vstep) {
    write_identity_coefficients();
    write_reg("i_rescaler.config.res_width", hex(width));
    write_reg("i_rescaler.config.res_height", hex(height));
    write_reg("i_rescaler.config.res_owidth", hex(width / hstep));
    write_reg("i_rescaler.config.res_oheight", hex(height / vstep));
    write_reg("i_rescaler.config.res_hfilt_tinc", hex(kTincOne * hstep));
    write_reg("i_rescaler.config.res_vfilt_tinc", hex(kTincOne * vstep));
}

// A host-side pixel-interleaved frame.
struct HostFrame {
    uint16_t width = 0, height = 0, layers = 0;
    uint8_t depth = 0;
    std::vector<int32_t> samples;

    HostFrame() = default;
    HostFrame(uint16_t w, uint16_t h, uint16_t l, uint8_t d)
        : width(w), height(h), layers(l), depth(d), samples(size_t{w} * h * l) {}

    int32_t& at(unsigned x, unsigned y, unsigned l) {
        return samples[(size_t{y} * width + x) * layers + l];
    }
    uint64_t bytes() const { return samples.size() * sizeof(int32_t); }

    quorix_frame_t record() {
        quorix_frame_t r{};
        r.width = width;
        r.height = height;
        r.layers = layers;
        r.depth = depth;
        r.size = bytes();
        r.data = samples.data();
        return r;
    }
};

// Distinct in-range samples, so that a swap of pixels, lines or layers shows.
inline HostFrame pattern_frame(uint16_t w, uint16_t h, uint16_t l, uint8_t depth) {
    HostFrame f(w, h, l, depth);
    const int32_t max = (1 << depth) - 1;
    uint32_t seed = 12345;
    for (auto& s : f.samples) {
        seed = seed * 1103515245u + 12345u;
        s = static_cast<int32_t>((seed >> 8) % (max + 1));
    }
    return f;
}

}  // namespace api_test
