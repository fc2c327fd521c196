// Throughput of the arithmetic library's table-driven units.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "func/func.h"

namespace {

// Times the checksum, noise, divider, blend and repeat units on fixed-seed input, so that runs see
// the same data. Objects and inputs are built before the timed loop, except where construction is
// itself the subject. Throughput is given in items, which are words for the checksums and samples
// for the frames.
std::vector<uint32_t> random_words(size_t n) {
    std::mt19937 rng(1);
    std::vector<uint32_t> v(n);
    for (uint32_t& w : v) w = rng();
    return v;
}

void BM_Crc32Calculate(benchmark::State& state) {
    const CRC32 crc(static_cast<uint8_t>(state.range(0)));
    const std::vector<uint32_t> items = random_words(1 << 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc.calculate(0xFFFFFFFFu, items.data(), items.size()));
    state.SetItemsProcessed(state.iterations() * items.size());
}
BENCHMARK(BM_Crc32Calculate)->Arg(8)->Arg(32)->Arg(63);

// Only the constructor is timed here; BM_Crc32Calculate builds its object beforehand, so the two
// costs stay apart.
void BM_Crc32Construct(benchmark::State& state) {
    for (auto _ : state) {
        const CRC32 crc(static_cast<uint8_t>(state.range(0)));
        benchmark::DoNotOptimize(crc.symbol_table.data.data());
    }
}
BENCHMARK(BM_Crc32Construct)->Arg(1)->Arg(3)->Arg(63);

void BM_Crc16Calculate(benchmark::State& state) {
    const CRC16 crc{32, 0x1021};
    const std::vector<uint32_t> data = random_words(1 << 16);
    for (auto _ : state) benchmark::DoNotOptimize(crc.calculate(data.data(), data.size(), 0xFFFF));
    state.SetItemsProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Crc16Calculate);

void BM_NoiseGenerate(benchmark::State& state) {
    const NoiseGen gen;
    // The returned frame is a temporary that lives until the end of the full expression, so its
    // data pointer is still valid inside DoNotOptimize.
    for (auto _ : state) benchmark::DoNotOptimize(gen.generate(0x1234, 1920, 1080).data.data());
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_NoiseGenerate);

// Samples lie in 0..range - 1, and range must be positive because it is the divisor. Equal
// arguments give equal frames, as the seed is fixed.
FrameB<int> random_frame(uint64_t w, uint64_t h, int range) {
    std::mt19937 rng(2);
    FrameB<int> f(w, h, 1);
    for (int& v : f.data) v = static_cast<int>(rng() % range);
    return f;
}

void BM_QuorixDivider(benchmark::State& state) {
    // With 4096 possible values over 2073600 samples, about 500 denominators are expected to be
    // zero, so that case is part of the timing.
    const FrameB<int> den = random_frame(1920, 1080, 4096);
    for (auto _ : state) benchmark::DoNotOptimize(quorix_divider(1000, den, 12, 16).data.data());
    state.SetItemsProcessed(state.iterations() * den.data.size());
}
BENCHMARK(BM_QuorixDivider);

void BM_BlendBit(benchmark::State& state) {
    const FrameB<int> a = random_frame(1920, 1080, 1024), b = random_frame(1920, 1080, 1024);
    for (auto _ : state) benchmark::DoNotOptimize(blend_bit(a, b, 100u, 10, 8).data.data());
    state.SetItemsProcessed(state.iterations() * a.data.size());
}
BENCHMARK(BM_BlendBit);

void BM_RepeatMatrix(benchmark::State& state) {
    // 7 does not divide 1920 (274 * 7 = 1918, two columns over), while 5 goes into 1080 exactly
    // 216 times, so only the width ends in a partial copy.
    const FrameB<int> in = random_frame(7, 5, 1024);
    for (auto _ : state) benchmark::DoNotOptimize(repeat_matrix(in, 1920, 1080).data.data());
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_RepeatMatrix);

}  // namespace
