// Drivers and entry points of the fast polyphase passes: each kernel runs the row loops of
// filter_rows.h (and, in the AVX2 build, filter_rows_avx2.h) over a frame, following the plans
// of filter_plans.h.
#include "scaler/filters.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "frame/cpu_dispatch.h"
#include "frame/sample_storage.h"
#include "scaler/filter_plans.h"
#include "scaler/filter_rows.h"
#include "scaler/filter_rows_avx2.h"
#include "scaler/polyphase.h"

#if QUORIX_X86_KERNELS
#include <immintrin.h>
#endif

namespace {

using cpu_dispatch::Isa;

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

// The share of carried samples in the build of isa.
template <Isa isa>
QUORIX_KERNEL_INLINE void move_share(const CarriedShare& s) {
#if QUORIX_X86_KERNELS
    if constexpr (isa == Isa::avx2) {
        move_share_avx2(s);
        return;
    }
#endif
    move_share(s);
}

// The horizontal pass of one row of width samples into dst, exactly plan.n outputs, as the
// scratch shifts them; the shifted row is also copied to `copy` unless it is null, and the share
// of carried samples of ahead moved.
template <Isa isa>
QUORIX_KERNEL_INLINE void hfilt_row(const int32_t* src, uint64_t width, const RowPlan& plan,
                                    int32_t clip_max, RowScratch& scratch, int32_t* dst,
                                    int32_t* copy, const RowAhead& ahead = {}) {
#if QUORIX_X86_KERNELS
    if constexpr (isa == Isa::avx2) {
        if (plan.coefs16) {
            if (pad_row16_avx2(src, width, scratch, copy)) {
                hfilt_row16_avx2(scratch.pad16.data(), plan, clip_max, dst, ahead);
                return;
            }
            hfilt_row32_beyond16(src, width, plan, clip_max, scratch, dst, copy);
            move_share<isa>(ahead.carried);
            return;
        }
    }
#endif
    pad_row32(src, width, scratch, copy, scratch.shift);
    hfilt_row32(scratch.pad32.data(), plan, clip_max, dst);
    move_share<isa>(ahead.carried);
}

struct HfiltFrame {
    template <Isa isa>
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const RowPlan& plan,
                                         int32_t clip_max, RowSink* out) {
        RowScratch scratch(in.width, plan, SampleShift{});
        const uint64_t rows = in.height * in.layers;
        for (uint64_t r = 0; r < rows; ++r) {
            RowAhead ahead;
            ahead.src = r + 1 < rows ? in.data.data() + (r + 1) * in.width : nullptr;
            ahead.width = in.width;
            int32_t* dst = out->place();
            hfilt_row<isa>(in.data.data() + r * in.width, in.width, plan, clip_max, scratch, dst,
                           nullptr, ahead);
            out->put(dst, plan.n);
        }
    }
};

// The horizontal pass of a set with another tap count.
struct HfiltFrameGeneric {
    template <Isa>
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
    template <Isa>
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const PassPlan& plan,
                                         uint64_t out_height, int32_t clip_max, RowSink* out) {
        const uint64_t width = in.width;
        std::vector<uint32_t> acc(width);
        std::vector<const int32_t*> rows(plan.taps);
        for (uint64_t z = 0; z < in.layers; ++z) {
            const int32_t* layer = in.data.data() + z * width * in.height;
            for (uint64_t i = 0; i < out_height; ++i) {
                plan_rows(plan, i, layer, width, rows);
                int32_t* dst = out->place();
                vfilt_row<NT>(rows.data(), plan.coef.data() + i * plan.taps, plan.taps, width,
                              clip_max, acc.data(), dst);
                out->put(dst, width);
            }
        }
    }
};

