// Throughput of the frame copies, subsets, expressions, tiling and frame file records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "frame/frame.h"
#include "frame/frame_ops.h"
#include "side_by_side.h"

namespace {

// Times operations of FrameB<int> on 1920x1080 pseudo-random frames, mostly of three layers.
// Source frames are built before the timed loop, so generating samples does not count, while a
// result frame declared inside the loop adds its allocation and release to the time. Handing a
// result's data pointer to DoNotOptimize keeps the compiler from dropping the work. The throughput
// is set after the loop, once the iteration count is final. The paired benchmarks time two frame
// shapes in turn, and the file benchmarks leave their scratch file in the working directory until
// the loop ends.
constexpr uint64_t kW = 1920, kH = 1080, kL = 3;

// The generator restarts from seed 1 on each call, so runs are comparable and two frames of the
// same size are identical. The mask keeps samples in 0..4095, which matches the depth of 12 passed
// to the constructor.
FrameB<int> random_frame(uint64_t w = kW, uint64_t h = kH, uint64_t l = kL) {
    FrameB<int> f(w, h, l, 12);
    std::mt19937 rng(1);
    for (int& v : f.data) v = static_cast<int>(rng() & 0xFFF);
    return f;
}

// Counts bytes in memory, sizeof(int) per sample whatever the sample's depth: a full frame is 1920
// * 1080 * 3 = 6220800 samples, or 24883200 bytes an iteration. Callers pass the samples the
// operation yields or visits, which may be fewer than the source holds.
void set_bytes(benchmark::State& state, uint64_t samples) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * samples * sizeof(int)));
}

void BM_Copy(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    for (auto _ : state) {
        FrameB<int> g = f;
        benchmark::DoNotOptimize(g.data.data());
    }
    set_bytes(state, f.data.size());
}
BENCHMARK(BM_Copy);

void BM_GetLayer(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    for (auto _ : state) {
        // The first three arguments are the start, the next three the inclusive end and the last
        // three the steps, in x, y, z order. A negative end counts back from the last index, so -1
        // takes the full width and height here.
        FrameB<int> g = f.get(0, 0, 1, -1, -1, 1, 1, 1, 1);
        benchmark::DoNotOptimize(g.data.data());
    }
    set_bytes(state, kW * kH);
}
BENCHMARK(BM_GetLayer);

void BM_GetRectangle(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    for (auto _ : state) {
        // Columns 3 to -4, that is 3 to 1916, make 1914 columns, hence kW - 6 in the byte count.
        FrameB<int> g = f.get(3, 0, 0, -4, -1, -1, 1, 1, 1);
        benchmark::DoNotOptimize(g.data.data());
    }
    set_bytes(state, (kW - 6) * kH * kL);
}
BENCHMARK(BM_GetRectangle);

void BM_GetBayerPhase(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    for (auto _ : state) {
        // Steps of 2 from x = 1 and y = 0 take 960 odd columns and 540 even rows of each layer, a
        // quarter of the samples.
        FrameB<int> g = f.get(1, 0, 0, -1, -1, -1, 2, 2, 1);
        benchmark::DoNotOptimize(g.data.data());
    }
    set_bytes(state, f.data.size() / 4);
}
BENCHMARK(BM_GetBayerPhase);

void BM_SetLayer(benchmark::State& state) {
    FrameB<int> f = random_frame();
    const FrameB<int> layer = random_frame(kW, kH, 1);
    for (auto _ : state) {
        // The same layer overwrites layer 2 in each iteration, so the work stays constant although
        // f is kept between iterations.
        f.set(layer, 0, 0, 2, -1, -1, 2, 1, 1, 1);
        benchmark::DoNotOptimize(f.data.data());
    }
    set_bytes(state, layer.data.size());
}
BENCHMARK(BM_SetLayer);

void BM_SetShiftMaskExpression(benchmark::State& state) {
    FrameB<int> f = random_frame();
    const FrameB<int> src = random_frame(kW - 2, kH, kL);
    for (auto _ : state) {
        // The target columns 1 to -2 are 1 to 1918, so src has to be kW - 2 wide to match. The
        // expression turns a sample of 4095 into 1023 and then 255.
        f.set((src >> 2) & 0xFF, 1, 0, 0, -2, -1, -1, 1, 1, 1);
        benchmark::DoNotOptimize(f.data.data());
    }
    set_bytes(state, src.data.size());
}
BENCHMARK(BM_SetShiftMaskExpression);

