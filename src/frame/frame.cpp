#include "frame/frame.h"

#include <algorithm>

#include "frame/cpu_dispatch.h"
#include "frame/sample_shift.h"
#include "model/crossplatform.h"

#if QUORIX_X86_KERNELS
#include <immintrin.h>
#endif

uint64_t Dim::get_size(uint8_t axis) const {
    switch (axis) {
        case 0:
            return width;
        case 1:
            return height;
        case 2:
            return layers;
        default:
            MODEL_ERROR("Requested wrong dimension " << static_cast<unsigned>(axis));
    }
}

std::string Dim::size_str() const {
    return std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(layers);
}

uint64_t Dim::sample_count() const {
    if (empty()) return 0;
    uint64_t plane = 0;
    uint64_t count = 0;
    if (__builtin_mul_overflow(width, height, &plane) ||
        __builtin_mul_overflow(plane, layers, &count)) {
        MODEL_ERROR("FrameB sizes overflow: " << size_str());
    }
    return count;
}

namespace frame_detail {

void fail_format(const Dim& d) {
    MODEL_ERROR("Wrong FrameB format " << d.size_str());
}

void fail_format_colon(const Dim& d) {
    MODEL_ERROR("Wrong FrameB format: " << d.size_str());
}

void fail_index(const Dim& d, int64_t x, int64_t y, int64_t z) {
    MODEL_ERROR("() access: Wrong index for " << d.size_str() << " inx " << x << "x" << y << "x"
                                              << z);
}

void fail_formats(const Dim& a) {
    MODEL_ERROR("Wrong FrameB formats: " << a.size_str());
}

void fail_formats(const Dim& l, const Dim& r) {
    MODEL_ERROR("Wrong FrameB formats: " << l.size_str() << " and " << r.size_str());
}

void fail_mask(const Dim& mask, const Dim& data, const Dim& frame) {
    MODEL_ERROR("Mask or data has different resolution, mask: " << mask.size_str()
                                                                << " data: " << data.size_str()
                                                                << " frame: " << frame.size_str());
}

void fail_set_resolution(const Dim& src, const Box& b) {
    MODEL_ERROR("Can't set FrameB<D> with resolution " << src.size_str() << " to subset " << b.nx
                                                       << "x" << b.ny << "x" << b.nz);
}

namespace {

int64_t wrap_corner(int64_t i, uint64_t n) {
    return i < 0 ? static_cast<int64_t>(static_cast<uint64_t>(i) + n) : i;
}

bool inside(int64_t i, uint64_t n) {
    return i >= 0 && static_cast<uint64_t>(i) < n;
}

// Positions a, a + s, ... up to b inclusive; 0 when the step points away from b.
uint64_t axis_count(int64_t a, int64_t b, int64_t s) {
    if ((b >= a && s > 0) || (a >= b && s < 0)) return static_cast<uint64_t>((b - a) / s) + 1;
    return 0;
}

}  // namespace

Box make_box(const Dim& d, const char* op, int64_t x0, int64_t y0, int64_t z0, int64_t x1,
             int64_t y1, int64_t z1, int64_t sx, int64_t sy, int64_t sz) {
    if (d.empty()) fail_format(d);
    x0 = wrap_corner(x0, d.width);
    x1 = wrap_corner(x1, d.width);
    y0 = wrap_corner(y0, d.height);
    y1 = wrap_corner(y1, d.height);
    z0 = wrap_corner(z0, d.layers);
    z1 = wrap_corner(z1, d.layers);
    if (!inside(x0, d.width) || !inside(x1, d.width) || !inside(y0, d.height) ||
        !inside(y1, d.height) || !inside(z0, d.layers) || !inside(z1, d.layers) || sx == 0 ||
        sy == 0 || sz == 0) {
        MODEL_ERROR(op << ": Wrong index for " << d.size_str() << " inx " << x0 << "x" << y0 << "x"
                       << z0 << " to " << x1 << "x" << y1 << "x" << z1);
    }
    Box b{
        static_cast<uint64_t>(x0), static_cast<uint64_t>(y0), static_cast<uint64_t>(z0), sx, sy, sz,
        axis_count(x0, x1, sx),    axis_count(y0, y1, sy),    axis_count(z0, z1, sz)};
    if (b.nx == 0 || b.ny == 0 || b.nz == 0) {
        MODEL_ERROR("Wrong subset resolution " << b.nx << "x" << b.ny << "x" << b.nz);
    }
    return b;
}

}  // namespace frame_detail

template <>
void FrameB<int>::assert_bits(uint8_t bits) const {
    if (empty()) frame_detail::fail_format(*this);
    const int bound = static_cast<int>(static_cast<uint32_t>((uint64_t{1} << (bits % 64)) - 1));
    for (const int v : data) {
        if (v > bound || v < 0) {
            MODEL_ERROR("Assert: value " << v << " is out of range 0.." << bound);
        }
    }
}