// The samples that a sweep carries over from another frame (see CarriedSamples), in shares
// handed to the rows that move them, and the rest at the sweep's end. The samples are split over
// the sweep's input rows, a part of equal size to each (a row's samples when the frames hold as
// many), and a part goes out only once the sweep has read its row: so the carried samples may go
// over the input that the sweep reads. Its storage is had when it is made, which is after every
// other storage of the sweep.
template <Isa isa>
class Carry {
  public:
    Carry(CarriedSamples* carried, uint64_t sweep_rows) : carried_(carried) {
        if (carried == nullptr) return;
        carried->started = true;
        const uint64_t n = carried->from->size();
        // Storage of its own, from the pool, is read no sooner than the next frame: it is
        // streamed.
        stream_ = carried->to->empty();
        if (stream_) *carried->to = sample_pool::take(n);
        // Samples that stay where they lie as they are need no pass.
        const bool moves = carried->to != carried->from || carried->shift.moves();
        from_ = carried->from->data();
        to_ = carried->to->data();
        shift_ = carried->shift;
        total_ = moves ? n : 0;
        part_ = sweep_rows == 0 ? total_ : (total_ + sweep_rows - 1) / sweep_rows;
    }
    // The share of the parts of the first `rows` input rows not handed out yet, which the
    // receiver moves.
    QUORIX_KERNEL_INLINE CarriedShare through(uint64_t rows) {
        const uint64_t end = std::min(part_ * rows, total_);
        return take(end > moved_ ? end - moved_ : 0);
    }
    // The share of a row that moves none itself.
    QUORIX_KERNEL_INLINE void pass_through(uint64_t rows) { move_share<isa>(through(rows)); }
    QUORIX_KERNEL_INLINE void finish() {
        move_share<isa>(take(total_ - moved_));
        if (carried_ == nullptr) return;
#if QUORIX_X86_KERNELS
        if constexpr (isa == Isa::avx2) _mm_sfence();  // the streamed samples are seen first
#endif
        carried_->made = true;
    }

  private:
    QUORIX_KERNEL_INLINE CarriedShare take(uint64_t n) {
        CarriedShare s;
        s.from = from_ + moved_;
        s.to = to_ + moved_;
        s.n = n;
        s.shift = shift_;
        s.stream = stream_;
        s.next = s.from + n;
        moved_ += n;
        return s;
    }

    CarriedSamples* carried_;
    const int32_t* from_ = nullptr;
    int32_t* to_ = nullptr;
    SampleShift shift_;
    bool stream_ = false;
    uint64_t total_ = 0;
    uint64_t moved_ = 0;
    uint64_t part_ = 0;
};

// The sweep of the fused forms: each input row is read when the vertical taps first reach it and
// kept in the ring (rows.fill(row, ring row, carried share)), and each output row is made from
// the ring rows under its taps (rows.vertical(output, tap ring rows, tap input rows, the row's
// final place, carried share)). The input rows below the last row the taps reach are shifted and
// copied like the others (rows.pass(row)). The rows that compute move the shares of the carried
// samples: the input rows when Rows::kCarriedByInputRows, else the output rows, which may read
// the input rows in the ring once more. Every storage it needs is had before the first row.
template <Isa isa, class Ring, class Rows>
QUORIX_KERNEL_INLINE void ring_sweep(const FrameB<int>& in, const PassPlan& vplan,
                                     uint64_t out_height, uint64_t out_width, uint64_t stride,
                                     RowSink* out, Rows& rows, CarriedSamples* carried) {
    constexpr bool kByInput = Rows::kCarriedByInputRows;
    std::vector<Ring> ring(kRingRows * stride);
    std::vector<const Ring*> taps(vplan.taps);
    std::vector<uint64_t> tap_rows(vplan.taps);
    const uint64_t in_rows = in.height * in.layers;
    Carry<isa> carry(carried, in_rows);
    uint64_t done = 0;  // input rows (of all layers) read so far
    for (uint64_t z = 0; z < in.layers; ++z) {
        const uint64_t base = z * in.height;
        for (uint64_t i = 0; i < out_height; ++i) {
            const int32_t* index = vplan.index.data() + i * vplan.taps;
            const uint64_t need = base + static_cast<uint64_t>(index[vplan.taps - 1]);
            for (; done <= need; ++done)
                rows.fill(done, ring.data() + (done % kRingRows) * stride,
                          kByInput ? carry.through(done + 1) : CarriedShare{});
            for (unsigned t = 0; t < vplan.taps; ++t) {
                tap_rows[t] = base + static_cast<uint64_t>(index[t]);
                taps[t] = ring.data() + (tap_rows[t] % kRingRows) * stride;
            }
            // An output row moves the parts of the input rows that have left the ring, whose rows
            // no output row reads again.
            const CarriedShare share =
                kByInput || done <= kRingRows ? CarriedShare{} : carry.through(done - kRingRows);
            int32_t* dst = out->place();
            rows.vertical(i, taps.data(), tap_rows.data(), dst, share);
            out->put(dst, out_width);
        }
    }
    for (; done < in_rows; ++done) {
        rows.pass(done);
        carry.pass_through(done + 1);
    }
    carry.finish();
}

