// Run-time choice of instruction set for sample loops: the same source is compiled for the
// x86-64 baseline and for AVX2, and the AVX2 build is used when the processor has it.
// A loop body marked QUORIX_KERNEL_INLINE is inlined into each QUORIX_TARGET_* function.
// Tests pin one build at a time, so that each of them runs on the machine at hand.
#pragma once

namespace cpu_dispatch {

// The builds of a loop; `widest` stands for the widest one the processor has.
enum class Build { widest, baseline, avx2 };

inline Build& pinned_build() {
    static Build b = Build::widest;
    return b;
}

}  // namespace cpu_dispatch

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORIX_X86_KERNELS 1
#define QUORIX_KERNEL_INLINE inline __attribute__((always_inline))
#define QUORIX_TARGET_AVX2 __attribute__((target("avx2")))
inline bool cpu_has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
#define QUORIX_X86_KERNELS 0
#define QUORIX_KERNEL_INLINE inline
#define QUORIX_TARGET_AVX2
inline bool cpu_has_avx2() {
    return false;
}
#endif

namespace cpu_dispatch {

inline bool available(Build b) {
    return b != Build::avx2 || cpu_has_avx2();
}

}  // namespace cpu_dispatch

// True when the AVX2 build is to run: the processor has it and no test pinned the baseline.
inline bool use_avx2() {
    return cpu_has_avx2() && cpu_dispatch::pinned_build() != cpu_dispatch::Build::baseline;
}
