// Whether a refused allocation reaches the code under test as the standard allocation failure.
#pragma once

#include <cstdlib>
#include <cstring>

// The address sanitizer's allocator ends the process on a refused allocation unless it is told
// to return null; the sanitizer build runs the allocation failure tests with that option.
inline bool refused_allocations_fail_here() {
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;
#elif defined(__has_feature)
    const bool sanitized = __has_feature(address_sanitizer);
#else
    const bool sanitized = false;
#endif
    const char* options = std::getenv("ASAN_OPTIONS");
    return !sanitized ||
           (options != nullptr && std::strstr(options, "allocator_may_return_null=1") != nullptr);
}

#define QUORIX_SKIP_UNLESS_REFUSED_ALLOCATIONS_FAIL()                                      \
    do {                                                                                   \
        if (!refused_allocations_fail_here())                                              \
            GTEST_SKIP() << "the sanitizer's allocator ends the process on a refused "     \
                            "allocation without ASAN_OPTIONS=allocator_may_return_null=1"; \
    } while (0)
