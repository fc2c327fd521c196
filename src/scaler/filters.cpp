#include "scaler/filters.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

#include "model/crossplatform.h"
#include "model/module.h"
#include "scaler/kernel_dispatch.h"
#include "scaler/polyphase.h"

#if QUORIX_X86_KERNELS
#include <immintrin.h>
#endif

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

// Where output i of a pass reads: the input position of its centre tap and the row of the
// coefficient set that weighs it.
struct OutputTaps {
    int32_t ipos;
    uint64_t phase;
};

OutputTaps output_taps(uint32_t tinc, uint64_t phases, uint64_t i, int32_t offset) {
    const int32_t p = static_cast<int32_t>(phases);
    const int32_t pos = wrap_add(filter_position(tinc, phases, i), offset);
    const int32_t ipos = pos / p;
    int32_t phase = static_cast<int32_t>(static_cast<uint32_t>(pos) -
                                         static_cast<uint32_t>(ipos) * static_cast<uint32_t>(p));
    if (phase < 0) phase += p;  // a negative row index counts from the end of the set
    return {ipos, static_cast<uint64_t>(phase)};
}

PassPlan make_plan(const FrameB<int>& coefs, uint64_t n, uint32_t tinc, bool half_phase,
                   TapOrder order, uint64_t in_size) {
    const uint64_t taps = coefs.width;
    const uint64_t phases = coefs.height;
    const int32_t offset = half_phase ? static_cast<int32_t>(phases / 2) : 0;
    const int32_t centre = static_cast<int32_t>(taps / 2);
    const int32_t last = static_cast<int32_t>(in_size - 1);
    const unsigned first_slot = order == TapOrder::shifted_up ? 1 : 0;

    PassPlan plan;
    plan.taps = static_cast<unsigned>(taps) - first_slot;
    plan.index.reserve(n * plan.taps);
    plan.coef.reserve(n * plan.taps);
    for (uint64_t i = 0; i < n; ++i) {
        const OutputTaps o = output_taps(tinc, phases, i, offset);
        const int32_t ipos = o.ipos;
        const int* row = coefs.data.data() + taps * o.phase;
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

// Rows filtered side by side by the horizontal pass of a set with another tap count: the
// input rows are interleaved so that each tap reads kRowBlock neighbouring values.
constexpr unsigned kRowBlock = 8;

struct RowBlockScratch {
    std::vector<uint32_t> block;  // width x kRowBlock, input rows interleaved
    std::vector<int32_t> result;  // out_width x kRowBlock, outputs interleaved
    RowBlockScratch(uint64_t width, uint64_t out_width)
        : block(width * kRowBlock, 0), result(out_width * kRowBlock, 0) {}
};

// Horizontal pass of nr <= kRowBlock rows: input rows at stride width from src, output rows
// at stride out_width from dst.
QUORIX_KERNEL_INLINE void hfilt_block(const int32_t* src, unsigned nr, uint64_t width,
                                      const PassPlan& plan, uint64_t out_width, int32_t clip_max,
                                      RowBlockScratch& scratch, int32_t* dst) {
    const unsigned taps = plan.taps;
    uint32_t* blk = scratch.block.data();
    int32_t* res = scratch.result.data();
    for (unsigned r = 0; r < nr; ++r)
        for (uint64_t x = 0; x < width; ++x)
            blk[x * kRowBlock + r] = static_cast<uint32_t>(src[r * width + x]);
    const int32_t* index = plan.index.data();
    const uint32_t* coef = plan.coef.data();
    for (uint64_t i = 0; i < out_width; ++i, index += taps, coef += taps) {
        uint32_t acc[kRowBlock] = {};
        for (unsigned t = 0; t < taps; ++t) {
            const uint32_t* s = blk + static_cast<uint64_t>(index[t]) * kRowBlock;
            for (unsigned r = 0; r < kRowBlock; ++r) acc[r] += s[r] * coef[t];
        }
        int32_t* d = res + i * kRowBlock;
        for (unsigned r = 0; r < kRowBlock; ++r) d[r] = finish(acc[r], clip_max);
    }
    for (unsigned r = 0; r < nr; ++r)
        for (uint64_t i = 0; i < out_width; ++i) dst[r * out_width + i] = res[i * kRowBlock + r];
}

// The horizontal pass of a 7-tap set works on one row at a time, on a copy of the row with
// kRowPad replicated edge samples on either side. An output whose taps reach past the edge
// by more than the padding reads the same samples as one whose taps just reach it, so every
// output reads its seven taps at consecutive positions of the padded row.
constexpr int32_t kRowPad = 8;
// Outputs computed together: eight sums of 16-bit sample pairs times 16-bit coefficients.
constexpr uint64_t kOutGroup = 8;
constexpr unsigned kGroupLanes = 8;  // taps per output in the 16-bit form, the last one 0

// Within a group, outputs j and j + 4 (j = 0..3) are taken together: the plan holds them side
// by side, in slot 2 * j and 2 * j + 1.
inline uint64_t group_slot(uint64_t i) {
    const uint64_t j = i % kOutGroup;
    return i - j + (j % 4) * 2 + j / 4;
}

struct RowPlan {
    uint64_t n = 0;
    uint64_t groups = 0;
    bool coefs16 = true;  // every coefficient fits 16 bits
    // groups * kOutGroup in group_slot order: padded-row position of tap slot 0, never negative.
    std::vector<int32_t> start;
    // The 16-bit coefficients of a group (8 lanes per output, in group_slot order) are a
    // pattern that most groups share with others when the increment repeats its phases; each
    // pattern is kept once, and group g finds its own at coef16.data() + pattern[g].
    std::vector<int16_t> coef16;
    std::vector<uint32_t> pattern;
    std::vector<uint32_t> coef32;  // n * 7, in tap-slot order
};

RowPlan make_row_plan(const FrameB<int>& coefs, uint64_t n, uint32_t tinc, uint64_t in_width) {
    const uint64_t phases = coefs.height;
    const int32_t offset = static_cast<int32_t>(phases / 2);
    constexpr int32_t centre = kFilterTaps / 2;
    // Positions beyond these read only replicated edge samples.
    const int32_t lowest = centre - kRowPad;
    const int32_t highest = static_cast<int32_t>(in_width) - 1 + kRowPad - centre - 1;
    RowPlan plan;
    plan.n = n;
    plan.groups = (n + kOutGroup - 1) / kOutGroup;
    plan.start.assign(plan.groups * kOutGroup, 0);
    plan.coef32.resize(n * kFilterTaps);
    constexpr uint64_t kPatternLanes = kOutGroup * kGroupLanes;
    std::vector<int16_t> group_coefs(plan.groups * kPatternLanes, 0);
    for (uint64_t i = 0; i < n; ++i) {
        const OutputTaps o = output_taps(tinc, phases, i, offset);
        const int32_t ipos = o.ipos;
        const int* row = coefs.data.data() + kFilterTaps * o.phase;
        plan.start[group_slot(i)] = std::min(std::max(ipos, lowest), highest) - centre + kRowPad;
        int16_t* c16 = group_coefs.data() + group_slot(i) * kGroupLanes;
        for (unsigned t = 0; t < kFilterTaps; ++t) {
            const int c = row[kFilterTaps - 1 - t];
            plan.coef32[i * kFilterTaps + t] = static_cast<uint32_t>(c);
            c16[t] = static_cast<int16_t>(c);
            if (c < INT16_MIN || c > INT16_MAX) plan.coefs16 = false;
        }
    }
    std::map<std::array<int16_t, kPatternLanes>, uint32_t> offsets;
    plan.pattern.resize(plan.groups);
    for (uint64_t g = 0; g < plan.groups; ++g) {
        const int16_t* c = group_coefs.data() + g * kPatternLanes;
        std::array<int16_t, kPatternLanes> key;
        std::copy(c, c + kPatternLanes, key.begin());
        const auto [it, added] = offsets.emplace(key, static_cast<uint32_t>(plan.coef16.size()));
        if (added) plan.coef16.insert(plan.coef16.end(), c, c + kPatternLanes);
        plan.pattern[g] = it->second;
    }
    return plan;
}

// Per-row scratch of the horizontal pass, and what it does to the input rows it reads: each
// sample is first shifted (left by `left` with wrap-around, then right arithmetically by
// `right`), and the range of the shifted samples is gathered in lo..hi.
struct RowScratch {
    std::vector<int16_t> pad16;
    std::vector<int32_t> pad32;
    std::vector<int32_t> wide;  // outputs of a row that go to 16 bits afterwards
    InputAlign align;
    int lo = INT_MAX;
    int hi = INT_MIN;
    RowScratch(uint64_t width, InputAlign a)
        : pad16(width + 2 * kRowPad), pad32(width + 2 * kRowPad), align(a) {}
};

// The input row that the horizontal pass reads next, and the row of the copy it writes next
// (null when there is none). The pass fetches them into the cache while it computes the
// current row: the sweep reads and writes far more memory than fits the caches, and without
// this it would wait on each row's memory in turn.
struct RowAhead {
    const int32_t* src = nullptr;
    const int32_t* copy = nullptr;
    uint64_t width = 0;
};

inline int32_t shifted(int32_t v, InputAlign a) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) << a.left) >> a.right;
}