// The input side of a sweep: each input row is read once, shifted as read, and the shifted row
// copied to `copy` unless it is null.
struct SweepInput {
    const FrameB<int>& in;
    SampleShift shift;
    RowSink* copy;

    const int32_t* src(uint64_t r) const { return in.data.data() + r * in.width; }
    int32_t* copy_place() const { return copy ? copy->place() : nullptr; }
    void copied(const int32_t* row) const {
        if (copy) copy->put(row, in.width);
    }
    // The rows after row r, before row r is copied, and the share of carried samples that row r
    // moves.
    RowAhead ahead(uint64_t r, const CarriedShare& share) const {
        RowAhead a;
        a.carried = share;
        if (r + 1 >= in.height * in.layers) return a;
        a.src = src(r + 1);
        a.copy = copy ? copy->ahead(in.width) : nullptr;
        a.width = in.width;
        return a;
    }
    // A row that no output reads: only shifted into the copy.
    void pass(uint64_t r) const {
        if (copy == nullptr) return;
        int32_t* c = copy_place();
        shift_into(src(r), in.width, shift, c);
        copied(c);
    }
};

// What the rows of the horizontal-first form read and write, for both forms of the ring: the
// scratch shifts the input rows as the horizontal pass reads them.
struct HvRows : SweepInput {
    static constexpr bool kCarriedByInputRows = true;
    const RowPlan& hplan;
    const PassPlan& vplan;
    int32_t clip_max;
    RowScratch& scratch;
};

// The ring in 32 bits.
template <Isa isa, unsigned NV>
struct HvRowsWide : HvRows {
    std::vector<uint32_t> acc;  // hplan.n words of scratch
    QUORIX_KERNEL_INLINE void fill(uint64_t r, int32_t* ring_row, const CarriedShare& share) {
        int32_t* c = copy_place();
        hfilt_row<isa>(src(r), in.width, hplan, clip_max, scratch, ring_row, c, ahead(r, share));
        copied(c);
    }
    QUORIX_KERNEL_INLINE void vertical(uint64_t i, const int32_t* const* taps, const uint64_t*,
                                       int32_t* dst, const CarriedShare&) {
        vfilt_row<NV>(taps, vplan.coef.data() + i * vplan.taps, vplan.taps, hplan.n, clip_max,
                      acc.data(), dst);
    }
};

#if QUORIX_X86_KERNELS
// The ring in 16 bits: half the memory for the vertical pass to read, and two taps per
// multiply-add.
template <unsigned NV>
struct HvRowsNarrow : HvRows {
    const std::vector<uint32_t>& pairs;  // tap_pairs of vplan
    QUORIX_KERNEL_INLINE void fill(uint64_t r, int16_t* ring_row, const CarriedShare& share) {
        int32_t* c = copy_place();
        hfilt_row_narrow_avx2(src(r), in.width, hplan, clip_max, scratch, ring_row, c,
                              ahead(r, share));
        copied(c);
    }
    QUORIX_KERNEL_INLINE void vertical(uint64_t i, const int16_t* const* taps, const uint64_t*,
                                       int32_t* dst, const CarriedShare&) {
        const unsigned npairs = (vplan.taps + 1) / 2;
        // dst is the row's final place, which nothing reads soon: it is streamed.
        vfilt_row16_avx2<NV>(taps, pairs.data() + i * npairs, vplan.taps, hplan.n, clip_max, dst,
                             true);
    }
};
#endif

