// Whole-frame rearrangements: maximum along an axis, tiling, reshaping and transposing.
#pragma once

#include <algorithm>
#include <cstdint>

#include "frame/frame.h"

namespace frame_detail {

[[noreturn]] void fail_repmat(uint64_t rx, uint64_t ry, uint64_t rz);
[[noreturn]] void fail_reshape(const Dim& d, uint64_t nx, uint64_t ny, uint64_t nz);
// n * r, failing instead of wrapping when a tiled size needs more than 64 bits.
uint64_t tiled_size(const Dim& d, uint64_t n, uint64_t r);

// Per-sample tiling: the reference for the block-copy form of repmat.
template <class E>
FrameB<typename E::type> repmat_plain(const FrameExpression<E>& src, uint64_t rx, uint64_t ry,
                                      uint64_t rz) {
    const E& e = src.self();
    const uint64_t w = e.width, h = e.height, l = e.layers;
    FrameB<typename E::type> r(w * rx, h * ry, l * rz, e.depth);
    for (uint64_t z = 0; z < r.layers; ++z)
        for (uint64_t y = 0; y < r.height; ++y)
            for (uint64_t x = 0; x < r.width; ++x)
                r.data[x + r.width * (y + r.height * z)] = e[x % w + w * (y % h + h * (z % l))];
    return r;
}

}  // namespace frame_detail

// Maximum along axis 0 (over x), 1 (over y) or, for 2 and above, over the layers.
template <class E>
FrameB<typename E::type> maxd(const FrameExpression<E>& src, uint8_t axis) {
    using T = typename E::type;
    if (src.empty()) frame_detail::fail_format_colon(src);
    const E& e = src.self();
    const uint64_t w = e.width, h = e.height, l = e.layers;
    if (axis == 0) {
        FrameB<T> r(1, h, l, e.depth);
        for (uint64_t row = 0; row < h * l; ++row) {
            T best = e[w * row];
            for (uint64_t x = 1; x < w; ++x) best = std::max<T>(best, e[x + w * row]);
            r.data[row] = best;
        }
        return r;
    }
    // Over y or over z: the first row (plane) starts the running maximum of each column.
    const bool over_rows = axis == 1;
    const uint64_t run = over_rows ? w : w * h;  // samples reduced side by side
    const uint64_t count = over_rows ? h : l;    // length of the reduced axis
    const uint64_t groups = over_rows ? l : 1;   // independent reductions
    FrameB<T> r(w, over_rows ? 1 : h, over_rows ? l : 1, e.depth);
    for (uint64_t g = 0; g < groups; ++g) {
        T* out = r.data.data() + g * run;
        const uint64_t base = g * run * count;
        for (uint64_t i = 0; i < run; ++i) out[i] = e[base + i];
        for (uint64_t c = 1; c < count; ++c)
            for (uint64_t i = 0; i < run; ++i) out[i] = std::max<T>(out[i], e[base + c * run + i]);
    }
    return r;
}

// Tiling: result (x, y, z) = e(x mod W, y mod H, z mod L); rows, row runs and layer runs are
// copied as blocks.
template <class E>
FrameB<typename E::type> repmat(const FrameExpression<E>& src, uint64_t rx, uint64_t ry,
                                uint64_t rz) {
    using T = typename E::type;
    if (src.empty()) frame_detail::fail_format_colon(src);
    if (rx == 0 || ry == 0 || rz == 0) frame_detail::fail_repmat(rx, ry, rz);
    const E& e = src.self();
    const uint64_t w = e.width, h = e.height, l = e.layers;
    FrameB<T> r(frame_detail::tiled_size(e, w, rx), frame_detail::tiled_size(e, h, ry),
                frame_detail::tiled_size(e, l, rz), e.depth);
    const uint64_t rw = r.width;
    const uint64_t rplane = rw * r.height;
    T* out = r.data.data();
    for (uint64_t z = 0; z < l; ++z) {
        T* layer = out + z * rplane;
        for (uint64_t y = 0; y < h; ++y) {
            T* row = layer + y * rw;
            for (uint64_t x = 0; x < w; ++x) row[x] = static_cast<T>(e[x + w * (y + h * z)]);
            for (uint64_t k = 1; k < rx; ++k) std::copy_n(row, w, row + k * w);
        }
        for (uint64_t k = 1; k < ry; ++k) std::copy_n(layer, h * rw, layer + k * h * rw);
    }
    for (uint64_t k = 1; k < rz; ++k) std::copy_n(out, l * rplane, out + k * l * rplane);
    return r;
}

// Swaps the x and y axes of every layer; the result has no depth.
template <class E>
FrameB<typename E::type> transpose(const FrameExpression<E>& src) {
    using T = typename E::type;
    if (src.empty()) frame_detail::fail_format(src);
    const E& e = src.self();
    const uint64_t w = e.width, h = e.height, l = e.layers;
    FrameB<T> r(h, w, l);
    // Square tiles keep both the rows read and the rows written in cache.
    constexpr uint64_t kTile = 64;
    for (uint64_t z = 0; z < l; ++z) {
        const uint64_t in0 = z * w * h;
        T* out = r.data.data() + in0;
        for (uint64_t ty = 0; ty < h; ty += kTile) {
            const uint64_t y_end = std::min(h, ty + kTile);
            for (uint64_t tx = 0; tx < w; tx += kTile) {
                const uint64_t x_end = std::min(w, tx + kTile);
                for (uint64_t x = tx; x < x_end; ++x)
                    for (uint64_t y = ty; y < y_end; ++y)
                        out[y + h * x] = static_cast<T>(e[in0 + x + w * y]);
            }
        }
    }
    return r;
}

// New sizes nx x ny x nz; order 1 keeps the linear order, any other order the column order
// (y fastest, then x, then z).
template <class E>
FrameB<typename E::type> reshape(const FrameExpression<E>& src, uint64_t nx, uint64_t ny,
                                 uint64_t nz, uint64_t order) {
    using T = typename E::type;
    if (src.empty()) frame_detail::fail_format(src);
    uint64_t plane = 0, count = 0;
    if (__builtin_mul_overflow(nx, ny, &plane) || __builtin_mul_overflow(plane, nz, &count) ||
        count != src.sample_count())
        frame_detail::fail_reshape(src, nx, ny, nz);
    if (order != 1) return transpose(reshape(transpose(src), ny, nx, nz, 1));
    const E& e = src.self();
    FrameB<T> r(nx, ny, nz);
    if constexpr (std::is_same_v<E, FrameB<T>>) {
        std::copy(e.data.begin(), e.data.end(), r.data.begin());
    } else {
        for (uint64_t i = 0; i < count; ++i) r.data[i] = static_cast<T>(e[i]);
    }
    return r;
}
