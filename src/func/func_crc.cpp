// CRC units: bit-serial CRC-16, its lookup table, and the block-step CRC-32.
#include <cstdint>
#include <mutex>

#include "func/func.h"
#include "model/crossplatform.h"

namespace {

constexpr int kUnitBits = 16;
constexpr uint32_t kUnitMask = (uint32_t{1} << kUnitBits) - 1;
constexpr uint32_t kUnitTop = uint32_t{1} << (kUnitBits - 1);

constexpr int kByteBits = 8;
constexpr uint32_t kByteMask = (uint32_t{1} << kByteBits) - 1;
constexpr int kRegBits = 32;
// Powers of x used by the core tables: up to x^(7 + 1 + 8 * 3 + 255).
constexpr int kPowers = 292;

// Linear index of (byte value, row, lane) in a 256 x 256 x 4 table.
constexpr uint64_t at(uint32_t b, uint64_t row, uint64_t lane) {
    return b + CRC32::N * (row + CRC32::Nm * lane);
}

uint32_t byte_of(uint64_t v, int lane) {
    return static_cast<uint32_t>(v >> (kByteBits * lane)) & kByteMask;
}

// From this many units on, building the byte table pays for itself.
constexpr uint64_t kTableFromUnits = 128;

// Unit i of the packed sequence: each word gives its low half first.
uint32_t unit_of(const uint32_t* data, uint64_t i) {
    return (data[i / 2] >> (kUnitBits * (i % 2))) & kUnitMask;
}

// Serialises "if empty, build" of the shared tables for objects constructed on
// several threads; a caller that empties a table gets it rebuilt on next use.
std::mutex core_tables_mutex;

}  // namespace

namespace func_detail {

uint16_t crc16_serial(uint16_t poly, const uint32_t* data, uint64_t units, uint16_t init) {
    uint32_t r = init;
    for (uint64_t i = 0; i < units; ++i) {
        r ^= unit_of(data, i);
        for (int bit = 0; bit < kUnitBits; ++bit)
            r = (r & kUnitTop) ? ((r << 1) ^ poly) & kUnitMask : (r << 1) & kUnitMask;
    }
    return static_cast<uint16_t>(r);
}

}  // namespace func_detail

uint16_t CRC16::calculate(const uint32_t* data, uint64_t n, uint16_t init) const {
    const uint64_t units = n * (width / kUnitBits);
    if (units < kTableFromUnits) return func_detail::crc16_serial(poly, data, units, init);
    // Byte steps, high byte of each unit first, through the 8-bit remainder table.
    uint16_t table[1u << kByteBits];
    CRC16F{width, poly}.fill_table(table, kByteBits);
    uint32_t r = init;
    for (uint64_t i = 0; i < units; ++i) {
        const uint32_t u = unit_of(data, i);
        r = ((r << kByteBits) ^ table[(r >> kByteBits) ^ (u >> kByteBits)]) & kUnitMask;
        r = ((r << kByteBits) ^ table[((r >> kByteBits) ^ u) & kByteMask]) & kUnitMask;
    }
    return static_cast<uint16_t>(r);
}

void CRC16F::fill_table(uint16_t* table, int32_t bits) {
    if (bits > kMaxIndexBits)
        MODEL_ERROR("CRC16F::fill_table: index width " << bits << " exceeds " << kMaxIndexBits
                                                       << " bits");
    table[0] = 0;
    table[1] = poly;
    // x^(16 + i - 1) mod P from the shifted polynomial and the entry of its overflow.
    for (int32_t i = 2; i <= bits; ++i) {
        const uint32_t half = uint32_t{1} << (i - 1);
        const uint32_t low = (uint32_t{poly} << (i - 1)) & kUnitMask;
        const uint32_t over = uint32_t{poly} >> (kUnitBits + 1 - i);
        for (uint32_t j = 0; j < half; ++j)
            table[half + j] = static_cast<uint16_t>(low ^ table[over ^ j]);
    }
}

FrameB<unsigned int> CRC32::crc32_core_tablem;
FrameB<unsigned int> CRC32::crc32_core_tablem2;

