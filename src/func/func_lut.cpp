// Piecewise-linear lookup and the reciprocal unit built on it.
#include <cstdint>
#include <string>
#include <type_traits>

#include "func/func.h"
#include "model/crossplatform.h"

const uint32_t II_table[kRecipTableSize] = {
    65538, 63552, 61682, 59920, 58256, 56682, 55190, 53776, 52430, 51152, 49934,
    48772, 47664, 46606, 45592, 44622, 43692, 42802, 41946, 41122, 40332, 39570,
    38838, 38132, 37452, 36794, 36160, 35546, 34954, 34382, 33828, 33290, 32770};

const uint32_t II_master_table[kRecipTableSize] = {
    0xFFF9CC39, 0xF831E6B7, 0xF0E7000C, 0xEA054E28, 0xE385B462, 0xDD5FDB42, 0xD78D35C0,
    0xD2064A82, 0xCCC699CE, 0xC7C87876, 0xC3070122, 0xBE7DDB82, 0xBA2A12FD, 0xB6071EB7,
    0xB212449D, 0xAE4878CB, 0xAAA71691, 0xA72BC55D, 0xA3D3D3E0, 0xA09DA6E4, 0x9D87232D,
    0x9A8E5761, 0x97B1AF05, 0x94EFDDD7, 0x9246CC43, 0x8FB611F5, 0x8D3BDF6A, 0x8AD6FA2D,
    0x8886DA3E, 0x8649D3C8, 0x841F36BD, 0x8207171C, 0x7FFCE61C};

namespace {

// Largest precision of the reciprocal unit: the normalised value is 32-bit.
constexpr int kRecipMaxBits = 32;
// The table index needs kRecipIndexBits bits below the leading one.
constexpr int kRecipMinBits = kRecipIndexBits + 1;
// The short table is scaled for a precision of 12 bits.
constexpr int kShortTableBits = 12;
// Fraction bits of the divider's product before rescaling by S.
constexpr int kDividerShift = 14;
// From this precision on quorix_over2 uses the 32-bit table.
constexpr int kMasterFromBits = 17;
// Above this precision the divider's table, shifted up from 12 bits, no longer
// holds positive signed 32-bit entries and its products change sign.
constexpr int kDividerMaxBits = 26;

int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Magnitude shifted right, sign put back: division by 2^sh toward zero.
template <class W>
W shift_toward_zero(W p, unsigned sh) {
    // Branch-free: m is all ones for a negative p, and (x ^ m) - m negates x then.
    using U = std::make_unsigned_t<W>;
    const U m = static_cast<U>(p < 0 ? -1 : 0);
    const U mag = (static_cast<U>(p) ^ m) - m;
    return static_cast<W>(((mag >> sh) ^ m) - m);
}

// k = floor(log2(n - 1)) for n >= 2, 0 below.
unsigned interval_log2(uint64_t n) {
    unsigned k = 0;
    for (uint64_t v = (n - 1) >> 1; v != 0; v >>= 1) ++k;
    return k;
}

// A table prepared for lookups: each interval covers 2^sh input values.
template <class T, class W>
class Lookup {
  public:
    Lookup(const T* lut, uint64_t n, uint8_t bits) : lut_(lut), last_index_(n - 1) {
        if (n == 0) MODEL_ERROR("apply_lut: the table has no entries");
        sh_ = static_cast<uint8_t>(bits - interval_log2(n));
        if (sh_ > 31)
            MODEL_ERROR("apply_lut: interval shift " << unsigned(sh_) << " for " << n
                                                     << " entries and " << unsigned(bits)
                                                     << " bits is outside 0..31");
        mask_ = static_cast<int32_t>((uint32_t{1} << sh_) - 1);
    }

