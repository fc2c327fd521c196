// Number texts of the register set and of the script interpreter, read by one reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

struct NumberText {
    bool negative = false;
    // The digits' value; a value above 32 bits reads as 2^32, which is beyond every result.
    uint64_t magnitude = 0;
};

// Reads from the start of text an optional sign, in base 16 an optional 0x or 0X prefix (a
// prefix only when a digit follows it), then the digits of base (10 or 16, either case) up to
// the first character that is not one; the rest of the text does not matter. Empty when no
// digit follows the sign. Each caller says what the number may be and how a failure reads.
std::optional<NumberText> read_number(std::string_view text, unsigned base);
