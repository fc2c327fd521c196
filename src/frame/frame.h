// Frame header, expression base and the planar frame type FrameB<T>.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/sample_storage.h"

// The smallest and the largest of a set of samples (empty: lo > hi).
struct SampleRange {
    int lo = INT_MAX;
    int hi = INT_MIN;
};

// Header at the start of every frame and expression node.
struct Dim {
    // How extend_layers fills layers beyond the existing ones.
    // A fixed underlying type, so that every int is a value: those other than 1 and 2 fill with 0.
    enum Repl : int { repl_zero = 0, repl_last = 1, repl_mirror = 2 };

    uint64_t width = 0;   // axis 0, fastest varying
    uint64_t height = 0;  // axis 1
    uint64_t layers = 0;  // axis 2
    uint8_t depth = 0;    // significant bits per sample, 0 = unset
    uint8_t fixed_depth = 0;

    uint64_t get_size(uint8_t axis) const;
    std::string size_str() const;
    bool empty() const { return width == 0 || height == 0 || layers == 0; }
    // width * height * layers; fails instead of wrapping when the product needs more than 64 bits.
    uint64_t sample_count() const;
};

// Curiously recurring base of frames and expression nodes: a header and a way to reach E.
template <class E>
struct FrameExpression : Dim {
    const E& self() const { return static_cast<const E&>(*this); }
};

namespace frame_detail {

// Out-of-line failure reports, so that the templates stay free of stream code.
[[noreturn]] void fail_format(const Dim& d);        // "Wrong FrameB format " + size
[[noreturn]] void fail_format_colon(const Dim& d);  // "Wrong FrameB format: " + size
[[noreturn]] void fail_index(const Dim& d, int64_t x, int64_t y, int64_t z);

// A validated strided box: wrapped start corner, steps and position counts per axis.
struct Box {
    uint64_t x0, y0, z0;
    int64_t sx, sy, sz;
    uint64_t nx, ny, nz;
};

// Checks and wraps the nine box arguments of get ("get()") or set ("set()") against d.
Box make_box(const Dim& d, const char* op, int64_t x0, int64_t y0, int64_t z0, int64_t x1,
             int64_t y1, int64_t z1, int64_t sx, int64_t sy, int64_t sz);
[[noreturn]] void fail_set_resolution(const Dim& src, const Box& b);
[[noreturn]] void fail_mask(const Dim& mask, const Dim& data, const Dim& frame);

// Element access with negative indexes counting from the end of the axis.
inline uint64_t checked_index(const Dim& d, int64_t x, int64_t y, int64_t z) {
    if (d.empty()) fail_format(d);
    if (x < 0) x = static_cast<int64_t>(static_cast<uint64_t>(x) + d.width);
    if (y < 0) y = static_cast<int64_t>(static_cast<uint64_t>(y) + d.height);
    if (z < 0) z = static_cast<int64_t>(static_cast<uint64_t>(z) + d.layers);
    if (x < 0 || y < 0 || z < 0 || static_cast<uint64_t>(x) >= d.width ||
        static_cast<uint64_t>(y) >= d.height || static_cast<uint64_t>(z) >= d.layers)
        fail_index(d, x, y, z);
    return static_cast<uint64_t>(x) +
           d.width * (static_cast<uint64_t>(y) + d.height * static_cast<uint64_t>(z));
}

// The loops of copy_layered_data_from and copy_layered_data_to: the first n elements of a
// pixel-interleaved buffer (element k = pixel * layers + z) to or from planar samples
// (pixel + plane * z). Reading the buffer, the smallest and largest element read are added to
// range unless it is null. The fast forms run in the build the processor allows (see
// cpu_dispatch.h); the plain forms, element by element, are their reference.
void interleave_in(const int32_t* buf, uint64_t n, int32_t* planar, uint64_t plane, uint64_t layers,
                   SampleRange* range);
void interleave_in_plain(const int32_t* buf, uint64_t n, int32_t* planar, uint64_t plane,
                         uint64_t layers, SampleRange* range);
void interleave_out(int32_t* buf, uint64_t n, const int32_t* planar, uint64_t plane,
                    uint64_t layers);
void interleave_out_plain(int32_t* buf, uint64_t n, const int32_t* planar, uint64_t plane,
                          uint64_t layers);

// Unsigned type at least as wide as unsigned int, for wrap-around arithmetic on T.
template <class T>
using WrapType = std::common_type_t<std::make_unsigned_t<T>, unsigned>;

template <class T>
T wrap_add(T a, T b) {
    return static_cast<T>(static_cast<WrapType<T>>(a) + static_cast<WrapType<T>>(b));
}
template <class T>
T wrap_sub(T a, T b) {
    return static_cast<T>(static_cast<WrapType<T>>(a) - static_cast<WrapType<T>>(b));
}

}  // namespace frame_detail

