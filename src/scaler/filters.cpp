#include "scaler/filters.h"

#include <algorithm>
#include <vector>

#include "model/crossplatform.h"
#include "scaler/polyphase.h"

namespace {

// Which set tap feeds tap slot t (slots read input ipos + t - centre).
enum class TapOrder {
    reverse,    // horizontal: slot t takes set tap T-1-t
    forward,    // vertical, scaling down: slot t takes set tap t
    shifted_up  // vertical, 1:1 and enlarging: slot 0 unused, slot t takes set tap t-1
};

// Per-output tables of one pass: output i uses slots [i * taps, (i + 1) * taps) of index
// (input column or row, already clamped into the frame) and coef.
struct PassPlan {
    unsigned taps = 0;
    std::vector<int32_t> index;
    std::vector<uint32_t> coef;  // coefficient bits, for wrap-around multiply-accumulate
};

int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

[[noreturn]] void fail_empty_positions() {
    Dim d;
    d.height = 1;
    d.layers = 1;
    MODEL_ERROR("Wrong FrameB formats: " << d.size_str());
}

// Shared checks of both passes, in the order the whole-frame computation meets them.
void check_pass_inputs(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t n) {
    if (n == 0) fail_empty_positions();
    if (coefs.empty()) MODEL_ERROR("Wrong FrameB format " << coefs.size_str());
    if (in.empty()) MODEL_ERROR("Wrong FrameB format " << in.size_str());
}

PassPlan make_plan(const FrameB<int>& coefs, uint64_t n, uint32_t tinc, bool half_phase,
                   TapOrder order, uint64_t in_size) {
    const uint64_t taps = coefs.width;
    const uint64_t phases = coefs.height;
    const int32_t p = static_cast<int32_t>(phases);
    const int32_t offset = half_phase ? static_cast<int32_t>(phases / 2) : 0;
    const int32_t centre = static_cast<int32_t>(taps / 2);
    const int32_t last = static_cast<int32_t>(in_size - 1);
    const unsigned first_slot = order == TapOrder::shifted_up ? 1 : 0;

    PassPlan plan;
    plan.taps = static_cast<unsigned>(taps) - first_slot;
    plan.index.reserve(n * plan.taps);
    plan.coef.reserve(n * plan.taps);
    for (uint64_t i = 0; i < n; ++i) {
        const int32_t pos = wrap_add(filter_position(tinc, phases, i), offset);
        const int32_t ipos = pos / p;
        int32_t phase = static_cast<int32_t>(
            static_cast<uint32_t>(pos) - static_cast<uint32_t>(ipos) * static_cast<uint32_t>(p));
        if (phase < 0) phase += p;  // a negative row index counts from the end of the set
        const int* row = coefs.data.data() + taps * static_cast<uint64_t>(phase);
        for (unsigned t = first_slot; t < taps; ++t) {
            int32_t x = wrap_add(ipos, static_cast<int32_t>(t) - centre);
            x = x > last ? last : x;
            x = x < 0 ? 0 : x;
            const unsigned k = order == TapOrder::reverse   ? static_cast<unsigned>(taps) - 1 - t
                               : order == TapOrder::forward ? t
                                                            : t - 1;
            plan.index.push_back(x);
            plan.coef.push_back(static_cast<uint32_t>(row[k]));
        }
    }
    return plan;
}

inline int32_t finish(uint32_t acc, int32_t clip_max) {
    const int32_t v = filter_round(acc);
    return v > clip_max ? clip_max : v;
}

// The kernels are compiled twice, for the x86-64 baseline and for AVX2, and the wider form
// is chosen at run time when the processor has it; both are the same source.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORIX_KERNEL_INLINE inline __attribute__((always_inline))
#define QUORIX_TARGET_AVX2 __attribute__((target("avx2")))
bool use_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
#define QUORIX_KERNEL_INLINE inline
#define QUORIX_TARGET_AVX2
bool use_avx2() {
    return false;
}
#endif

// Rows filtered side by side by the horizontal pass: the input rows are interleaved so that
// each tap reads kRowBlock neighbouring values and the accumulation vectorises across rows.
constexpr unsigned kRowBlock = 8;

// Horizontal pass over all rows; NT is the tap count when fixed at compile time, else 0.
template <unsigned NT>
QUORIX_KERNEL_INLINE void hfilt_rows_body(const int32_t* in, uint64_t width, uint64_t rows,
                                          const PassPlan& plan, uint64_t out_width,
                                          int32_t clip_max, int32_t* out) {
    const unsigned taps = NT != 0 ? NT : plan.taps;
    std::vector<uint32_t> block(width * kRowBlock, 0);
    std::vector<int32_t> result(out_width * kRowBlock, 0);
    uint32_t* blk = block.data();
    int32_t* res = result.data();
    for (uint64_t r0 = 0; r0 < rows; r0 += kRowBlock) {
        const unsigned nr = static_cast<unsigned>(std::min<uint64_t>(kRowBlock, rows - r0));
        const int32_t* src = in + r0 * width;
        if (nr == kRowBlock) {
            for (uint64_t x = 0; x < width; ++x)
                for (unsigned r = 0; r < kRowBlock; ++r)
                    blk[x * kRowBlock + r] = static_cast<uint32_t>(src[r * width + x]);
        } else {
            for (unsigned r = 0; r < nr; ++r)
                for (uint64_t x = 0; x < width; ++x)
                    blk[x * kRowBlock + r] = static_cast<uint32_t>(src[r * width + x]);
        }
        const int32_t* index = plan.index.data();
        const uint32_t* coef = plan.coef.data();
        for (uint64_t i = 0; i < out_width; ++i, index += taps, coef += taps) {
            int32_t* d = res + i * kRowBlock;
            if constexpr (NT != 0) {
                const uint32_t* s[NT];
                uint32_t c[NT];
                for (unsigned t = 0; t < NT; ++t) {
                    s[t] = blk + static_cast<uint64_t>(index[t]) * kRowBlock;
                    c[t] = coef[t];
                }
                for (unsigned r = 0; r < kRowBlock; ++r) {
                    uint32_t a = 0;
                    for (unsigned t = 0; t < NT; ++t) a += s[t][r] * c[t];
                    d[r] = finish(a, clip_max);
                }
            } else {
                uint32_t acc[kRowBlock] = {};
                for (unsigned t = 0; t < taps; ++t) {
                    const uint32_t* s = blk + static_cast<uint64_t>(index[t]) * kRowBlock;
                    for (unsigned r = 0; r < kRowBlock; ++r) acc[r] += s[r] * coef[t];
                }
                for (unsigned r = 0; r < kRowBlock; ++r) d[r] = finish(acc[r], clip_max);
            }
        }
        int32_t* dst = out + r0 * out_width;
        for (unsigned r = 0; r < nr; ++r)
            for (uint64_t i = 0; i < out_width; ++i)
                dst[r * out_width + i] = res[i * kRowBlock + r];
    }
}

template <unsigned NT>
void hfilt_rows_baseline(const int32_t* in, uint64_t width, uint64_t rows, const PassPlan& plan,
                         uint64_t out_width, int32_t clip_max, int32_t* out) {
    hfilt_rows_body<NT>(in, width, rows, plan, out_width, clip_max, out);
}

template <unsigned NT>
QUORIX_TARGET_AVX2 void hfilt_rows_avx2(const int32_t* in, uint64_t width, uint64_t rows,
                                        const PassPlan& plan, uint64_t out_width, int32_t clip_max,
                                        int32_t* out) {
    hfilt_rows_body<NT>(in, width, rows, plan, out_width, clip_max, out);
}

template <unsigned NT>
void hfilt_rows(const int32_t* in, uint64_t width, uint64_t rows, const PassPlan& plan,
                uint64_t out_width, int32_t clip_max, int32_t* out) {
    if (use_avx2())
        hfilt_rows_avx2<NT>(in, width, rows, plan, out_width, clip_max, out);
    else
        hfilt_rows_baseline<NT>(in, width, rows, plan, out_width, clip_max, out);
}

// Vertical pass over all layers: each output row accumulates its input rows, each scaled by
// one coefficient, across the whole row.
template <unsigned NT>
QUORIX_KERNEL_INLINE void vfilt_frame_body(const FrameB<int>& in, const PassPlan& plan,
                                           uint64_t out_height, int32_t clip_max, int32_t* out) {
    const uint64_t width = in.width;
    const unsigned taps = NT != 0 ? NT : plan.taps;
    std::vector<uint32_t> acc(NT != 0 ? 0 : width);
    for (uint64_t z = 0; z < in.layers; ++z) {
        const int32_t* layer = in.data.data() + z * width * in.height;
        for (uint64_t i = 0; i < out_height; ++i, out += width) {
            const int32_t* index = plan.index.data() + i * taps;
            const uint32_t* coef = plan.coef.data() + i * taps;
            int32_t* __restrict dst = out;
            if constexpr (NT != 0) {
                const int32_t* rows[NT];
                uint32_t c[NT];
                for (unsigned t = 0; t < NT; ++t) {
                    rows[t] = layer + static_cast<uint64_t>(index[t]) * width;
                    c[t] = coef[t];
                }
                for (uint64_t x = 0; x < width; ++x) {
                    uint32_t a = 0;
                    for (unsigned t = 0; t < NT; ++t) a += static_cast<uint32_t>(rows[t][x]) * c[t];
                    dst[x] = finish(a, clip_max);
                }
            } else {
                std::fill(acc.begin(), acc.end(), 0u);
                for (unsigned t = 0; t < taps; ++t) {
                    const int32_t* s = layer + static_cast<uint64_t>(index[t]) * width;
                    for (uint64_t x = 0; x < width; ++x)
                        acc[x] += static_cast<uint32_t>(s[x]) * coef[t];
                }
                for (uint64_t x = 0; x < width; ++x) dst[x] = finish(acc[x], clip_max);
            }
        }
    }
}

template <unsigned NT>
void vfilt_frame_baseline(const FrameB<int>& in, const PassPlan& plan, uint64_t out_height,
                          int32_t clip_max, int32_t* out) {
    vfilt_frame_body<NT>(in, plan, out_height, clip_max, out);
}

template <unsigned NT>
QUORIX_TARGET_AVX2 void vfilt_frame_avx2(const FrameB<int>& in, const PassPlan& plan,
                                         uint64_t out_height, int32_t clip_max, int32_t* out) {
    vfilt_frame_body<NT>(in, plan, out_height, clip_max, out);
}

template <unsigned NT>
void vfilt_frame(const FrameB<int>& in, const PassPlan& plan, uint64_t out_height, int32_t clip_max,
                 int32_t* out) {
    if (use_avx2())
        vfilt_frame_avx2<NT>(in, plan, out_height, clip_max, out);
    else
        vfilt_frame_baseline<NT>(in, plan, out_height, clip_max, out);
}

// Largest sample read as unsigned: a negative sample counts as above every bound.
QUORIX_KERNEL_INLINE uint32_t unsigned_max_body(const int32_t* p, uint64_t n) {
    uint32_t m = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(p[i]);
        m = v > m ? v : m;
    }
    return m;
}

