#include "scaler/coeff.h"

#include "frame/expression.h"
#include "frame/frame_ops.h"
#include "scaler/polyphase.h"

namespace {

// The taps of the kFilterPhases phases of one set, from its words at `words`, to `out` in
// (tap, phase) order.
void decode_set_words(const unsigned int* words, int* out) {
    for (unsigned p = 0; p < kFilterPhases; ++p) {
        const unsigned int* w = words + p * kWordsPerPhase;
        for (unsigned k = 0; k < kFilterTaps; ++k) {
            const uint32_t byte =
                (w[(kCoeffBits * k) / kWordBits] >> ((kCoeffBits * k) % kWordBits)) & kCoeffMask;
            const int v = static_cast<int>(byte);
            out[p * kFilterTaps + k] = v >= kCoeffSignBit ? v - (kCoeffSignBit << 1) : v;
        }
    }
}

}  // namespace

FrameB<int> decode_coeff_table(const unsigned int* lut, unsigned long long n) {
    // Word by word: the whole-frame form below spends most of its time on its temporaries.
    // Any other length fails in the reference form's reshape: calling it gives that failure and
    // its message without a second copy of them here.
    if (n != kCoeffTableWords) return decode_coeff_table_ref(lut, n);
    FrameB<int> result(kFilterTaps, kFilterPhases, kCoeffSets);
    for (unsigned s = 0; s < kCoeffSets; ++s)
        decode_set_words(lut + s * kWordsPerSet,
                         result.data.data() + s * kFilterPhases * kFilterTaps);
    return result;
}

FrameB<int> decode_coeff_set(const unsigned int* lut, uint32_t coefset) {
    // A pass reads one set of the table: the other 31 are not decoded.
    FrameB<int> result(kFilterTaps, kFilterPhases, 1);
    decode_set_words(lut + (coefset & kCoeffSetMask) * kWordsPerSet, result.data.data());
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
