// Per-output tables of the fast polyphase passes: where each output reads its input and with
// which coefficients, built once per call so that the row loops only multiply, accumulate,
// round and clip. The portable rows (filter_rows.h), the AVX2 rows (filter_rows_avx2.h) and the
// drivers (filters.cpp) all read them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/frame.h"

// Per-output tables of one pass: output i uses slots [i * taps, (i + 1) * taps) of index
// (input column or row, already clamped into the frame) and coef.
struct PassPlan {
    unsigned taps = 0;
    std::vector<int32_t> index;
    std::vector<uint32_t> coef;  // coefficient bits, for wrap-around multiply-accumulate
};

// The plan of the horizontal pass of any set (the generic row-block form) and of the vertical
// pass, whose mode follows tinc.
PassPlan hplan_for(const FrameB<int>& coefs, uint64_t out_width, uint32_t tinc, uint64_t width);
PassPlan vplan_for(const FrameB<int>& coefs, uint64_t out_height, uint32_t tinc, uint64_t height);

// Shared checks of both passes, in the order the whole-frame computation meets them.
void check_pass_inputs(const Dim& in, const FrameB<int>& coefs, uint64_t n);

// Rows filtered side by side by the horizontal pass of a set with another tap count: the
// input rows are interleaved so that each tap reads kRowBlock neighbouring values.
constexpr unsigned kRowBlock = 8;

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

// The plan of the horizontal pass of a 7-tap set, row at a time.
RowPlan make_row_plan(const FrameB<int>& coefs, uint64_t n, uint32_t tinc, uint64_t in_width);

// Room for the outputs of a row plan, in whole groups.
inline uint64_t row_stride(const RowPlan& plan) {
    return plan.groups * kOutGroup;
}

// Horizontally filtered rows kept for the vertical pass of the fused form: a ring of rows,
// filled one row at a time as the vertical taps move down.
constexpr uint64_t kRingRows = 16;

// The ring serves vertical taps that move down the frame and span fewer rows than it holds;
// wrapped positions, which jump back up, take the two separate passes.
bool ring_fits(const PassPlan& vplan);

// Pairs of vertical taps, one 32-bit word each: tap 2k in the low half, tap 2k + 1 (0 past the
// last tap) in the high half, as the 16-bit multiply-add pairs them. Empty when a coefficient
// does not fit 16 bits.
std::vector<uint32_t> tap_pairs(const PassPlan& plan);

// The plan of the vertical pass and what the ring sweep reads of it: its tap pairs (see
// tap_pairs) and whether the ring serves it (see ring_fits).
struct VerticalPlan {
    PassPlan pass;
    std::vector<uint32_t> pairs;
    bool fits_ring = false;
};

// make_row_plan and vplan_for (with its pairs and ring fit), each kept for the next call with
// the same coefficient set, size, increment and input size: the three generations of a unit,
// and the units that follow while the registers and frame sizes stay, use one plan.
std::shared_ptr<const RowPlan> row_plan(const FrameB<int>& coefs, uint64_t n, uint32_t tinc,
                                        uint64_t in_width);
std::shared_ptr<const VerticalPlan> vertical_plan(const FrameB<int>& coefs, uint64_t out_height,
                                                  uint32_t tinc, uint64_t height);
// Drops the kept plans.
void forget_plans();