// dst = the shifted samples of src, their range added to lo..hi.
void shift_copy(const int32_t* src, uint64_t n, int32_t* dst, InputAlign a, int& lo, int& hi) {
    for (uint64_t i = 0; i < n; ++i) {
        const int32_t v = shifted(src[i], a);
        dst[i] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

// The padded row in 32 bits, shifted by align; also copied to `copy` unless it is null.
QUORIX_KERNEL_INLINE void pad_row32(const int32_t* src, uint64_t width, RowScratch& s,
                                    int32_t* copy, InputAlign align) {
    int32_t* p = s.pad32.data();
    shift_copy(src, width, p + kRowPad, align, s.lo, s.hi);
    if (copy) std::copy(p + kRowPad, p + kRowPad + width, copy);
    std::fill(p, p + kRowPad, p[kRowPad]);
    std::fill(p + kRowPad + width, p + 2 * kRowPad + width, p[kRowPad + width - 1]);
}

// Outputs of one row from the 32-bit padded row, with the wrap-around of the 32-bit sums.
QUORIX_KERNEL_INLINE void hfilt_row32(const int32_t* p, const RowPlan& plan, int32_t clip_max,
                                      int32_t* dst) {
    for (uint64_t i = 0; i < plan.n; ++i) {
        const int32_t* x = p + plan.start[group_slot(i)];
        const uint32_t* c = plan.coef32.data() + i * kFilterTaps;
        uint32_t a = 0;
        for (unsigned t = 0; t < kFilterTaps; ++t) a += static_cast<uint32_t>(x[t]) * c[t];
        dst[i] = finish(a, clip_max);
    }
}

#if QUORIX_X86_KERNELS
// The padded row in 16 bits, shifted, and a copy of the shifted row to `copy` unless it is
// null. False when a sample does not fit 16 bits; the copy and the range are complete either
// way.
static QUORIX_TARGET_AVX2 bool pad_row16_avx2(const int32_t* src, uint64_t width, RowScratch& s,
                                              int32_t* copy) {
    const __m128i left = _mm_cvtsi32_si128(static_cast<int>(s.align.left));
    const __m128i right = _mm_cvtsi32_si128(static_cast<int>(s.align.right));
    __m256i lo = _mm256_set1_epi32(INT_MAX), hi = _mm256_set1_epi32(INT_MIN);
    int16_t* d = s.pad16.data() + kRowPad;
    uint64_t x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 8));
        a = _mm256_sra_epi32(_mm256_sll_epi32(a, left), right);
        b = _mm256_sra_epi32(_mm256_sll_epi32(b, left), right);
        if (copy) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + x), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + x + 8), b);
        }
        lo = _mm256_min_epi32(lo, _mm256_min_epi32(a, b));
        hi = _mm256_max_epi32(hi, _mm256_max_epi32(a, b));
        // The pack interleaves the 128-bit halves of a and b; the permute restores the order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), packed);
    }
    alignas(32) int32_t l[8], h[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), lo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), hi);
    int rlo = INT_MAX, rhi = INT_MIN;
    for (unsigned k = 0; k < 8; ++k) {
        rlo = std::min(rlo, l[k]);
        rhi = std::max(rhi, h[k]);
    }
    for (; x < width; ++x) {
        const int32_t v = shifted(src[x], s.align);
        if (copy) copy[x] = v;
        rlo = std::min(rlo, v);
        rhi = std::max(rhi, v);
        d[x] = static_cast<int16_t>(v);
    }
    s.lo = std::min(s.lo, rlo);
    s.hi = std::max(s.hi, rhi);
    std::fill(d - kRowPad, d, d[0]);
    std::fill(d + width, d + width + kRowPad, d[width - 1]);
    return rlo >= INT16_MIN && rhi <= INT16_MAX;
}

