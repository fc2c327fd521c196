// Lazily evaluated element-wise arithmetic on frames: nodes refer to their operands and are
// evaluated in one pass at the sink (frame construction, assignment, -=, +=, set).
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "frame/frame.h"

// The codes are part of the node types.
enum Op1 { op_neg = 1 };
// Each code picks one branch of apply_op2 at compile time, so a new code also needs a branch
// there; without one the build stops at the first use.
enum Op2 {
    op_add = 0,
    op_sub = 1,
    op_mul = 2,
    op_div = 3,
    op_or = 5,
    op_and = 6,
    op_xor = 7,
    op_shl = 8,
    op_shr = 9,
    op_lt = 16,
    op_ge = 17,
    op_max = 19
};

namespace frame_detail {

// The node constructors count on these not returning: the header copy that follows them must run
// only for checked operands.
[[noreturn]] void fail_formats(const Dim& a);                // "Wrong FrameB formats: " + size
[[noreturn]] void fail_formats(const Dim& l, const Dim& r);  // ... + " and " + size

// Two's-complement element rules; shift counts are taken modulo the element width.
template <Op2 op, class T>
inline T apply_op2(T x, T y) {
    static_assert(std::is_integral_v<T>, "frame elements are integers");
    using W = WrapType<T>;
    // The unsigned type is asked for its digits because the sign bit must count: 32 for int, where
    // int itself would report 31.
    constexpr unsigned kBits = std::numeric_limits<std::make_unsigned_t<T>>::digits;
    // A power-of-two width makes this mask a modulo: for 32-bit elements a count of 33 shifts by
    // 1, and a count of -1 by 31.
    constexpr W kShiftMask = kBits - 1;
    if constexpr (op == op_add) {
        // The sum is formed in W because overflow in a signed T would be undefined; for int, the
        // largest value plus 1 wraps to the smallest.
        return static_cast<T>(static_cast<W>(x) + static_cast<W>(y));
    } else if constexpr (op == op_sub) {
        return static_cast<T>(static_cast<W>(x) - static_cast<W>(y));
    } else if constexpr (op == op_mul) {
        return static_cast<T>(static_cast<W>(x) * static_cast<W>(y));
    } else if constexpr (op == op_div) {
        // A zero divisor gives 0 and the one overflowing quotient wraps, instead of trapping.
        if (y == 0) return 0;
        // Unsigned elements must skip this test: there -1 would convert to the largest value,
        // which is an ordinary divisor.
        if constexpr (std::is_signed_v<T>) {
            // Negating in W equals dividing by -1 for every x, 7 giving -7, and the smallest int,
            // whose quotient does not fit, comes back unchanged.
            if (y == -1) return static_cast<T>(W(0) - static_cast<W>(x));
        }
        // The quotient is rounded toward zero, so -7 / 2 gives -3 while -7 >> 1 gives -4.
        return static_cast<T>(x / y);
    } else if constexpr (op == op_or) {
        return static_cast<T>(x | y);
    } else if constexpr (op == op_and) {
        return static_cast<T>(x & y);
    } else if constexpr (op == op_xor) {
        return static_cast<T>(x ^ y);
    } else if constexpr (op == op_shl) {
        return static_cast<T>(static_cast<W>(x) << (static_cast<W>(y) & kShiftMask));
    } else if constexpr (op == op_shr) {
        // Arithmetic for signed elements, logical for unsigned ones.
        return static_cast<T>(x >> (static_cast<W>(y) & kShiftMask));
    } else if constexpr (op == op_lt) {
        // Comparisons give 1 or 0 in the element type, so their result can be an operand of
        // further arithmetic, such as a factor that keeps or clears samples.
        return static_cast<T>(x < y);
    } else if constexpr (op == op_ge) {
        return static_cast<T>(x >= y);
    } else {
        static_assert(op == op_max, "operation code without an element rule");
        return x > y ? x : y;
    }
}

template <Op1 op, class T>
inline T apply_op1(T x) {
    static_assert(op == op_neg, "operation code without an element rule");
    using W = WrapType<T>;
    return static_cast<T>(W(0) - static_cast<W>(x));
}

// Compares the extents one by one, since equal sample counts are not enough: 2x6x1 and 3x4x1 both
// hold 12 samples but differ in layout.
inline bool same_sizes(const Dim& a, const Dim& b) {
    return a.width == b.width && a.height == b.height && a.layers == b.layers;
}

}  // namespace frame_detail

// op applied to each operand element.
template <class E, Op1 op>
class FrameExp1 : public FrameExpression<FrameExp1<E, op>> {
  public:
    using type = typename E::type;
    FrameExp1(const FrameExpression<E>& a) : a_(a.self()) {
        if (a.empty()) frame_detail::fail_formats(a);
        // With the operand's sizes copied into its own header, the node can be checked and nested
        // like a frame, without asking its operand again.
        static_cast<Dim&>(*this) = static_cast<const Dim&>(a);
    }
    // Each call walks down the tree for one linear index, without a bounds check: for -(a + b) it
    // adds the two elements, then negates the sum. Nothing is cached, so a node read twice
    // computes twice.
    type operator[](uint64_t i) const { return frame_detail::apply_op1<op, type>(a_[i]); }