template <class T>
class FrameB : public FrameExpression<FrameB<T>> {
  public:
    using type = T;

    SampleVector<T> data;  // planar: sample (x, y, z) at x + width * (y + height * z)

    FrameB() = default;
    FrameB(uint64_t width, uint64_t height, uint64_t layers, uint8_t depth = 0) {
        set_sizes(width, height, layers);
        this->depth = depth;
        resize_samples(data, this->sample_count());
    }
    FrameB(const FrameB& other) : FrameExpression<FrameB<T>>(other) {
        copy_samples(other.data, data);
    }
    // A frame moved from is left empty: it keeps no sizes that its samples no longer have.
    FrameB(FrameB&& other) noexcept
        : FrameExpression<FrameB<T>>(other), data(std::move(other.data)) {
        other.clear_header();
    }
    FrameB& operator=(FrameB&& other) noexcept {
        if (this == &other) return *this;
        data = std::move(other.data);
        static_cast<Dim&>(*this) = other;
        other.clear_header();
        return *this;
    }
    // Storage first, header last: when the new samples cannot be had, the frame
    // keeps its old sizes and samples instead of claiming sizes it has no room for.
    FrameB& operator=(const FrameB& other) {
        if (this == &other) return *this;
        if (other.data.size() > data.capacity()) {
            SampleVector<T> copy;
            copy_samples(other.data, copy);
            data.swap(copy);
        } else {
            copy_samples(other.data, data);
        }
        static_cast<Dim&>(*this) = other;
        return *this;
    }

    // Expression sinks: the header comes from the expression, then one pass over the samples.
    template <class E>
    FrameB(const FrameExpression<E>& e) {
        sink(e, [](T, T v) { return v; });
    }
    template <class E>
    FrameB& operator=(const FrameExpression<E>& e) {
        return sink(e, [](T, T v) { return v; });
    }
    template <class E>
    FrameB& operator-=(const FrameExpression<E>& e) {
        return sink(e, [](T old, T v) { return frame_detail::wrap_sub(old, v); });
    }
    template <class E>
    FrameB& operator+=(const FrameExpression<E>& e) {
        return sink(e, [](T old, T v) { return frame_detail::wrap_add(old, v); });
    }

    // Masked set: sample i becomes data element i wherever mask element i is non-zero.
    template <class D, class M>
    void set(const FrameExpression<D>& values, const FrameExpression<M>& mask);

    // Strided subsets: x0..x1 inclusive with step sx per axis; negative corners wrap once.
    FrameB get(int64_t x0, int64_t y0, int64_t z0, int64_t x1, int64_t y1, int64_t z1, int64_t sx,
               int64_t sy, int64_t sz) const;
    template <class E>
    void set(const FrameExpression<E>& src, int64_t x0, int64_t y0, int64_t z0, int64_t x1,
             int64_t y1, int64_t z1, int64_t sx, int64_t sy, int64_t sz);

    // The samples, moved out for another owner; the frame is left empty.
    SampleVector<T> release_samples() {
        SampleVector<T> samples(std::move(data));
        clear_header();
        return samples;
    }

    T& operator()(int64_t x, int64_t y, int64_t z) {
        return data[frame_detail::checked_index(*this, x, y, z)];
    }
    const T& operator()(int64_t x, int64_t y, int64_t z) const {
        return data[frame_detail::checked_index(*this, x, y, z)];
    }
    T& operator[](uint64_t i) { return data[i]; }
    T operator[](uint64_t i) const { return data[i]; }