// Eight sums rounded, divided and bounded as finish does.
QUORIX_KERNEL_INLINE QUORIX_TARGET_AVX2 __m256i finish8_avx2(__m256i v, __m256i clip) {
    v = _mm256_add_epi32(v, _mm256_set1_epi32(kRoundOffset));
    v = _mm256_srai_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()),
                          static_cast<int>(kCoeffGainBits));
    return _mm256_min_epi32(v, clip);
}

// Outputs of group g of a row from the 16-bit padded row p: the pair sums of each output (four
// per 128-bit half) are added up by two rounds of horizontal adds, which leave outputs j and
// j + 4 of a group in order. The 32-bit sums wrap exactly as the 32-bit products do, as a sum
// of products of 16-bit values is exact modulo 2^32.
template <class Out>
QUORIX_KERNEL_INLINE QUORIX_TARGET_AVX2 void hfilt_group16_avx2(const int16_t* p,
                                                                const RowPlan& plan, uint64_t g,
                                                                __m256i clip, Out* dst) {
    const int32_t* start = plan.start.data() + g * kOutGroup;
    const int16_t* coef = plan.coef16.data() + plan.pattern[g];
    __m256i m[4];
    for (unsigned j = 0; j < 4; ++j) {
        // One load for both positions: the loads, not the arithmetic, bound this loop.
        uint64_t both;
        std::memcpy(&both, start + 2 * j, sizeof both);
        const int16_t* pa = p + static_cast<uint32_t>(both);
        const int16_t* pb = p + (both >> 32);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
        const __m256i c =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coef + j * 2 * kGroupLanes));
        m[j] = _mm256_madd_epi16(v, c);
    }
    const __m256i acc = finish8_avx2(
        _mm256_hadd_epi32(_mm256_hadd_epi32(m[0], m[1]), _mm256_hadd_epi32(m[2], m[3])), clip);
    if constexpr (std::is_same_v<Out, int16_t>) {
        const __m128i narrow =
            _mm_packs_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + g * kOutGroup), narrow);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + g * kOutGroup), acc);
    }
}

