// The portable row loops of the fast polyphase passes, inlined into each instruction-set
// build of the drivers (filters.cpp); the AVX2 forms of some rows are in filter_rows_avx2.*.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "frame/cpu_dispatch.h"
#include "frame/sample_shift.h"
#include "frame/sample_storage.h"
#include "scaler/filter_plans.h"
#include "scaler/polyphase.h"

inline int32_t finish(uint32_t acc, int32_t clip_max) {
    const int32_t v = filter_round(acc);
    return v > clip_max ? clip_max : v;
}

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

// Per-row scratch of the horizontal pass of a row plan, all of it sized before the first row,
// and the shift it applies to each input sample as it reads it.
struct RowScratch {
    std::vector<int16_t> pad16;
    std::vector<int32_t> pad32;
    std::vector<int32_t> wide;  // outputs of a row that go to 16 bits afterwards
    SampleShift shift;
    RowScratch(uint64_t width, const RowPlan& plan, SampleShift s)
        : pad16(width + 2 * kRowPad),
          pad32(width + 2 * kRowPad),
          wide(row_stride(plan)),
          shift(s) {}
};

// The replicated edge samples of the 16-bit padded row, around its samples.
inline void pad_row16_edges(RowScratch& s) {
    const uint64_t width = s.pad16.size() - 2 * kRowPad;
    int16_t* d = s.pad16.data() + kRowPad;
    std::fill(d - kRowPad, d, d[0]);
    std::fill(d + width, d + width + kRowPad, d[width - 1]);
}

// A share of the samples that a sweep carries over from another frame (see CarriedSamples): n
// samples from `from`, shifted, to `to` (which may be `from`; with `stream`, storage that nothing
// reads soon), and where the share after it begins (`next`), to be fetched. The row that is
// handed a share moves it on its way, so that the memory is at work while the row computes.
struct CarriedShare {
    const int32_t* from = nullptr;
    int32_t* to = nullptr;
    uint64_t n = 0;
    SampleShift shift;
    bool stream = false;
    const int32_t* next = nullptr;
};

// The share in the portable build.
QUORIX_KERNEL_INLINE void move_share(const CarriedShare& s) {
    SampleRange unused;
    if (s.n != 0) shift_samples(s.from, s.n, s.shift, s.to, unused);
}

// The input row that the horizontal pass reads next and the row of the copy it writes next (null
// when there is none), and the share of carried samples that the row moves. The pass fetches the
// rows ahead into the cache while it computes the current row: the sweep reads and writes far
// more memory than fits the caches, and without this it would wait on each row's memory in turn.
struct RowAhead {
    const int32_t* src = nullptr;
    const int32_t* copy = nullptr;
    uint64_t width = 0;
    CarriedShare carried;
};

// The padded row in 32 bits, shifted; also copied to `copy` unless it is null.
QUORIX_KERNEL_INLINE void pad_row32(const int32_t* src, uint64_t width, RowScratch& s,
                                    int32_t* copy, SampleShift shift) {
    int32_t* p = s.pad32.data();
    SampleRange unused;
    shift_samples(src, width, shift, p + kRowPad, unused);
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

// The 32-bit form of a row in which the 16-bit padding found samples beyond 16 bits. The
// shifted row is in the copy already (which may be src itself); without a copy, src is shifted
// again.
QUORIX_KERNEL_INLINE void hfilt_row32_beyond16(const int32_t* src, uint64_t width,
                                               const RowPlan& plan, int32_t clip_max,
                                               RowScratch& scratch, int32_t* dst,
                                               const int32_t* copy) {
    if (copy)
        pad_row32(copy, width, scratch, nullptr, SampleShift{});
    else
        pad_row32(src, width, scratch, nullptr, scratch.shift);
    hfilt_row32(scratch.pad32.data(), plan, clip_max, dst);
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

// Where a loop's rows go, in order: each into its final place in storage that holds every
// sample of the result already (of unspecified values, which the rows replace).
class RowSink {
  public:
    explicit RowSink(Samples& samples) : next_(samples.data()) {}

    // The final place of the next row.
    QUORIX_KERNEL_INLINE int32_t* place() const { return next_; }
    // The final place of the row after the next n samples.
    QUORIX_KERNEL_INLINE const int32_t* ahead(uint64_t n) const { return next_ + n; }
    // The next row, n samples at p: written in its place already, or copied there.
    QUORIX_KERNEL_INLINE void put(const int32_t* p, uint64_t n) {
        if (p != next_) std::copy(p, p + n, next_);
        next_ += n;
    }

  private:
    int32_t* next_;
};
