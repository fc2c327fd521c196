// Run-time choice of instruction set for sample loops: the same source is compiled for the
// x86-64 baseline and for AVX2, and the AVX2 build is used when the processor has it.
//
// A kernel is a struct whose static run<Isa>() is marked QUORIX_KERNEL_INLINE, so that the
// same source is inlined into both builds; code written with AVX2 intrinsics sits under
// `if constexpr (isa == cpu_dispatch::Isa::avx2)` inside `#if QUORIX_X86_KERNELS`.
// run_kernel<Kernel>(args...) picks the build. Tests pin one build at a time, so that each of
// them runs on the machine at hand.
#pragma once

namespace cpu_dispatch {

// The builds of a loop; `widest` stands for the widest one the processor has.
enum class Build { widest, baseline, avx2 };

// The instruction set a kernel body is compiled for.
enum class Isa { baseline, avx2 };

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

// Whether the processor can run build b (a pinned baseline does not make AVX2 unavailable).
inline bool available(Build b) {
    return b != Build::avx2 || cpu_has_avx2();
}

template <class Kernel, class... Args>
void run_baseline(const Args&... args) {
    Kernel::template run<Isa::baseline>(args...);
}

template <class Kernel, class... Args>
QUORIX_TARGET_AVX2 void run_avx2(const Args&... args) {
#if QUORIX_X86_KERNELS
    Kernel::template run<Isa::avx2>(args...);
#else
    Kernel::template run<Isa::baseline>(args...);
#endif
}

}  // namespace cpu_dispatch

// True when the AVX2 build is to run: the processor has it and no test pinned the baseline.
inline bool use_avx2() {
    return cpu_has_avx2() && cpu_dispatch::pinned_build() != cpu_dispatch::Build::baseline;
}

// Runs Kernel::run<Isa> in the build that is to run.
template <class Kernel, class... Args>
void run_kernel(const Args&... args) {
    if (use_avx2())
        cpu_dispatch::run_avx2<Kernel>(args...);
    else
        cpu_dispatch::run_baseline<Kernel>(args...);
}
