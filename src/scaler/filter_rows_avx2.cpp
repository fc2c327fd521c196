#include "scaler/filter_rows_avx2.h"

#if QUORIX_X86_KERNELS

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "frame/sample_shift.h"
#include "scaler/polyphase.h"

// The row in 16 bits at d, shifted, and a copy of the shifted row to `copy` unless it is null.
// False when a sample does not fit 16 bits; the copy is complete either way.
QUORIX_TARGET_AVX2 bool narrow_row16_avx2(const int32_t* src, uint64_t width, SampleShift shift,
                                          int16_t* d, int32_t* copy) {
    const __m128i left = _mm_cvtsi32_si128(static_cast<int>(shift.left));
    const __m128i right = _mm_cvtsi32_si128(static_cast<int>(shift.right));
    __m256i lo = _mm256_set1_epi32(INT_MAX), hi = _mm256_set1_epi32(INT_MIN);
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
    SampleRange tail{rlo, rhi};
    for (; x < width; ++x) {
        const int32_t v = shift_sample(src[x], shift);
        if (copy) copy[x] = v;
        widen(tail, v);
        d[x] = static_cast<int16_t>(v);
    }
    return tail.lo >= INT16_MIN && tail.hi <= INT16_MAX;
}

// The padded row in 16 bits, shifted, and a copy of the shifted row to `copy` unless it is
// null. False when a sample does not fit 16 bits; the copy is complete either way.
QUORIX_TARGET_AVX2 bool pad_row16_avx2(const int32_t* src, uint64_t width, RowScratch& s,
                                       int32_t* copy) {
    int16_t* d = s.pad16.data() + kRowPad;
    const bool fits = narrow_row16_avx2(src, width, s.shift, d, copy);
    pad_row16_edges(s);
    return fits;
}

// Eight sums rounded, divided and bounded as finish does.
QUORIX_KERNEL_INLINE QUORIX_TARGET_AVX2 __m256i finish8_avx2(__m256i v, __m256i clip) {
    v = _mm256_add_epi32(v, _mm256_set1_epi32(kRoundOffset));
    v = _mm256_srai_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()),
                          static_cast<int>(kCoeffGainBits));
    return _mm256_min_epi32(v, clip);
}

// Outputs of group g of a row from the 16-bit padded row p, to out: the pair sums of each output
// (four per 128-bit half) are added up by two rounds of horizontal adds, which leave outputs j
// and j + 4 of a group in order. The 32-bit sums wrap exactly as the 32-bit products do, as a sum
// of products of 16-bit values is exact modulo 2^32.
template <class Out>
QUORIX_KERNEL_INLINE QUORIX_TARGET_AVX2 void hfilt_group16_avx2(const int16_t* p,
                                                                const RowPlan& plan, uint64_t g,
                                                                __m256i clip, Out* out) {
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
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), narrow);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), acc);
    }
}

constexpr uint64_t kLine = 64;
constexpr uint64_t kLineSamples = kLine / sizeof(int32_t);

// Sixteen samples (a cache line), shifted, from `from` to `to`, which may be `from`; streamed when
// `stream` (`to` then a 32-byte boundary).
QUORIX_KERNEL_INLINE QUORIX_TARGET_AVX2 void move_block_avx2(const int32_t* from, int32_t* to,
                                                             __m128i left, __m128i right,
                                                             bool stream) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 8));
    a = _mm256_sra_epi32(_mm256_sll_epi32(a, left), right);
    b = _mm256_sra_epi32(_mm256_sll_epi32(b, left), right);
    if (stream) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + 8), b);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 8), b);
    }
}

// The work that goes with the groups of a row: lines of the rows ahead to fetch, and blocks of
// a share of carried samples to move (and the lines of the next share to fetch), one of each
// per group for as long as each lasts.
struct GroupWork {
    const char* src;
    const char* copy;
    uint64_t lines;
    const int32_t* from;
    int32_t* to;
    uint64_t blocks;
    const char* next;
    __m128i left, right;
    bool stream;
};

// Groups g0..g1-1 of a row, each with its part of the work: a line of the rows ahead when
// kFetch, a block of the share moved and a line of the next share fetched when kMove.
template <bool kFetch, bool kMove, class Out>
QUORIX_KERNEL_INLINE QUORIX_TARGET_AVX2 void hfilt_groups16_avx2(const int16_t* p,
                                                                 const RowPlan& plan, __m256i clip,
                                                                 Out* dst, const GroupWork& w,
                                                                 uint64_t g0, uint64_t g1) {
    for (uint64_t g = g0; g < g1; ++g) {
        if constexpr (kFetch) {
            _mm_prefetch(w.src + g * kLine, _MM_HINT_T0);
            _mm_prefetch(w.copy + g * kLine, _MM_HINT_T0);
        }
        if constexpr (kMove) {
            _mm_prefetch(w.next + g * kLine, _MM_HINT_T0);
            move_block_avx2(w.from + g * kLineSamples, w.to + g * kLineSamples, w.left, w.right,
                            w.stream);
        }
        hfilt_group16_avx2(p, plan, g, clip, dst + g * kOutGroup);
    }
}

