// Fixed-point logarithm, power and saturating division units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "func/func.h"
#include "support/error_capture.h"
#include "support/param_name.h"

namespace {

// Both the logarithm and the power tables use this type. The argument is unsigned and 32 bits wide
// so that cases can pass values beyond the 16-bit range.
struct ScalarCase {
    uint32_t arg;
    int expected;
};

// The name comes from the argument alone. An argument listed twice in one table would give two
// tests the same name, which GoogleTest refuses.
std::string scalar_name(const testing::TestParamInfo<ScalarCase>& i) {
    return "arg" + param_name::dec(i.param.arg);
}

class Log2Hw : public testing::TestWithParam<ScalarCase> {};

// Results count in steps of 1/4096: log2(2) = 1 gives 4096, and log2(1000) = 9.9658 gives 40819
// after the fraction is dropped.
TEST_P(Log2Hw, WorkedValue) {
    EXPECT_EQ(log2_hw(GetParam().arg), GetParam().expected);
}

// Argument 0 has no logarithm and is pinned to 0, the same result as for 1.
INSTANTIATE_TEST_SUITE_P(Table, Log2Hw,
                         testing::Values(ScalarCase{0, 0}, ScalarCase{1, 0}, ScalarCase{2, 4096},
                                         ScalarCase{3, 6491}, ScalarCase{10, 13606},
                                         ScalarCase{1000, 40819}, ScalarCase{0x8000, 61440},
                                         ScalarCase{0xFFFF, 65535},
                                         // Above 16 bits: low 16 bits with the exponent at 15.
                                         ScalarCase{0x10000, 61440}, ScalarCase{0x12345, 61440},
                                         ScalarCase{0x1FFFF, 65535}),
                         scalar_name);

TEST(Log2HwRange, MonotonicAndWithinFourUnitsBelowTheLog) {
    // Starting from log2_hw(1) makes the first comparison trivially true, so the loop needs no
    // special first step.
    int prev = log2_hw(1);
    for (uint32_t x = 1; x <= 0xFFFF; ++x) {
        const int r = log2_hw(x);
        const double exact = 4096.0 * std::log2(static_cast<double>(x));
        ASSERT_GE(r, prev) << "x = " << x;
        // The small allowance absorbs rounding in std::log2. At powers of two the unit may hit the
        // exact value, as with 0x8000, which gives 15 * 4096 = 61440.
        ASSERT_LE(r, exact + 1e-9) << "x = " << x;
        ASSERT_GE(r, exact - 4.0) << "x = " << x;
        prev = r;
    }
}

class Pow2Hw : public testing::TestWithParam<ScalarCase> {};

// The argument counts in steps of 1/4096 and the result is an integer rounded down: 6144 means
// 2^1.5 = 2.83 and gives 2. Going through both units therefore loses value: 10 becomes 13606 and
// comes back as 9.
TEST_P(Pow2Hw, WorkedValue) {
    EXPECT_EQ(pow2_hw(GetParam().arg), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Pow2Hw,
    testing::Values(ScalarCase{0, 1}, ScalarCase{4096, 2}, ScalarCase{6144, 2},
                    ScalarCase{0x4000, 16}, ScalarCase{0x8000, 256}, ScalarCase{0xC000, 4096},
                    ScalarCase{0xF000, 32768}, ScalarCase{0xFFFF, 65524}, ScalarCase{40819, 999},
                    ScalarCase{13606, 9},
                    // Beyond 16 bits: 0x8000 + the low 15 bits; bit 31 passes every root.
                    ScalarCase{0x10000, 256}, ScalarCase{0x18000, 256}, ScalarCase{0x1FFFF, 65524},
                    ScalarCase{0x80000000u, 1}, ScalarCase{0xFFFFFFFFu, 1}),
    scalar_name);

TEST(Pow2HwRange, MonotonicAndNeverAboveThePower) {
    int prev = pow2_hw(0);
    for (uint32_t a = 0; a <= 0xFFFF; ++a) {
        const int r = pow2_hw(a);
        ASSERT_GE(r, prev) << "a = " << a;
        // Only the upper side is bounded here. How close a result comes to the power is pinned by
        // the worked values, such as 65524 for 0xFFFF.
        ASSERT_LE(r, std::exp2(a / 4096.0) + 1e-9) << "a = " << a;
        prev = r;
    }
}

// A positive quotient is limited to 2^bits - 1, so 8 bits give 255, 31 bits give 2147483647 and 0
// bits give 0.
struct DivideCase {
    int64_t a, b;
    uint8_t bits;
    int32_t expected;
};

// The operands name a case of either table.
template <class Case>
std::string divide_name(const testing::TestParamInfo<Case>& i) {
    using namespace param_name;
    return join({"a" + dec(i.param.a), "b" + dec(i.param.b), "bits" + dec(i.param.bits)});
}

class SerialDivide : public testing::TestWithParam<DivideCase> {};

// Quotients truncate toward zero, so -7 / 2 gives -3. The limit applies upward only: -1000 / 3
// stays -333 with 8 bits.
TEST_P(SerialDivide, WorkedValue) {
    const DivideCase& c = GetParam();
    EXPECT_EQ(serial_divide(c.a, c.b, c.bits), c.expected);
}

// A quotient of 2^32 + 5 would look like 5 if it were cut to 32 bits before the comparison with
// the limit. The last case reaches exactly -2^31, the lowest quotient that is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, SerialDivide,
    testing::Values(DivideCase{100, 7, 8, 14}, DivideCase{1000, 3, 8, 255},
                    DivideCase{1000, 0, 8, 255}, DivideCase{-1000, 3, 8, -333},
                    DivideCase{-7, 2, 4, -3}, DivideCase{7, 2, 0, 0},
                    DivideCase{5, 0, 31, 2147483647},
                    // Saturation at full 64-bit width; b = 0 gives the limit for any dividend.
                    DivideCase{(int64_t{1} << 32) + 5, 1, 8, 255},
                    DivideCase{int64_t{1} << 31, 1, 8, 255}, DivideCase{-5, 0, 4, 15},
                    DivideCase{0, 0, 4, 15},
                    DivideCase{INT64_MIN, int64_t{1} << 32, 31, INT32_MIN}),
    divide_name<DivideCase>);

struct DivideErrorCase {
    int64_t a, b;
    uint8_t bits;
    const char* message;
};

class SerialDivideError : public testing::TestWithParam<DivideErrorCase> {};

TEST_P(SerialDivideError, IsRefused) {
    const DivideErrorCase& c = GetParam();
    EXPECT_EQ(captured_error([&] { serial_divide(c.a, c.b, c.bits); }), c.message);
}

// The width is checked even when b is 0, so 1 / 0 with 255 bits is refused instead of saturating.
// INT64_MIN / -1 would be 2^63, which a signed 64-bit value can't hold. The last case lies one
// below the lowest accepted quotient.
INSTANTIATE_TEST_SUITE_P(
    OutsideRange, SerialDivideError,
    testing::Values(
        DivideErrorCase{1, 1, 32, "ERROR: serial_divide: width 32 exceeds 31 bits\n"},
        DivideErrorCase{1, 0, 255, "ERROR: serial_divide: width 255 exceeds 31 bits\n"},
        DivideErrorCase{INT64_MIN, -1, 8,
                        "ERROR: serial_divide: quotient of -9223372036854775808 / -1 exceeds 64 "
                        "bits\n"},
        DivideErrorCase{-(int64_t{1} << 31) - 1, 1, 8,
                        "ERROR: serial_divide: quotient of -2147483649 / 1 is below -2^31\n"}),
    divide_name<DivideErrorCase>);

}  // namespace
