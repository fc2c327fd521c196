#include "frame/sample_shift.h"

namespace {

struct ShiftSamples {
    template <cpu_dispatch::Isa>
    static QUORIX_KERNEL_INLINE void run(const int32_t* src, uint64_t n, SampleShift s,
                                         int32_t* dst, SampleRange* range) {
        shift_samples(src, n, s, dst, *range);
    }
};

}  // namespace

SampleRange shift_into(const int32_t* src, uint64_t n, SampleShift s, int32_t* dst) {
    SampleRange r;
    run_kernel<ShiftSamples>(src, n, s, dst, &r);
    return r;
}
