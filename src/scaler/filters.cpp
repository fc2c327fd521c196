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

// Rows filtered side by side by the horizontal pass: the input rows are interleaved so that
// each tap reads kRowBlock neighbouring values and the accumulation vectorises across rows.
constexpr unsigned kRowBlock = 8;

// Horizontal pass over all rows; NT is the tap count when fixed at compile time, else 0.
template <unsigned NT>
void hfilt_rows(const int32_t* in, uint64_t width, uint64_t rows, const PassPlan& plan,
                uint64_t out_width, int32_t clip_max, std::vector<int>& out) {
    const unsigned taps = NT != 0 ? NT : plan.taps;
    std::vector<uint32_t> block(width * kRowBlock, 0);
    std::vector<int32_t> result(out_width * kRowBlock, 0);
    std::vector<int32_t> row_out(out_width);
    for (uint64_t r0 = 0; r0 < rows; r0 += kRowBlock) {
        const unsigned nr = static_cast<unsigned>(std::min<uint64_t>(kRowBlock, rows - r0));
        for (unsigned r = 0; r < nr; ++r) {
            const int32_t* src = in + (r0 + r) * width;
            uint32_t* dst = block.data() + r;
            for (uint64_t x = 0; x < width; ++x) dst[x * kRowBlock] = static_cast<uint32_t>(src[x]);
        }
        const int32_t* index = plan.index.data();
        const uint32_t* coef = plan.coef.data();
        for (uint64_t i = 0; i < out_width; ++i, index += taps, coef += taps) {
            uint32_t acc[kRowBlock] = {};
            for (unsigned t = 0; t < taps; ++t) {
                const uint32_t* s = block.data() + static_cast<uint64_t>(index[t]) * kRowBlock;
                const uint32_t c = coef[t];
                for (unsigned r = 0; r < kRowBlock; ++r) acc[r] += s[r] * c;
            }
            int32_t* dst = result.data() + i * kRowBlock;
            for (unsigned r = 0; r < kRowBlock; ++r) dst[r] = finish(acc[r], clip_max);
        }
        for (unsigned r = 0; r < nr; ++r) {
            for (uint64_t i = 0; i < out_width; ++i) row_out[i] = result[i * kRowBlock + r];
            out.insert(out.end(), row_out.begin(), row_out.end());
        }
    }
}

// One output row of the vertical pass: rows[t] is the clamped input row of slot t.
template <unsigned NT>
void vfilt_row(const int32_t* const* rows, const uint32_t* coef, unsigned dyn_taps, uint64_t width,
               int32_t clip_max, int32_t* __restrict dst) {
    if constexpr (NT != 0) {
        for (uint64_t x = 0; x < width; ++x) {
            uint32_t acc = 0;
            for (unsigned t = 0; t < NT; ++t) acc += static_cast<uint32_t>(rows[t][x]) * coef[t];
            dst[x] = finish(acc, clip_max);
        }
    } else {
        std::vector<uint32_t> acc(width, 0);
        for (unsigned t = 0; t < dyn_taps; ++t) {
            const int32_t* s = rows[t];
            const uint32_t c = coef[t];
            for (uint64_t x = 0; x < width; ++x) acc[x] += static_cast<uint32_t>(s[x]) * c;
        }
        for (uint64_t x = 0; x < width; ++x) dst[x] = finish(acc[x], clip_max);
    }
}

template <unsigned NT>
void vfilt_frame(const FrameB<int>& in, const PassPlan& plan, uint64_t out_height, int32_t clip_max,
                 std::vector<int>& out) {
    const uint64_t width = in.width;
    std::vector<const int32_t*> rows(plan.taps);
    std::vector<int32_t> row_out(width);
    for (uint64_t z = 0; z < in.layers; ++z) {
        const int32_t* layer = in.data.data() + z * width * in.height;
        for (uint64_t i = 0; i < out_height; ++i) {
            const int32_t* index = plan.index.data() + i * plan.taps;
            for (unsigned t = 0; t < plan.taps; ++t)
                rows[t] = layer + static_cast<uint64_t>(index[t]) * width;
            vfilt_row<NT>(rows.data(), plan.coef.data() + i * plan.taps, plan.taps, width, clip_max,
                          row_out.data());
            out.insert(out.end(), row_out.begin(), row_out.end());
        }
    }
}

// The output header: sizes only, depth and fixed_depth 0.
FrameB<int> empty_result(uint64_t width, uint64_t height, uint64_t layers) {
    FrameB<int> r;
    r.width = width;
    r.height = height;
    r.layers = layers;
    r.data.reserve(r.sample_count());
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
                                out.data);
    else
        hfilt_rows<0>(in.data.data(), in.width, rows, plan, out_width, clip_max, out.data);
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
        vfilt_frame<kFilterTaps>(in, plan, out_height, clip_max, out.data);
    else if (plan.taps == kFilterTaps - 1)
        vfilt_frame<kFilterTaps - 1>(in, plan, out_height, clip_max, out.data);
    else
        vfilt_frame<0>(in, plan, out_height, clip_max, out.data);
    return out;
}
