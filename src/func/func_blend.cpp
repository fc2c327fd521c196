// Blending, Bayer start phase change and tiling of whole frames.
#include <algorithm>
#include <cstdint>

#include "func/func.h"
#include "model/crossplatform.h"

namespace {

constexpr int kMaxBlendShift = 31;

bool same_sizes(const Dim& a, const Dim& b) {
    return a.width == b.width && a.height == b.height && a.layers == b.layers;
}

void check_pair(const FrameB<int>& a, const FrameB<int>& b) {
    if (a.empty() || b.empty() || !same_sizes(a, b))
        MODEL_ERROR("Wrong FrameB formats: " << a.size_str() << " and " << b.size_str());
}

// Blends every sample with the weight factor(i) = alpha + 1, wrapping in 32 bits.
template <class Factor>
FrameB<int> blend(const FrameB<int>& a, const FrameB<int>& b, Factor factor, uint8_t bits,
                  uint8_t shift) {
    if (shift > kMaxBlendShift)
        MODEL_ERROR("blend_bit: shift " << unsigned(shift) << " is outside 0.." << kMaxBlendShift);
    // 2^(bits mod 64) - 1 truncated to 32 bits: -1 for bits 32 ... 63.
    const int32_t hi = static_cast<int32_t>((uint64_t{1} << (bits % 64)) - 1);
    FrameB<int> out = b;
    const uint64_t n = out.data.size();
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t d = static_cast<uint32_t>(a.data[i]) - static_cast<uint32_t>(b.data[i]);
        const int32_t v = static_cast<int32_t>(d * factor(i));
        // Magnitude shift with the sign put back: division toward zero (|-2^31| stays -2^31).
        const uint32_t mag = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        const int32_t t = static_cast<int32_t>(mag) >> shift;
        const uint32_t q = v < 0 ? 0u - static_cast<uint32_t>(t) : static_cast<uint32_t>(t);
        const int32_t o = static_cast<int32_t>(q + static_cast<uint32_t>(b.data[i]));
        out.data[i] = o > hi ? hi : (o < 0 ? 0 : o);
    }
    return out;
}

}  // namespace

FrameB<int> blend_bit(const FrameB<int>& a, const FrameB<int>& b, uint32_t alpha, uint8_t bits,
                      uint8_t shift) {
    check_pair(a, b);
    const uint32_t w = alpha + 1u;
    return blend(
        a, b, [w](uint64_t) { return w; }, bits, shift);
}

FrameB<int> blend_bit(const FrameB<int>& a, const FrameB<int>& b, const FrameB<int>& alpha,
                      uint8_t bits, uint8_t shift) {
    if (alpha.empty()) MODEL_ERROR("Wrong FrameB formats: " << alpha.size_str());
    check_pair(a, b);
    if (!same_sizes(a, alpha))
        MODEL_ERROR("Wrong FrameB formats: " << a.size_str() << " and " << alpha.size_str());
    const int* w = alpha.data.data();
    return blend(
        a, b, [w](uint64_t i) { return static_cast<uint32_t>(w[i]) + 1u; }, bits, shift);
}

FrameB<int> apply_rggb_start(const FrameB<int>& in, uint8_t flags) {
    if (in.empty()) MODEL_ERROR("Wrong frame size " << in.size_str());
    const int64_t bx = flags & 1;
    const int64_t by = (flags >> 1) & 1;
    FrameB<int> out(in.width, in.height, in.layers);
    // Each parity sub-lattice moves to the one with the flagged parities swapped.
    for (int64_t py = 0; py < 2; ++py)
        for (int64_t px = 0; px < 2; ++px)
            out.set(in.get(px, py, 0, -1, -1, -1, 2, 2, 1), px ^ bx, py ^ by, 0, -1, -1, -1, 2, 2,
                    1);
    return out;
}

FrameB<int> repeat_matrix(const FrameB<int>& in, uint64_t width, uint64_t height) {
    if (in.empty() || width == 0 || height == 0) MODEL_ERROR("Wrong frame size " << in.size_str());
    const uint64_t w = in.width;
    const uint64_t h = in.height;
    const uint64_t m = (width + w - 1) / w;
    const uint64_t l = (height + h - 1) / h;
    if (m == 0 || l == 0) MODEL_ERROR("Wrong repmat parameters: " << m << "x" << l << "x" << 1);
    // The tiling cropped at the right and bottom: (x, y, z) takes in(x mod w, y mod h, z).
    FrameB<int> out(width, height, in.layers, in.depth);
    for (uint64_t z = 0; z < in.layers; ++z) {
        int* layer = out.data.data() + width * height * z;
        for (uint64_t y = 0; y < std::min(h, height); ++y) {
            const int* src = in.data.data() + w * (y + h * z);
            int* row = layer + width * y;
            for (uint64_t x = 0; x < width; x += w)
                std::copy_n(src, std::min(w, width - x), row + x);
        }
        // Rows below the first h repeat them, copied in doubling runs that never overlap.
        for (uint64_t filled = h; filled < height; filled *= 2)
            std::copy_n(layer, width * std::min(filled, height - filled), layer + width * filled);
    }
    return out;
}