    // Members of int frames only (defined in frame.cpp and frame_file.cpp).
    void assert_bits(uint8_t bits) const;
    int max_val(uint64_t& x, uint64_t& y, uint64_t& z) const;
    int min_val(uint64_t& x, uint64_t& y, uint64_t& z) const;
    void clip(int lo, int hi);
    // With range, the smallest and largest sample copied are added to it.
    void copy_layered_data_from(const int32_t* src, uint64_t bytes, SampleRange* range = nullptr);
    void copy_layered_data_to(int32_t* dst, uint64_t bytes) const;
    FrameB collapse(uint64_t left, uint64_t right, uint64_t top, uint64_t bottom) const;
    FrameB extend_layers(uint64_t n, Dim::Repl repl) const;
    void save(const std::string& path, bool append = false, uint8_t bits = 0) const;
    // With range, it receives the smallest and largest sample read (empty when none is).
    void load(std::istream& in, SampleRange* range = nullptr);

  private:
    void clear_header() { static_cast<Dim&>(*this) = Dim{}; }
    // to = the samples of from, written once into storage sized for them.
    static void copy_samples(const SampleVector<T>& from, SampleVector<T>& to) {
        resize_samples_for_overwrite(to, from.size());
        std::copy(from.begin(), from.end(), to.begin());
    }
    void set_sizes(uint64_t w, uint64_t h, uint64_t l) {
        Dim probe;
        probe.width = w;
        probe.height = h;
        probe.layers = l;
        probe.sample_count();  // rejects sizes whose product overflows
        this->width = w;
        this->height = h;
        this->layers = l;
    }
    // Takes the header of e, resizes (keeping the samples that remain) and sets
    // sample i = rule(sample i, element i). The resize comes first and changes
    // nothing when it fails, so the header never runs ahead of the samples.
    template <class E, class Rule>
    FrameB& sink(const FrameExpression<E>& e, Rule rule) {
        data.resize(e.sample_count());  // sample_count rejects sizes whose product overflows
        static_cast<Dim&>(*this) = static_cast<const Dim&>(e);
        const E& s = e.self();
        T* d = data.data();
        const uint64_t n = data.size();
        for (uint64_t i = 0; i < n; ++i) d[i] = rule(d[i], static_cast<T>(s[i]));
        return *this;
    }
};

template <>
void FrameB<int>::assert_bits(uint8_t bits) const;
template <>
int FrameB<int>::max_val(uint64_t& x, uint64_t& y, uint64_t& z) const;
template <>
int FrameB<int>::min_val(uint64_t& x, uint64_t& y, uint64_t& z) const;
template <>
void FrameB<int>::clip(int lo, int hi);
template <>
void FrameB<int>::copy_layered_data_from(const int32_t* src, uint64_t bytes, SampleRange* range);
template <>
void FrameB<int>::copy_layered_data_to(int32_t* dst, uint64_t bytes) const;
template <>
FrameB<int> FrameB<int>::collapse(uint64_t left, uint64_t right, uint64_t top,
                                  uint64_t bottom) const;
template <>
FrameB<int> FrameB<int>::extend_layers(uint64_t n, Dim::Repl repl) const;
template <>
void FrameB<int>::save(const std::string& path, bool append, uint8_t bits) const;
template <>
void FrameB<int>::load(std::istream& in, SampleRange* range);

// Writes frames as the records of one frame file that replaces path whole (the way `save`
// replaces a file with one record), each at its own depth.
void save_frame_file(const std::string& path, const std::vector<FrameB<int>>& frames);

// ---- masked set ----

template <class T>
template <class D, class M>
void FrameB<T>::set(const FrameExpression<D>& values, const FrameExpression<M>& mask) {
    auto same = [](const Dim& a, const Dim& b) {
        return a.width == b.width && a.height == b.height && a.layers == b.layers;
    };
    if (!same(*this, mask) || !same(*this, values)) frame_detail::fail_mask(mask, values, *this);
    if (this->empty()) frame_detail::fail_format(*this);
    const D& v = values.self();
    const M& m = mask.self();
    T* d = data.data();
    const uint64_t n = data.size();
    // A bit blend instead of a branch: masks are as random as the samples.
    using W = frame_detail::WrapType<T>;
    for (uint64_t i = 0; i < n; ++i) {
        const W old = static_cast<W>(d[i]);
        const W select = W(0) - static_cast<W>(m[i] != 0);
        d[i] = static_cast<T>(old ^ ((old ^ static_cast<W>(static_cast<T>(v[i]))) & select));
    }
}