uint32_t unsigned_max_baseline(const int32_t* p, uint64_t n) {
    return unsigned_max_body(p, n);
}

QUORIX_TARGET_AVX2 uint32_t unsigned_max_avx2(const int32_t* p, uint64_t n) {
    return unsigned_max_body(p, n);
}

// The output header: sizes only, depth and fixed_depth 0.
FrameB<int> empty_result(uint64_t width, uint64_t height, uint64_t layers) {
    FrameB<int> r;
    r.width = width;
    r.height = height;
    r.layers = layers;
    r.data.resize(r.sample_count());
    return r;
}

}  // namespace

FrameB<int> hfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_width,
                       uint32_t tinc, int clip_max) {
    check_pass_inputs(in, coefs, out_width);
    const PassPlan plan = make_plan(coefs, out_width, tinc, true, TapOrder::reverse, in.width);
    FrameB<int> out = empty_result(out_width, in.height, in.layers);
    const uint64_t rows = in.height * in.layers;
    if (plan.taps == kFilterTaps)
        hfilt_rows<kFilterTaps>(in.data.data(), in.width, rows, plan, out_width, clip_max,
                                out.data.data());
    else
        hfilt_rows<0>(in.data.data(), in.width, rows, plan, out_width, clip_max, out.data.data());
    return out;
}

FrameB<int> vfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_height,
                       uint32_t tinc, int clip_max) {
    check_pass_inputs(in, coefs, out_height);
    const bool down = vfilt_down_mode(tinc);
    const PassPlan plan = make_plan(coefs, out_height, tinc, down,
                                    down ? TapOrder::forward : TapOrder::shifted_up, in.height);
    FrameB<int> out = empty_result(in.width, out_height, in.layers);
    if (plan.taps == kFilterTaps)
        vfilt_frame<kFilterTaps>(in, plan, out_height, clip_max, out.data.data());
    else if (plan.taps == kFilterTaps - 1)
        vfilt_frame<kFilterTaps - 1>(in, plan, out_height, clip_max, out.data.data());
    else
        vfilt_frame<0>(in, plan, out_height, clip_max, out.data.data());
    return out;
}

bool samples_within(const FrameB<int>& f, int max_sample) {
    if (max_sample < 0) return false;
    const uint64_t n = f.data.size();
    const uint32_t m =
        use_avx2() ? unsigned_max_avx2(f.data.data(), n) : unsigned_max_baseline(f.data.data(), n);
    return m <= static_cast<uint32_t>(max_sample);
}
