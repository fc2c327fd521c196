// Decoding of the packed coefficient tables into signed coefficient sets.
#pragma once

#include <cstdint>

#include "frame/frame.h"

// Decodes n table words into a 7 x 32 x 32 frame: tap k of phase p of set s at (k, p, s),
// each a signed 8-bit value. The table must hold exactly 2048 words.
FrameB<int> decode_coeff_table(const unsigned int* lut, unsigned long long n);
// The same, one plane of taps at a time in whole-frame operations.
FrameB<int> decode_coeff_table_ref(const unsigned int* lut, unsigned long long n);

// The 7 x 32 x 1 coefficient frame of set coefset (masked to 0..31) of a decoded table.
FrameB<int> select_coeff_set(const FrameB<int>& table, uint32_t coefset);

// The same set decoded straight from a table of 2048 words: select_coeff_set of
// decode_coeff_table, without the other sets.
FrameB<int> decode_coeff_set(const unsigned int* lut, uint32_t coefset);