namespace {

// Extreme sample in the visiting order z, then x, then y: the first one met wins a tie.
template <class Better>
int extreme_val(const FrameB<int>& f, uint64_t& x, uint64_t& y, uint64_t& z, Better better) {
    if (f.empty()) frame_detail::fail_format_colon(f);
    // The value by one linear pass; ties are then resolved in the visiting order.
    int best = f.data[0];
    for (const int v : f.data) best = better(v, best) ? v : best;
    const uint64_t plane = f.width * f.height;
    for (uint64_t l = 0; l < f.layers; ++l) {
        const int* p = f.data.data() + l * plane;
        uint64_t bx = f.width, by = 0;
        for (uint64_t r = 0; r < f.height; ++r) {
            const int* row = p + r * f.width;
            for (uint64_t c = 0; c < std::min(bx, f.width); ++c) {
                if (row[c] == best) {
                    bx = c;
                    by = r;
                    break;
                }
            }
        }
        if (bx < f.width) {
            x = bx;
            y = by;
            z = l;
            return best;
        }
    }
    x = y = z = 0;  // not reached: best is one of the samples
    return best;
}

}  // namespace

template <>
int FrameB<int>::max_val(uint64_t& x, uint64_t& y, uint64_t& z) const {
    return extreme_val(*this, x, y, z, [](int a, int b) { return a > b; });
}

template <>
int FrameB<int>::min_val(uint64_t& x, uint64_t& y, uint64_t& z) const {
    return extreme_val(*this, x, y, z, [](int a, int b) { return a < b; });
}

template <>
void FrameB<int>::clip(int lo, int hi) {
    if (empty()) frame_detail::fail_format(*this);
    for (int& v : data) v = v > hi ? hi : (v < lo ? lo : v);
}

namespace {

// The interleaving loops are compiled for the x86-64 baseline and for AVX2 (see
// cpu_dispatch.h), where the compiler turns the fixed layer counts into vector shuffles.

// Moves `pixels` whole pixels, `layers` elements each, between a pixel-interleaved buffer
// (element k = pixel * layers + z) and planar samples (pixel + plane * z), in increasing k.
// kLayers > 0 fixes the layer count at compile time for the common colour layouts.
// With a range (reading the buffer only), the smallest and largest element moved are added to it.
template <uint64_t kLayers, class B, class P>
QUORIX_KERNEL_INLINE void interleave_pixels(B* buf, uint64_t pixels, P* planar, uint64_t plane,
                                            uint64_t layers, SampleRange* range = nullptr) {
    if constexpr (kLayers != 0) layers = kLayers;
    if constexpr (std::is_const_v<B>) {
        if (range) {
            int lo = range->lo;
            int hi = range->hi;
            for (uint64_t p = 0; p < pixels; ++p, buf += layers) {
                for (uint64_t z = 0; z < layers; ++z) {
                    const int v = buf[z];
                    planar[p + plane * z] = v;
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            *range = {lo, hi};
            return;
        }
    }
    for (uint64_t p = 0; p < pixels; ++p, buf += layers) {
        for (uint64_t z = 0; z < layers; ++z) {
            if constexpr (std::is_const_v<B>)
                planar[p + plane * z] = buf[z];
            else
                buf[z] = planar[p + plane * z];
        }
    }
}

// Moves the first n elements between a pixel-interleaved buffer (element k = pixel * layers + z)
// and planar samples (pixel + plane * z): the whole pixels among them, then the first layers of
// the pixel that n cuts off.
template <class B, class P>
QUORIX_KERNEL_INLINE void interleave_body(B* buf, uint64_t n, P* planar, uint64_t plane,
                                          uint64_t layers, SampleRange* range) {
    const uint64_t whole = n / layers;  // pixels that move with all their layers
    switch (layers) {
        case 1:
            interleave_pixels<1>(buf, whole, planar, plane, layers, range);
            break;
        case 2:
            interleave_pixels<2>(buf, whole, planar, plane, layers, range);
            break;
        case 3:
            interleave_pixels<3>(buf, whole, planar, plane, layers, range);
            break;
        case 4:
            interleave_pixels<4>(buf, whole, planar, plane, layers, range);
            break;
        default:
            interleave_pixels<0>(buf, whole, planar, plane, layers, range);
    }
    // A pixel of which only some layers fit.
    interleave_pixels<0>(buf + whole * layers, 1, planar + whole, plane, n % layers, range);
}

#if QUORIX_X86_KERNELS
// dst = src, n elements, with stores that bypass the caches where dst is 32-byte aligned. With
// kRange, the smallest and largest element copied are added to *range on the way.
template <bool kRange>
QUORIX_TARGET_AVX2 void stream_copy_avx2(int32_t* dst, const int32_t* src, uint64_t n,
                                         SampleRange* range = nullptr) {
    SampleRange r = kRange ? *range : SampleRange{};
    uint64_t i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(dst + i) & 31) != 0; ++i) {
        dst[i] = src[i];
        if constexpr (kRange) widen(r, src[i]);
    }
    __m256i lo = _mm256_set1_epi32(r.lo), hi = _mm256_set1_epi32(r.hi);
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), v);
        if constexpr (kRange) {
            lo = _mm256_min_epi32(lo, v);
            hi = _mm256_max_epi32(hi, v);
        }
    }
    if constexpr (kRange) {
        alignas(32) int32_t l[8], h[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(l), lo);
        _mm256_store_si256(reinterpret_cast<__m256i*>(h), hi);
        for (unsigned k = 0; k < 8; ++k) widen(r, SampleRange{l[k], h[k]});
    }
    for (; i < n; ++i) {
        dst[i] = src[i];
        if constexpr (kRange) widen(r, src[i]);
    }
    if constexpr (kRange) *range = r;
}
#endif

