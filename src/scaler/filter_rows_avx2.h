// The AVX2 forms of the rows of the fast polyphase passes, called by the AVX2 build of the
// drivers (filters.cpp) where the coefficients and samples fit 16 bits.
#pragma once

#include <cstdint>

#include "frame/cpu_dispatch.h"
#include "scaler/filter_plans.h"
#include "scaler/filter_rows.h"

#if QUORIX_X86_KERNELS

// The row in 16 bits at d, shifted, and a copy of the shifted row to `copy` unless it is null.
// False when a sample does not fit 16 bits; the copy is complete either way.
QUORIX_TARGET_AVX2 bool narrow_row16_avx2(const int32_t* src, uint64_t width, SampleShift shift,
                                          int16_t* d, int32_t* copy);

// The padded row in 16 bits, shifted, and a copy of the shifted row to `copy` unless it is
// null. False when a sample does not fit 16 bits; the copy is complete either way.
QUORIX_TARGET_AVX2 bool pad_row16_avx2(const int32_t* src, uint64_t width, RowScratch& s,
                                       int32_t* copy);

// Outputs of one row from the 16-bit padded row into dst, exactly plan.n of them; Out is
// int16_t (only when clip_max fits 16 bits) or int32_t. The rows ahead are fetched a cache line
// per group, and the share of carried samples of ahead moved on the way.
template <class Out>
QUORIX_TARGET_AVX2 void hfilt_row16_avx2(const int16_t* p, const RowPlan& plan, int32_t clip_max,
                                         Out* dst, const RowAhead& ahead);

// The horizontal pass of a row with 16-bit outputs, for a plan of 16-bit coefficients and a
// clip_max that fits 16 bits: every output lies within 0..clip_max. The shifted row is also
// copied to `copy` unless it is null, and the share of carried samples of ahead moved.
QUORIX_TARGET_AVX2 void hfilt_row_narrow_avx2(const int32_t* src, uint64_t width,
                                              const RowPlan& plan, int32_t clip_max,
                                              RowScratch& scratch, int16_t* dst, int32_t* copy,
                                              const RowAhead& ahead);

// One output row of the vertical pass from 16-bit rows, which hold 16 samples beyond width,
// weighed by pairs (tap_pairs of the plan) of `taps` taps (NT when it is not 0). With `stream`,
// dst is the output's final storage, written around the caches.
template <unsigned NT>
QUORIX_TARGET_AVX2 void vfilt_row16_avx2(const int16_t* const* rows, const uint32_t* pairs,
                                         unsigned taps, uint64_t width, int32_t clip_max,
                                         int32_t* dst, bool stream);

// One output row of the vertical pass from 16-bit rows, which hold 16 samples beyond width, in
// 16 bits: exactly width outputs, for a clip_max that fits 16 bits.
template <unsigned NT>
QUORIX_TARGET_AVX2 void vfilt_row16_narrow_avx2(const int16_t* const* rows, const uint32_t* pairs,
                                                unsigned taps, uint64_t width, int32_t clip_max,
                                                int16_t* dst);

// The share in the AVX2 build.
QUORIX_TARGET_AVX2 void move_share_avx2(const CarriedShare& s);

// dst[i] = src[i] shifted by shift, for i < n; dst may be src. With `stream`, dst (apart from
// src) is written around the caches, and the caller fences the stores before the samples are
// read.
QUORIX_TARGET_AVX2 void shift_row_avx2(const int32_t* src, uint64_t n, SampleShift shift,
                                       int32_t* dst, bool stream);

#endif
