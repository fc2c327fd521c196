#include "scaler/filters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/crossplatform.h"
#include "scaler/kernel_dispatch.h"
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
void check_pass_inputs(const Dim& in, const FrameB<int>& coefs, uint64_t n) {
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

// Picks the kernel built for the tap count: 7 and 6 fixed at compile time, others at run time.
template <template <unsigned> class Kernel, class... Args>
void run_for_taps(unsigned taps, const Args&... args) {
    if (taps == kFilterTaps)
        run_kernel<Kernel<kFilterTaps>>(args...);
    else if (taps == kFilterTaps - 1)
        run_kernel<Kernel<kFilterTaps - 1>>(args...);
    else
        run_kernel<Kernel<0>>(args...);
}

// Rows filtered side by side by the horizontal pass: the input rows are interleaved so that
// each tap reads kRowBlock neighbouring values and the accumulation vectorises across rows.
constexpr unsigned kRowBlock = 8;

// The kRowBlock rows of one interleaved column, as one vector of the compiler's.
typedef uint32_t RowLanes __attribute__((vector_size(kRowBlock * sizeof(uint32_t))));
typedef int32_t SignedRowLanes __attribute__((vector_size(kRowBlock * sizeof(int32_t))));

// acc += the lanes at p times c.
QUORIX_KERNEL_INLINE void mac_lanes(RowLanes& acc, const uint32_t* p, uint32_t c) {
    RowLanes v;
    std::memcpy(&v, p, sizeof v);
    acc += v * c;
}

// filter_round and the clip of finish() on every lane, stored to p.
QUORIX_KERNEL_INLINE void finish_lanes(const RowLanes& acc, int32_t clip_max, int32_t* p) {
    SignedRowLanes a = reinterpret_cast<SignedRowLanes>(acc + static_cast<uint32_t>(kRoundOffset));
    a &= ~(a >> 31);  // negative sums give 0
    a >>= static_cast<int32_t>(kCoeffGainBits);
    const SignedRowLanes over = a > clip_max;
    a = (a & ~over) | (clip_max & over);
    std::memcpy(p, &a, sizeof a);
}

struct RowBlockScratch {
    std::vector<uint32_t> block;  // width x kRowBlock, input rows interleaved
    std::vector<int32_t> result;  // out_width x kRowBlock, outputs interleaved
    RowBlockScratch(uint64_t width, uint64_t out_width)
        : block(width * kRowBlock, 0), result(out_width * kRowBlock, 0) {}
};

// Horizontal pass of nr <= kRowBlock rows: input rows at stride width from src, output rows
// at stride out_width from dst. NT is the tap count when fixed at compile time, else 0.
template <unsigned NT>
QUORIX_KERNEL_INLINE void hfilt_block(const int32_t* src, unsigned nr, uint64_t width,
                                      const PassPlan& plan, uint64_t out_width, int32_t clip_max,
                                      RowBlockScratch& scratch, int32_t* dst) {
    const unsigned taps = NT != 0 ? NT : plan.taps;
    uint32_t* blk = scratch.block.data();
    int32_t* res = scratch.result.data();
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
            RowLanes a = {};
            for (unsigned t = 0; t < NT; ++t)
                mac_lanes(a, blk + static_cast<uint64_t>(index[t]) * kRowBlock, coef[t]);
            finish_lanes(a, clip_max, d);
        } else {
            uint32_t acc[kRowBlock] = {};
            for (unsigned t = 0; t < taps; ++t) {
                const uint32_t* s = blk + static_cast<uint64_t>(index[t]) * kRowBlock;
                for (unsigned r = 0; r < kRowBlock; ++r) acc[r] += s[r] * coef[t];
            }
            for (unsigned r = 0; r < kRowBlock; ++r) d[r] = finish(acc[r], clip_max);
        }
    }
    for (unsigned r = 0; r < nr; ++r)
        for (uint64_t i = 0; i < out_width; ++i) dst[r * out_width + i] = res[i * kRowBlock + r];
}