// Outputs of one row from the 16-bit padded row into dst, exactly plan.n of them; Out is
// int16_t only when clip_max fits 16 bits. The rows ahead are fetched a cache line per group, and
// the share of carried samples moved a block of a cache line per group.
template <class Out>
QUORIX_TARGET_AVX2 void hfilt_row16_avx2(const int16_t* p, const RowPlan& plan, int32_t clip_max,
                                         Out* dst, const RowAhead& ahead) {
    const __m256i clip = _mm256_set1_epi32(clip_max);
    const CarriedShare& share = ahead.carried;
    GroupWork w;
    w.src = reinterpret_cast<const char*>(ahead.src);
    // Without a copy, its lines are those of the row once more.
    w.copy = ahead.copy ? reinterpret_cast<const char*>(ahead.copy) : w.src;
    // Whole lines only, which lie within the rows.
    w.lines = w.src ? ahead.width * sizeof(int32_t) / kLine : 0;
    // Streamed stores go to whole 32-byte blocks: the samples before the first are moved first.
    w.stream = share.stream;
    uint64_t head = 0;
    if (w.stream)
        while (head < share.n && reinterpret_cast<uintptr_t>(share.to + head) % 32 != 0) ++head;
    w.left = _mm_cvtsi32_si128(static_cast<int>(share.shift.left));
    w.right = _mm_cvtsi32_si128(static_cast<int>(share.shift.right));
    for (uint64_t x = 0; x < head; ++x) share.to[x] = shift_sample(share.from[x], share.shift);
    w.from = share.from + head;
    w.to = share.to + head;
    w.blocks = (share.n - head) / kLineSamples;
    w.next = reinterpret_cast<const char*>(share.next);
    // A last group of fewer outputs goes through a group of scratch, so that nothing is written
    // beyond the row.
    const uint64_t whole = plan.n / kOutGroup;
    const uint64_t both = std::min({whole, w.lines, w.blocks});
    hfilt_groups16_avx2<true, true>(p, plan, clip, dst, w, 0, both);
    const uint64_t fetched = std::min(whole, w.lines), moved = std::min(whole, w.blocks);
    hfilt_groups16_avx2<true, false>(p, plan, clip, dst, w, both, fetched);
    hfilt_groups16_avx2<false, true>(p, plan, clip, dst, w, both, moved);
    hfilt_groups16_avx2<false, false>(p, plan, clip, dst, w, std::max(fetched, moved), whole);
    if (whole < plan.groups) {
        alignas(32) Out last[kOutGroup];
        hfilt_group16_avx2(p, plan, whole, clip, last);
        std::copy(last, last + (plan.n - whole * kOutGroup), dst + whole * kOutGroup);
    }
    // Lines beyond one per group, of rows much wider than their output, and the rest of the
    // share.
    for (uint64_t line = fetched; line < w.lines; ++line) {
        _mm_prefetch(w.src + line * kLine, _MM_HINT_T0);
        _mm_prefetch(w.copy + line * kLine, _MM_HINT_T0);
    }
    const uint64_t done = head + moved * kLineSamples;
    if (done < share.n)
        shift_row_avx2(share.from + done, share.n - done, share.shift, share.to + done, w.stream);
}

// The share in the AVX2 build.
QUORIX_TARGET_AVX2 void move_share_avx2(const CarriedShare& s) {
    if (s.n != 0) shift_row_avx2(s.from, s.n, s.shift, s.to, s.stream);
}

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
    hfilt_row32_beyond16(src, width, plan, clip_max, scratch, scratch.wide.data(), copy);
    for (uint64_t i = 0; i < plan.n; ++i) dst[i] = static_cast<int16_t>(scratch.wide[i]);
    move_share_avx2(ahead.carried);
}