// Horizontal pass, then vertical pass, without the intermediate frame, on the input samples
// shifted by shift. The shifted input goes to `copy` on the way unless it is null, and the
// carried samples with it. Under AVX2 the ring holds 16-bit rows when the coefficients of both
// passes and clip_max fit 16 bits (every output of the horizontal pass then does).
template <unsigned NV>
struct HvFused {
    template <Isa isa>
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const RowPlan& hplan,
                                         const VerticalPlan& vertical, uint64_t out_height,
                                         int32_t clip_max, RowSink* out, RowSink* copy,
                                         SampleShift shift, CarriedSamples* carried) {
        const PassPlan& vplan = vertical.pass;
        RowScratch scratch(in.width, hplan, shift);
        const HvRows shared{{in, shift, copy}, hplan, vplan, clip_max, scratch};
#if QUORIX_X86_KERNELS
        if constexpr (isa == Isa::avx2) {
            if (hplan.coefs16 && clip_max >= 0 && clip_max <= INT16_MAX) {
                HvRowsNarrow<NV> rows{shared, vertical.pairs};
                if (!rows.pairs.empty()) {
                    // Room for a block of 16 beyond the last output, which the vertical pass
                    // reads (its outputs beyond the row are dropped).
                    const uint64_t stride = row_stride(hplan) + 16;
                    ring_sweep<isa, int16_t>(in, vplan, out_height, hplan.n, stride, out, rows,
                                             carried);
                    _mm_sfence();  // the streamed rows are seen before what the caller does next
                    return;
                }
            }
        }
#endif
        HvRowsWide<isa, NV> rows{shared, std::vector<uint32_t>(hplan.n)};
        ring_sweep<isa, int32_t>(in, vplan, out_height, hplan.n, row_stride(hplan), out, rows,
                                 carried);
    }
};

// What the rows of the vertical-first form read and write: the ring holds the shifted input
// rows, and each output row is the vertical pass of the rows under its taps, then the
// horizontal pass of that row (with a scratch that shifts nothing) into its final place.
struct VhRows : SweepInput {
    static constexpr bool kCarriedByInputRows = false;
    const PassPlan& vplan;
    const RowPlan& hplan;
    int32_t clip_max;
    RowScratch& hscratch;
    uint64_t filled = 0;  // the last input row read

    // The next input row to be read and the place of its copy, fetched while an output row is
    // made, and the share of carried samples that the output row moves.
    RowAhead next(const CarriedShare& share) const {
        RowAhead a;
        a.carried = share;
        if (filled + 1 >= in.height * in.layers) return a;
        a.src = src(filled + 1);
        a.copy = copy ? copy->place() : nullptr;
        a.width = in.width;
        return a;
    }
};

// The ring in 32 bits.
template <Isa isa, unsigned NV>
struct VhRowsWide : VhRows {
    std::vector<uint32_t> acc;  // in.width words of scratch
    std::vector<int32_t> vrow;  // the vertical pass of one output row
    VhRowsWide(const VhRows& shared) : VhRows(shared), acc(in.width), vrow(in.width) {}

    QUORIX_KERNEL_INLINE void fill(uint64_t r, int32_t* ring_row, const CarriedShare&) {
        int32_t* c = copy_place();
        SampleRange unused;
        shift_samples(src(r), in.width, shift, ring_row, unused);
        if (c) std::copy(ring_row, ring_row + in.width, c);
        copied(c);
        filled = r;
    }
    QUORIX_KERNEL_INLINE void vertical(uint64_t i, const int32_t* const* taps, const uint64_t*,
                                       int32_t* dst, const CarriedShare& share) {
        vfilt_row<NV>(taps, vplan.coef.data() + i * vplan.taps, vplan.taps, in.width, clip_max,
                      acc.data(), vrow.data());
        hfilt_row<isa>(vrow.data(), in.width, hplan, clip_max, hscratch, dst, nullptr, next(share));
    }
};