// One output row of the vertical pass: rows[t] is the (clamped) input row of tap slot t,
// each scaled by one coefficient across the whole row. acc is width words of scratch.
template <unsigned NT>
QUORIX_KERNEL_INLINE void vfilt_row(const int32_t* const* rows, const uint32_t* coef,
                                    unsigned dyn_taps, uint64_t width, int32_t clip_max,
                                    uint32_t* acc, int32_t* __restrict dst) {
    if constexpr (NT != 0) {
        const int32_t* r[NT];
        uint32_t c[NT];
        for (unsigned t = 0; t < NT; ++t) {
            r[t] = rows[t];
            c[t] = coef[t];
        }
        for (uint64_t x = 0; x < width; ++x) {
            uint32_t a = 0;
            for (unsigned t = 0; t < NT; ++t) a += static_cast<uint32_t>(r[t][x]) * c[t];
            dst[x] = finish(a, clip_max);
        }
    } else {
        std::fill(acc, acc + width, 0u);
        for (unsigned t = 0; t < dyn_taps; ++t) {
            const int32_t* s = rows[t];
            for (uint64_t x = 0; x < width; ++x) acc[x] += static_cast<uint32_t>(s[x]) * coef[t];
        }
        for (uint64_t x = 0; x < width; ++x) dst[x] = finish(acc[x], clip_max);
    }
}

// Row pointers of output row i of a vertical plan, within one layer.
inline void plan_rows(const PassPlan& plan, uint64_t i, const int32_t* layer, uint64_t width,
                      std::vector<const int32_t*>& rows) {
    const int32_t* index = plan.index.data() + i * plan.taps;
    for (unsigned t = 0; t < plan.taps; ++t)
        rows[t] = layer + static_cast<uint64_t>(index[t]) * width;
}

// The kernels hand their output rows over in order and append them to the result's reserved
// storage, which is so written once instead of being zero-filled first.
QUORIX_KERNEL_INLINE void append(std::vector<int>& out, const int32_t* p, uint64_t n) {
    out.insert(out.end(), p, p + n);
}

template <unsigned NT>
struct HfiltFrame {
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const PassPlan& plan,
                                         uint64_t out_width, int32_t clip_max,
                                         std::vector<int>* out) {
        RowBlockScratch scratch(in.width, out_width);
        std::vector<int32_t> block(kRowBlock * out_width);
        const uint64_t rows = in.height * in.layers;
        for (uint64_t r0 = 0; r0 < rows; r0 += kRowBlock) {
            const unsigned nr = static_cast<unsigned>(std::min<uint64_t>(kRowBlock, rows - r0));
            hfilt_block<NT>(in.data.data() + r0 * in.width, nr, in.width, plan, out_width, clip_max,
                            scratch, block.data());
            append(*out, block.data(), nr * out_width);
        }
    }
};

template <unsigned NT>
struct VfiltFrame {
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const PassPlan& plan,
                                         uint64_t out_height, int32_t clip_max,
                                         std::vector<int>* out) {
        const uint64_t width = in.width;
        std::vector<uint32_t> acc(width);
        std::vector<int32_t> row(width);
        std::vector<const int32_t*> rows(plan.taps);
        for (uint64_t z = 0; z < in.layers; ++z) {
            const int32_t* layer = in.data.data() + z * width * in.height;
            for (uint64_t i = 0; i < out_height; ++i) {
                plan_rows(plan, i, layer, width, rows);
                vfilt_row<NT>(rows.data(), plan.coef.data() + i * plan.taps, plan.taps, width,
                              clip_max, acc.data(), row.data());
                append(*out, row.data(), width);
            }
        }
    }
};

// Horizontally filtered rows kept for the vertical pass of the fused form: a ring of two row
// blocks, filled one block at a time as the vertical taps move down.
constexpr uint64_t kRingRows = 2 * kRowBlock;

// The ring serves vertical taps that move down the frame and span few enough rows; wrapped
// positions, which jump back up, take the two separate passes.
bool ring_fits(const PassPlan& vplan) {
    if (vplan.taps == 0) return false;
    int32_t prev_first = 0;
    for (uint64_t i = 0; i < vplan.index.size(); i += vplan.taps) {
        const int32_t first = vplan.index[i], last = vplan.index[i + vplan.taps - 1];
        if (first < prev_first || last - first > static_cast<int32_t>(kRingRows - kRowBlock))
            return false;
        prev_first = first;
    }
    return true;
}

