// quorix-run: runs a processing script through the shared library, the way a
// host program does: the library is loaded at run time and driven through its
// C interface.
//
//   quorix-run SCRIPT [OUT_SCRIPT] [--debug-dump] [--trace]
//
// "--" ends the options: every argument after it is a file name, so that a
// script whose name begins with '-' can be run. The output script defaults to
// SCRIPT with ".out" appended. The exit status is 0 when the script ran to its
// end, otherwise the library's result code, or the tool's own 64 (usage) or 69
// (no usable library); --help says what each option does.
#include <dlfcn.h>

#include <csignal>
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
// The project version, whose major number is the one in the library's SONAME.
#ifndef QUORIX_RUN_VERSION
#define QUORIX_RUN_VERSION "unknown"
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

void help() {
    usage(stdout);
    std::fputs(
        "\n"
        "Runs the processing script SCRIPT through " QUORIX_RUN_LIBRARY_NAME
        ".\n"
        "File names in the script are relative to the script's directory. The lines\n"
        "that read registers back (rr, ra) go to the output script OUT_SCRIPT, by\n"
        "default SCRIPT with \".out\" appended.\n"
        "\n"
        "options:\n"
        "  --debug-dump  write each module's output frames of each unit into the current\n"
        "                directory as debug_dump_out_MODULE_UNIT.frm: MODULE is scaler12,\n"
        "                scaler10, scaler8 or sw, UNIT the unit's number from 0\n"
        "  --trace       print each unit's walk through the module graph on standard\n"
        "                output: one line per branch with the names of the modules\n"
        "                visited, \"MODULE K -> \" where a branch leaves the K-th\n"
        "                connection of MODULE, and \"final\" after a module that fills\n"
        "                the final output\n"
        "  -h, --help    print this help and exit\n"
        "  --version     print the version and exit\n"
        "  --            end the options: every later argument is a file name\n"
        "\n"
        "exit status:\n"
        "  0    the script ran to its end\n"
        "  1-4  the library's result code of a failed run; 4, the usual one, means that\n"
        "       the script failed: the model's message is on standard error and the\n"
        "       output script holds the lines written before the failure\n"
        "  64   usage error: an unknown option, no script or more than two file names\n"
        "  69   the library cannot be loaded or lacks quorix_process_script\n",
        stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // A write beyond the file size limit then fails with "File too large", which the run
    // reports with the file (removing its unfinished new file), instead of the signal ending the
    // tool without a word.
    std::signal(SIGXFSZ, SIG_IGN);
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
            help();
            return 0;
        } else if (arg == "--version") {
            std::fputs("quorix-run " QUORIX_RUN_VERSION " (" QUORIX_RUN_LIBRARY_NAME ")\n", stdout);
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