#if QUORIX_X86_KERNELS
// The ring in 16 bits, and the vertical pass of an output row straight into the 16-bit padded
// row of the horizontal pass. An output row whose taps reach a row beyond 16 bits takes the
// 32-bit form, on the shifted rows as the copy holds them or as the input gives them.
template <unsigned NV>
struct VhRowsNarrow : VhRows {
    const std::vector<uint32_t>& pairs;  // tap_pairs of vplan
    std::array<bool, kRingRows> fits{};  // of each ring row: its samples fit 16 bits
    const int32_t* copy_rows;            // the copy's first row, or null
    std::vector<int32_t> shifted;        // the taps' rows shifted again, without a copy
    std::vector<const int32_t*> wide_taps;
    std::vector<uint32_t> acc;
    std::vector<int32_t> vrow;
    VhRowsNarrow(const VhRows& shared, const std::vector<uint32_t>& tap_pairs)
        : VhRows(shared),
          pairs(tap_pairs),
          copy_rows(copy ? copy->place() : nullptr),
          shifted(copy == nullptr && shift.moves() ? vplan.taps * in.width : 0),
          wide_taps(vplan.taps),
          acc(in.width),
          vrow(in.width) {}

    QUORIX_KERNEL_INLINE void fill(uint64_t r, int16_t* ring_row, const CarriedShare&) {
        int32_t* c = copy_place();
        fits[r % kRingRows] = narrow_row16_avx2(src(r), in.width, shift, ring_row, c);
        copied(c);
        filled = r;
    }
    QUORIX_KERNEL_INLINE void vertical(uint64_t i, const int16_t* const* taps,
                                       const uint64_t* tap_rows, int32_t* dst,
                                       const CarriedShare& share) {
        for (unsigned t = 0; t < vplan.taps; ++t)
            if (!fits[tap_rows[t] % kRingRows]) return vertical_wide(i, tap_rows, dst, share);
        const unsigned npairs = (vplan.taps + 1) / 2;
        vfilt_row16_narrow_avx2<NV>(taps, pairs.data() + i * npairs, vplan.taps, in.width, clip_max,
                                    hscratch.pad16.data() + kRowPad);
        pad_row16_edges(hscratch);
        hfilt_row16_avx2(hscratch.pad16.data(), hplan, clip_max, dst, next(share));
    }
    void vertical_wide(uint64_t i, const uint64_t* tap_rows, int32_t* dst,
                       const CarriedShare& share) {
        for (unsigned t = 0; t < vplan.taps; ++t) {
            const uint64_t r = tap_rows[t];
            if (copy_rows != nullptr) {
                wide_taps[t] = copy_rows + r * in.width;
            } else if (!shift.moves()) {
                wide_taps[t] = src(r);
            } else {
                int32_t* s = shifted.data() + t * in.width;
                shift_into(src(r), in.width, shift, s);
                wide_taps[t] = s;
            }
        }
        vfilt_row<NV>(wide_taps.data(), vplan.coef.data() + i * vplan.taps, vplan.taps, in.width,
                      clip_max, acc.data(), vrow.data());
        hfilt_row<Isa::avx2>(vrow.data(), in.width, hplan, clip_max, hscratch, dst, nullptr,
                             next(share));
    }
};
#endif

