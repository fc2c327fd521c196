// Fixed-point formats of the polyphase resizer and the per-output position rule shared by
// the fast and the reference filter passes.
#pragma once

#include <cstdint>

// Increments are unsigned fixed point with 20 fraction bits; 1.0 (1:1) is 0x100000.
constexpr unsigned kTincFracBits = 20;
constexpr uint32_t kUnityTinc = 1u << kTincFracBits;

// A coefficient set: 32 phases of 7 taps, each tap a signed 8-bit value.
constexpr unsigned kFilterTaps = 7;
constexpr unsigned kFilterPhases = 32;
constexpr unsigned kCoeffBits = 8;
constexpr uint32_t kCoeffMask = (1u << kCoeffBits) - 1u;
constexpr int kCoeffSignBit = 1 << (kCoeffBits - 1);

// Each table packs 32 sets; a phase takes two words, four taps in the first.
constexpr unsigned kCoeffSets = 32;
constexpr uint32_t kCoeffSetMask = kCoeffSets - 1u;
constexpr unsigned kWordBits = 32;
constexpr unsigned kWordsPerPhase = 2;
constexpr unsigned kWordsPerSet = kFilterPhases * kWordsPerPhase;
constexpr unsigned kCoeffTableWords = kCoeffSets * kWordsPerSet;

// A coefficient of 64 is a gain of 1: sums are rounded half up and divided by 64.
constexpr unsigned kCoeffGainBits = 6;
constexpr int kRoundOffset = 1 << (kCoeffGainBits - 1);

// Rounding of an accumulated sum (wrapped 32-bit): a negative result gives 0.
inline int32_t filter_round(uint32_t acc) {
    const int32_t a = static_cast<int32_t>(acc + static_cast<uint32_t>(kRoundOffset));
    return a < 0 ? 0 : a >> kCoeffGainBits;
}

// Position of output i in units of 1/phases of an input sample: the 64-bit product
// tinc * phases * i without its 20 fraction bits, low 32 bits read as signed.
inline int32_t filter_position(uint32_t tinc, uint64_t phases, uint64_t i) {
    const uint64_t p = static_cast<uint64_t>(tinc) * phases * i;
    return static_cast<int32_t>(static_cast<uint32_t>(p >> kTincFracBits));
}

// The vertical pass scales down with 7 taps and a half-phase offset above 1:1, and uses
// 6 taps without offset at 1:1 and when enlarging.
inline bool vfilt_down_mode(uint32_t tinc) {
    return tinc > kUnityTinc;
}