// Outputs of one row from the 16-bit padded row into dst (room for whole groups); Out is
// int16_t only when clip_max fits 16 bits. The rows ahead are fetched a cache line per group.
template <class Out>
QUORIX_TARGET_AVX2 void hfilt_row16_avx2(const int16_t* p, const RowPlan& plan, int32_t clip_max,
                                         Out* dst, const RowAhead& ahead) {
    const __m256i clip = _mm256_set1_epi32(clip_max);
    constexpr uint64_t kLine = 64;
    const char* src_ahead = reinterpret_cast<const char*>(ahead.src);
    // Without a copy, its lines are those of the row once more.
    const char* copy_ahead = ahead.copy ? reinterpret_cast<const char*>(ahead.copy) : src_ahead;
    // Whole lines only, which lie within the rows.
    const uint64_t lines = src_ahead ? ahead.width * sizeof(int32_t) / kLine : 0;
    const uint64_t fetching = std::min(lines, plan.groups);
    uint64_t g = 0;
    for (; g < fetching; ++g) {
        _mm_prefetch(src_ahead + g * kLine, _MM_HINT_T0);
        _mm_prefetch(copy_ahead + g * kLine, _MM_HINT_T0);
        hfilt_group16_avx2(p, plan, g, clip, dst);
    }
    for (; g < plan.groups; ++g) hfilt_group16_avx2(p, plan, g, clip, dst);
    // Lines beyond one per group, of rows much wider than their output.
    for (uint64_t line = fetching; line < lines; ++line) {
        _mm_prefetch(src_ahead + line * kLine, _MM_HINT_T0);
        _mm_prefetch(copy_ahead + line * kLine, _MM_HINT_T0);
    }
}
#endif

// The 32-bit form of a row in which pad_row16_avx2 found samples beyond 16 bits. The shifted
// row is in the copy already (which may be src itself); without a copy, src is shifted again.
QUORIX_KERNEL_INLINE void hfilt_row32_beyond16(const int32_t* src, uint64_t width,
                                               const RowPlan& plan, int32_t clip_max,
                                               RowScratch& scratch, int32_t* dst,
                                               const int32_t* copy) {
    if (copy)
        pad_row32(copy, width, scratch, nullptr, InputAlign{});
    else
        pad_row32(src, width, scratch, nullptr, scratch.align);
    hfilt_row32(scratch.pad32.data(), plan, clip_max, dst);
}

// The horizontal pass of one row of width samples into dst (room for whole groups), as the
// scratch shifts them; the shifted row is also copied to `copy` unless it is null.
template <kernel_dispatch::Isa isa>
QUORIX_KERNEL_INLINE void hfilt_row(const int32_t* src, uint64_t width, const RowPlan& plan,
                                    int32_t clip_max, RowScratch& scratch, int32_t* dst,
                                    int32_t* copy, const RowAhead& ahead = {}) {
#if QUORIX_X86_KERNELS
    if constexpr (isa == kernel_dispatch::Isa::avx2) {
        if (plan.coefs16) {
            if (pad_row16_avx2(src, width, scratch, copy)) {
                hfilt_row16_avx2(scratch.pad16.data(), plan, clip_max, dst, ahead);
                return;
            }
            hfilt_row32_beyond16(src, width, plan, clip_max, scratch, dst, copy);
            return;
        }
    }
#endif
    pad_row32(src, width, scratch, copy, scratch.align);
    hfilt_row32(scratch.pad32.data(), plan, clip_max, dst);
}

#if QUORIX_X86_KERNELS
// hfilt_row with 16-bit outputs, for a plan of 16-bit coefficients and a clip_max that fits
// 16 bits: every output lies within 0..clip_max.
QUORIX_TARGET_AVX2 void hfilt_row_narrow_avx2(const int32_t* src, uint64_t width,
                                              const RowPlan& plan, int32_t clip_max,
                                              RowScratch& scratch, int16_t* dst, int32_t* copy,
                                              const RowAhead& ahead) {
    if (pad_row16_avx2(src, width, scratch, copy)) {
        hfilt_row16_avx2(scratch.pad16.data(), plan, clip_max, dst, ahead);
        return;
    }
    scratch.wide.resize(plan.groups * kOutGroup);
    hfilt_row32_beyond16(src, width, plan, clip_max, scratch, scratch.wide.data(), copy);
    for (uint64_t i = 0; i < plan.n; ++i) dst[i] = static_cast<int16_t>(scratch.wide[i]);
}

// Pairs of vertical taps, one 32-bit word each: tap 2k in the low half, tap 2k + 1 (0 past the
// last tap) in the high half, as the 16-bit multiply-add pairs them. Empty when a coefficient
// does not fit 16 bits.
std::vector<uint32_t> tap_pairs(const PassPlan& plan) {
    const unsigned pairs = (plan.taps + 1) / 2;
    const uint64_t outputs = plan.taps == 0 ? 0 : plan.coef.size() / plan.taps;
    std::vector<uint32_t> words(outputs * pairs);
    for (uint64_t i = 0; i < outputs; ++i) {
        const uint32_t* c = plan.coef.data() + i * plan.taps;
        for (unsigned k = 0; k < pairs; ++k) {
            const int32_t c0 = static_cast<int32_t>(c[2 * k]);
            const int32_t c1 = 2 * k + 1 < plan.taps ? static_cast<int32_t>(c[2 * k + 1]) : 0;
            if (c0 < INT16_MIN || c0 > INT16_MAX || c1 < INT16_MIN || c1 > INT16_MAX) return {};
            words[i * pairs + k] =
                (static_cast<uint32_t>(c0) & 0xFFFFu) | (static_cast<uint32_t>(c1) << 16);
        }
    }
    return words;
}