// Vertical pass, then horizontal pass, without the intermediate frame, on the input samples
// shifted by shift; the ring holds input rows. The shifted input goes to `copy` on the way unless
// it is null, and the carried samples with it. Under AVX2 the ring holds 16-bit rows when the
// coefficients of both passes and clip_max fit 16 bits (every output of the vertical pass then
// does).
template <unsigned NV>
struct VhFused {
    template <Isa isa>
    static QUORIX_KERNEL_INLINE void run(const FrameB<int>& in, const VerticalPlan& vertical,
                                         const RowPlan& hplan, uint64_t out_height,
                                         int32_t clip_max, RowSink* out, RowSink* copy,
                                         SampleShift shift, CarriedSamples* carried) {
        const PassPlan& vplan = vertical.pass;
        RowScratch hscratch(in.width, hplan, SampleShift{});
        const VhRows shared{{in, shift, copy}, vplan, hplan, clip_max, hscratch};
#if QUORIX_X86_KERNELS
        if constexpr (isa == Isa::avx2) {
            if (hplan.coefs16 && clip_max >= 0 && clip_max <= INT16_MAX) {
                VhRowsNarrow<NV> rows(shared, vertical.pairs);
                if (!rows.pairs.empty()) {
                    // Room for a block of 16 beyond the last sample, which the vertical pass
                    // reads (its outputs beyond the row are dropped).
                    ring_sweep<isa, int16_t>(in, vplan, out_height, hplan.n, in.width + 16, out,
                                             rows, carried);
                    return;
                }
            }
        }
#endif
        VhRowsWide<isa, NV> rows(shared);
        ring_sweep<isa, int32_t>(in, vplan, out_height, hplan.n, in.width, out, rows, carried);
    }
};

// Largest sample read as unsigned: a negative sample counts as above every bound.
struct UnsignedMax {
    template <Isa>
    static QUORIX_KERNEL_INLINE void run(const int32_t* p, uint64_t n, uint32_t* result) {
        uint32_t m = 0;
        for (uint64_t i = 0; i < n; ++i) {
            const uint32_t v = static_cast<uint32_t>(p[i]);
            m = v > m ? v : m;
        }
        *result = m;
    }
};

// The output header (sizes only, depth and fixed_depth 0) with its samples from the pool, each
// of which the kernel writes through a RowSink.
FrameB<int> empty_result(uint64_t width, uint64_t height, uint64_t layers) {
    FrameB<int> r;
    r.width = width;
    r.height = height;
    r.layers = layers;
    r.data = sample_pool::take(r.sample_count());
    return r;
}

// The frame that a pass turns in into: its sizes only.
Dim pass_output(const Dim& in, uint64_t width, uint64_t height) {
    Dim d;
    d.width = width;
    d.height = height;
    d.layers = in.layers;
    return d;
}

// The checks of both passes, in the order that the two passes one after the other meet them.
void check_scale_inputs(const Dim& in, const ScaleSetup& s) {
    if (!s.vertical_first) {
        check_pass_inputs(in, s.h.coefs, s.h.size);
        check_pass_inputs(pass_output(in, s.h.size, in.height), s.v.coefs, s.v.size);
    } else {
        check_pass_inputs(in, s.v.coefs, s.v.size);
        check_pass_inputs(pass_output(in, in.width, s.v.size), s.h.coefs, s.h.size);
    }
}

// Route of a 7-tap horizontal set and vertical taps that fit the ring, in either order: one
// sweep over the input, which reads each input row once, through the tap, with the carried
// samples.
FrameB<int> scale_through_ring(const FrameB<int>& in, const ScaleSetup& s,
                               const VerticalPlan& vplan, const InputTap& tap,
                               CarriedSamples* carried) {
    const std::shared_ptr<const RowPlan> plan = row_plan(s.h.coefs, s.h.size, s.h.tinc, in.width);
    const RowPlan& hplan = *plan;
    FrameB<int> out = empty_result(s.h.size, s.v.size, in.layers);
    RowSink sink(out.data);
    std::optional<RowSink> copy_sink;
    if (tap.copy != nullptr) copy_sink.emplace(*tap.copy);
    RowSink* copy = copy_sink ? &*copy_sink : nullptr;
    if (!s.vertical_first)
        run_for_taps<HvFused>(vplan.pass.taps, in, hplan, vplan, s.v.size, s.clip_max, &sink, copy,
                              tap.shift, carried);
    else
        run_for_taps<VhFused>(vplan.pass.taps, in, vplan, hplan, s.v.size, s.clip_max, &sink, copy,
                              tap.shift, carried);
    return out;
}