    int32_t operator()(int32_t x) const {
        if (x < 0) return static_cast<int32_t>(lut_[0]);
        const uint64_t i = static_cast<uint64_t>(x >> sh_);
        if (i >= last_index_) return static_cast<int32_t>(lut_[last_index_]);
        const int32_t lo = static_cast<int32_t>(lut_[i]);
        const int32_t slope = static_cast<int32_t>(static_cast<uint32_t>(lut_[i + 1]) -
                                                   static_cast<uint32_t>(lut_[i]));
        const W p = static_cast<W>(x & mask_) * static_cast<W>(slope);
        return wrap_add(lo, static_cast<int32_t>(shift_toward_zero<W>(p, sh_)));
    }

  private:
    const T* lut_;
    uint64_t last_index_;
    uint8_t sh_;
    int32_t mask_;
};

template <class T, class W>
FrameB<int> lookup(const T* lut, uint64_t n, const FrameB<int>& in, uint8_t bits) {
    const Lookup<T, W> table(lut, n, bits);
    FrameB<int> out(in.width, in.height, in.layers);
    const uint64_t count = in.data.size();
    for (uint64_t s = 0; s < count; ++s) out.data[s] = table(in.data[s]);
    return out;
}

void check_precision(const char* op, uint8_t d, int max_bits = kRecipMaxBits) {
    if (d < kRecipMinBits || d > max_bits)
        MODEL_ERROR(op << ": precision " << unsigned(d) << " is outside " << kRecipMinBits << ".."
                       << max_bits);
}

void check_table_shift(const char* op, uint8_t s) {
    if (s > 31) MODEL_ERROR(op << ": table shift " << unsigned(s) << " is outside 0..31");
}

// The reciprocal unit of precision d whose normaliser counts at most b leading bits.
class RecipUnit {
  public:
    RecipUnit(const uint32_t (&table)[kRecipTableSize], uint8_t b, uint8_t d)
        : lookup_(table, kRecipTableSize, static_cast<uint8_t>(d - 1)),
          b_(b),
          d_(d),
          one_(uint32_t{1} << (d - 1)) {}

    // S = d - min(bit length of v, b); v <= 0 and b = 0 keep d.
    int shift(int32_t v) const {
        if (b_ == 0 || v <= 0) return d_;
        const int len = 32 - __builtin_clz(static_cast<uint32_t>(v));
        const int S = d_ - (len < b_ ? len : b_);
        if (S < 0)
            MODEL_ERROR("Reciprocal unit: denominator " << v << " has more than " << unsigned(d_)
                                                        << " significant bits");
        return S;
    }

    // R from the fraction N = (v << S) - 2^(d - 1) in 32 bits, 0 when negative.
    int32_t recip(int32_t v, int S) const {
        const uint32_t aligned =
            static_cast<uint32_t>(static_cast<uint64_t>(static_cast<uint32_t>(v)) << S);
        const int32_t n = static_cast<int32_t>(aligned - one_);
        return lookup_(n < 0 ? 0 : n);
    }

  private:
    Lookup<uint32_t, long long> lookup_;
    int b_;
    int d_;
    uint32_t one_;
};

void divider_table(uint32_t (&table)[kRecipTableSize], uint8_t d) {
    for (uint64_t i = 0; i < kRecipTableSize; ++i)
        table[i] = d > kShortTableBits ? II_table[i] << (d - kShortTableBits)
                                       : II_table[i] >> (kShortTableBits - d);
}

void check_divider(const FrameB<int>& den, uint8_t d) {
    check_precision("quorix_divider", d, kDividerMaxBits);
    if (den.empty())
        MODEL_ERROR("Wrong FrameB formats: " << den.size_str() << " and " << den.size_str());
}

// num(i) * R, rescaled by S: round(i) handles the S < 14 case of each form.
template <class Num, class Round>
FrameB<long long> divide(Num num, const FrameB<int>& den, uint8_t b, uint8_t d, Round round) {
    uint32_t table[kRecipTableSize];
    divider_table(table, d);
    const RecipUnit unit(table, b, d);
    FrameB<long long> out(den.width, den.height, den.layers);
    const uint64_t count = den.data.size();
    for (uint64_t s = 0; s < count; ++s) {
        const int32_t v = den.data[s];
        const int S = unit.shift(v);
        const int64_t w = int64_t{num(s)} * int64_t{unit.recip(v, S)};
        out.data[s] = S > kDividerShift
                          ? static_cast<int64_t>(static_cast<uint64_t>(w) << (S - kDividerShift))
                          : round(w, kDividerShift - S);
    }
    return out;
}

// shift first takes S of every sample; in is validated only after that.
void over_common(FrameB<int>& recip, FrameB<int>& shift, const FrameB<int>& in, uint8_t d,
                 const uint32_t (&table)[kRecipTableSize]) {
    const RecipUnit unit(table, d, d);
    FrameB<int> s(in.width, in.height, in.layers);
    const uint64_t count = in.data.size();
    for (uint64_t i = 0; i < count; ++i) s.data[i] = unit.shift(in.data[i]);
    shift = s;
    if (in.empty())
        MODEL_ERROR("Wrong FrameB formats: " << in.size_str() << " and " << shift.size_str());
    FrameB<int> r(in.width, in.height, in.layers);
    for (uint64_t i = 0; i < count; ++i) r.data[i] = unit.recip(in.data[i], s.data[i]);
    recip = std::move(r);
}

}  // namespace

