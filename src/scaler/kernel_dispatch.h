// Sample loops built twice, for the x86-64 baseline and for AVX2, with the AVX2 build chosen
// at run time when the processor has it. A kernel is a struct whose static run<Isa>() is
// marked QUORIX_KERNEL_INLINE, so that the same source is inlined into both builds; code
// written with AVX2 intrinsics sits under `if constexpr (Isa == Isa::avx2)`.
#pragma once

#include "frame/cpu_dispatch.h"

namespace kernel_dispatch {

using cpu_dispatch::Build;

// The instruction set a kernel body is compiled for.
enum class Isa { baseline, avx2 };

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

}  // namespace kernel_dispatch

template <class Kernel, class... Args>
void run_kernel(const Args&... args) {
    if (use_avx2())
        kernel_dispatch::run_avx2<Kernel>(args...);
    else
        kernel_dispatch::run_baseline<Kernel>(args...);
}