void BM_AssignMaxOfSum(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    FrameB<int> g = f;
    for (auto _ : state) {
        // The samples are never negative, so f + 32 lies in 32..4127 and the maximum never picks
        // 0. The cost measured is that of the comparison, not of clamping. g already has its full
        // size before the loop.
        g = max(0, f + 32);
        benchmark::DoNotOptimize(g.data.data());
    }
    set_bytes(state, f.data.size());
}
BENCHMARK(BM_AssignMaxOfSum);

void BM_SubtractProduct(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    FrameB<int> g = f;
    for (auto _ : state) {
        g -= f * 3;
        benchmark::DoNotOptimize(g.data.data());
    }
    set_bytes(state, f.data.size());
}
BENCHMARK(BM_SubtractProduct);

void BM_MaskedSet(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    FrameB<int> g = f;
    for (auto _ : state) {
        // The samples are spread evenly over 0..4095, so about half pass the mask, in no regular
        // pattern. Both arguments depend on f alone, which makes each iteration write the same
        // values. The byte count covers the whole frame, not just the samples written.
        g.set(f - 5, f >= 2048);
        benchmark::DoNotOptimize(g.data.data());
    }
    set_bytes(state, f.data.size());
}
BENCHMARK(BM_MaskedSet);

void BM_RepmatCoefficientRow(benchmark::State& state) {
    const FrameB<int> c = random_frame(kW, 1, 1);
    for (auto _ : state) {
        // One row of 1920 samples is repeated 1080 times down and three times across layers; the
        // throughput counts the output, since the input is tiny beside it.
        FrameB<int> g = repmat(c, 1, kH, kL);
        benchmark::DoNotOptimize(g.data.data());
    }
    set_bytes(state, kW * kH * kL);
}
BENCHMARK(BM_RepmatCoefficientRow);

void BM_Transpose(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    for (auto _ : state) {
        FrameB<int> g = transpose(f);
        benchmark::DoNotOptimize(g.data.data());
    }
    set_bytes(state, f.data.size());
}
BENCHMARK(BM_Transpose);

void BM_MaxVal(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    uint64_t x, y, z;
    for (auto _ : state) benchmark::DoNotOptimize(f.max_val(x, y, z));
    set_bytes(state, f.data.size());
}
BENCHMARK(BM_MaxVal);

void BM_CopyLayeredDataTo(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    std::vector<int32_t> buf(f.data.size());
    for (auto _ : state) {
        // The second argument is the buffer's size in bytes, hence 4 for each int32_t. The buffer
        // is allocated once, outside the timing.
        f.copy_layered_data_to(buf.data(), buf.size() * 4);
        benchmark::DoNotOptimize(buf.data());
    }
    set_bytes(state, f.data.size());
}
BENCHMARK(BM_CopyLayeredDataTo);

void BM_CopyLayeredDataFrom(benchmark::State& state) {
    FrameB<int> f = random_frame();
    const std::vector<int32_t> buf(f.data.size(), 7);
    for (auto _ : state) {
        f.copy_layered_data_from(buf.data(), buf.size() * 4);
        benchmark::DoNotOptimize(f.data.data());
    }
    set_bytes(state, f.data.size());
}
BENCHMARK(BM_CopyLayeredDataFrom);

// The host's frames into the unit (with the range the unit gathers on the way) and out of it,
// per sample: one layer beside three, the layout the scaler's route is tuned for, taken in
// turn in every iteration so that a busy machine slows both alike.
constexpr uint64_t kOneLayer = 1;

// Copy takes a frame and a buffer of equal sample count and returns false to report failure. The
// labels "one" and "three" matter, because the counters read below are named after them.
template <class Copy>
void one_layer_beside_three(benchmark::State& state, Copy copy) {
    FrameB<int> one = random_frame(kW, kH, kOneLayer);
    FrameB<int> three = random_frame(kW, kH, kL);
    std::vector<int32_t> one_buf(one.data.begin(), one.data.end());
    std::vector<int32_t> three_buf(three.data.begin(), three.data.end());
    unit_bench::side_by_side(
        state, "one", [&] { return copy(one, one_buf); }, "three",
        [&] { return copy(three, three_buf); }, "a copy gathered no range");
    // Converts milliseconds per call to nanoseconds per sample of one layer: 1e6 / 2073600 is
    // about 0.48. With one_ms = 1 and three_ms = 3, both sides come to 0.48 ns a sample and the
    // ratio is 1. This has to follow side_by_side, which fills in the _ms counters.
    const double plane_ns = 1e6 / static_cast<double>(kW * kH);
    state.counters["one_ns_per_sample"] = state.counters["one_ms"] * plane_ns / kOneLayer;
    state.counters["three_ns_per_sample"] = state.counters["three_ms"] * plane_ns / kL;
    state.counters["per_sample_one_per_three"] =
        state.counters["one_ns_per_sample"] / state.counters["three_ns_per_sample"];
}

