/*
 * Each pass turns every output into an input index and a phase, picks that phase's coefficients,
 * then accumulates one tap slot at a time: gather the samples the slot reads for all outputs,
 * multiply by the slot's weights, add to the sum. Rounding comes once, after the last slot, so the
 * sums keep their full precision until then. The passes share all helpers and differ in the axis,
 * the tap order and whether positions start half a phase in.
 */
#include "scaler/filters_ref.h"

#include "frame/expression.h"
#include "frame/frame_ops.h"
#include "scaler/polyphase.h"

namespace {

// Input sample index (ipos) and phase of every output, as n x 1 x 1 frames.
struct Positions {
    FrameB<int> ipos;
    FrameB<int> phase;
};

// With 32 phases and tinc 0x180000, output 1 is at position 48: index 1, phase 16. The half-phase
// offset makes it 64: index 2, phase 0.
Positions output_positions(uint64_t n, uint32_t tinc, uint64_t phases, bool half_phase) {
    const int p = static_cast<int>(phases);
    FrameB<int> pos(n, 1, 1);
    for (uint64_t i = 0; i < n; ++i) pos.data[i] = filter_position(tinc, phases, i);
    if (half_phase) pos = pos + p / 2;
    // The quotient needs a frame of its own, because the next statement turns pos into the
    // remainder.
    FrameB<int> ipos(pos / p);
    pos -= ipos * p;
    return {std::move(ipos), std::move(pos)};
}

// Slot t reads input ipos + t - taps / 2. Reverse gives it tap taps - 1 - t, forward gives it tap
// t, and shifted_up gives it tap t - 1.
enum class TapOrder { reverse, forward, shifted_up };

// T x n x 1: element (t, i) is the coefficient of tap slot t of output i.
FrameB<int> per_output_coefs(const FrameB<int>& coefs, const FrameB<int>& phase, TapOrder order) {
    const int64_t taps = static_cast<int64_t>(coefs.width);
    const uint64_t n = phase.width;
    FrameB<int> c(taps, n, 1);
    for (uint64_t i = 0; i < n; ++i) {
        const int64_t ph = phase.data[i];
        const int64_t y = static_cast<int64_t>(i);
        switch (order) {
            case TapOrder::reverse:
                c.set(coefs.get(taps - 1, ph, 0, 0, ph, 0, -1, 1, 1), 0, y, 0, taps - 1, y, 0, 1, 1,
                      1);
                break;
            case TapOrder::forward:
                c.set(coefs.get(0, ph, 0, taps - 1, ph, 0, 1, 1, 1), 0, y, 0, taps - 1, y, 0, 1, 1,
                      1);
                break;
            case TapOrder::shifted_up:
                // Slot 0 is left at the new frame's zero and the last tap is dropped. With 7 taps,
                // taps 0..5 land in slots 1..6 and read inputs ipos - 2 to ipos + 3.
                if (taps > 1)
                    c.set(coefs.get(0, ph, 0, taps - 2, ph, 0, 1, 1, 1), 1, y, 0, taps - 1, y, 0, 1,
                          1, 1);
                break;
        }
    }
    return c;
}

// Clamped input index of tap slot t for every output.
FrameB<int> slot_index(const FrameB<int>& ipos, int64_t t, int64_t taps, uint64_t in_size) {
    // Clamping repeats the edge sample: with 7 taps and ipos 0, slots 0 to 3 all read sample 0.
    FrameB<int> idx(ipos + static_cast<int>(t - taps / 2));
    idx.clip(0, static_cast<int>(in_size - 1));
    return idx;
}

// A sum of 95 gives 127 >> 6 = 1 and 96 gives 2; negative sums become 0 before the shift. The
// caller's frame is moved from, so it must not be read afterwards.
FrameB<int> round_result(FrameB<int>& result) {
    result = max(0, result + kRoundOffset);
    result = result >> static_cast<int>(kCoeffGainBits);
    return std::move(result);
}

}  // namespace

FrameB<int> hfilt_ref(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_width,
                      uint32_t tinc) {
    const Positions pp = output_positions(out_width, tinc, coefs.height, true);
    const FrameB<int> c = per_output_coefs(coefs, pp.phase, TapOrder::reverse);
    const int64_t taps = static_cast<int64_t>(coefs.width);
    FrameB<int> result(out_width, in.height, in.layers);
    for (int64_t t = 0; t < taps; ++t) {
        const FrameB<int> idx = slot_index(pp.ipos, t, taps, in.width);
        FrameB<int> gathered(out_width, in.height, in.layers);
        for (uint64_t i = 0; i < out_width; ++i) {
            const int64_t x = idx.data[i];
            const int64_t xo = static_cast<int64_t>(i);
            gathered.set(in.get(x, 0, 0, x, -1, -1, 1, 1, 1), xo, 0, 0, xo, -1, -1, 1, 1, 1);
        }
        // Slot t is a row of c running along y, so it is transposed to run along x before tiling.
        const FrameB<int> weights =
            repmat(transpose(c.get(t, 0, 0, t, -1, 0, 1, 1, 1)), 1, in.height, in.layers);
        result += gathered * weights;
    }
    return round_result(result);
}

FrameB<int> vfilt_ref(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_height,
                      uint32_t tinc) {
    // Exactly 1:1 counts as not down, so every position there falls on phase 0.
    const bool down = vfilt_down_mode(tinc);
    const Positions pp = output_positions(out_height, tinc, coefs.height, down);
    const FrameB<int> c =
        per_output_coefs(coefs, pp.phase, down ? TapOrder::forward : TapOrder::shifted_up);
    const int64_t taps = static_cast<int64_t>(coefs.width);
    FrameB<int> result(in.width, out_height, in.layers);
    for (int64_t t = 0; t < taps; ++t) {
        const FrameB<int> idx = slot_index(pp.ipos, t, taps, in.height);
        FrameB<int> gathered(in.width, out_height, in.layers);
        for (uint64_t i = 0; i < out_height; ++i) {
            const int64_t y = idx.data[i];
            const int64_t yo = static_cast<int64_t>(i);
            gathered.set(in.get(0, y, 0, -1, y, -1, 1, 1, 1), 0, yo, 0, -1, yo, -1, 1, 1, 1);
        }
        // The slot's weights already run along y, as the output rows do, so no transpose is
        // needed.
        const FrameB<int> weights =
            repmat(c.get(t, 0, 0, t, -1, 0, 1, 1, 1), in.width, 1, in.layers);
        result += gathered * weights;
    }
    return round_result(result);
}