// Horizontal pass, then vertical pass, without the intermediate frame.
template <unsigned NV>
struct HvFused {
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const PassPlan& hplan,
                                         uint64_t out_width, const PassPlan& vplan,
                                         uint64_t out_height, int32_t clip_max,
                                         std::vector<int>* out) {
        const uint64_t width = in.width, rows = in.height * in.layers;
        RowBlockScratch scratch(width, out_width);
        std::vector<int32_t> ring(kRingRows * out_width);
        std::vector<uint32_t> acc(out_width);
        std::vector<int32_t> row(out_width);
        std::vector<const int32_t*> taps(vplan.taps);
        uint64_t done = 0;  // intermediate rows (of all layers) filtered so far
        for (uint64_t z = 0; z < in.layers; ++z) {
            const uint64_t base = z * in.height;
            for (uint64_t i = 0; i < out_height; ++i) {
                const int32_t* index = vplan.index.data() + i * vplan.taps;
                const uint64_t need = base + static_cast<uint64_t>(index[vplan.taps - 1]);
                while (done <= need) {
                    const unsigned nr =
                        static_cast<unsigned>(std::min<uint64_t>(kRowBlock, rows - done));
                    hfilt_block<kFilterTaps>(in.data.data() + done * width, nr, width, hplan,
                                             out_width, clip_max, scratch,
                                             ring.data() + (done % kRingRows) * out_width);
                    done += nr;
                }
                for (unsigned t = 0; t < vplan.taps; ++t)
                    taps[t] = ring.data() +
                              ((base + static_cast<uint64_t>(index[t])) % kRingRows) * out_width;
                vfilt_row<NV>(taps.data(), vplan.coef.data() + i * vplan.taps, vplan.taps,
                              out_width, clip_max, acc.data(), row.data());
                append(*out, row.data(), out_width);
            }
        }
    }
};

// Vertical pass, then horizontal pass, one block of intermediate rows at a time.
template <unsigned NV>
struct VhFused {
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const PassPlan& vplan,
                                         uint64_t out_height, const PassPlan& hplan,
                                         uint64_t out_width, int32_t clip_max,
                                         std::vector<int>* out) {
        const uint64_t width = in.width;
        RowBlockScratch scratch(width, out_width);
        std::vector<int32_t> block(kRowBlock * width);
        std::vector<int32_t> filtered(kRowBlock * out_width);
        std::vector<uint32_t> acc(width);
        std::vector<const int32_t*> rows(vplan.taps);
        for (uint64_t z = 0; z < in.layers; ++z) {
            const int32_t* layer = in.data.data() + z * width * in.height;
            for (uint64_t i0 = 0; i0 < out_height; i0 += kRowBlock) {
                const unsigned nr =
                    static_cast<unsigned>(std::min<uint64_t>(kRowBlock, out_height - i0));
                for (unsigned r = 0; r < nr; ++r) {
                    plan_rows(vplan, i0 + r, layer, width, rows);
                    vfilt_row<NV>(rows.data(), vplan.coef.data() + (i0 + r) * vplan.taps,
                                  vplan.taps, width, clip_max, acc.data(),
                                  block.data() + r * width);
                }
                hfilt_block<kFilterTaps>(block.data(), nr, width, hplan, out_width, clip_max,
                                         scratch, filtered.data());
                append(*out, filtered.data(), nr * out_width);
            }
        }
    }
};

// Largest sample read as unsigned: a negative sample counts as above every bound.
struct UnsignedMax {
    static QUORIX_KERNEL_INLINE void run(const int32_t* p, uint64_t n, uint32_t* result) {
        uint32_t m = 0;
        for (uint64_t i = 0; i < n; ++i) {
            const uint32_t v = static_cast<uint32_t>(p[i]);
            m = v > m ? v : m;
        }
        *result = m;
    }
};

