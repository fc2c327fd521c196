// Every operation that gives a frame new sizes leaves it whole when the storage
// for the new sizes cannot be had: either fully changed or as it was.
//
// Allocations are made to fail through a replacement of the global operator
// new of this test program (support/failing_allocation.h).
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "frame/frame.h"
#include "frame/frame_ops.h"
#include "support/failing_allocation.h"

namespace {

using F32 = FrameB<int>;

// Fails every allocation of `bytes` or more while it lives.
class FailingAllocations {
  public:
    explicit FailingAllocations(std::size_t bytes) { failing_allocation::fail_from = bytes; }
    ~FailingAllocations() {
        failing_allocation::fail_from = std::numeric_limits<std::size_t>::max();
    }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

F32 numbered(uint64_t w, uint64_t h, uint64_t l, uint8_t depth, int first) {
    F32 f(w, h, l, depth);
    for (uint64_t i = 0; i < f.data.size(); ++i) f.data[i] = first + static_cast<int>(i);
    return f;
}

void expect_same(const F32& got, const F32& want) {
    EXPECT_EQ(got.size_str(), want.size_str());
    EXPECT_EQ(got.depth, want.depth);
    EXPECT_EQ(got.fixed_depth, want.fixed_depth);
    EXPECT_EQ(got.data, want.data);
}

TEST(FrameAllocation, FailedResizeLeavesTheFrameAsItWas) {
    // A 3x2x1 target and a 64x32x2 source: the target's new storage is the
    // only allocation of 8 KiB or more that the operations make.
    const F32 small = numbered(3, 2, 1, 8, 10);
    const F32 big = numbered(64, 32, 2, 12, 1000);
    constexpr std::size_t kFailFrom = 8 * 1024;
    struct Case {
        const char* what;
        std::function<void(F32&)> change;
    };
    const Case cases[] = {
        {"copy assignment", [&](F32& f) { f = big; }},
        {"expression assignment", [&](F32& f) { f = big + 1; }},
        {"two-operand expression assignment", [&](F32& f) { f = big * big; }},
        {"-= of a larger expression", [&](F32& f) { f -= big; }},
        {"+= of a larger expression", [&](F32& f) { f += big + 2; }},
        {"construction from an expression", [&](F32& f) { f = F32(big - 1); }},
        {"get", [&](F32& f) { f = big.get(0, 0, 0, -1, -1, -1, 1, 1, 1); }},
        {"reshape", [&](F32& f) { f = reshape(big, 4096, 1, 1, 1); }},
        {"reshape in column order", [&](F32& f) { f = reshape(big, 32, 128, 1, 0); }},
        {"repmat", [&](F32& f) { f = repmat(f, 40, 20, 2); }},
        {"transpose", [&](F32& f) { f = transpose(big); }},
        {"maxd", [&](F32& f) { f = maxd(big, 2); }},
        {"extend_layers", [&](F32& f) { f = f.extend_layers(400, Dim::repl_last); }},
        {"collapse", [&](F32& f) { f = big.collapse(1, 1, 1, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        F32 f = small;
        f.fixed_depth = 1;
        const F32 before = f;
        {
            const FailingAllocations failing(kFailFrom);
            EXPECT_THROW(c.change(f), std::bad_alloc);
        }
        expect_same(f, before);
        EXPECT_EQ(f(-1, -1, -1), 15) << "checked access stays inside the samples";

        // With memory to spare the same operation does change the sizes.
        c.change(f);
        EXPECT_NE(f.size_str(), before.size_str());
        EXPECT_EQ(f.data.size(), f.width * f.height * f.layers);
    }
}

TEST(FrameAllocation, SizesBeyondTheArrayLimitLeaveTheFrameAsItWas) {
    // The product fits 64 bits but no array of ints holds that many.
    F32 f = numbered(2, 2, 1, 8, 1);
    const F32 before = f;
    EXPECT_THROW(f = repmat(f, uint64_t{1} << 31, uint64_t{1} << 30, 1), std::length_error);
    expect_same(f, before);
    EXPECT_THROW(f = f.extend_layers(uint64_t{1} << 61, Dim::repl_zero), std::length_error);
    expect_same(f, before);
}

}  // namespace
