#include "model/number_text.h"

#include <algorithm>

namespace {

constexpr uint64_t kAbove32Bits = uint64_t{1} << 32;
constexpr unsigned kNotADigit = 36;  // above every base in use

unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return kNotADigit;
}

}  // namespace

std::optional<NumberText> read_number(std::string_view text, unsigned base) {
    NumberText n;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
    if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && digit_value(text[i + 2]) < 16)
        i += 2;
    const size_t digits = i;
    for (unsigned d; i < text.size() && (d = digit_value(text[i])) < base; ++i)
        n.magnitude = std::min(n.magnitude * base + d, kAbove32Bits);
    if (i == digits) return std::nullopt;
    return n;
}
