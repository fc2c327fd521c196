// The unit against a peer: one 1920x1080 12-bit RGB frame to 1280x720 through
// quorix_process_frames (all three datapath generations) and through libswscale's
// single-threaded Lanczos resize of the same frame, planar 12-bit RGB, accurate rounding.
// Each iteration runs both, one after the other; the counters are the medians and their ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "peer_scale.h"
#include "side_by_side.h"
#include "unit_setup.h"

namespace {

using namespace unit_bench;

constexpr int kInWidth = 1920, kInHeight = 1080, kOutWidth = 1280, kOutHeight = 720;

// A single-threaded 12-bit planar RGB Lanczos resize of the unit's frame.
class PeerResize {
  public:
    explicit PeerResize(const std::vector<int32_t>& interleaved)
        : src_(size_t{kLayers} * kInWidth * kInHeight),
          dst_(size_t{kLayers} * kOutWidth * kOutHeight) {
        // The peer's planes are G, B, R; the unit's layers are taken as R, G, B.
        const int plane_of_layer[kLayers] = {2, 0, 1};
        const size_t in_plane = size_t{kInWidth} * kInHeight;
        for (size_t p = 0; p < in_plane; ++p)
            for (int z = 0; z < kLayers; ++z)
                src_[plane_of_layer[z] * in_plane + p] =
                    static_cast<uint16_t>(interleaved[p * kLayers + z]);
        context_ = peer_context(kInWidth, kInHeight, kOutWidth, kOutHeight);
    }
    ~PeerResize() { sws_freeContext(context_); }
    PeerResize(const PeerResize&) = delete;
    PeerResize& operator=(const PeerResize&) = delete;

    bool ready() const { return context_ != nullptr; }
    bool run() {
        const uint8_t* src[4] = {};
        uint8_t* dst[4] = {};
        int src_stride[4] = {}, dst_stride[4] = {};
        for (int z = 0; z < kLayers; ++z) {
            src[z] = reinterpret_cast<const uint8_t*>(src_.data() + static_cast<size_t>(z) *
                                                                        kInWidth * kInHeight);
            dst[z] = reinterpret_cast<uint8_t*>(dst_.data() +
                                                static_cast<size_t>(z) * kOutWidth * kOutHeight);
            src_stride[z] = kInWidth * 2;
            dst_stride[z] = kOutWidth * 2;
        }
        return sws_scale(context_, src, src_stride, 0, kInHeight, dst, dst_stride) == kOutHeight;
    }
    const uint16_t* output() const { return dst_.data(); }

  private:
    std::vector<uint16_t> src_, dst_;
    SwsContext* context_ = nullptr;
};

void BM_UnitAgainstPeerResize1080pTo720p(benchmark::State& state) {
    program(kInWidth, kInHeight, kOutWidth, kOutHeight);
    HostFrames frames(kInWidth, kInHeight, kOutWidth, kOutHeight);
    PeerResize peer(frames.in_samples);
    if (!peer.ready()) {
        state.SkipWithError("the peer's resize could not be set up");
        return;
    }
    side_by_side(
        state, "unit",
        [&] {
            const bool ok = frames.run();
            benchmark::DoNotOptimize(frames.out_samples.data());
            return ok;
        },
        "peer",
        [&] {
            const bool ok = peer.run();
            benchmark::DoNotOptimize(peer.output());
            return ok;
        },
        "a resize failed");
    quorix_reset();
}

BENCHMARK(BM_UnitAgainstPeerResize1080pTo720p)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(31)
    ->UseManualTime();

}  // namespace
