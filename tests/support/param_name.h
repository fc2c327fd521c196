// Names of parameterised test cases, built from the case's own fields so that
// they read well and stay the same from build to build. A test name may hold
// only letters, digits and '_', so a minus sign is written 'm'.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace param_name {

// A whole number in decimal, "m5" for -5.
template <class T>
std::string dec(T v) {
    static_assert(std::is_integral_v<T>, "whole numbers only");
    const auto magnitude = static_cast<unsigned long long>(v);
    if constexpr (std::is_signed_v<T>) {
        if (v < 0) return "m" + std::to_string(0 - magnitude);
    }
    return std::to_string(magnitude);
}

// The bits of a whole number in upper-case hexadecimal, without a prefix.
template <class T>
std::string hex(T v) {
    static_assert(std::is_integral_v<T>, "whole numbers only");
    auto bits = static_cast<unsigned long long>(static_cast<std::make_unsigned_t<T>>(v));
    std::string out;
    do {
        out.insert(out.begin(), "0123456789ABCDEF"[bits & 0xF]);
        bits >>= 4;
    } while (bits != 0);
    return out;
}

// Each value formatted, joined by '_'.
template <class Range, class Format>
std::string each(const Range& values, Format format) {
    std::string out;
    for (const auto& v : values) {
        if (!out.empty()) out += '_';
        out += format(v);
    }
    return out;
}

template <class Range>
std::string decs(const Range& values) {
    return each(values, [](auto v) { return dec(v); });
}

template <class Range>
std::string hexes(const Range& values) {
    return each(values, [](auto v) { return hex(v); });
}

// A text with each run of characters other than letters, digits and '_' made
// one '_', none at either end: "i_hcoeff[7FF]" gives "i_hcoeff_7FF".
inline std::string word(std::string_view text) {
    std::string out;
    bool gap = false;
    for (const char c : text) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += '_';
        gap = false;
        out += c;
    }
    return out;
}

// The parts joined by '_'.
inline std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += '_';
        out += part;
    }
    return out;
}

}  // namespace param_name
