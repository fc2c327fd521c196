/*
 * Holds the failure paths and the size check that the header's templates call, plus two operations
 * on integer frames: cropping margins and changing the number of layers. Both reject an empty
 * frame first, then build a new frame and copy whole rows or planes into it, leaving the source
 * unchanged.
 */
#include "frame/frame_ops.h"

#include "model/crossplatform.h"

namespace frame_detail {

// Declared [[noreturn]], so MODEL_ERROR must not come back here; returning would be undefined
// behaviour.
void fail_repmat(uint64_t rx, uint64_t ry, uint64_t rz) {
    MODEL_ERROR("Wrong repmat parameters: " << rx << "x" << ry << "x" << rz);
}

void fail_reshape(const Dim& d, uint64_t nx, uint64_t ny, uint64_t nz) {
    MODEL_ERROR("Can't reshape from " << d.size_str() << " to " << nx << "x" << ny << "x" << nz);
}

uint64_t tiled_size(const Dim& d, uint64_t n, uint64_t r) {
    uint64_t size = 0;
    // On overflow size holds the wrapped product: 2^33 repeated 2^31 times would give 0, and too
    // small a frame for the copies.
    if (__builtin_mul_overflow(n, r, &size))
        MODEL_ERROR("FrameB sizes overflow: " << d.size_str() << " repeated " << r << " times");
    return size;
}

}  // namespace frame_detail

template <>
FrameB<int> FrameB<int>::collapse(uint64_t left, uint64_t right, uint64_t top,
                                  uint64_t bottom) const {
    if (empty()) frame_detail::fail_format(*this);
    // The margins must leave at least one column and one row; the sums must not wrap.
    if (!(left < width && right < width - left) || !(top < height && bottom < height - top))
        MODEL_ERROR("Wrong arguments: left: " << left << " right: " << right << " top: " << top
                                              << " bottom: " << bottom << " for FrameB<D> "
                                              << size_str());
    FrameB<int> r(width - left - right, height - top - bottom, layers, depth);
    int* out = r.data.data();
    // out runs on across rows and layers because the result is packed; only the source skips
    // margins. Width 10 with left 2 and right 3 copies columns 2 to 6.
    for (uint64_t z = 0; z < layers; ++z)
        for (uint64_t y = 0; y < r.height; ++y, out += r.width)
            std::copy_n(data.data() + left + width * (y + top + height * z), r.width, out);
    return r;
}

template <>
FrameB<int> FrameB<int>::extend_layers(uint64_t n, Dim::Repl repl) const {
    if (empty()) frame_detail::fail_format(*this);
    FrameB<int> r(width, height, n, depth);
    r.fixed_depth = fixed_depth;
    const uint64_t plane = width * height;
    // When n is below layers this cuts the copy to fit the result, and the loop below does not
    // run.
    const uint64_t kept = std::min(n, layers);
    std::copy_n(data.data(), kept * plane, r.data.data());
    for (uint64_t i = layers; i < n; ++i) {
        uint64_t from = 0;
        if (repl == repl_last) {
            from = layers - 1;
        } else if (repl == repl_mirror) {
            // Descending from the last layer; beyond 2L the unsigned index wraps modulo L.
            from = (2 * layers - 1 - i) % layers;
        } else {
            continue;  // new layers stay 0
        }
        std::copy_n(data.data() + from * plane, plane, r.data.data() + i * plane);
    }
    return r;
}
