// Sample loops built twice, for the x86-64 baseline and for AVX2, with the wider build chosen
// at run time when the processor has it. A kernel is a struct whose static run() is marked
// QUORIX_KERNEL_INLINE, so that the same source is inlined into both builds.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORIX_KERNEL_INLINE inline __attribute__((always_inline))
#define QUORIX_TARGET_AVX2 __attribute__((target("avx2")))
inline bool use_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
#define QUORIX_KERNEL_INLINE inline
#define QUORIX_TARGET_AVX2
inline bool use_avx2() {
    return false;
}
#endif

namespace kernel_dispatch {

template <class Kernel, class... Args>
void run_baseline(const Args&... args) {
    Kernel::run(args...);
}

template <class Kernel, class... Args>
QUORIX_TARGET_AVX2 void run_avx2(const Args&... args) {
    Kernel::run(args...);
}

}  // namespace kernel_dispatch

template <class Kernel, class... Args>
void run_kernel(const Args&... args) {
    if (use_avx2())
        kernel_dispatch::run_avx2<Kernel>(args...);
    else
        kernel_dispatch::run_baseline<Kernel>(args...);
}
