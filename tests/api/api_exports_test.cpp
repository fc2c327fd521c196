// The shared library as a host sees it: exactly the fourteen functions are
// exported, and it loads, runs and unloads with its process-wide state.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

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

// The export `name` of a loaded library, typed as the header declares it.
template <class Function>
Function* symbol(void* handle, const char* name) {
    return reinterpret_cast<Function*>(dlsym(handle, name));
}

// Loads the library twice, each time afresh, runs body on the handle and unloads it again.
template <class Body>
void in_two_fresh_loads(const std::string& lib, Body body) {
    for (int round = 0; round < 2; ++round) {
        void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        body(handle);
        ASSERT_EQ(dlclose(handle), 0);
        if (testing::Test::HasFatalFailure()) return;
    }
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
    in_two_fresh_loads(lib, [](void* handle) {
        for (const std::string& name : kExports)
            EXPECT_NE(dlsym(handle, name.c_str()), nullptr) << name;
        auto read_config = symbol<decltype(quorix_read_config)>(handle, "quorix_read_config");
        auto write_config = symbol<decltype(quorix_write_config)>(handle, "quorix_write_config");
        ASSERT_NE(read_config, nullptr);
        ASSERT_NE(write_config, nullptr);
        // A fresh load starts from the reset state, whatever the last load left.
        uint32_t bits = 0;
        ASSERT_EQ(read_config(&bits, 0x400, 1), 0);
        EXPECT_EQ(bits, 0xCu);
        const uint32_t eight = 8;
        ASSERT_EQ(write_config(&eight, 0x400, 1), 0);
    });
}

// Unloading after frames went through the scalers tears down the frame buffers and the storage
// they share, whatever order the library's statics are destroyed in.
TEST(ExportsTest, UnloadsAfterProcessingFrames) {
    const std::string lib = library_path();
    if (lib.empty()) GTEST_SKIP() << "built without the library path";
    in_two_fresh_loads(lib, [](void* handle) {
        auto write_string =
            symbol<decltype(quorix_write_config_string)>(handle, "quorix_write_config_string");
        auto process = symbol<decltype(quorix_process_frames)>(handle, "quorix_process_frames");
        ASSERT_NE(write_string, nullptr);
        ASSERT_NE(process, nullptr);
        for (const char* reg : {"res_width", "res_height"})
            ASSERT_EQ(write_string((std::string("i_rescaler.config.") + reg).c_str(), "10"), 0);
        for (const char* reg : {"res_owidth", "res_oheight"})
            ASSERT_EQ(write_string((std::string("i_rescaler.config.") + reg).c_str(), "8"), 0);
        for (const char* reg : {"res_hfilt_tinc", "res_vfilt_tinc"})
            ASSERT_EQ(write_string((std::string("i_rescaler.config.") + reg).c_str(), "200000"), 0);
        std::vector<int32_t> in_samples(16 * 16 * 3, 100), out_samples(8 * 8 * 3);
        quorix_frame_t in = {16, 16, 3, 10, in_samples.size() * 4, in_samples.data()};
        for (int frame = 0; frame < 3; ++frame) {
            quorix_frame_t out = {0, 0, 0, 0, out_samples.size() * 4, out_samples.data()};
            ASSERT_EQ(process(&in, &out, nullptr, 0, 0), 0);
            EXPECT_EQ(out.width, 8);
            EXPECT_EQ(out.height, 8);
        }
    });
}

}  // namespace
