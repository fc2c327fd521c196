// Fixed-point logarithm, power and saturating division units.
#include "func/func.h"

#include <cstdint>

#include "model/crossplatform.h"

namespace {

constexpr uint32_t kQ412Max = (1u << kQ412Bits) - 1;
// The top mantissa bit: values are normalised until it is set.
constexpr uint32_t kNormBit = 1u << (kQ412Bits - 1);
// Mantissa: bits 3 to 15 of the normalised value, 1.0 at bit 12.
constexpr int kMantDropBits = kQ412Bits - 1 - kQ412FracBits;
constexpr uint32_t kMantMask = kQ412Max & ~((1u << kMantDropBits) - 1);
// A squared mantissa of 2.0 or more (24 fraction bits) yields a fraction bit 1.
constexpr uint32_t kSquareTwo = (2u << (2 * kQ412FracBits)) - 1;

// Roots of two in Q19: K[k] = floor(2^19 * 2^(2^-k)), k = 1 ... 12.
constexpr int kRootFracBits = 19;
constexpr uint32_t kRootTable[kQ412FracBits] = {741455, 623487, 571740, 547500, 535768, 529997,
                                                527134, 525709, 524998, 524643, 524465, 524376};
// The running power carries 4 fraction bits.
constexpr int kPowFracBits = 4;

int32_t times_root(int32_t r, uint32_t root) {
    const uint64_t p = static_cast<uint64_t>(static_cast<int64_t>(r) * static_cast<int64_t>(root));
    return static_cast<int32_t>(static_cast<uint32_t>(p >> kRootFracBits));
}

}  // namespace

int log2_hw(uint32_t x) {
    if (x == 0) return 0;
    int e = kQ412Bits - 1;
    while (x < kNormBit) {
        x <<= 1;
        --e;
    }
    uint32_t m = (x & kMantMask) >> kMantDropBits;
    int f = 0;
    for (int i = 0; i < kQ412FracBits; ++i) {
        m *= m;
        int bit = 0;
        if (m > kSquareTwo) {
            bit = 1;
            m >>= kQ412FracBits + 1;
        } else {
            m >>= kQ412FracBits;
        }
        f = 2 * f + bit;
    }
    return (e << kQ412FracBits) + f;
}

int pow2_hw(uint32_t a) {
    const int32_t sa = static_cast<int32_t>(a);
    int32_t r;
    int32_t h;
    int32_t b;
    // Integer bit 15 (times 2^8) selects the starting scale.
    if (sa <= 0x7FFF) {
        r = 1 << kPowFracBits;
        h = 1 << 8;
        b = sa;
    } else {
        r = 1 << (kPowFracBits + 8);
        h = 1 << 16;
        b = sa & 0x7FFF;
    }
    if (b > 0x3FFF) {  // bit 14: times 2^4
        b &= 0x3FFF;
        r = h;
    }
    if (b > 0x1FFF) {  // bit 13: times 2^2
        r *= 4;
        b &= 0x1FFF;
    }
    if (b > 0xFFF) {  // bit 12: times 2
        r *= 2;
        b &= 0xFFF;
    }
    uint32_t ub = static_cast<uint32_t>(b);
    for (int k = 1; k < kQ412FracBits; ++k) {
        const uint32_t t = 1u << (kQ412FracBits - k);
        if (ub >= t) {
            ub -= t;
            r = times_root(r, kRootTable[k - 1]);
        }
    }
    if (ub != 0) r = times_root(r, kRootTable[kQ412FracBits - 1]);
    return r >> kPowFracBits;
}

int32_t serial_divide(int64_t a, int64_t b, uint8_t bits) {
    if (bits > 31) MODEL_ERROR("serial_divide: width " << unsigned(bits) << " exceeds 31 bits");
    const int64_t max = (int64_t{1} << bits) - 1;
    if (b == 0) return static_cast<int32_t>(max);
    if (a == INT64_MIN && b == -1)
        MODEL_ERROR("serial_divide: quotient of " << a << " / " << b << " exceeds 64 bits");
    const int64_t q = a / b;
    if (q >= max) return static_cast<int32_t>(max);
    if (q < INT32_MIN)
        MODEL_ERROR("serial_divide: quotient of " << a << " / " << b << " is below -2^31");
    return static_cast<int32_t>(q);
}