void CRC32::build_core_tables() {
    // s[k] = x^k mod P, each power one multiplication by x after the one before.
    uint32_t s[kPowers];
    s[0] = 1;
    for (int k = 1; k < kPowers; ++k)
        s[k] = (s[k - 1] << 1) ^ ((s[k - 1] >> (kRegBits - 1)) ? kPoly : 0u);
    // Both tables are linear in the byte value: add the power of its lowest set bit.
    FrameB<unsigned int> core(N, Nm, kLanes);
    for (int p = 0; p < kLanes; ++p)
        for (int j = 0; j < Nm; ++j)
            for (uint32_t b = 1; b < N; ++b) {
                const int low = __builtin_ctz(b);
                core.data[at(b, j, p)] =
                    core.data[at(b & (b - 1), j, p)] ^ s[low + 1 + kByteBits * p + j];
            }
    FrameB<unsigned int> core2(N, 1, kLanes);
    for (int p = 0; p < kLanes; ++p)
        for (uint32_t b = 1; b < N; ++b) {
            const int low = __builtin_ctz(b);
            core2.data[b + N * p] =
                core2.data[(b & (b - 1)) + N * p] ^ s[low + kRegBits + kByteBits * p];
        }
    crc32_core_tablem = std::move(core);
    crc32_core_tablem2 = std::move(core2);
}

CRC32::CRC32(uint8_t w) {
    if (w == 0 || w > kMaxSymbolBits)
        MODEL_ERROR("CRC32: symbol width " << unsigned(w) << " is outside 1.." << kMaxSymbolBits);
    {
        const std::lock_guard<std::mutex> lock(core_tables_mutex);
        if (crc32_core_tablem.empty() || crc32_core_tablem2.empty()) build_core_tables();
    }
    const unsigned int* core = crc32_core_tablem.data.data();
    const unsigned int* core2 = crc32_core_tablem2.data.data();

    // Rows advancing through up to 256 bits come straight from the core table.
    register_table = FrameB<unsigned int>(N, Nm, kLanes);
    unsigned int* rt = register_table.data.data();
    const uint64_t whole = N / w;
    for (int p = 0; p < kLanes; ++p)
        for (uint64_t k = 0; k < whole; ++k)
            for (uint32_t b = 0; b < N; ++b) rt[at(b, k, p)] = core[at(b, (k + 1) * w - 1, p)];
    // Further rows by doubling: advance row filled - 1 by i + 1 more symbols.
    for (uint64_t filled = whole; filled < uint64_t{Nm}; filled *= 2) {
        const uint64_t m = filled < Nm - filled ? filled : Nm - filled;
        for (int p = 0; p < kLanes; ++p)
            for (uint32_t b = 0; b < N; ++b) {
                const uint32_t v = rt[at(b, filled - 1, p)];
                for (uint64_t i = 0; i < m; ++i) {
                    uint32_t x = 0;
                    for (int q = 0; q < kLanes; ++q) x ^= rt[at(byte_of(v, q), i, q)];
                    rt[at(b, filled + i, p)] = x;
                }
            }
    }

    symbol_table = FrameB<unsigned int>(N, Nm, kLanes);
    unsigned int* st = symbol_table.data.data();
    const uint64_t mask = (uint64_t{1} << w) - 1;
    for (int p = 0; p < kLanes; ++p)
        for (uint32_t b = 0; b < N; ++b) {
            const uint32_t v = core2[(b & byte_of(mask, p)) + N * p];
            st[at(b, 0, p)] = v;
            for (uint64_t k = 1; k < uint64_t{Nm}; ++k) {
                uint32_t x = 0;
                for (int q = 0; q < kLanes; ++q) x ^= rt[at(byte_of(v, q), k - 1, q)];
                st[at(b, k, p)] = x;
            }
        }
}

uint32_t CRC32::calculate(uint32_t init, const uint32_t* items, uint64_t count) const {
    if (count > uint64_t{INT32_MAX})
        MODEL_ERROR("CRC32::calculate: item count " << count << " exceeds 2^31 - 1");
    const unsigned int* rt = register_table.data.data();
    const unsigned int* st = symbol_table.data.data();
    uint32_t r = init;
    for (uint64_t start = 0; start < count; start += Nm) {
        const uint64_t n = count - start < uint64_t{Nm} ? count - start : uint64_t{Nm};
        const uint64_t last = n - 1;
        uint32_t acc = 0;
        for (int p = 0; p < kLanes; ++p) acc ^= rt[at(byte_of(r, p), last, p)];
        const uint32_t* block = items + start;
        for (uint64_t k = 0; k < n; ++k) {
            const uint32_t e = block[k];
            const uint64_t row = last - k;
            for (int p = 0; p < kLanes; ++p) acc ^= st[at(byte_of(e, p), row, p)];
        }
        r = acc;
    }
    return r;
}
