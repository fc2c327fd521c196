/*
 * Keeps the last unit number set, initially 0, and returns it as decimal text.
 */
#include "model/debug.h"

#include <cstdint>

namespace {
uint32_t current_unit_number = 0;
}

void set_current_unit_number(unsigned unit_number) {
    current_unit_number = unit_number;
}

std::string get_current_unit_number() {
    return std::to_string(current_unit_number);
}
