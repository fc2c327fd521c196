#include "scaler/coeff.h"

#include "frame/expression.h"
#include "frame/frame_ops.h"
#include "scaler/polyphase.h"

FrameB<int> decode_coeff_table(const unsigned int* lut, unsigned long long n) {
    // Each scaler generation decodes both tables on every frame; the whole-frame form below
    // spends most of that time on its temporaries.
    // Any other length fails in the reference form's reshape: calling it gives that failure and
    // its message without a second copy of them here.
    if (n != kCoeffTableWords) return decode_coeff_table_ref(lut, n);
    FrameB<int> result(kFilterTaps, kFilterPhases, kCoeffSets);
    int* out = result.data.data();
    for (unsigned s = 0; s < kCoeffSets; ++s) {
        for (unsigned p = 0; p < kFilterPhases; ++p) {
            const unsigned int* words = lut + (s * kFilterPhases + p) * kWordsPerPhase;
            for (unsigned k = 0; k < kFilterTaps; ++k) {
                const uint32_t byte =
                    (words[(kCoeffBits * k) / kWordBits] >> ((kCoeffBits * k) % kWordBits)) &
                    kCoeffMask;
                const int v = static_cast<int>(byte);
                out[(s * kFilterPhases + p) * kFilterTaps + k] =
                    v >= kCoeffSignBit ? v - (kCoeffSignBit << 1) : v;
            }
        }
    }
    return result;
}

FrameB<int> decode_coeff_table_ref(const unsigned int* lut, unsigned long long n) {
    FrameB<int> result(kFilterTaps, kFilterPhases, kCoeffSets);
    FrameB<int> words(n, 1, 1);
    for (unsigned long long i = 0; i < n; ++i) words.data[i] = static_cast<int>(lut[i]);
    // Element (w, p, s) is word w of phase p of set s.
    const FrameB<int> table = reshape(words, kWordsPerPhase, kFilterPhases, kCoeffSets, 1);
    for (unsigned k = 0; k < kFilterTaps; ++k) {
        const int64_t w = (kCoeffBits * k) / kWordBits;
        const int shift = static_cast<int>((kCoeffBits * k) % kWordBits);
        const FrameB<int> plane = table.get(w, 0, 0, w, -1, -1, 1, 1, 1);
        result.set((plane >> shift) & static_cast<int>(kCoeffMask), k, 0, 0, k, -1, -1, 1, 1, 1);
    }
    // Bytes are two's complement: 128..255 stand for -128..-1.
    result.set(result - (kCoeffSignBit << 1), result >= kCoeffSignBit);
    return result;
}

FrameB<int> select_coeff_set(const FrameB<int>& table, uint32_t coefset) {
    const int64_t s = coefset & kCoeffSetMask;
    return table.get(0, 0, s, -1, -1, s, 1, 1, 1);
}