// Outputs x..x+15 of a vertical row from 16-bit rows, in order in first and second: the
// samples of two rows are interleaved so that one multiply-add weighs both taps of a pair.
template <unsigned NT>
QUORIX_KERNEL_INLINE QUORIX_TARGET_AVX2 void vfilt_block16_avx2(const int16_t* const* rows,
                                                                const uint32_t* pairs,
                                                                unsigned taps, uint64_t x,
                                                                __m256i clip, __m256i& first,
                                                                __m256i& second) {
    if constexpr (NT != 0) taps = NT;
    const __m256i zero = _mm256_setzero_si256();
    __m256i lo = zero, hi = zero;
    for (unsigned k = 0; 2 * k < taps; ++k) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * k] + x));
        const __m256i b =
            2 * k + 1 < taps
                ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * k + 1] + x))
                : zero;
        const __m256i c = _mm256_set1_epi32(static_cast<int>(pairs[k]));
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), c));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), c));
    }
    lo = finish8_avx2(lo, clip);
    hi = finish8_avx2(hi, clip);
    // The unpacks work within 128-bit halves: lo holds outputs 0-3 and 8-11, hi 4-7 and 12-15.
    first = _mm256_permute2x128_si256(lo, hi, 0x20);
    second = _mm256_permute2x128_si256(lo, hi, 0x31);
}

// One output row of the vertical pass from 16-bit rows, which hold 16 samples beyond width:
// after a streamed start, the last block may begin anywhere before the last output. As in the
// horizontal pass, the sums are exact modulo 2^32.
// With `stream`, dst is the output's final storage, which nothing reads soon: the stores
// bypass the caches from the first 64-byte boundary on (the block before it is written twice,
// with the same values), so that its lines are not read from memory first.
template <unsigned NT>
QUORIX_TARGET_AVX2 void vfilt_row16_avx2(const int16_t* const* rows, const uint32_t* pairs,
                                         unsigned taps, uint64_t width, int32_t clip_max,
                                         int32_t* dst, bool stream) {
    const __m256i clip = _mm256_set1_epi32(clip_max);
    __m256i first, second;
    uint64_t x = 0;
    // Two loops, each with one kind of store: a choice per block costs time here.
    if (stream && width >= 32 && reinterpret_cast<uintptr_t>(dst) % sizeof(int32_t) == 0) {
        vfilt_block16_avx2<NT>(rows, pairs, taps, 0, clip, first, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8), second);
        x = (64 - reinterpret_cast<uintptr_t>(dst) % 64) % 64 / sizeof(int32_t);
        for (; x + 16 <= width; x += 16) {
            vfilt_block16_avx2<NT>(rows, pairs, taps, x, clip, first, second);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + x), first);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + x + 8), second);
        }
    }
    for (; x + 16 <= width; x += 16) {
        vfilt_block16_avx2<NT>(rows, pairs, taps, x, clip, first, second);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x + 8), second);
    }
    if (x < width) {
        alignas(32) int32_t tail[16];
        vfilt_block16_avx2<NT>(rows, pairs, taps, x, clip, first, second);
        _mm256_store_si256(reinterpret_cast<__m256i*>(tail), first);
        _mm256_store_si256(reinterpret_cast<__m256i*>(tail + 8), second);
        std::copy(tail, tail + (width - x), dst + x);
    }
}
#endif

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

// Where a kernel's output rows go, in order: straight into the result's storage when it has
// room for all of them already (kept storage, whose old values they replace), or else appended
// to its reserved storage, which is so written once instead of being zero-filled first.
class RowSink {
  public:
    explicit RowSink(std::vector<int>& samples)
        : samples_(samples), next_(samples.empty() ? nullptr : samples.data()) {}

    // Where to write the next row: its final place when it has one, else the scratch.
    QUORIX_KERNEL_INLINE int32_t* place(int32_t* scratch) const {
        return next_ != nullptr ? next_ : scratch;
    }
    // The next row, n samples at p.
    QUORIX_KERNEL_INLINE void put(const int32_t* p, uint64_t n) {
        if (next_ == nullptr) {
            samples_.insert(samples_.end(), p, p + n);
            return;
        }
        if (p != next_) std::copy(p, p + n, next_);
        next_ += n;
    }

  private:
    std::vector<int>& samples_;
    int32_t* next_;
};

// Room for the outputs of a row plan, in whole groups.
uint64_t row_stride(const RowPlan& plan) {
    return plan.groups * kOutGroup;
}

struct HfiltFrame {
    template <kernel_dispatch::Isa isa>
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const RowPlan& plan,
                                         int32_t clip_max, RowSink* out) {
        RowScratch scratch(in.width, InputAlign{});
        std::vector<int32_t> row(row_stride(plan));
        const uint64_t rows = in.height * in.layers;
        for (uint64_t r = 0; r < rows; ++r) {
            const RowAhead ahead{r + 1 < rows ? in.data.data() + (r + 1) * in.width : nullptr,
                                 nullptr, in.width};
            hfilt_row<isa>(in.data.data() + r * in.width, in.width, plan, clip_max, scratch,
                           row.data(), nullptr, ahead);
            out->put(row.data(), plan.n);
        }
    }
};