  private:
    // Only a reference is held, so the operand must outlive the node. In a nested expression the
    // inner nodes are temporaries that die at the end of the full expression; evaluate within the
    // same statement instead of keeping the node in a variable.
    const E& a_;
};

// Left element op right element; the header is the left operand's.
template <class L, class R, Op2 op>
class FrameExp2 : public FrameExpression<FrameExp2<L, R, op>> {
  public:
    using type = typename L::type;
    FrameExp2(const FrameExpression<L>& l, const FrameExpression<R>& r)
        : l_(l.self()), r_(r.self()) {
        // The empty tests are needed besides the size comparison, because two empty operands can
        // have equal sizes.
        if (l.empty() || r.empty() || !frame_detail::same_sizes(l, r))
            frame_detail::fail_formats(l, r);
        static_cast<Dim&>(*this) = static_cast<const Dim&>(l);
    }
    type operator[](uint64_t i) const {
        // The right element is converted to the left's type before the operation, so operand order
        // matters for mixed types: 300 on the right becomes 44 when the left elements are uint8_t.
        return frame_detail::apply_op2<op, type>(l_[i], static_cast<type>(r_[i]));
    }

  private:
    const L& l_;
    const R& r_;
};

// Operand element op scalar.
template <class E, Op2 op>
class FrameValueR : public FrameExpression<FrameValueR<E, op>> {
  public:
    using type = typename E::type;
    FrameValueR(const FrameExpression<E>& a, type v) : a_(a.self()), v_(v) {
        if (a.empty()) frame_detail::fail_formats(a);
        static_cast<Dim&>(*this) = static_cast<const Dim&>(a);
    }
    type operator[](uint64_t i) const { return frame_detail::apply_op2<op, type>(a_[i], v_); }

  private:
    const E& a_;
    // The scalar is held by value, so unlike the operand it may come from a temporary.
    type v_;
};

// Scalar op operand element.
template <class E, Op2 op>
class FrameValueL : public FrameExpression<FrameValueL<E, op>> {
  public:
    using type = typename E::type;
    // The frame comes first here too, as in FrameValueR, although the scalar is the left operand;
    // only operator[] puts them in order.
    FrameValueL(const FrameExpression<E>& a, type v) : a_(a.self()), v_(v) {
        if (a.empty()) frame_detail::fail_formats(a);
        static_cast<Dim&>(*this) = static_cast<const Dim&>(a);
    }
    // Kept apart from FrameValueR for operations that do not commute: with an element of 3, 10 - a
    // gives 7 and a - 10 gives -7.
    type operator[](uint64_t i) const { return frame_detail::apply_op2<op, type>(v_, a_[i]); }

  private:
    const E& a_;
    type v_;
};

// Operators build nodes; the scalar takes the element type of the expression.
#define QUORIX_FRAME_BINARY_OP(sym, code)                                                          \
    template <class L, class R>                                                                    \
    FrameExp2<L, R, code> operator sym(const FrameExpression<L>& l, const FrameExpression<R>& r) { \
        return FrameExp2<L, R, code>(l, r);                                                        \
    }                                                                                              \
    template <class E>                                                                             \
    FrameValueR<E, code> operator sym(const FrameExpression<E>& a, typename E::type v) {           \
        return FrameValueR<E, code>(a, v);                                                         \
    }                                                                                              \
    template <class E>                                                                             \
    FrameValueL<E, code> operator sym(typename E::type v, const FrameExpression<E>& a) {           \
        return FrameValueL<E, code>(a, v);                                                         \
    }

QUORIX_FRAME_BINARY_OP(+, op_add)
QUORIX_FRAME_BINARY_OP(-, op_sub)
QUORIX_FRAME_BINARY_OP(*, op_mul)
QUORIX_FRAME_BINARY_OP(/, op_div)
QUORIX_FRAME_BINARY_OP(|, op_or)
QUORIX_FRAME_BINARY_OP(&, op_and)
QUORIX_FRAME_BINARY_OP(^, op_xor)
QUORIX_FRAME_BINARY_OP(<<, op_shl)
QUORIX_FRAME_BINARY_OP(>>, op_shr)
QUORIX_FRAME_BINARY_OP(<, op_lt)
QUORIX_FRAME_BINARY_OP(>=, op_ge)

#undef QUORIX_FRAME_BINARY_OP

template <class E>
FrameExp1<E, op_neg> operator-(const FrameExpression<E>& a) {
    return FrameExp1<E, op_neg>(a);
}

// Element-wise maximum; written with the scalar first.
template <class E>
FrameValueL<E, op_max> max(typename E::type v, const FrameExpression<E>& a) {
    // The node constructor takes the expression first, hence the swapped arguments.
    return FrameValueL<E, op_max>(a, v);
}
template <class E>
FrameValueR<E, op_max> max(const FrameExpression<E>& a, typename E::type v) {
    return FrameValueR<E, op_max>(a, v);
}
template <class L, class R>
FrameExp2<L, R, op_max> max(const FrameExpression<L>& l, const FrameExpression<R>& r) {
    return FrameExp2<L, R, op_max>(l, r);
}
