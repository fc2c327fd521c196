// Helpers shared by the register-set tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "model/config.h"

namespace config_test {

// Register words below the coefficient tables, with the width of the field (or 7 for the
// word of seven flags) and the reset value; every other word address there is unmapped.
struct WordSpec {
    uint32_t address;
    uint32_t width;
    uint32_t reset;
    // False for 0x000 and 0x068 alone; the other words in the list are marked as accepting writes.
    bool writable;
};

// The list runs in ascending address order. Two long runs of equal 16-bit words come from loops,
// placed between the hand-written parts so that the order holds.
inline std::vector<WordSpec> mapped_words() {
    std::vector<WordSpec> w = {
        {0x000, 12, 0, false},    {0x004, 7, 0, true},       {0x008, 16, 0, true},
        {0x00C, 16, 0, true},     {0x010, 16, 0, true},      {0x014, 16, 0, true},
        {0x018, 24, 0, true},     {0x01C, 4, 0, true},       {0x020, 24, 0, true},
        {0x024, 4, 0, true},      {0x028, 1, 0, true},       {0x02C, 16, 0x7D0, true},
        {0x030, 16, 0x7D0, true}, {0x034, 32, 0xF000, true}, {0x038, 32, 0x4, true},
        {0x03C, 12, 0xFFF, true}, {0x040, 32, 0, true},      {0x044, 32, 0, true},
        {0x048, 32, 0, true},     {0x04C, 32, 0, true},      {0x050, 1, 0, true},
        {0x054, 1, 0, true},      {0x058, 1, 0, true},       {0x05C, 1, 0, true},
        {0x060, 1, 0, true},      {0x064, 32, 0, true},      {0x068, 32, 0, false},
        {0x200, 1, 0, true},      {0x204, 16, 0, true},      {0x208, 16, 0, true},
        {0x20C, 16, 0, true},     {0x210, 16, 0, true},      {0x214, 1, 1, true},
        {0x218, 8, 8, true},      {0x21C, 1, 1, true},       {0x220, 16, 0, true},
        {0x224, 16, 0, true},     {0x228, 16, 0, true},
    };
    // Both ends are included: 0x22C to 0x268 in steps of 4 gives 16 words, and the next entry
    // follows at 0x26C without a gap.
    for (uint32_t a = 0x22C; a <= 0x268; a += 4) w.push_back({a, 16, 0, true});
    w.insert(w.end(), {{0x26C, 8, 8, true},
                       {0x270, 1, 1, true},
                       {0x274, 16, 0, true},
                       {0x278, 16, 0, true},
                       {0x27C, 16, 0, true},
                       {0x280, 1, 1, true},
                       {0x284, 1, 1, true}});
    // Again inclusive, 32 words up to 0x304.
    for (uint32_t a = 0x288; a <= 0x304; a += 4) w.push_back({a, 16, 0, true});
    w.push_back({0x400, 8, 0xC, true});
    return w;
}

inline uint32_t width_mask(uint32_t width) {
    // Shifting a 32-bit value by 32 is undefined in C++, so full width is answered directly. Width
    // 12 gives (1 << 12) - 1 = 0xFFF.
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

inline std::string dump(const Config& c, const std::string& filter = "") {
    std::ostringstream os;
    c.save(os, filter);
    return os.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream is(text);
    // getline drops the newline, and a final newline adds no empty entry: two terminated lines
    // give two strings, and empty text gives none.
    for (std::string line; std::getline(is, line);) lines.push_back(line);
    return lines;
}

// Comma-joined table text of 2048 values.
inline std::string table_text(uint32_t (*value)(unsigned), unsigned digits = 8) {
    std::ostringstream os;
    os << std::hex << std::uppercase;
    os.fill('0');
    for (unsigned i = 0; i < Config::kCoeffTableSize; ++i) {
        if (i) os << ',';
        // The stream forgets its width after each formatted output, the comma included, so it is
        // set again right before the value; hex, uppercase and fill persist.
        os.width(digits);
        os << value(i);
    }
    return os.str();
}

}  // namespace config_test