// The horizontal pass of a set with another tap count.
struct HfiltFrameGeneric {
    template <kernel_dispatch::Isa>
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const PassPlan& plan,
                                         uint64_t out_width, int32_t clip_max, RowSink* out) {
        RowBlockScratch scratch(in.width, out_width);
        std::vector<int32_t> block(kRowBlock * out_width);
        const uint64_t rows = in.height * in.layers;
        for (uint64_t r0 = 0; r0 < rows; r0 += kRowBlock) {
            const unsigned nr = static_cast<unsigned>(std::min<uint64_t>(kRowBlock, rows - r0));
            hfilt_block(in.data.data() + r0 * in.width, nr, in.width, plan, out_width, clip_max,
                        scratch, block.data());
            out->put(block.data(), nr * out_width);
        }
    }
};

template <unsigned NT>
struct VfiltFrame {
    template <kernel_dispatch::Isa>
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const PassPlan& plan,
                                         uint64_t out_height, int32_t clip_max, RowSink* out) {
        const uint64_t width = in.width;
        std::vector<uint32_t> acc(width);
        std::vector<int32_t> row(width);
        std::vector<const int32_t*> rows(plan.taps);
        for (uint64_t z = 0; z < in.layers; ++z) {
            const int32_t* layer = in.data.data() + z * width * in.height;
            for (uint64_t i = 0; i < out_height; ++i) {
                plan_rows(plan, i, layer, width, rows);
                int32_t* dst = out->place(row.data());
                vfilt_row<NT>(rows.data(), plan.coef.data() + i * plan.taps, plan.taps, width,
                              clip_max, acc.data(), dst);
                out->put(dst, width);
            }
        }
    }
};

// Horizontally filtered rows kept for the vertical pass of the fused form: a ring of rows,
// filled one row at a time as the vertical taps move down.
constexpr uint64_t kRingRows = 16;

// The ring serves vertical taps that move down the frame and span fewer rows than it holds;
// wrapped positions, which jump back up, take the two separate passes.
bool ring_fits(const PassPlan& vplan) {
    if (vplan.taps == 0) return false;
    int32_t prev_first = 0;
    for (uint64_t i = 0; i < vplan.index.size(); i += vplan.taps) {
        const int32_t first = vplan.index[i], last = vplan.index[i + vplan.taps - 1];
        if (first < prev_first || last - first >= static_cast<int32_t>(kRingRows)) return false;
        prev_first = first;
    }
    return true;
}

// The rows of the fused form: each input row is filtered horizontally into the ring when the
// vertical taps first reach it (rows.fill(row, ring row)), and each output row is made from
// the ring rows under its taps (rows.vertical(output, tap rows, destination, whether that is
// the output's final storage)). The input samples below the last row the taps reach are
// shifted and copied like the others, and their range gathered.
template <class Ring, class Rows>
QUORIX_KERNEL_INLINE void hv_sweep(const FrameB<int>& in, const PassPlan& vplan,
                                   uint64_t out_height, uint64_t out_width, uint64_t stride,
                                   RowSink* out, int* copy, RowScratch& scratch, Rows& rows) {
    std::vector<Ring> ring(kRingRows * stride);
    std::vector<int32_t> row(out_width);
    std::vector<const Ring*> taps(vplan.taps);
    uint64_t done = 0;  // intermediate rows (of all layers) filtered so far
    for (uint64_t z = 0; z < in.layers; ++z) {
        const uint64_t base = z * in.height;
        for (uint64_t i = 0; i < out_height; ++i) {
            const int32_t* index = vplan.index.data() + i * vplan.taps;
            const uint64_t need = base + static_cast<uint64_t>(index[vplan.taps - 1]);
            for (; done <= need; ++done) rows.fill(done, ring.data() + (done % kRingRows) * stride);
            for (unsigned t = 0; t < vplan.taps; ++t)
                taps[t] =
                    ring.data() + ((base + static_cast<uint64_t>(index[t])) % kRingRows) * stride;
            int32_t* dst = out->place(row.data());
            rows.vertical(i, taps.data(), dst, dst != row.data());
            out->put(dst, out_width);
        }
    }
    // Rows below the last one the vertical taps reach.
    for (uint64_t k = done * in.width; k < in.data.size(); ++k) {
        const int32_t v = shifted(in.data[k], scratch.align);
        if (copy) copy[k] = v;
        scratch.lo = std::min(scratch.lo, v);
        scratch.hi = std::max(scratch.hi, v);
    }
}

// What the rows of the fused form read and write, for both forms of the ring.
struct HvRows {
    const FrameB<int>& in;
    const RowPlan& hplan;
    const PassPlan& vplan;
    int32_t clip_max;
    int* copy;
    RowScratch& scratch;

    const int32_t* src(uint64_t r) const { return in.data.data() + r * in.width; }
    int32_t* copy_of(uint64_t r) const { return copy ? copy + r * in.width : nullptr; }
    RowAhead ahead(uint64_t r) const {
        if (r + 1 >= in.height * in.layers) return {};
        return {src(r + 1), copy_of(r + 1), in.width};
    }
};