void BM_CopyLayeredDataFromWithRangeOneLayerBesideThree(benchmark::State& state) {
    one_layer_beside_three(state, [](FrameB<int>& f, std::vector<int32_t>& buf) {
        // A fresh range for each call keeps an earlier result from hiding a copy that gathered
        // nothing; lo above hi counts as failure.
        SampleRange r;
        f.copy_layered_data_from(buf.data(), buf.size() * 4, &r);
        benchmark::DoNotOptimize(f.data.data());
        return r.lo <= r.hi;
    });
}
// Manual time is needed because an iteration runs both copies, and the ordinary clock would report
// their sum.
BENCHMARK(BM_CopyLayeredDataFromWithRangeOneLayerBesideThree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(101)
    ->UseManualTime();

void BM_CopyLayeredDataToOneLayerBesideThree(benchmark::State& state) {
    one_layer_beside_three(state, [](FrameB<int>& f, std::vector<int32_t>& buf) {
        f.copy_layered_data_to(buf.data(), buf.size() * 4);
        benchmark::DoNotOptimize(buf.data());
        // This copy has no result to check, so it always reports success.
        return true;
    });
}
BENCHMARK(BM_CopyLayeredDataToOneLayerBesideThree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(101)
    ->UseManualTime();

void BM_SaveLoad(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    const std::string path = "frame_bench_record.frm";
    for (auto _ : state) {
        f.save(path, false, 0);
        std::ifstream in(path, std::ios::binary);
        // Turning on exceptions makes a failed open or a short read throw instead of being timed
        // as a quick load.
        in.exceptions(std::ios::failbit | std::ios::badbit);
        FrameB<int> g;
        g.load(in);
        benchmark::DoNotOptimize(g.data.data());
    }
    std::remove(path.c_str());
    // A save and a load together count as one frame of in-memory samples, not as the bytes of the
    // file.
    set_bytes(state, f.data.size());
}
BENCHMARK(BM_SaveLoad);

// Frame file records of a 1080p RGB frame, 16 bits a sample: reading one record from a file in
// the page cache (as the script reader opens it) and writing one; bytes are the file's bytes.
constexpr uint8_t kFileBits = 12;

// Finds the size of a record by writing one and opening it at its end, where tellg gives the
// length. Callers use it after their timed loop, so this extra write is not measured.
uint64_t record_bytes(const FrameB<int>& f) {
    const std::string path = "frame_bench_size.frm";
    f.save(path, false, kFileBits);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const uint64_t n = static_cast<uint64_t>(in.tellg());
    std::remove(path.c_str());
    return n;
}

void BM_FrameFileRead(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    const std::string path = "frame_bench_read.frm";
    f.save(path, false, kFileBits);
    for (auto _ : state) {
        // Reopening the file in each iteration puts the open and the allocation of g into the
        // time, along with the read.
        std::ifstream in(path, std::ios::in | std::ios::binary);
        in.exceptions(std::ios::failbit | std::ios::badbit);
        FrameB<int> g;
        g.load(in);
        benchmark::DoNotOptimize(g.data.data());
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record_bytes(f)));
}
BENCHMARK(BM_FrameFileRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameFileWrite(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    const std::string path = "frame_bench_write.frm";
    for (auto _ : state) f.save(path, false, kFileBits);
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record_bytes(f)));
}
// Real time includes waiting for the file system, which CPU time would leave out.
BENCHMARK(BM_FrameFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer's own share: the same record to the null device, without a file system's page
// allocation and writeback for the file that the record replaces.
void BM_FrameFileWriteToNullDevice(benchmark::State& state) {
    const FrameB<int> f = random_frame();
    for (auto _ : state) f.save("/dev/null", false, kFileBits);
    // The null device has no length to ask for, so the byte count comes from a record written to
    // an ordinary file.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * record_bytes(f)));
}
BENCHMARK(BM_FrameFileWriteToNullDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