// The routes of any other pair, which read a frame as it is: the two passes one after the
// other.
FrameB<int> scale_in_turn(const FrameB<int>& in, const ScaleSetup& s) {
    if (!s.vertical_first)
        return vfilt_fast(hfilt_fast(in, s.h.coefs, s.h.size, s.h.tinc, s.clip_max), s.v.coefs,
                          s.v.size, s.v.tinc, s.clip_max);
    return hfilt_fast(vfilt_fast(in, s.v.coefs, s.v.size, s.v.tinc, s.clip_max), s.h.coefs,
                      s.h.size, s.h.tinc, s.clip_max);
}

// dst = the samples of src, over dst's own, which are as many.
void write_copy(const Samples& src, Samples& dst) {
    if (&src != &dst) std::copy(src.begin(), src.end(), dst.begin());
}

}  // namespace

FrameB<int> hfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_width,
                       uint32_t tinc, int clip_max) {
    check_pass_inputs(in, coefs, out_width);
    FrameB<int> out = empty_result(out_width, in.height, in.layers);
    RowSink sink(out.data);
    if (coefs.width == kFilterTaps) {
        const std::shared_ptr<const RowPlan> plan = row_plan(coefs, out_width, tinc, in.width);
        run_kernel<HfiltFrame>(in, *plan, clip_max, &sink);
    } else {
        const PassPlan plan = hplan_for(coefs, out_width, tinc, in.width);
        run_kernel<HfiltFrameGeneric>(in, plan, out_width, clip_max, &sink);
    }
    return out;
}

FrameB<int> vfilt_fast(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_height,
                       uint32_t tinc, int clip_max) {
    check_pass_inputs(in, coefs, out_height);
    const std::shared_ptr<const VerticalPlan> plan =
        vertical_plan(coefs, out_height, tinc, in.height);
    FrameB<int> out = empty_result(in.width, out_height, in.layers);
    RowSink sink(out.data);
    run_for_taps<VfiltFrame>(plan->pass.taps, in, plan->pass, out_height, clip_max, &sink);
    return out;
}

FrameB<int> scale_fast(const FrameB<int>& in, const ScaleSetup& setup, const InputTap& tap,
                       CarriedSamples* carried) {
    check_scale_inputs(in, setup);
    // The copy's room comes before anything is written, so that nothing fails once it begins.
    if (tap.copy != nullptr) resize_samples_for_overwrite(*tap.copy, in.data.size());
    if (setup.h.coefs.width == kFilterTaps) {
        const std::shared_ptr<const VerticalPlan> vplan =
            vertical_plan(setup.v.coefs, setup.v.size, setup.v.tinc, in.height);
        if (vplan->fits_ring) return scale_through_ring(in, setup, *vplan, tap, carried);
    }
    // The other routes read the shifted input as a frame of its own, and the copy comes after
    // the passes, whose storage may still fail to come.
    if (!tap.shift.moves()) {
        FrameB<int> out = scale_in_turn(in, setup);
        if (tap.copy != nullptr) write_copy(in.data, *tap.copy);
        return out;
    }
    FrameB<int> shifted;
    static_cast<Dim&>(shifted) = static_cast<const Dim&>(in);
    shifted.data = sample_pool::take(in.data.size());
    shift_into(in.data.data(), in.data.size(), tap.shift, shifted.data.data());
    FrameB<int> out = scale_in_turn(shifted, setup);
    if (tap.copy != nullptr) write_copy(shifted.data, *tap.copy);
    sample_pool::give_back(shifted.release_samples());
    return out;
}

bool samples_within(const FrameB<int>& f, int max_sample) {
    if (max_sample < 0) return false;
    uint32_t m = 0;
    run_kernel<UnsignedMax>(f.data.data(), static_cast<uint64_t>(f.data.size()), &m);
    return m <= static_cast<uint32_t>(max_sample);
}
