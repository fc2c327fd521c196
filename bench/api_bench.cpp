// One 1920x1080x3 12-bit frame through quorix_process_frames, scaled to 1280x720: all three
// datapath generations run on every call. Also the script path: the same unit loaded from a
// frame file, run and saved by a processing script, interleaved with the bare unit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "side_by_side.h"
#include "unit_setup.h"

namespace {

using namespace unit_bench;

constexpr uint16_t kInWidth = 1920, kInHeight = 1080, kOutWidth = 1280, kOutHeight = 720;

void BM_ProcessFrames1080pTo720p(benchmark::State& state) {
    program(kInWidth, kInHeight, kOutWidth, kOutHeight);
    HostFrames frames(kInWidth, kInHeight, kOutWidth, kOutHeight);
    for (auto _ : state) {
        if (!frames.run()) {
            state.SkipWithError("quorix_process_frames failed");
            break;
        }
        benchmark::DoNotOptimize(frames.out_samples.data());
        benchmark::ClobberMemory();
    }
    quorix_reset();
}

BENCHMARK(BM_ProcessFrames1080pTo720p)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// Each iteration runs the script unit and then the bare unit: "indata" of a 1080p frame file
// of 16-bit samples, "outdata" of the 720p result, "process". The counters are the medians of
// the two and their ratio; the iteration time is the script unit's.
void BM_ScriptUnitAgainstBareUnit(benchmark::State& state) {
    program(kInWidth, kInHeight, kOutWidth, kOutHeight);
    HostFrames frames(kInWidth, kInHeight, kOutWidth, kOutHeight);
    FrameB<int> input(kInWidth, kInHeight, kLayers, kDepth);
    input.copy_layered_data_from(frames.in_samples.data(), frames.in_samples.size() * 4);
    const std::string script = "api_bench_unit.txt", out_script = "api_bench_unit.out";
    input.save("api_bench_in.frm", false, 0);
    std::ofstream(script) << "indata api_bench_in.frm\noutdata api_bench_out.frm\nprocess\n";

    side_by_side(
        state, "script",
        [&] { return quorix_process_script(script.c_str(), out_script.c_str(), 0, 0) == 0; },
        "bare", [&] { return frames.run(); }, "a unit failed");
    for (const char* f :
         {"api_bench_in.frm", "api_bench_out.frm", "api_bench_unit.txt", "api_bench_unit.out"})
        std::remove(f);
    quorix_reset();
}

BENCHMARK(BM_ScriptUnitAgainstBareUnit)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21)
    ->UseManualTime();

}  // namespace
