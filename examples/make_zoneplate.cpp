// Writes the example's input: a circular zone plate frame whose spatial
// frequency rises from 0 at the centre to the Nyquist limit at the left and
// right edges, in a frame file.
//
//   make_zoneplate OUT.frm [WIDTH HEIGHT [DEPTH]]   (defaults 1920 1080 10)
//
// Layer 0 is the zone plate, layer 1 the same plate in opposite phase, layer 2
// a diagonal ramp.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "frame/frame.h"

namespace {

constexpr unsigned kLayers = 3;
constexpr double kPi = 3.14159265358979323846;

bool parse(const char* text, unsigned long min, unsigned long max, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && value >= min && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long width = 1920, height = 1080, depth = 10;
    if ((argc != 2 && argc != 4 && argc != 5) ||
        (argc >= 4 && (!parse(argv[2], 2, 65535, width) || !parse(argv[3], 2, 65535, height))) ||
        (argc == 5 && !parse(argv[4], 1, 16, depth))) {
        std::fprintf(stderr, "usage: %s OUT.frm [WIDTH HEIGHT [DEPTH]]\n", argv[0]);
        return 2;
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
        frame.save(argv[1], false, 0);
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}
