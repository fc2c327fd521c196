// Noise source: successive states of the 16-bit LFSR, computed a block at a time.
#include <cstdint>
#include <mutex>

#include "func/func.h"

namespace {

constexpr int kStateBits = 16;
constexpr uint32_t kStateTop = uint32_t{1} << (kStateBits - 1);

// One register step: multiplication by x modulo x^16 + x^15 + x^13 + x^4 + 1.
uint16_t step(uint16_t a) {
    return static_cast<uint16_t>((a << 1) ^ ((a & kStateTop) ? NoiseGen::kFeedback : 0u));
}

// Serialises "if not filled, fill" for generators constructed on several
// threads. No state is 0, so a zero first entry means the table needs filling.
std::mutex noise_table_mutex;

void fill_noise_table() {
    uint16_t a = 1;
    for (int i = 0; i < NoiseGen::kTableSize; ++i) {
        a = step(a);
        NoiseGen::noise_table[i] = a;
    }
}

}  // namespace

uint16_t NoiseGen::noise_table[NoiseGen::kTableSize];

NoiseGen::NoiseGen() {
    const std::lock_guard<std::mutex> lock(noise_table_mutex);
    if (noise_table[0] == 0) fill_noise_table();
}

FrameB<int> NoiseGen::generate(uint16_t seed, uint64_t width, uint64_t height) const {
    FrameB<int> out(width, height, 1);
    const uint64_t count = out.data.size();
    int* dst = out.data.data();
    uint32_t state = seed;
    // State S advanced by k + 1 steps is the xor of x^(j + k + 1) over the set bits j of S.
    uint16_t block[kBlock];
    for (uint64_t start = 0; start < count; start += kBlock) {
        const uint64_t n = count - start < uint64_t{kBlock} ? count - start : uint64_t{kBlock};
        for (uint64_t k = 0; k < n; ++k) block[k] = 0;
        for (int j = 0; j < kStateBits; ++j) {
            if (!((state >> j) & 1u)) continue;
            const uint16_t* row = noise_table + j;
            for (uint64_t k = 0; k < n; ++k) block[k] ^= row[k];
        }
        for (uint64_t k = 0; k < n; ++k) dst[start + k] = block[k];
        state = block[n - 1];
    }
    return out;
}
