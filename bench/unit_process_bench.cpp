// One unit in a fresh process for each frame size: the time per unit and per input sample, and
// the library's peak memory (the process's peak resident set less what it held before the first
// call and less the host's own buffers) against the bytes of the input frame. Without arguments
// it runs 1920x1080 -> 1280x720 and 3840x2160 -> 1920x1080, each in a process of its own, and
// compares them.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "unit_setup.h"

namespace {

using namespace unit_bench;

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS").
uint64_t status_bytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::strtoull(line.c_str() + key.size(), nullptr, 10) * 1024;
    return 0;
}

struct Size {
    uint16_t w, h, ow, oh;
};

struct Result {
    double ms = 0, library_bytes = 0, input_bytes = 0;
};

// Runs `units` units after two unmeasured ones and prints one line of results.
int measure(const Size& s, int units) {
    const uint64_t before = status_bytes("VmRSS");
    HostFrames frames(s.w, s.h, s.ow, s.oh);
    program(s.w, s.h, s.ow, s.oh);
    std::vector<double> times;
    for (int i = 0; i < units + 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!frames.run()) return 1;
        if (i >= 2) times.push_back(seconds_since(start));
    }
    const double peak = static_cast<double>(status_bytes("VmHWM"));
    const double library = peak - static_cast<double>(before) - static_cast<double>(frames.bytes());
    std::printf("%.4f %.0f %.0f\n", median(times) * 1e3, library,
                static_cast<double>(frames.in_samples.size() * 4));
    return 0;
}

bool run_child(const char* self, const Size& s, int units, Result& r) {
    char command[512];
    std::snprintf(command, sizeof command, "%s %u %u %u %u %d", self, s.w, s.h, s.ow, s.oh, units);
    FILE* child = popen(command, "r");
    if (child == nullptr) return false;
    const int n = std::fscanf(child, "%lf %lf %lf", &r.ms, &r.library_bytes, &r.input_bytes);
    return pclose(child) == 0 && n == 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6) {
        const Size s{
            static_cast<uint16_t>(std::atoi(argv[1])), static_cast<uint16_t>(std::atoi(argv[2])),
            static_cast<uint16_t>(std::atoi(argv[3])), static_cast<uint16_t>(std::atoi(argv[4]))};
        return measure(s, std::atoi(argv[5]));
    }
    const Size hd{1920, 1080, 1280, 720}, uhd{3840, 2160, 1920, 1080};
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    Result a, b;
    if (!run_child(self, hd, 15, a) || !run_child(self, uhd, 7, b)) {
        std::fprintf(stderr, "a measuring process failed\n");
        return 1;
    }
    for (const auto& [name, r] : {std::pair<const char*, const Result&>{"1920x1080 -> 1280x720", a},
                                  {"3840x2160 -> 1920x1080", b}}) {
        std::printf(
            "%-24s median %8.2f ms a unit, %6.3f ns an input sample, library peak %7.1f MiB = %.2f "
            "x the input frame\n",
            name, r.ms, r.ms * 1e6 / (r.input_bytes / 4), r.library_bytes / (1 << 20),
            r.library_bytes / r.input_bytes);
    }
    std::printf("cost per input sample, 3840x2160 against 1920x1080: %.3f\n",
                (b.ms / b.input_bytes) / (a.ms / a.input_bytes));
    return 0;
}
