// The shared library as a host sees it: exactly the fourteen functions are
// exported, and it loads, runs and unloads with its process-wide state.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "quorix_scaler.h"

namespace {

const std::set<std::string> kExports = {
    "quorix_set_memory_callbacks",   "quorix_read_config",
    "quorix_write_config",           "quorix_read_config_string",
    "quorix_write_config_string",    "quorix_read_config_in_memory",
    "quorix_write_config_in_memory", "quorix_read_memory",
    "quorix_write_memory",           "quorix_process_script",
    "quorix_process_frames",         "quorix_process_frames_desc",
    "quorix_get_frames_number",      "quorix_reset",
};

// The library of this build.
std::string library_path() {
#ifdef QUORIX_TEST_LIBRARY
    return QUORIX_TEST_LIBRARY;
#else
    return "";
#endif
}

TEST(ExportsTest, LibraryDefinesExactlyTheFourteenFunctions) {
    const std::string lib = library_path();
    if (lib.empty()) GTEST_SKIP() << "built without the library path";
    FILE* p = popen(("nm -D --defined-only '" + lib + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> defined, functions;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char address[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) != 3) continue;
        defined.insert(name);
        if (std::string(type) == "T") functions.insert(name);
    }
    ASSERT_EQ(pclose(p), 0);
    EXPECT_EQ(defined, kExports);
    EXPECT_EQ(functions, kExports);
}

TEST(ExportsTest, HostLoadsCallsAndUnloadsTheLibrary) {
    const std::string lib = library_path();
    if (lib.empty()) GTEST_SKIP() << "built without the library path";
    for (int round = 0; round < 2; ++round) {
        void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        for (const std::string& name : kExports)
            EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
        auto read_config =
            reinterpret_cast<decltype(&quorix_read_config)>(dlsym(handle, "quorix_read_config"));
        auto write_config =
            reinterpret_cast<decltype(&quorix_write_config)>(dlsym(handle, "quorix_write_config"));
        ASSERT_NE(read_config, nullptr);
        ASSERT_NE(write_config, nullptr);
        // A fresh load starts from the reset state, whatever the last load left.
        uint32_t bits = 0;
        ASSERT_EQ(read_config(&bits, 0x400, 1), 0);
        EXPECT_EQ(bits, 0xCu);
        const uint32_t eight = 8;
        ASSERT_EQ(write_config(&eight, 0x400, 1), 0);
        ASSERT_EQ(dlclose(handle), 0);
    }
}

}  // namespace