// The ring in 32 bits.
template <kernel_dispatch::Isa isa, unsigned NV>
struct HvRowsWide : HvRows {
    std::vector<uint32_t> acc;  // hplan.n words of scratch
    QUORIX_KERNEL_INLINE void fill(uint64_t r, int32_t* ring_row) {
        hfilt_row<isa>(src(r), in.width, hplan, clip_max, scratch, ring_row, copy_of(r), ahead(r));
    }
    QUORIX_KERNEL_INLINE void vertical(uint64_t i, const int32_t* const* taps, int32_t* dst,
                                       bool /*final*/) {
        vfilt_row<NV>(taps, vplan.coef.data() + i * vplan.taps, vplan.taps, hplan.n, clip_max,
                      acc.data(), dst);
    }
};

#if QUORIX_X86_KERNELS
// The ring in 16 bits: half the memory for the vertical pass to read, and two taps per
// multiply-add.
template <unsigned NV>
struct HvRowsNarrow : HvRows {
    std::vector<uint32_t> pairs;  // tap_pairs of vplan
    QUORIX_KERNEL_INLINE void fill(uint64_t r, int16_t* ring_row) {
        hfilt_row_narrow_avx2(src(r), in.width, hplan, clip_max, scratch, ring_row, copy_of(r),
                              ahead(r));
    }
    QUORIX_KERNEL_INLINE void vertical(uint64_t i, const int16_t* const* taps, int32_t* dst,
                                       bool final) {
        const unsigned npairs = (vplan.taps + 1) / 2;
        vfilt_row16_avx2<NV>(taps, pairs.data() + i * npairs, vplan.taps, hplan.n, clip_max, dst,
                             final);
    }
};
#endif

// Horizontal pass, then vertical pass, without the intermediate frame, on the input samples
// shifted by align. The shifted input is copied to `copy` on the way unless it is null, and
// its range goes to range. Under AVX2 the ring holds 16-bit rows when the coefficients of
// both passes and clip_max fit 16 bits (every output of the horizontal pass then does).
template <unsigned NV>
struct HvFused {
    template <kernel_dispatch::Isa isa>
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const RowPlan& hplan,
                                         const PassPlan& vplan, uint64_t out_height,
                                         int32_t clip_max, RowSink* out, int* copy,
                                         InputAlign align, SampleRange* range) {
        RowScratch scratch(in.width, align);
        const HvRows shared{in, hplan, vplan, clip_max, copy, scratch};
#if QUORIX_X86_KERNELS
        if constexpr (isa == kernel_dispatch::Isa::avx2) {
            if (hplan.coefs16 && clip_max >= 0 && clip_max <= INT16_MAX) {
                HvRowsNarrow<NV> rows{shared, tap_pairs(vplan)};
                if (!rows.pairs.empty()) {
                    // Room for a block of 16 beyond the last output, which the vertical pass
                    // reads (its outputs beyond the row are dropped).
                    const uint64_t stride = row_stride(hplan) + 16;
                    hv_sweep<int16_t>(in, vplan, out_height, hplan.n, stride, out, copy, scratch,
                                      rows);
                    _mm_sfence();  // the streamed rows are seen before what the caller does next
                    *range = {scratch.lo, scratch.hi};
                    return;
                }
            }
        }
#endif
        HvRowsWide<isa, NV> rows{shared, std::vector<uint32_t>(hplan.n)};
        hv_sweep<int32_t>(in, vplan, out_height, hplan.n, row_stride(hplan), out, copy, scratch,
                          rows);
        *range = {scratch.lo, scratch.hi};
    }
};

// Vertical pass, then horizontal pass, one intermediate row at a time.
template <unsigned NV>
struct VhFused {
    template <kernel_dispatch::Isa isa>
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const PassPlan& vplan,
                                         uint64_t out_height, const RowPlan& hplan,
                                         int32_t clip_max, RowSink* out) {
        const uint64_t width = in.width;
        RowScratch scratch(width, InputAlign{});
        std::vector<int32_t> vrow(width);
        std::vector<int32_t> hrow(row_stride(hplan));
        std::vector<uint32_t> acc(width);
        std::vector<const int32_t*> rows(vplan.taps);
        for (uint64_t z = 0; z < in.layers; ++z) {
            const int32_t* layer = in.data.data() + z * width * in.height;
            for (uint64_t i = 0; i < out_height; ++i) {
                plan_rows(vplan, i, layer, width, rows);
                vfilt_row<NV>(rows.data(), vplan.coef.data() + i * vplan.taps, vplan.taps, width,
                              clip_max, acc.data(), vrow.data());
                hfilt_row<isa>(vrow.data(), width, hplan, clip_max, scratch, hrow.data(), nullptr);
                out->put(hrow.data(), hplan.n);
            }
        }
    }
};

// Largest sample read as unsigned: a negative sample counts as above every bound.
struct UnsignedMax {
    template <kernel_dispatch::Isa>
    static QUORIX_KERNEL_INLINE void run(const int32_t* p, uint64_t n, uint32_t* result) {
        uint32_t m = 0;
        for (uint64_t i = 0; i < n; ++i) {
            const uint32_t v = static_cast<uint32_t>(p[i]);
            m = v > m ? v : m;
        }
        *result = m;
    }
};