// Outputs x..x+15 of a vertical row from 16-bit rows, rounded and bounded: the samples of two
// rows are interleaved so that one multiply-add weighs both taps of a pair. The unpacks work
// within 128-bit halves: lo holds outputs 0-3 and 8-11, hi 4-7 and 12-15.
template <unsigned NT>
QUORIX_KERNEL_INLINE QUORIX_TARGET_AVX2 void vfilt_sums16_avx2(const int16_t* const* rows,
                                                               const uint32_t* pairs, unsigned taps,
                                                               uint64_t x, __m256i clip,
                                                               __m256i& lo, __m256i& hi) {
    if constexpr (NT != 0) taps = NT;
    const __m256i zero = _mm256_setzero_si256();
    lo = zero;
    hi = zero;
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
}

// The same outputs in order in first and second.
template <unsigned NT>
QUORIX_KERNEL_INLINE QUORIX_TARGET_AVX2 void vfilt_block16_avx2(const int16_t* const* rows,
                                                                const uint32_t* pairs,
                                                                unsigned taps, uint64_t x,
                                                                __m256i clip, __m256i& first,
                                                                __m256i& second) {
    __m256i lo, hi;
    vfilt_sums16_avx2<NT>(rows, pairs, taps, x, clip, lo, hi);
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
    if (stream && width >= 32) {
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

// One output row of the vertical pass from 16-bit rows, which hold 16 samples beyond width, in
// 16 bits: exactly width outputs, for a clip_max that fits 16 bits.
template <unsigned NT>
QUORIX_TARGET_AVX2 void vfilt_row16_narrow_avx2(const int16_t* const* rows, const uint32_t* pairs,
                                                unsigned taps, uint64_t width, int32_t clip_max,
                                                int16_t* dst) {
    const __m256i clip = _mm256_set1_epi32(clip_max);
    __m256i lo, hi;
    uint64_t x = 0;
    // The pack of lo and hi puts the 16 outputs in order.
    for (; x + 16 <= width; x += 16) {
        vfilt_sums16_avx2<NT>(rows, pairs, taps, x, clip, lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_packs_epi32(lo, hi));
    }
    if (x < width) {
        alignas(32) int16_t tail[16];
        vfilt_sums16_avx2<NT>(rows, pairs, taps, x, clip, lo, hi);
        _mm256_store_si256(reinterpret_cast<__m256i*>(tail), _mm256_packs_epi32(lo, hi));
        std::copy(tail, tail + (width - x), dst + x);
    }
}

// dst[i] = src[i] shifted by shift, for i < n; dst may be src. With `stream`, dst (apart from
// src) is storage that nothing reads soon: from the first 32-byte boundary on the stores bypass
// the caches, so that the lines of dst are not read from memory first.
QUORIX_TARGET_AVX2 void shift_row_avx2(const int32_t* src, uint64_t n, SampleShift shift,
                                       int32_t* dst, bool stream) {
    const __m128i left = _mm_cvtsi32_si128(static_cast<int>(shift.left));
    const __m128i right = _mm_cvtsi32_si128(static_cast<int>(shift.right));
    uint64_t x = 0;
    if (stream)
        for (; x < n && reinterpret_cast<uintptr_t>(dst + x) % 32 != 0; ++x)
            dst[x] = shift_sample(src[x], shift);
    // Each block is read whole before it is written, so dst may be src.
    for (; x + kLineSamples <= n; x += kLineSamples)
        move_block_avx2(src + x, dst + x, left, right, stream);
    for (; x < n; ++x) dst[x] = shift_sample(src[x], shift);
}

template void hfilt_row16_avx2<int16_t>(const int16_t*, const RowPlan&, int32_t, int16_t*,
                                        const RowAhead&);
template void hfilt_row16_avx2<int32_t>(const int16_t*, const RowPlan&, int32_t, int32_t*,
                                        const RowAhead&);
template void vfilt_row16_avx2<kFilterTaps>(const int16_t* const*, const uint32_t*, unsigned,
                                            uint64_t, int32_t, int32_t*, bool);
template void vfilt_row16_avx2<kFilterTaps - 1>(const int16_t* const*, const uint32_t*, unsigned,
                                                uint64_t, int32_t, int32_t*, bool);
template void vfilt_row16_avx2<0>(const int16_t* const*, const uint32_t*, unsigned, uint64_t,
                                  int32_t, int32_t*, bool);

template void vfilt_row16_narrow_avx2<kFilterTaps>(const int16_t* const*, const uint32_t*, unsigned,
                                                   uint64_t, int32_t, int16_t*);
template void vfilt_row16_narrow_avx2<kFilterTaps - 1>(const int16_t* const*, const uint32_t*,
                                                       unsigned, uint64_t, int32_t, int16_t*);
template void vfilt_row16_narrow_avx2<0>(const int16_t* const*, const uint32_t*, unsigned, uint64_t,
                                         int32_t, int16_t*);

#endif
