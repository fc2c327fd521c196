// Writes the example's input: a circular zone plate frame whose spatial
// frequency rises from 0 at the centre to the Nyquist limit at the left and
// right edges, in a frame file.
//
//   make_zoneplate OUT.frm [WIDTH HEIGHT [DEPTH]]   (defaults 1920 1080 10)
//
// Layer 0 is the zone plate, layer 1 the same plate in opposite phase, layer 2
// a diagonal ramp. --help says what the arguments mean; an option the tool does
// not know is a usage error (64), so that a mistyped option never becomes the
// name of a frame file. "--" ends the options.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "frame/frame.h"

namespace {

constexpr unsigned kLayers = 3;
constexpr double kPi = 3.14159265358979323846;
constexpr int kExitUsage = 64;

void usage(FILE* to) {
    std::fputs(
        "usage: make_zoneplate OUT.frm [WIDTH HEIGHT [DEPTH]]\n"
        "       (after -- every argument is a file name or a number)\n",
        to);
}

void help() {
    usage(stdout);
    std::fputs(
        "\n"
        "Writes one frame into the frame file OUT.frm, which it replaces: WIDTH x HEIGHT\n"
        "pixels (each 2 to 65535, 1920 x 1080 when not given) of DEPTH bits (1 to 16, 10\n"
        "when not given) in 3 layers. Layer 0 is a circular zone plate whose spatial\n"
        "frequency rises from 0 at the centre to the Nyquist limit at the left and right\n"
        "edges, layer 1 the same plate in opposite phase, layer 2 a diagonal ramp.\n"
        "\n"
        "options:\n"
        "  -h, --help  print this help and exit\n"
        "  --          end the options: every later argument is a file name or a number\n"
        "\n"
        "exit status:\n"
        "  0   the frame file was written\n"
        "  1   the frame file could not be written; the message is on standard error\n"
        "  64  usage error: an unknown option, a wrong number of arguments, or a size\n"
        "      or depth out of range; nothing is written\n",
        stdout);
}

bool parse(const char* text, unsigned long min, unsigned long max, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && value >= min && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> args;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_ended) {
            args.push_back(argv[i]);
        } else if (arg == "--") {
            options_ended = true;
        } else if (arg == "--help" || arg == "-h") {
            help();
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "make_zoneplate: unknown option %s\n", arg.c_str());
            usage(stderr);
            return kExitUsage;
        } else {
            args.push_back(argv[i]);
        }
    }
    const size_t n = args.size();
    unsigned long width = 1920, height = 1080, depth = 10;
    if ((n != 1 && n != 3 && n != 4) ||
        (n >= 3 && (!parse(args[1], 2, 65535, width) || !parse(args[2], 2, 65535, height))) ||
        (n == 4 && !parse(args[3], 1, 16, depth))) {
        usage(stderr);
        return kExitUsage;
    }
    const int max_value = (1 << depth) - 1;
    const double mid = max_value / 2.0;
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    // Phase pi * r^2 / width: the local frequency r / width reaches half a
    // cycle per sample at r = width / 2.
    const double k = kPi / width;
    try {
        FrameB<int> frame(width, height, kLayers, static_cast<uint8_t>(depth));
        const size_t plane = size_t{width} * height;
        for (unsigned long y = 0; y < height; ++y) {
            for (unsigned long x = 0; x < width; ++x) {
                const double dx = x - cx, dy = y - cy;
                const double c = std::cos(k * (dx * dx + dy * dy));
                const size_t at = x + width * y;
                frame.data[at] = static_cast<int>(std::lround(mid + mid * c));
                frame.data[at + plane] = static_cast<int>(std::lround(mid - mid * c));
                frame.data[at + 2 * plane] =
                    static_cast<int>((x + y) * max_value / (width + height - 2));
            }
        }
        frame.save(args[0], false, 0);
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}