// The output header (sizes only, depth and fixed_depth 0) with storage for the samples, which
// the kernel writes through a RowSink.
FrameB<int> empty_result(uint64_t width, uint64_t height, uint64_t layers) {
    FrameB<int> r;
    r.width = width;
    r.height = height;
    r.layers = layers;
    r.data = recycled_samples::take(r.sample_count());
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

FrameB<int> hfilt_unchecked(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_width,
                            uint32_t tinc, int clip_max) {
    FrameB<int> out = empty_result(out_width, in.height, in.layers);
    RowSink sink(out.data);
    if (coefs.width == kFilterTaps) {
        const RowPlan plan = make_row_plan(coefs, out_width, tinc, in.width);
        run_kernel<HfiltFrame>(in, plan, clip_max, &sink);
    } else {
        const PassPlan plan = hplan_for(coefs, out_width, tinc, in.width);
        run_kernel<HfiltFrameGeneric>(in, plan, out_width, clip_max, &sink);
    }
    return out;
}

}  // namespace

FrameB<int> hfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_width,
                       uint32_t tinc, int clip_max) {
    check_pass_inputs(in, coefs, out_width);
    return hfilt_unchecked(in, coefs, out_width, tinc, clip_max);
}

FrameB<int> vfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_height,
                       uint32_t tinc, int clip_max) {
    check_pass_inputs(in, coefs, out_height);
    const PassPlan plan = vplan_for(coefs, out_height, tinc, in.height);
    FrameB<int> out = empty_result(in.width, out_height, in.layers);
    RowSink sink(out.data);
    run_for_taps<VfiltFrame>(plan.taps, in, plan, out_height, clip_max, &sink);
    return out;
}

FrameB<int> scale_fast(const FrameB<int>& in, const FrameB<int>& hcoefs, uint64_t out_width,
                       uint32_t htinc, const FrameB<int>& vcoefs, uint64_t out_height,
                       uint32_t vtinc, int clip_max, bool vertical_first, int* input_copy,
                       InputAlign align, SampleRange* range) {
    if (!vertical_first) {
        check_pass_inputs(in, hcoefs, out_width);
        check_pass_inputs(pass_output(in, out_width, in.height), vcoefs, out_height);
    } else {
        check_pass_inputs(in, vcoefs, out_height);
        check_pass_inputs(pass_output(in, in.width, out_height), hcoefs, out_width);
    }
    const bool standard = hcoefs.width == kFilterTaps && vcoefs.width == kFilterTaps;
    if (!vertical_first && standard) {
        const PassPlan vplan = vplan_for(vcoefs, out_height, vtinc, in.height);
        if (ring_fits(vplan)) {
            const RowPlan hplan = make_row_plan(hcoefs, out_width, htinc, in.width);
            FrameB<int> out = empty_result(out_width, out_height, in.layers);
            RowSink sink(out.data);
            SampleRange r;
            run_for_taps<HvFused>(vplan.taps, in, hplan, vplan, out_height, clip_max, &sink,
                                  input_copy, align, &r);
            if (range) *range = r;
            return out;
        }
    }
    // The other forms take the shifted input as a frame of its own.
    if (align.left != 0 || align.right != 0 || range) {
        FrameB<int> shifted_in;
        static_cast<Dim&>(shifted_in) = static_cast<const Dim&>(in);
        shifted_in.data.resize(in.data.size());
        SampleRange r;
        shift_copy(in.data.data(), in.data.size(), shifted_in.data.data(), align, r.lo, r.hi);
        if (range) *range = r;
        return scale_fast(shifted_in, hcoefs, out_width, htinc, vcoefs, out_height, vtinc, clip_max,
                          vertical_first, input_copy);
    }
    // The copy comes after the passes, whose storage may still fail to come: the copy may go
    // over samples that must stay as they are when the passes fail.
    FrameB<int> out;
    if (!vertical_first) {
        out = vfilt_fast(hfilt_fast(in, hcoefs, out_width, htinc, clip_max), vcoefs, out_height,
                         vtinc, clip_max);
    } else if (!standard) {
        out = hfilt_fast(vfilt_fast(in, vcoefs, out_height, vtinc, clip_max), hcoefs, out_width,
                         htinc, clip_max);
    } else {
        const PassPlan vplan = vplan_for(vcoefs, out_height, vtinc, in.height);
        const RowPlan hplan = make_row_plan(hcoefs, out_width, htinc, in.width);
        out = empty_result(out_width, out_height, in.layers);
        RowSink sink(out.data);
        run_for_taps<VhFused>(vplan.taps, in, vplan, out_height, hplan, clip_max, &sink);
    }
    if (input_copy) std::copy(in.data.begin(), in.data.end(), input_copy);
    return out;
}

bool samples_within(const FrameB<int>& f, int max_sample) {
    if (max_sample < 0) return false;
    uint32_t m = 0;
    run_kernel<UnsignedMax>(f.data.data(), static_cast<uint64_t>(f.data.size()), &m);
    return m <= static_cast<uint32_t>(max_sample);
}
