// Hardware-exact arithmetic helpers of the block: fixed-point log and power,
// saturating and reciprocal-table division, piecewise-linear lookup, CRC units,
// the noise source, blending, Bayer phase change and tiling.
#pragma once

#include <cstdint>

#include "frame/frame.h"

// ---------------------------------------------------------------------------
// Fixed-point logarithm, power and saturating division

// Q4.12: 4 integer bits and 12 fraction bits in a 16-bit unsigned value.
constexpr int kQ412FracBits = 12;
constexpr int kQ412Bits = 16;

// 4096 * log2(x) in Q4.12, truncated by the squaring unit; 0 for x = 0.
int log2_hw(uint32_t x);

// 2^(a / 4096) for a Q4.12 exponent a, truncated by the multiplier chain.
int pow2_hw(uint32_t a);

// a / b truncated toward zero, limited above to 2^bits - 1; b = 0 gives the
// limit. Widths of 32 or more and quotients that do not fit 32 bits below are
// refused.
int32_t serial_divide(int64_t a, int64_t b, uint8_t bits);

// ---------------------------------------------------------------------------
// Reciprocal-table division and piecewise-linear lookup

// Entries of the reciprocal curve: one per 5-bit table index, plus the end point.
constexpr int kRecipIndexBits = 5;
constexpr uint64_t kRecipTableSize = (uint64_t{1} << kRecipIndexBits) + 1;

// Reciprocal curve, about 2^21 / (32 + i).
extern const uint32_t II_table[kRecipTableSize];
// The same curve at 32-bit precision, a little below 2^37 / (32 + i).
extern const uint32_t II_master_table[kRecipTableSize];

// Piecewise-linear lookup of every sample of in through a table of n entries;
// each interval covers 2^(bits - floor(log2(n - 1))) input values. T is the
// table's element type, W the type of the interpolation product.
template <class T, class W>
FrameB<int> apply_lut(const T* lut, uint64_t n, const FrameB<int>& in, uint8_t bits);

// The same lookup with the table given as a frame of one row or one column.
FrameB<int> apply_lut(const FrameB<int>& lut, const FrameB<int>& in, uint8_t bits);

// num * 2^(2d - 11) / den per sample through the reciprocal unit of precision d
// whose normaliser counts at most b leading bits; the scalar form rounds down.
FrameB<long long> quorix_divider(int32_t num, const FrameB<int>& den, uint8_t b, uint8_t d);
// Frame numerator of the sizes of den; rounds toward zero.
FrameB<long long> quorix_divider(const FrameB<int>& num, const FrameB<int>& den, uint8_t b,
                                 uint8_t d);

// Reciprocal of every sample of in from the short table shifted right by s,
// with the normalising shift of each sample.
void quorix_over(FrameB<int>& recip, FrameB<int>& shift, const FrameB<int>& in, uint8_t d,
                 uint8_t s);
// As quorix_over, but d from 17 on uses the 32-bit table and ignores s.
void quorix_over2(FrameB<int>& recip, FrameB<int>& shift, const FrameB<int>& in, uint8_t d,
                  uint8_t s);

// ---------------------------------------------------------------------------
// CRC units (most significant bit first, no reflection, no final xor)

// The bit-serial CRC-16 unit over the 16-bit units of 32-bit words, low half
// first; long inputs take byte steps with the same result.
struct CRC16 {
    uint8_t width;  // bits per data word; width / 16 units are taken per word
    uint16_t poly;  // generator polynomial without the x^16 term

    // data must hold n * (width / 16) 16-bit units.
    uint16_t calculate(const uint32_t* data, uint64_t n, uint16_t init) const;
};

namespace func_detail {
// Reference bit-serial form of CRC16::calculate over a count of 16-bit units.
uint16_t crc16_serial(uint16_t poly, const uint32_t* data, uint64_t units, uint16_t init);
}  // namespace func_detail

// Lookup table of the CRC-16 for a table-driven form taking bits bits per step.
struct CRC16F {
    uint8_t width;
    uint16_t poly;

    static constexpr int kMaxIndexBits = 16;

    // table must hold max(2, 2^bits) entries; bits above 16 are refused.
    void fill_table(uint16_t* table, int32_t bits);
};

// Table-driven CRC-32 (polynomial 0x04C11DB7) over symbols of 1 to 63 bits,
// consuming up to 256 symbols per table step.
class CRC32 {
  public:
    static constexpr int N = 256;   // byte values, rows and symbols per block
    static constexpr int Nm = 256;  // the same count
    static constexpr int kLanes = 4;
    static constexpr uint32_t kPoly = 0x04C11DB7u;
    static constexpr int kMaxSymbolBits = 63;

    explicit CRC32(uint8_t w);

    // Register after entering count symbols, one per item, starting from init.
    uint32_t calculate(uint32_t init, const uint32_t* items, uint64_t count) const;

    // (b, k, p): register byte b of lane p advanced through k + 1 symbols.
    FrameB<unsigned int> register_table;
    // (b, k, p): symbol byte b of lane p entered k symbols before a block's end.
    FrameB<unsigned int> symbol_table;

    // (b, j, p): b(x) * x^(8p + j + 1) mod P; shared by all objects.
    static FrameB<unsigned int> crc32_core_tablem;
    // (b, 0, p): b(x) * x^(32 + 8p) mod P; shared by all objects.
    static FrameB<unsigned int> crc32_core_tablem2;

  private:
    static void build_core_tables();
};

// ---------------------------------------------------------------------------
// Noise source: 16-bit LFSR x^16 + x^15 + x^13 + x^4 + 1

class NoiseGen {
  public:
    static constexpr int kTableSize = 272;
    static constexpr int kBlock = 240;  // samples per block step
    static constexpr uint16_t kFeedback = 0xA011;

    NoiseGen();

    // width x height x 1 frame of the successive register states after seed.
    FrameB<int> generate(uint16_t seed, uint64_t width, uint64_t height) const;

    // Entry i: the state i + 1 steps after the state 1.
    static uint16_t noise_table[kTableSize];
};

// ---------------------------------------------------------------------------
// Blending, Bayer phase and tiling

// clip(b + (alpha + 1) * (a - b) / 2^shift, 0, 2^bits - 1), division toward zero.
FrameB<int> blend_bit(const FrameB<int>& a, const FrameB<int>& b, uint32_t alpha, uint8_t bits,
                      uint8_t shift);
// The same with one weight per sample.
FrameB<int> blend_bit(const FrameB<int>& a, const FrameB<int>& b, const FrameB<int>& alpha,
                      uint8_t bits, uint8_t shift);

// Bayer start phase change: flags bit 0 swaps column pairs, bit 1 row pairs.
FrameB<int> apply_rggb_start(const FrameB<int>& in, uint8_t flags);

// Tiles in to width x height, cropping surplus at the right and bottom.
FrameB<int> repeat_matrix(const FrameB<int>& in, uint64_t width, uint64_t height);