// ---- strided subsets ----

namespace frame_detail {

// Per-sample forms of get and set: the reference that the block-move paths must match.
template <class T>
FrameB<T> get_plain(const FrameB<T>& f, const Box& b) {
    FrameB<T> r(b.nx, b.ny, b.nz, f.depth);
    uint64_t k = 0;
    for (uint64_t l = 0; l < b.nz; ++l)
        for (uint64_t j = 0; j < b.ny; ++j)
            for (uint64_t i = 0; i < b.nx; ++i)
                r.data[k++] = f.data[(b.x0 + i * b.sx) +
                                     f.width * ((b.y0 + j * b.sy) + f.height * (b.z0 + l * b.sz))];
    return r;
}

template <class T, class E>
void set_plain(FrameB<T>& f, const E& s, const Box& b) {
    uint64_t k = 0;
    for (uint64_t l = 0; l < b.nz; ++l)
        for (uint64_t j = 0; j < b.ny; ++j)
            for (uint64_t i = 0; i < b.nx; ++i)
                f.data[(b.x0 + i * b.sx) +
                       f.width * ((b.y0 + j * b.sy) + f.height * (b.z0 + l * b.sz))] =
                    static_cast<T>(s[k++]);
}

}  // namespace frame_detail

template <class T>
FrameB<T> FrameB<T>::get(int64_t x0, int64_t y0, int64_t z0, int64_t x1, int64_t y1, int64_t z1,
                         int64_t sx, int64_t sy, int64_t sz) const {
    const frame_detail::Box b =
        frame_detail::make_box(*this, "get()", x0, y0, z0, x1, y1, z1, sx, sy, sz);
    if (b.sx != 1) return frame_detail::get_plain(*this, b);
    // Unit x step: rows (or, spanning whole rows, whole layers) move as blocks.
    FrameB r;
    r.width = b.nx;
    r.height = b.ny;
    r.layers = b.nz;
    r.depth = this->depth;
    r.data.reserve(b.nx * b.ny * b.nz);
    const T* src = data.data();
    const bool whole_rows = b.sy == 1 && b.nx == this->width;
    for (uint64_t l = 0; l < b.nz; ++l) {
        const uint64_t z = b.z0 + l * b.sz;
        if (whole_rows) {
            const T* p = src + this->width * (b.y0 + this->height * z);
            r.data.insert(r.data.end(), p, p + b.nx * b.ny);
            continue;
        }
        for (uint64_t j = 0; j < b.ny; ++j) {
            const T* p = src + b.x0 + this->width * ((b.y0 + j * b.sy) + this->height * z);
            r.data.insert(r.data.end(), p, p + b.nx);
        }
    }
    return r;
}

template <class T>
template <class E>
void FrameB<T>::set(const FrameExpression<E>& src, int64_t x0, int64_t y0, int64_t z0, int64_t x1,
                    int64_t y1, int64_t z1, int64_t sx, int64_t sy, int64_t sz) {
    const frame_detail::Box b =
        frame_detail::make_box(*this, "set()", x0, y0, z0, x1, y1, z1, sx, sy, sz);
    if (src.width != b.nx || src.height != b.ny || src.layers != b.nz)
        frame_detail::fail_set_resolution(src, b);
    const E& s = src.self();
    if (b.sx != 1) {
        frame_detail::set_plain(*this, s, b);
        return;
    }
    // Unit x step: each row (or each layer, when the box spans whole rows) is one run.
    const bool whole_rows = b.sy == 1 && b.nx == this->width;
    const uint64_t run = whole_rows ? b.nx * b.ny : b.nx;
    const uint64_t runs = whole_rows ? 1 : b.ny;
    uint64_t k = 0;
    for (uint64_t l = 0; l < b.nz; ++l) {
        const uint64_t z = b.z0 + l * b.sz;
        for (uint64_t j = 0; j < runs; ++j, k += run) {
            T* d = data.data() + b.x0 + this->width * ((b.y0 + j * b.sy) + this->height * z);
            if constexpr (std::is_same_v<E, FrameB<T>>) {
                std::memmove(d, s.data.data() + k, run * sizeof(T));
            } else {
                for (uint64_t i = 0; i < run; ++i) d[i] = static_cast<T>(s[k + i]);
            }
        }
    }
}

#include "frame/expression.h"
