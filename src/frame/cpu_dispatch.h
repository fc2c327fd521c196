// Run-time choice of instruction set for sample loops: the same source is compiled for the
// x86-64 baseline, for AVX2 and for AVX-512, and the widest build the processor has is used.
// A loop body marked QUORIX_KERNEL_INLINE is inlined into each QUORIX_TARGET_* function.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORIX_KERNEL_INLINE inline __attribute__((always_inline))
#define QUORIX_TARGET_AVX2 __attribute__((target("avx2")))
#define QUORIX_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
inline bool use_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
inline bool use_avx512() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vl");
    return has;
}
#else
#define QUORIX_KERNEL_INLINE inline
#define QUORIX_TARGET_AVX2
#define QUORIX_TARGET_AVX512
inline bool use_avx2() {
    return false;
}
inline bool use_avx512() {
    return false;
}
#endif
