// Sample loops built three times, for the x86-64 baseline, for AVX2 and for AVX-512, with the
// widest build the processor has chosen at run time. A kernel is a struct whose static run()
// is marked QUORIX_KERNEL_INLINE, so that the same source is inlined into every build.
#pragma once

#include "frame/cpu_dispatch.h"

namespace kernel_dispatch {

// The builds of a kernel; `widest` stands for the widest one the processor has.
enum class Build { widest, baseline, avx2, avx512 };

inline bool available(Build b) {
    switch (b) {
        case Build::avx512:
            return use_avx512();
        case Build::avx2:
            return use_avx2();
        default:
            return true;
    }
}

// The build run_kernel takes. Tests pin each available build in turn, so that every one of
// them is compared with the reference on the machine at hand.
inline Build& pinned_build() {
    static Build b = Build::widest;
    return b;
}

template <class Kernel, class... Args>
void run_baseline(const Args&... args) {
    Kernel::run(args...);
}

template <class Kernel, class... Args>
QUORIX_TARGET_AVX2 void run_avx2(const Args&... args) {
    Kernel::run(args...);
}

template <class Kernel, class... Args>
QUORIX_TARGET_AVX512 void run_avx512(const Args&... args) {
    Kernel::run(args...);
}

}  // namespace kernel_dispatch

template <class Kernel, class... Args>
void run_kernel(const Args&... args) {
    using kernel_dispatch::Build;
    Build b = kernel_dispatch::pinned_build();
    if (b == Build::widest)
        b = use_avx512() ? Build::avx512 : use_avx2() ? Build::avx2 : Build::baseline;
    if (b == Build::avx512)
        kernel_dispatch::run_avx512<Kernel>(args...);
    else if (b == Build::avx2)
        kernel_dispatch::run_avx2<Kernel>(args...);
    else
        kernel_dispatch::run_baseline<Kernel>(args...);
}
