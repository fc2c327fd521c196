#include "frame/expression.h"

#include <gtest/gtest.h>

#include <climits>
#include <type_traits>
#include <vector>

#include "frame/frame.h"
#include "frame/frame_test_util.h"

namespace {

using F32 = FrameB<int>;

// The node types that the expressions of the model build.
F32 f_, g_;
FrameB<long long> l_;
FrameB<unsigned> u_, v_;
static_assert(
    std::is_same_v<decltype(max(0, f_ + 1)), FrameValueL<FrameValueR<F32, op_add>, op_max>>);
static_assert(std::is_same_v<decltype(f_ * 2), FrameValueR<F32, op_mul>>);
static_assert(std::is_same_v<decltype(f_ / 2), FrameValueR<F32, op_div>>);
static_assert(std::is_same_v<decltype(f_ * g_), FrameExp2<F32, F32, op_mul>>);
static_assert(std::is_same_v<decltype((f_ < 1) | (g_ >= 2)),
                             FrameExp2<FrameValueR<F32, op_lt>, FrameValueR<F32, op_ge>, op_or>>);
static_assert(
    std::is_same_v<decltype((f_ >> 2) & 3), FrameValueR<FrameValueR<F32, op_shr>, op_and>>);
static_assert(
    std::is_same_v<decltype(f_ + (g_ << 2)), FrameExp2<F32, FrameValueR<F32, op_shl>, op_add>>);
static_assert(std::is_same_v<decltype((l_ >> 2LL) & 3LL),
                             FrameValueR<FrameValueR<FrameB<long long>, op_shr>, op_and>>);
static_assert(std::is_same_v<decltype(-f_), FrameExp1<F32, op_neg>>);
static_assert(std::is_same_v<decltype(u_ ^ 5u), FrameValueR<FrameB<unsigned>, op_xor>>);
static_assert(
    std::is_same_v<decltype(u_ ^ v_ ^ u_ ^ v_),
                   FrameExp2<FrameExp2<FrameExp2<FrameB<unsigned>, FrameB<unsigned>, op_xor>,
                                       FrameB<unsigned>, op_xor>,
                             FrameB<unsigned>, op_xor>>);
static_assert(std::is_same_v<decltype(2 - f_), FrameValueL<F32, op_sub>>);
static_assert(std::is_same_v<FrameValueR<FrameB<long long>, op_and>::type, long long>);
static_assert(op_neg == 1 && op_add == 0 && op_sub == 1 && op_mul == 2 && op_div == 3 &&
              op_or == 5 && op_and == 6 && op_xor == 7 && op_shl == 8 && op_shr == 9 &&
              op_lt == 16 && op_ge == 17 && op_max == 19);

// x op y through the three node forms: frame op frame, frame op scalar, scalar op frame.
template <Op2 op, class T>
void expect_rule(T x, T y, T expected) {
    const FrameB<T> fx = make_frame<T>(1, 1, 1, {x});
    const FrameB<T> fy = make_frame<T>(1, 1, 1, {y});
    EXPECT_EQ(expected, (FrameExp2<FrameB<T>, FrameB<T>, op>(fx, fy)[0]))
        << x << " op" << op << " " << y;
    EXPECT_EQ(expected, (FrameValueR<FrameB<T>, op>(fx, y)[0])) << x << " op" << op << " " << y;
    EXPECT_EQ(expected, (FrameValueL<FrameB<T>, op>(fy, x)[0])) << x << " op" << op << " " << y;
    // The same through a sink.
    const FrameB<T> sunk = FrameExp2<FrameB<T>, FrameB<T>, op>(fx, fy);
    EXPECT_EQ(expected, sunk[0]);
}

TEST(ExpressionRulesTest, IntArithmeticWrapsAndTruncates) {
    expect_rule<op_add>(INT_MAX, 1, INT_MIN);
    expect_rule<op_add>(-5, 3, -2);
    expect_rule<op_sub>(INT_MIN, 1, INT_MAX);
    expect_rule<op_sub>(3, 10, -7);
    expect_rule<op_mul>(65536, 65536, 0);
    expect_rule<op_mul>(-3, 7, -21);
    expect_rule<op_mul>(INT_MIN, -1, INT_MIN);
    expect_rule<op_div>(-7, 2, -3);
    expect_rule<op_div>(7, -2, -3);
    expect_rule<op_div>(100, 7, 14);
    // Operands the model never divides by: defined here as 0 and a wrapped quotient.
    expect_rule<op_div>(5, 0, 0);
    expect_rule<op_div>(INT_MIN, -1, INT_MIN);
    expect_rule<op_or>(0x0F0, 0x00F, 0x0FF);
    expect_rule<op_and>(-1, 0x3FF, 0x3FF);
    expect_rule<op_xor>(6, 3, 5);
}

TEST(ExpressionRulesTest, ShiftCountsAreTakenModuloTheWidth) {
    expect_rule<op_shr>(-8, 1, -4);
    expect_rule<op_shr>(-8, 32, -8);
    expect_rule<op_shr>(-8, 33, -4);
    expect_rule<op_shr>(INT_MIN, -1, -1);  // count 31
    expect_rule<op_shl>(1, 33, 2);
    expect_rule<op_shl>(1, 32, 1);
    expect_rule<op_shl>(1, -1, INT_MIN);  // count 31
    expect_rule<op_shl>(0x40000001, 2, 4);
    const long long x = -(1LL << 40) - 3;
    expect_rule<op_shr, long long>(x, 64, x);
    expect_rule<op_shr, long long>(x, 65, x >> 1);
    expect_rule<op_shr, long long>(1LL << 62, 62, 1);
    expect_rule<op_and, long long>((1LL << 40) | 7, 0xFF, 7);
    expect_rule<op_xor, unsigned>(0xFFFFFFFFu, 0x0F0F0F0Fu, 0xF0F0F0F0u);
}

TEST(ExpressionRulesTest, ComparisonsAndMaximumAreSigned) {
    expect_rule<op_lt>(-1, 0, 1);
    expect_rule<op_lt>(5, 3, 0);
    expect_rule<op_lt>(3, 3, 0);
    expect_rule<op_ge>(5, 5, 1);
    expect_rule<op_ge>(4, 5, 0);
    expect_rule<op_ge>(0, INT_MIN, 1);
    expect_rule<op_max>(-3, -7, -3);
    expect_rule<op_max>(INT_MIN, 0, 0);

    const F32 five = make_frame(2, 1, 1, {5, 5});
    const F32 other = make_frame(2, 1, 1, {5, 4});
    const F32 r = (five < 3) | (other >= 5);
    EXPECT_EQ(std::vector<int>({1, 0}), r.data);
}

TEST(ExpressionRulesTest, NegationWraps) {
    const F32 f = make_frame(3, 1, 1, {INT_MIN, 5, -7});
    const F32 r = -f;
    EXPECT_EQ(std::vector<int>({INT_MIN, -5, 7}), r.data);
}

TEST(ExpressionRulesTest, NestedTreeEvaluatesPerElement) {
    const F32 f = make_frame(3, 1, 1, {-40, -32, 5});
    F32 r;
    r = max(0, f + 32);
    EXPECT_EQ(std::vector<int>({0, 0, 37}), r.data);
    const F32 g = make_frame(3, 1, 1, {1, 2, 3});
    const F32 s = f + (g << 4);
    EXPECT_EQ(std::vector<int>({-24, 0, 53}), s.data);
    const F32 t = (f >> 1) & 0xFF;
    EXPECT_EQ(std::vector<int>({0xEC, 0xF0, 2}), t.data);
}

TEST(ExpressionNodeTest, EmptyOrMismatchedOperandsFail) {
    const F32 empty(0, 4, 1);
    const F32 a(4, 3, 1), b(3, 4, 1);
    EXPECT_EQ(error_line("Wrong FrameB formats: 0x4x1"),
              captured_error([&] { (void)(empty + 1); }));
    EXPECT_EQ(error_line("Wrong FrameB formats: 0x4x1"),
              captured_error([&] { (void)(1 - empty); }));
    EXPECT_EQ(error_line("Wrong FrameB formats: 0x4x1"), captured_error([&] { (void)(-empty); }));
    EXPECT_EQ(error_line("Wrong FrameB formats: 4x3x1 and 3x4x1"),
              captured_error([&] { (void)(a * b); }));
    EXPECT_EQ(error_line("Wrong FrameB formats: 4x3x1 and 0x4x1"),
              captured_error([&] { (void)(a * empty); }));
    EXPECT_EQ(error_line("Wrong FrameB formats: 0x4x1 and 0x4x1"),
              captured_error([&] { (void)(empty * empty); }));
    // The inner node fails first, before any sink writes.
    F32 dest = make_frame(1, 1, 1, {9});
    EXPECT_EQ(error_line("Wrong FrameB formats: 0x4x1"),
              captured_error([&] { dest = max(0, empty + 1); }));
    EXPECT_EQ(9, dest[0]);
}

TEST(ExpressionNodeTest, HeaderComesFromTheLeftMostFrame) {
    F32 f(2, 2, 1, 10), g(2, 2, 1, 8);
    f.fixed_depth = 1;
    const auto e = f * g;
    EXPECT_EQ(10, e.depth);
    EXPECT_EQ(1, e.fixed_depth);
    F32 r(5, 5, 5, 3);
    r = e;
    EXPECT_EQ("2x2x1", r.size_str());
    EXPECT_EQ(10, r.depth);
    EXPECT_EQ(1, r.fixed_depth);
    const F32 s = g * f;
    EXPECT_EQ(8, s.depth);
    EXPECT_EQ(0, s.fixed_depth);
}

TEST(ExpressionSinkTest, CompoundAssignmentTakesTheExpressionHeaderAndResizes) {
    F32 f = make_frame(2, 2, 1, {10, 20, 30, 40}, 4);
    F32 g = make_frame(3, 1, 1, {1, 2, 3}, 11);
    g.fixed_depth = 1;
    f -= g * 2;
    EXPECT_EQ("3x1x1", f.size_str());
    EXPECT_EQ(std::vector<int>({8, 16, 24}), f.data);
    EXPECT_EQ(11, f.depth);
    EXPECT_EQ(1, f.fixed_depth);

    F32 h = make_frame(1, 1, 1, {7});
    h += g;  // grows: new positions start at 0
    EXPECT_EQ(std::vector<int>({8, 2, 3}), h.data);
    F32 w = make_frame(1, 1, 1, {INT_MAX});
    w += make_frame(1, 1, 1, {1}) + 0;
    EXPECT_EQ(INT_MIN, w[0]);
    w -= make_frame(1, 1, 1, {1}) + 0;
    EXPECT_EQ(INT_MAX, w[0]);
}

TEST(ExpressionSinkTest, AssignmentFromAnExpressionOfItself) {
    F32 f = make_frame(3, 1, 1, {-40, -32, 5});
    f = max(0, f + 32);
    EXPECT_EQ(std::vector<int>({0, 0, 37}), f.data);
    f += f * 3;
    EXPECT_EQ(std::vector<int>({0, 0, 148}), f.data);
}

TEST(ExpressionSinkTest, StoringConvertsToTheDestinationType) {
    const FrameB<long long> l = make_frame<long long>(2, 1, 1, {(1LL << 32) + 5, -1}, 20);
    const F32 narrow = l & -1LL;
    EXPECT_EQ(std::vector<int>({5, -1}), narrow.data);
    EXPECT_EQ(20, narrow.depth);

    F32 i = make_frame(2, 1, 1, {-1, 3}, 7);
    i.fixed_depth = 1;
    FrameB<unsigned> u;
    u = i;
    EXPECT_EQ(std::vector<unsigned>({0xFFFFFFFFu, 3u}), u.data);
    EXPECT_EQ(7, u.depth);
    EXPECT_EQ(1, u.fixed_depth);

    // A plain empty frame as the source gives an empty result.
    u = F32(0, 4, 1);
    EXPECT_EQ("0x4x1", u.size_str());
    EXPECT_TRUE(u.data.empty());
}

TEST(MaskedSetTest, WritesWhereTheMaskIsSet) {
    F32 f = make_frame(4, 1, 1, {1, 2, 3, 4}, 6);
    const F32 g = make_frame(4, 1, 1, {10, 20, 30, 40});
    const F32 h = make_frame(4, 1, 1, {0, 5, 9, 5});
    f.set(g - 1, h >= 5);
    EXPECT_EQ(std::vector<int>({1, 19, 29, 39}), f.data);
    EXPECT_EQ(6, f.depth);
    f.set(-g, F32(4, 1, 1));
    EXPECT_EQ(std::vector<int>({1, 19, 29, 39}), f.data);
    f.set(-g, h);
    EXPECT_EQ(std::vector<int>({1, -20, -30, -40}), f.data);
}

TEST(MaskedSetTest, Failures) {
    F32 f(2, 2, 2);
    const F32 data(2, 2, 2), mask(2, 2, 1);
    EXPECT_EQ(
        error_line("Mask or data has different resolution, mask: 2x2x1 data: 2x2x2 frame: 2x2x2"),
        captured_error([&] { f.set(data, mask); }));
    EXPECT_EQ(
        error_line("Mask or data has different resolution, mask: 2x2x2 data: 2x2x1 frame: 2x2x2"),
        captured_error([&] { f.set(mask, data); }));
    F32 empty(0, 2, 2);
    const F32 e2(0, 2, 2);
    EXPECT_EQ(error_line("Wrong FrameB format 0x2x2"), captured_error([&] { empty.set(e2, e2); }));
}

}  // namespace