// interleave_body from a pixel-interleaved buffer into planar samples, in the build the processor
// allows. One layer is a plain copy, which under AVX2 is streamed around the caches as the
// output is (see InterleaveOut): the copy only writes the frame's storage, and written through
// the caches each line of it would first be read from memory.
struct InterleaveIn {
    template <cpu_dispatch::Isa isa>
    static QUORIX_KERNEL_INLINE void run(const int32_t* buf, uint64_t n, int32_t* planar,
                                         uint64_t plane, uint64_t layers, SampleRange* range) {
#if QUORIX_X86_KERNELS
        if constexpr (isa == cpu_dispatch::Isa::avx2) {
            if (layers == 1) {
                if (range)
                    stream_copy_avx2<true>(planar, buf, n, range);
                else
                    stream_copy_avx2<false>(planar, buf, n);
                _mm_sfence();  // the streamed stores are seen before anything the caller does next
                return;
            }
        }
#endif
        interleave_body(buf, n, planar, plane, layers, range);
    }
};

// interleave from planar samples into a buffer that the model writes once and never reads
// back (the host's). Written through the caches, each line of the buffer would first be read
// from memory; so under AVX2 the pixels are interleaved a block at a time into a small buffer
// that stays in the cache, and each block is streamed out around the caches.
struct InterleaveOut {
    static constexpr uint64_t kMaxLayers = 4, kBlockPixels = 1024;

    template <cpu_dispatch::Isa isa>
    static QUORIX_KERNEL_INLINE void run(int32_t* buf, uint64_t n, const int32_t* planar,
                                         uint64_t plane, uint64_t layers) {
#if QUORIX_X86_KERNELS
        if constexpr (isa == cpu_dispatch::Isa::avx2) {
            if (layers == 1) {  // a copy
                stream_copy_avx2<false>(buf, planar, n);
                _mm_sfence();
                return;
            }
            if (layers <= kMaxLayers) {
                alignas(64) int32_t block[kBlockPixels * kMaxLayers];
                const uint64_t whole = n / layers;
                for (uint64_t p = 0; p < whole; p += kBlockPixels) {
                    const uint64_t k = std::min(kBlockPixels, whole - p);
                    interleave_body(block, k * layers, planar + p, plane, layers, nullptr);
                    stream_copy_avx2<false>(buf + p * layers, block, k * layers);
                }
                _mm_sfence();  // the streamed stores are seen before anything the caller does next
                interleave_body(buf + whole * layers, n % layers, planar + whole, plane, layers,
                                nullptr);
                return;
            }
        }
#endif
        interleave_body(buf, n, planar, plane, layers, nullptr);
    }
};

}  // namespace

namespace frame_detail {

void interleave_in(const int32_t* buf, uint64_t n, int32_t* planar, uint64_t plane, uint64_t layers,
                   SampleRange* range) {
    run_kernel<InterleaveIn>(buf, n, planar, plane, layers, range);
}

void interleave_in_plain(const int32_t* buf, uint64_t n, int32_t* planar, uint64_t plane,
                         uint64_t layers, SampleRange* range) {
    for (uint64_t k = 0; k < n; ++k) {
        planar[k / layers + plane * (k % layers)] = buf[k];
        if (range) widen(*range, buf[k]);
    }
}

void interleave_out(int32_t* buf, uint64_t n, const int32_t* planar, uint64_t plane,
                    uint64_t layers) {
    run_kernel<InterleaveOut>(buf, n, planar, plane, layers);
}

void interleave_out_plain(int32_t* buf, uint64_t n, const int32_t* planar, uint64_t plane,
                          uint64_t layers) {
    for (uint64_t k = 0; k < n; ++k) buf[k] = planar[k / layers + plane * (k % layers)];
}

}  // namespace frame_detail

template <>
void FrameB<int>::copy_layered_data_from(const int32_t* src, uint64_t bytes, SampleRange* range) {
    if (empty()) return;
    const uint64_t n = std::min<uint64_t>(data.size(), bytes / sizeof(int32_t));
    frame_detail::interleave_in(src, n, data.data(), width * height, layers, range);
}

template <>
void FrameB<int>::copy_layered_data_to(int32_t* dst, uint64_t bytes) const {
    if (empty()) return;
    const uint64_t n = std::min<uint64_t>(data.size(), bytes / sizeof(int32_t));
    frame_detail::interleave_out(dst, n, data.data(), width * height, layers);
}