template <class T, class W>
FrameB<int> apply_lut(const T* lut, uint64_t n, const FrameB<int>& in, uint8_t bits) {
    return lookup<T, W>(lut, n, in, bits);
}

template FrameB<int> apply_lut<unsigned int, long long>(const unsigned int*, uint64_t,
                                                        const FrameB<int>&, uint8_t);

FrameB<int> apply_lut(const FrameB<int>& lut, const FrameB<int>& in, uint8_t bits) {
    if (lut.empty() || (lut.width != 1 && lut.height != 1) || lut.layers != 1)
        MODEL_ERROR("Lut must have only one dimension instead of " << lut.size_str());
    const uint64_t n = lut.width > lut.height ? lut.width : lut.height;
    return lookup<int, long long>(lut.data.data(), n, in, bits);
}

FrameB<long long> quorix_divider(int32_t num, const FrameB<int>& den, uint8_t b, uint8_t d) {
    check_divider(den, d);
    // Arithmetic shift: rounds toward minus infinity.
    return divide([num](uint64_t) { return num; }, den, b, d,
                  [](int64_t w, int sh) { return w >> sh; });
}

FrameB<long long> quorix_divider(const FrameB<int>& num, const FrameB<int>& den, uint8_t b,
                                 uint8_t d) {
    check_divider(den, d);
    if (num.empty() || num.width != den.width || num.height != den.height ||
        num.layers != den.layers)
        MODEL_ERROR("Wrong FrameB formats: " << den.size_str() << " and " << num.size_str());
    const int* n = num.data.data();
    return divide([n](uint64_t i) { return n[i]; }, den, b, d,
                  [](int64_t w, int sh) { return shift_toward_zero<int64_t>(w, sh); });
}

void quorix_over(FrameB<int>& recip, FrameB<int>& shift, const FrameB<int>& in, uint8_t d,
                 uint8_t s) {
    check_precision("quorix_over", d);
    check_table_shift("quorix_over", s);
    uint32_t table[kRecipTableSize];
    for (uint64_t i = 0; i < kRecipTableSize; ++i) table[i] = II_table[i] >> s;
    over_common(recip, shift, in, d, table);
}

void quorix_over2(FrameB<int>& recip, FrameB<int>& shift, const FrameB<int>& in, uint8_t d,
                  uint8_t s) {
    check_precision("quorix_over2", d);
    uint32_t table[kRecipTableSize];
    if (d < kMasterFromBits) {
        check_table_shift("quorix_over2", s);
        for (uint64_t i = 0; i < kRecipTableSize; ++i) table[i] = II_table[i] >> s;
    } else {
        for (uint64_t i = 0; i < kRecipTableSize; ++i)
            table[i] = II_master_table[i] >> (kRecipMaxBits - d);
    }
    over_common(recip, shift, in, d, table);
}
