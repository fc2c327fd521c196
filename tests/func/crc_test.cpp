// CRC-16 and CRC-32 units against worked values, published check values and
// plain bit-serial forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "func/func.h"
#include "support/error_capture.h"
#include "support/param_name.h"

namespace {

// The coefficients below x^32; the leading term is implied by the bit that the shift pushes out.
constexpr uint32_t kPoly32 = 0x04C11DB7u;

// Byte-wise CRC-16, most significant bit first.
uint16_t crc16_bytes(const std::vector<uint8_t>& bytes, uint16_t poly, uint16_t init) {
    uint32_t r = init;
    for (uint8_t byte : bytes) {
        // The byte enters at the top of the 16-bit register, so its highest bit is the first to
        // decide a reduction.
        r ^= uint32_t{byte} << 8;
        // The register lives in 32 bits, so the shifted-out bit must be masked off after each
        // step.
        for (int i = 0; i < 8; ++i) r = ((r & 0x8000u) ? (r << 1) ^ poly : r << 1) & 0xFFFFu;
    }
    return static_cast<uint16_t>(r);
}

// Remainder of e(x) * x^16 by x^16 + poly, by long division.
uint16_t crc16_remainder(uint32_t e, uint16_t poly) {
    // The index is expected to fit 16 bits, because the division starts at bit 31. For e = 1 the
    // start is 0x10000, one subtraction of 0x10000 | poly remains, and the result is poly itself.
    uint64_t r = uint64_t{e} << 16;
    for (int i = 31; i >= 16; --i)
        if ((r >> i) & 1u) r ^= (uint64_t{0x10000u} | poly) << (i - 16);
    return static_cast<uint16_t>(r);
}

// Bit-serial CRC-32 over w-bit symbols; bits above 32 of a symbol are zero.
uint32_t crc32_serial(const std::vector<uint32_t>& items, int w, uint32_t init) {
    uint32_t r = init;
    for (uint32_t e : items)
        for (int bit = w - 1; bit >= 0; --bit) {
            // Symbols can be up to 63 bits wide while an item has 32. Testing the position first
            // avoids a shift by 32 or more, which C++ leaves undefined.
            const uint32_t in = bit < 32 ? (e >> bit) & 1u : 0u;
            // The top register bit must be combined with the input before the shift discards it.
            const uint32_t t = (r >> 31) ^ in;
            r <<= 1;
            if (t) r ^= kPoly32;
        }
    return r;
}

// b(x) * x^k mod P.
uint32_t times_x_power(uint32_t b, int k) {
    // One step multiplies by x and reduces if x^31 was present. Starting from b = 1, 31 steps give
    // 0x80000000 and the next one gives kPoly32.
    for (int i = 0; i < k; ++i) b = (b << 1) ^ ((b >> 31) ? kPoly32 : 0u);
    return b;
}

// ---------------------------------------------------------------------------
// CRC16

struct Crc16Case {
    // Bits per item. An item supplies width / 16 units of 16 bits, so 15 supplies none and the
    // register comes back unchanged.
    uint8_t width;
    // Units are packed low half first. 0x33343132 is read as 0x3132, then 0x3334, which is the
    // text "1234".
    std::vector<uint32_t> data;
    uint64_t n;
    uint16_t init, expected;
};

class Crc16Calculate : public testing::TestWithParam<Crc16Case> {};

TEST_P(Crc16Calculate, WorkedValue) {
    const Crc16Case& c = GetParam();
    const CRC16 crc{c.width, 0x1021};
    EXPECT_EQ(crc.calculate(c.data.data(), c.n, c.init), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Crc16Calculate,
                         testing::Values(Crc16Case{32, {0x33343132}, 1, 0xFFFF, 0x5349},
                                         Crc16Case{32, {0x33343132}, 1, 0, 0xD789},
                                         Crc16Case{32, {0x34333231}, 1, 0xFFFF, 0x78B5},
                                         // The same two units read as two 16-bit words.
                                         Crc16Case{16, {0x33343132}, 2, 0xFFFF, 0x5349},
                                         // No units: the register is returned unchanged.
                                         Crc16Case{32, {0x33343132}, 0, 0xABCD, 0xABCD},
                                         Crc16Case{15, {0x33343132}, 1, 0xABCD, 0xABCD}),
                         [](const testing::TestParamInfo<Crc16Case>& i) {
                             using namespace param_name;
                             const Crc16Case& c = i.param;
                             // Both width and count go into the name, because several rows share
                             // the same data and initial register.
                             return join({"w" + dec(c.width), "n" + dec(c.n),
                                          "data" + hex(c.data[0]), "init" + hex(c.init)});
                         });

TEST(Crc16CheckValues, PublishedTextOf123456789) {
    // "12345678" as four units, high byte first; the odd last byte goes through the byte table.
    const uint32_t words[] = {0x33343132, 0x37383536};
    const CRC16 crc{16, 0x1021};
    CRC16F table_gen{16, 0x1021};
    uint16_t table[256];
    table_gen.fill_table(table, 8);
    auto finish = [&](uint16_t r) {
        // One table-driven byte step: the high register byte and the new byte select the entry,
        // and the low byte moves up. The cast drops what the shift pushes above 16 bits.
        return static_cast<uint16_t>((r << 8) ^ table[((r >> 8) ^ '9') & 0xFF]);
    };
    EXPECT_EQ(finish(crc.calculate(words, 4, 0xFFFF)), 0x29B1);  // CRC-16/IBM-3740
    EXPECT_EQ(finish(crc.calculate(words, 4, 0)), 0x31C3);       // CRC-16/XMODEM
    // A leading zero byte leaves a zero register alone: 0x0031, 0x3233, ... 0x3839.
    const uint32_t padded[] = {0x32330031, 0x36373435, 0x00003839};
    EXPECT_EQ(crc.calculate(padded, 5, 0), 0x31C3);
}

TEST(Crc16Random, AgreesWithTheByteWiseForm) {
    std::mt19937 rng(16);
    // Widths that are not multiples of 16 are rounded down: 31 gives one unit per item, and 255
    // gives 15.
    for (uint8_t width : {16, 31, 32, 48, 64, 255}) {
        for (uint16_t poly : {0x1021, 0x8005, 0x3D65}) {
            const uint64_t n = rng() % 300;  // short inputs step bits, long ones bytes
            const uint64_t units = n * (width / 16);
            // Two units fit a word, so the count is rounded up. The extra word keeps the vector
            // non-empty when n is 0.
            std::vector<uint32_t> words((units + 1) / 2 + 1);
            for (uint32_t& w : words) w = rng();
            std::vector<uint8_t> raw(words.size() * 4);
            std::memcpy(raw.data(), words.data(), raw.size());
            std::vector<uint8_t> bytes;
            // On a little-endian machine raw[2 * i + 1] is the high byte of unit i. It is pushed
            // first because the reference works from the most significant bit down.
            for (uint64_t i = 0; i < units; ++i) {
                bytes.push_back(raw[2 * i + 1]);
                bytes.push_back(raw[2 * i]);
            }
            const uint16_t init = static_cast<uint16_t>(rng());
            const CRC16 crc{width, poly};
            EXPECT_EQ(crc.calculate(words.data(), n, init), crc16_bytes(bytes, poly, init))
                << "width " << int(width) << " poly " << poly << " n " << n;
        }
    }
}

TEST(Crc16Random, ByteStepsAgreeWithTheBitSerialReference) {
    std::mt19937 rng(1616);
    std::vector<uint32_t> words(2000);
    for (uint32_t& w : words) w = rng();
    // The counts sit on both sides of 64 and 128 and include 0. Items are 32 bits wide, so the
    // reference is given 2 * n units.
    for (uint64_t n : {0, 1, 63, 64, 65, 127, 128, 1000, 2000}) {
        const uint16_t poly = static_cast<uint16_t>(rng());
        const uint16_t init = static_cast<uint16_t>(rng());
        const CRC16 crc{32, poly};
        EXPECT_EQ(crc.calculate(words.data(), n, init),
                  func_detail::crc16_serial(poly, words.data(), 2 * n, init))
            << "n " << n << " poly " << poly;
    }
}

// ---------------------------------------------------------------------------
// CRC16F

TEST(Crc16FillTable, FourBitTable) {
    CRC16F f{16, 0x1021};
    // The filler 0x5555 differs from the expected entries, so an entry left unwritten is noticed.
    std::vector<uint16_t> t(16, 0x5555);
    f.fill_table(t.data(), 4);
    EXPECT_EQ(
        t, (std::vector<uint16_t>{0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
                                  0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF}));
}

TEST(Crc16FillTable, NarrowWidthsWriteOnlyTheFirstEntries) {
    for (int32_t bits : {-3, 0, 1, 2}) {
        CRC16F f{16, 0x8005};
        std::vector<uint16_t> t(8, 0x5555);
        f.fill_table(t.data(), bits);
        // A table has 2^bits entries, and widths below 1 are treated as 1: -3, 0 and 1 write two
        // entries. The rest must still hold the filler.
        const uint32_t written = bits == 2 ? 4 : 2;
        for (uint32_t e = 0; e < t.size(); ++e)
            EXPECT_EQ(t[e], e < written ? crc16_remainder(e, 0x8005) : 0x5555)
                << "bits " << bits << " entry " << e;
    }
}

TEST(Crc16FillTable, EveryEntryIsTheRemainderOfItsIndex) {
    for (uint16_t poly : {0x1021, 0x8005, 0xA097}) {
        // Widths of 8 and 16 give 256 and 65536 entries; the latter is the widest index that is
        // accepted.
        for (int32_t bits : {8, 16}) {
            CRC16F f{16, poly};
            std::vector<uint16_t> t(size_t{1} << bits);
            f.fill_table(t.data(), bits);
            for (uint32_t e = 0; e < t.size(); ++e)
                ASSERT_EQ(t[e], crc16_remainder(e, poly))
                    << "poly " << poly << " bits " << bits << " entry " << e;
        }
    }
}

TEST(Crc16FillTable, WiderIndexIsRefused) {
    CRC16F f{16, 0x1021};
    // Two entries are enough because the width must be refused before anything is stored.
    uint16_t t[2];
    EXPECT_EQ(captured_error([&] { f.fill_table(t, 17); }),
              "ERROR: CRC16F::fill_table: index width 17 exceeds 16 bits\n");
}

// ---------------------------------------------------------------------------
// CRC32

struct Crc32Case {
    // Symbol width in bits; each item carries one symbol in its low bits. A single 32-bit item
    // 0x61626364 therefore matches the two 16-bit items 0x6162 and 0x6364.
    uint8_t w;
    std::vector<uint32_t> items;
    uint32_t expected;
};

class Crc32Calculate : public testing::TestWithParam<Crc32Case> {};

TEST_P(Crc32Calculate, WorkedValue) {
    const Crc32Case& c = GetParam();
    const CRC32 crc(c.w);
    EXPECT_EQ(crc.calculate(0xFFFFFFFFu, c.items.data(), c.items.size()), c.expected);
    // Ties the bit-serial form to the same known values, since the random test below relies on it
    // as its reference.
    EXPECT_EQ(crc32_serial(c.items, c.w, 0xFFFFFFFFu), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Crc32Calculate,
    testing::Values(
        // CRC-32/MPEG-2 check value of "123456789".
        Crc32Case{8, {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39}, 0x0376E6E7},
        Crc32Case{32, {0x61626364}, 0xC2B3CCB4}, Crc32Case{16, {0x6162, 0x6364}, 0xC2B3CCB4},
        // Bits above the symbol width are ignored.
        Crc32Case{12, {0xFFFFF123}, 0xB4F6DC79}, Crc32Case{12, {0x123}, 0xB4F6DC79}),
    [](const testing::TestParamInfo<Crc32Case>& i) {
        using namespace param_name;
        return join({"w" + dec(i.param.w), "items", hexes(i.param.items)});
    });

TEST(Crc32Calculate, NoItemsGiveTheInitialRegister) {
    const CRC32 crc(8);
    const uint32_t item = 0x31;
    // With a count of 0 the item is ignored, and the register is returned with no final inversion
    // or other change.
    EXPECT_EQ(crc.calculate(0x12345678u, &item, 0), 0x12345678u);
}

TEST(Crc32Random, AgreesWithTheBitSerialFormForEveryWidthAndBlockSplit) {
    std::mt19937 rng(32);
    std::vector<uint32_t> items(1100);
    for (uint32_t& e : items) e = rng();
    // The counts lie just below, at and just above multiples of 256, where a split into blocks of
    // that size would go wrong.
    const uint64_t counts[] = {1, 2, 255, 256, 257, 511, 512, 513, 1100};
    for (int w = 1; w <= 63; ++w) {
        const CRC32 crc(static_cast<uint8_t>(w));
        for (uint64_t count : counts) {
            const uint32_t init = rng();
            // The reference works through the whole vector it receives, so it needs a copy cut to
            // the count.
            const std::vector<uint32_t> part(items.begin(), items.begin() + count);
            ASSERT_EQ(crc.calculate(init, items.data(), count), crc32_serial(part, w, init))
                << "w " << w << " count " << count;
        }
    }
}

// Samples (b, k, p) of a 256 x 256 x 4 table checked against the power of x they stand for.
template <class Expected>
void expect_table(const FrameB<unsigned int>& t, uint64_t rows, Expected expected) {
    // The size is checked first, because the index computed below is valid just for this layout.
    ASSERT_EQ(t.size_str(), "256x" + std::to_string(rows) + "x4");
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        const uint32_t b = rng() % 256;
        const uint32_t k = static_cast<uint32_t>(rng() % rows);
        const uint32_t p = rng() % 4;
        // b runs fastest, then the row k, then p as the layer. Random samples with a fixed seed
        // stand in for a full comparison of up to 262144 entries.
        ASSERT_EQ(t.data[b + 256 * (k + rows * p)], expected(b, k, p))
            << "b " << b << " k " << k << " p " << p;
    }
}

TEST(Crc32Tables, SharedTablesHoldPowersOfX) {
    const CRC32 crc(8);
    expect_table(CRC32::crc32_core_tablem, 256, [](uint32_t b, uint32_t j, uint32_t p) {
        // Layer p holds byte p of the register, worth x^(8p), and row j adds j + 1 more steps: b =
        // 1, j = 0, p = 0 gives x.
        return times_x_power(b, static_cast<int>(8 * p + j + 1));
    });
    expect_table(CRC32::crc32_core_tablem2, 1, [](uint32_t b, uint32_t, uint32_t p) {
        // The single row moves a byte on by 32 bits, so b = 1 in layer 0 is x^32 mod P, which is
        // kPoly32.
        return times_x_power(b, static_cast<int>(32 + 8 * p));
    });
}

class Crc32ObjectTables : public testing::TestWithParam<int> {};

TEST_P(Crc32ObjectTables, AdvanceBySymbols) {
    // w = 1: all rows from the core table; 3: doubling from 85; 63: from 4 rows.
    const int w = GetParam();
    const CRC32 crc(static_cast<uint8_t>(w));
    // Keeps the low w bits of a symbol. The 64-bit constant is needed for w = 32 and 63, where a
    // 32-bit shift would not do.
    const uint64_t mask = (uint64_t{1} << w) - 1;
    expect_table(crc.register_table, 256, [w](uint32_t b, uint32_t k, uint32_t p) {
        // Row k moves a register byte past k + 1 symbols: row 0 past one, row 255 past 256.
        return times_x_power(b, static_cast<int>(8 * p + (k + 1) * w));
    });
    expect_table(crc.symbol_table, 256, [w, mask](uint32_t b, uint32_t k, uint32_t p) {
        // Bits at or above the symbol width must not count. For w = 3 and b = 0xFF layer 0 keeps
        // 7, and the higher layers keep 0.
        const uint32_t masked = b & static_cast<uint32_t>((mask >> (8 * p)) & 0xFF);
        // The exponent joins the byte position 8p, the 32 of the CRC itself and the k symbols that
        // follow, so row 0 belongs to the last symbol.
        return times_x_power(masked, static_cast<int>(8 * p + 32 + k * w));
    });
}

INSTANTIATE_TEST_SUITE_P(Widths, Crc32ObjectTables, testing::Values(1, 3, 7, 32, 63),
                         [](const testing::TestParamInfo<int>& i) {
                             return "w" + param_name::dec(i.param);
                         });

TEST(Crc32Tables, LaterObjectsReuseTheSharedTables) {
    const CRC32 first(5);
    const unsigned int* core = CRC32::crc32_core_tablem.data.data();
    const unsigned int* core2 = CRC32::crc32_core_tablem2.data.data();
    // The second object has a different width on purpose: the shared tables must serve both, and
    // unchanged storage addresses show that they were not allocated anew.
    const CRC32 second(40);
    EXPECT_EQ(CRC32::crc32_core_tablem.data.data(), core);
    EXPECT_EQ(CRC32::crc32_core_tablem2.data.data(), core2);
}

TEST(Crc32Errors, WidthsOutsideOneTo63AreRefused) {
    // The refusal comes from the constructor, so an object with such a width cannot be obtained.
    // The ends 1 and 63 are accepted, as the tests above show.
    EXPECT_EQ(captured_error([] { CRC32 crc(0); }),
              "ERROR: CRC32: symbol width 0 is outside 1..63\n");
    EXPECT_EQ(captured_error([] { CRC32 crc(64); }),
              "ERROR: CRC32: symbol width 64 is outside 1..63\n");
    EXPECT_EQ(captured_error([] { CRC32 crc(200); }),
              "ERROR: CRC32: symbol width 200 is outside 1..63\n");
}

TEST(Crc32Errors, CountsOf2To31OrMoreAreRefused) {
    const CRC32 crc(8);
    // A single item backs a claimed count of 2^31, so the count has to be refused before the items
    // are read.
    const uint32_t item = 0;
    EXPECT_EQ(captured_error([&] { crc.calculate(0, &item, uint64_t{1} << 31); }),
              "ERROR: CRC32::calculate: item count 2147483648 exceeds 2^31 - 1\n");
}

}  // namespace
