// quorix-run: runs a processing script through the shared library, the way a
// host program does: the library is loaded at run time and driven through its
// C interface.
//
//   quorix-run SCRIPT [OUT_SCRIPT] [--debug-dump] [--trace]
//
// "--" ends the options: every argument after it is a file name, so that a
// script whose name begins with '-' can be run. The output script defaults to
// SCRIPT with ".out" appended. The exit status is
// 0 when the script ran to its end and otherwise the library's result code.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quorix_scaler.h"

// Loaded by name, the library is found through the tool's own run path (the
// build directory, or the library directory beside the installed tool), which
// is searched before the environment's library path.
#ifndef QUORIX_RUN_LIBRARY_NAME
#define QUORIX_RUN_LIBRARY_NAME "libquorix_scaler.so.0"
#endif

namespace {

// Exit statuses of the tool's own failures, apart from the result codes 1 to 4.
constexpr int kExitUsage = 64;
constexpr int kExitNoLibrary = 69;

void usage(FILE* to) {
    std::fputs(
        "usage: quorix-run SCRIPT [OUT_SCRIPT] [--debug-dump] [--trace]\n"
        "       (after -- every argument is a file name)\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    bool debug_dump = false, trace = false, options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_ended) {
            files.push_back(arg);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "--debug-dump") {
            debug_dump = true;
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "quorix-run: unknown option %s\n", arg.c_str());
            usage(stderr);
            return kExitUsage;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty() || files.size() > 2) {
        usage(stderr);
        return kExitUsage;
    }
    const std::string script = files[0];
    const std::string out_script = files.size() == 2 ? files[1] : script + ".out";

    const std::string lib = QUORIX_RUN_LIBRARY_NAME;
    void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "quorix-run: cannot load %s: %s\n", lib.c_str(), dlerror());
        return kExitNoLibrary;
    }
    using ProcessScript = decltype(&quorix_process_script);
    auto process_script = reinterpret_cast<ProcessScript>(dlsym(handle, "quorix_process_script"));
    if (!process_script) {
        std::fprintf(stderr, "quorix-run: %s has no quorix_process_script\n", lib.c_str());
        dlclose(handle);
        return kExitNoLibrary;
    }
    const quorix_error_t result =
        process_script(script.c_str(), out_script.c_str(), debug_dump ? 1 : 0, trace ? 1 : 0);
    std::fflush(stdout);
    dlclose(handle);
    if (result != 0) {
        std::fprintf(stderr, "quorix-run: script %s failed with result %d\n", script.c_str(),
                     static_cast<int>(result));
        return result;
    }
    return 0;
}
