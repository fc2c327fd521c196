// The one-frame job as a one-shot program of a peer resizer: reads a frame file record of a
// 1920x1080 12-bit RGB frame in 16-bit samples, resizes it to 1280x720 with libswscale's
// single-threaded 12-bit Lanczos (planar RGB, accurate rounding) and writes the result as a
// frame file record. first_unit_bench starts it as a fresh process beside quorix-run.
//
//   peer_oneshot IN.frm OUT.frm
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "peer_scale.h"

namespace {

constexpr int kLayers = 3, kOutWidth = 1280, kOutHeight = 720;

bool read_header(FILE* f, int field[5]) {
    char line[128];
    if (!std::fgets(line, sizeof line, f)) return false;
    for (int i = 0; i < 5; ++i) {
        if (!std::fgets(line, sizeof line, f) || std::sscanf(line, "%d", &field[i]) != 1)
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.frm OUT.frm\n", argv[0]);
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    int field[5] = {};  // width, height, depth, type, layers
    if (!in || !read_header(in, field) || field[3] != 16 || field[4] != kLayers) {
        std::fprintf(stderr, "peer_oneshot: %s is not a 3-layer 16-bit frame file\n", argv[1]);
        return 1;
    }
    const int w = field[0], h = field[1];
    const size_t in_plane = size_t(w) * h, out_plane = size_t(kOutWidth) * kOutHeight;
    std::vector<uint16_t> record(in_plane * kLayers), src(in_plane * kLayers);
    if (std::fread(record.data(), 2, record.size(), in) != record.size()) return 1;
    std::fclose(in);
    // The peer's planes are G, B, R; the record's layers are taken as R, G, B.
    const int plane_of_layer[kLayers] = {2, 0, 1};
    for (size_t p = 0; p < in_plane; ++p)
        for (int z = 0; z < kLayers; ++z) src[plane_of_layer[z] * in_plane + p] = record[p * 3 + z];

    SwsContext* context = peer_context(w, h, kOutWidth, kOutHeight);
    if (context == nullptr) return 1;
    std::vector<uint16_t> dst(out_plane * kLayers);
    const uint8_t* srcp[4] = {};
    uint8_t* dstp[4] = {};
    int src_stride[4] = {}, dst_stride[4] = {};
    for (int z = 0; z < kLayers; ++z) {
        srcp[z] = reinterpret_cast<const uint8_t*>(src.data() + z * in_plane);
        dstp[z] = reinterpret_cast<uint8_t*>(dst.data() + z * out_plane);
        src_stride[z] = w * 2;
        dst_stride[z] = kOutWidth * 2;
    }
    if (sws_scale(context, srcp, src_stride, 0, h, dstp, dst_stride) != kOutHeight) return 1;
    sws_freeContext(context);

    std::vector<uint16_t> out_record(out_plane * kLayers);
    for (size_t p = 0; p < out_plane; ++p)
        for (int z = 0; z < kLayers; ++z)
            out_record[p * 3 + z] = dst[plane_of_layer[z] * out_plane + p];
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    std::fprintf(out, "#ISP1.width.height.depth.type.layers:\n%d\n%d\n%d\n16\n%d\n", kOutWidth,
                 kOutHeight, field[2], kLayers);
    const bool ok = std::fwrite(out_record.data(), 2, out_record.size(), out) == out_record.size();
    return std::fclose(out) == 0 && ok ? 0 : 1;
}
