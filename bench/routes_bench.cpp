// The routes of a unit beside the headline route (horizontal pass first, frame buffer off,
// three 12-bit layers), all through quorix_process_frames with the three datapath generations:
// the vertical pass first, the frame buffer on, both, and one layer instead of three. Each
// iteration runs the route and then its counterpart on the same model, each after its registers
// are set (untimed); the counters are the medians of both and the ratio of their times per
// input sample.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "unit_setup.h"

namespace {

using namespace unit_bench;

struct Route {
    bool vertical_first = false;
    bool frame_buffer = false;
};

constexpr Route kHeadline{false, false};
constexpr Route kVerticalFirst{true, false};
constexpr Route kFrameBuffer{false, true};
constexpr Route kBoth{true, true};

struct Size {
    uint16_t w, h, ow, oh;
};

constexpr Size k1080pTo720p{1920, 1080, 1280, 720};
constexpr Size k720pTo1080p{1280, 720, 1920, 1080};
constexpr Size k4KTo1080p{3840, 2160, 1920, 1080};

void choose(const Route& r) {
    set("i_rescaler.config.filter_swap", r.vertical_first);
    set("i_rescaler.config.fbuffer_en", r.frame_buffer);
}

// One side of a comparison: a route and the frames it runs on.
struct Side {
    std::string name;
    Route route;
    HostFrames* frames;

    uint64_t input_samples() const { return frames->in_samples.size(); }
    // One unit, timed after its registers are set; false on failure.
    bool run(std::vector<double>& times) const {
        choose(route);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = frames->run();
        times.push_back(seconds_since(start));
        benchmark::DoNotOptimize(frames->out_samples.data());
        return ok;
    }
};

// Runs a then b in every iteration, after two unmeasured units of each (the storage a stream
// keeps, and a frame buffer past its reset). Reports <a>_ms, <b>_ms and <a>_per_<b>, the ratio
// of the times per input sample; the iteration's time is a's.
void compare(benchmark::State& state, const Side& a, const Side& b) {
    std::vector<double> ta, tb;
    for (int i = 0; i < 2; ++i) {
        if (!a.run(ta) || !b.run(tb)) {
            state.SkipWithError("a unit failed");
            return;
        }
    }
    ta.clear();
    tb.clear();
    for (auto _ : state) {
        const bool a_ok = a.run(ta);
        const bool b_ok = b.run(tb);
        if (!a_ok || !b_ok) {
            state.SkipWithError("a unit failed");
            break;
        }
        state.SetIterationTime(ta.back());
    }
    const double per_a = median(ta) / static_cast<double>(a.input_samples());
    const double per_b = median(tb) / static_cast<double>(b.input_samples());
    state.counters[a.name + "_ms"] = median(ta) * 1e3;
    state.counters[b.name + "_ms"] = median(tb) * 1e3;
    state.counters[a.name + "_per_" + b.name] = per_a / per_b;
}

// Route a against route b on the same frames of size s.
void BM_Routes(benchmark::State& state, Size s, const char* a_name, Route a, const char* b_name,
               Route b) {
    program(s.w, s.h, s.ow, s.oh);
    HostFrames frames(s.w, s.h, s.ow, s.oh);
    compare(state, {a_name, a, &frames}, {b_name, b, &frames});
    quorix_reset();
}

// One layer against three, on the headline route, per input sample.
void BM_OneLayerAgainstThree(benchmark::State& state, Size s) {
    program(s.w, s.h, s.ow, s.oh);
    HostFrames one(s.w, s.h, s.ow, s.oh, 1), three(s.w, s.h, s.ow, s.oh, kLayers);
    compare(state, {"one_layer", kHeadline, &one}, {"three_layers", kHeadline, &three});
    quorix_reset();
}

#define ROUTES_BENCHMARK(...)                 \
    BENCHMARK_CAPTURE(BM_Routes, __VA_ARGS__) \
        ->Unit(benchmark::kMillisecond)       \
        ->Iterations(15)                      \
        ->UseManualTime()

ROUTES_BENCHMARK(vertical_first_1080p_to_720p, k1080pTo720p, "vertical_first", kVerticalFirst,
                 "horizontal_first", kHeadline);
ROUTES_BENCHMARK(vertical_first_720p_to_1080p, k720pTo1080p, "vertical_first", kVerticalFirst,
                 "horizontal_first", kHeadline);
ROUTES_BENCHMARK(fbuffer_on_1080p_to_720p, k1080pTo720p, "fbuffer_on", kFrameBuffer, "fbuffer_off",
                 kHeadline);
ROUTES_BENCHMARK(fbuffer_on_4k_to_1080p, k4KTo1080p, "fbuffer_on", kFrameBuffer, "fbuffer_off",
                 kHeadline);
ROUTES_BENCHMARK(both_on_1080p_to_720p, k1080pTo720p, "both_on", kBoth, "headline", kHeadline);

BENCHMARK_CAPTURE(BM_OneLayerAgainstThree, 1080p_to_720p, k1080pTo720p)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->UseManualTime();

}  // namespace