// The output header (sizes only, depth and fixed_depth 0) with room for the samples, which
// the kernel appends.
FrameB<int> empty_result(uint64_t width, uint64_t height, uint64_t layers) {
    FrameB<int> r;
    r.width = width;
    r.height = height;
    r.layers = layers;
    r.data.reserve(r.sample_count());
    return r;
}

PassPlan hplan_for(const FrameB<int>& coefs, uint64_t out_width, uint32_t tinc, uint64_t width) {
    return make_plan(coefs, out_width, tinc, true, TapOrder::reverse, width);
}

PassPlan vplan_for(const FrameB<int>& coefs, uint64_t out_height, uint32_t tinc, uint64_t height) {
    const bool down = vfilt_down_mode(tinc);
    return make_plan(coefs, out_height, tinc, down, down ? TapOrder::forward : TapOrder::shifted_up,
                     height);
}

// The frame that a pass turns in into: its sizes only.
Dim pass_output(const Dim& in, uint64_t width, uint64_t height) {
    Dim d;
    d.width = width;
    d.height = height;
    d.layers = in.layers;
    return d;
}

}  // namespace

FrameB<int> hfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_width,
                       uint32_t tinc, int clip_max) {
    check_pass_inputs(in, coefs, out_width);
    const PassPlan plan = hplan_for(coefs, out_width, tinc, in.width);
    FrameB<int> out = empty_result(out_width, in.height, in.layers);
    run_for_taps<HfiltFrame>(plan.taps, in, plan, out_width, clip_max, &out.data);
    return out;
}

FrameB<int> vfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_height,
                       uint32_t tinc, int clip_max) {
    check_pass_inputs(in, coefs, out_height);
    const PassPlan plan = vplan_for(coefs, out_height, tinc, in.height);
    FrameB<int> out = empty_result(in.width, out_height, in.layers);
    run_for_taps<VfiltFrame>(plan.taps, in, plan, out_height, clip_max, &out.data);
    return out;
}

FrameB<int> scale_fast(const FrameB<int>& in, const FrameB<int>& hcoefs, uint64_t out_width,
                       uint32_t htinc, const FrameB<int>& vcoefs, uint64_t out_height,
                       uint32_t vtinc, int clip_max, bool vertical_first) {
    const bool standard = hcoefs.width == kFilterTaps && vcoefs.width == kFilterTaps;
    if (!vertical_first) {
        check_pass_inputs(in, hcoefs, out_width);
        check_pass_inputs(pass_output(in, out_width, in.height), vcoefs, out_height);
        const PassPlan hplan = hplan_for(hcoefs, out_width, htinc, in.width);
        const PassPlan vplan = vplan_for(vcoefs, out_height, vtinc, in.height);
        if (!standard || !ring_fits(vplan))
            return vfilt_fast(hfilt_fast(in, hcoefs, out_width, htinc, clip_max), vcoefs,
                              out_height, vtinc, clip_max);
        FrameB<int> out = empty_result(out_width, out_height, in.layers);
        run_for_taps<HvFused>(vplan.taps, in, hplan, out_width, vplan, out_height, clip_max,
                              &out.data);
        return out;
    }
    check_pass_inputs(in, vcoefs, out_height);
    check_pass_inputs(pass_output(in, in.width, out_height), hcoefs, out_width);
    if (!standard)
        return hfilt_fast(vfilt_fast(in, vcoefs, out_height, vtinc, clip_max), hcoefs, out_width,
                          htinc, clip_max);
    const PassPlan vplan = vplan_for(vcoefs, out_height, vtinc, in.height);
    const PassPlan hplan = hplan_for(hcoefs, out_width, htinc, in.width);
    FrameB<int> out = empty_result(out_width, out_height, in.layers);
    run_for_taps<VhFused>(vplan.taps, in, vplan, out_height, hplan, out_width, clip_max, &out.data);
    return out;
}

bool samples_within(const FrameB<int>& f, int max_sample) {
    if (max_sample < 0) return false;
    uint32_t m = 0;
    run_kernel<UnsignedMax>(f.data.data(), static_cast<uint64_t>(f.data.size()), &m);
    return m <= static_cast<uint32_t>(max_sample);
}
