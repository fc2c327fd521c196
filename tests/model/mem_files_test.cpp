// Memory image files, the transaction stream text and the burst word helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "model/mem.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

class MemImageTest : public testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir_.file(name); }

    static std::string contents(const std::string& file) {
        // Binary mode, so that comparisons see the file's exact bytes.
        std::ifstream f(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static void put(const std::string& file, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test loads it.
        std::ofstream(file, std::ios::binary) << text;
    }
    // Reads a range through a single transaction. The comparisons rely on the data staying exactly
    // size bytes long, for example 12 in the first load case, with no rounding up to whole words.
    static Bytes bytes(const Memory& m, std::uint32_t addr, std::uint32_t size) {
        std::vector<MemTransaction> v{MemTransaction(addr, size)};
        m.read(v);
        return v[0].data;
    }

    ScratchDir dir_{"mem_image_test"};
};

// Bytes stored at 0x100, the length to save from there, which may differ from the stored size, and
// the expected file text.
struct SaveCase {
    Bytes stored;
    unsigned length;
    std::string text;
};

// A last word that is only partly covered gets zeros in its high digits: bytes 1 to 5 give
// 04030201 and 00000005. Length 0 gives an empty file.
TEST_F(MemImageTest, SaveTextFormPacksLittleEndianWords) {
    const SaveCase cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, 8, "04030201\n08070605\n"},
        {{1, 2, 3, 4, 5}, 5, "04030201\n00000005\n"},
        {{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}, 6, "DDCCBBAA\n0000FFEE\n"},
        {{1, 2, 3}, 3, "00030201\n"},
        {{1, 2, 3}, 0, ""},
        {{}, 8, "00000000\n00000000\n"},  // never written: zeros
    };
    for (const SaveCase& c : cases) {
        Memory m;
        MemTransaction t(0x100, static_cast<std::uint32_t>(c.stored.size()));
        t.data = c.stored;
        m.write({t});
        m.save(path("image.hex"), 0x100, c.length, true);
        EXPECT_EQ(contents(path("image.hex")), c.text) << c.length;
    }
}

// The hex text of a range the plain way: one formatted line per word.
std::string reference_hex_text(const Bytes& data, unsigned length) {
    std::string text;
    // Eight digits, the newline and the terminator need ten characters.
    char line[16];
    for (unsigned i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        // Stops at length, so the bytes missing from the last word stay zero: three bytes 1, 2, 3
        // give 00030201.
        for (unsigned k = 0; k < 4 && i + k < length; ++k)
            word |= std::uint32_t{data[i + k]} << (8 * k);
        std::snprintf(line, sizeof line, "%08X\n", static_cast<unsigned>(word));
        text += line;
    }
    return text;
}

TEST_F(MemImageTest, SaveTextFormOfLargeRangesMatchesThePlainForm) {
    // The fixed seed gives the same bytes and the same extra lengths on every run.
    std::mt19937 rng(2024);
    Bytes stored(1u << 20);
    for (std::uint8_t& b : stored) b = static_cast<std::uint8_t>(rng());
    Memory m;
    MemTransaction t(0x1000, static_cast<std::uint32_t>(stored.size()));
    t.data = stored;
    m.write({t});
    // Lengths around the text's write pieces, and ranges that run past the stored bytes.
    std::vector<unsigned> lengths = {1,     29124, 29125, 29126,    29127,
                                     29128, 29131, 65536, 1u << 20, (1u << 20) + 7};
    for (int i = 0; i < 6; ++i) lengths.push_back(static_cast<unsigned>(rng() % (1u << 20)));
    for (const unsigned length : lengths) {
        SCOPED_TRACE(length);
        m.save(path("image.hex"), 0x1000, length, true);
        // The longest range ends seven bytes past the stored ones. The copy stops at the stored
        // size, and the resize below adds the zeros that unwritten memory reads as.
        Bytes expected(stored.begin(),
                       stored.begin() + std::min<std::size_t>(length, stored.size()));
        expected.resize(length, 0);
        ASSERT_EQ(contents(path("image.hex")), reference_hex_text(expected, length));
    }
}

TEST_F(MemImageTest, SaveByteFormWritesExactlyLength) {
    Memory m;
    MemTransaction t(0x200, 5);
    t.data = {9, 8, 7, 6, 5};
    m.write({t});
    // The range 0x1ff to 0x205 takes in one unwritten byte on each side of the five stored at
    // 0x200, hence the zero at both ends.
    m.save(path("image.bin"), 0x1ff, 7, false);
    // The explicit length 7 is needed because the text starts with a zero byte, which would
    // otherwise end it.
    EXPECT_EQ(contents(path("image.bin")), std::string("\0\x09\x08\x07\x06\x05\0", 7));
    put(path("old.bin"), "a much longer previous content");
    m.save(path("old.bin"), 0x200, 2, false);  // truncates
    EXPECT_EQ(contents(path("old.bin")), "\x09\x08");
}

// Words are hexadecimal, separated by whitespace, with an optional 0x or 0X, and each is stored as
// four bytes, lowest first. Reading stops without an error at the first token that does not parse:
// "zz" keeps 1 and 2 and drops the 3 behind it.
TEST_F(MemImageTest, LoadTextForm) {
    struct {
        std::string text;
        Bytes stored;
    } cases[] = {
        {"1\n2\nzz\n3\n", {1, 0, 0, 0, 2, 0, 0, 0}},
        {"  DDCCBBAA 0x11\r\n0X22 ffffffff\n",
         {0xaa, 0xbb, 0xcc, 0xdd, 0x11, 0, 0, 0, 0x22, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}},
        {"5 100000000 6", {5, 0, 0, 0}},  // a value above 32 bits stops the reading
        {"", {}},
    };
    for (const auto& c : cases) {
        Memory m;
        put(path("in.hex"), c.text);
        m.load(path("in.hex"), 0x40, true);
        // Reads four bytes more than expected and wants zeros there, so a word stored from beyond
        // the stopping point would show.
        EXPECT_EQ(bytes(m, 0x40, static_cast<std::uint32_t>(c.stored.size()) + 4), [&] {
            Bytes b = c.stored;
            b.resize(b.size() + 4, 0);
            return b;
        }()) << c.text;
        const Memory::Chunk* k = m.chunks();
        if (c.stored.empty()) {
            ASSERT_NE(k, nullptr);  // the size-0 write leaves an empty chunk
            EXPECT_EQ(k->size, 0u);
        } else {
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->addr, 0x40u);
            // The chunk spans the whole image, so the words do not end up in a chunk each.
            EXPECT_EQ(k->size, c.stored.size());
        }
    }
}

TEST_F(MemImageTest, ByteFormRoundTrip) {
    Memory a;
    MemTransaction t(0x7000, 300);
    // The constructor has already sized the data to 300 bytes; the pattern i * 7 is cut to its low
    // byte.
    for (std::size_t i = 0; i < t.data.size(); ++i) t.data[i] = static_cast<std::uint8_t>(i * 7);
    a.write({t});
    a.save(path("rt.bin"), 0x7000, 300, false);
    Memory b;
    // Loads at another, odd address: the byte form carries no address and needs no alignment.
    b.load(path("rt.bin"), 0x9001, false);
    EXPECT_EQ(bytes(b, 0x9001, 300), t.data);
    ASSERT_NE(b.chunks(), nullptr);
    EXPECT_EQ(b.chunks()->size, 300u);
}

TEST_F(MemImageTest, UnopenableFilesAreReported) {
    Memory m;
    // The parent directory does not exist, so opening fails for writing as well as for reading.
    const std::string missing = path("no_such_dir/x.hex");
    for (bool text : {true, false}) {
        testing::internal::CaptureStderr();
        EXPECT_THROW(m.save(missing, 0, 4, text), std::runtime_error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "ERROR: Unable to open the input file " + missing + "\n");
        testing::internal::CaptureStderr();
        EXPECT_THROW(m.load(missing, 0, text), std::runtime_error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "ERROR: Unable to open the input file " + missing + "\n");
    }
    // None of the failed loads may leave a chunk behind, not even an empty one.
    EXPECT_EQ(m.chunks(), nullptr);
}

// A line holds the address in eight hex digits, the number of words less one in hex, and the words
// with their highest byte first. 17 words print as 10; with no words the count wraps round to
// ffffffffffffffff.
TEST(MemStream, LineFormat) {
    std::vector<MemTransaction> v(4);
    v[0] = MemTransaction(0x1000, 8);
    v[0].data = {1, 2, 3, 4, 5, 6, 7, 8};
    v[1] = MemTransaction(0xfedcba98, 12);
    // Twelve bytes fill one and a half words, so the second prints with eight leading zeros before
    // abaaa9a8.
    for (std::uint8_t i = 0; i < 12; ++i) v[1].data[i] = static_cast<std::uint8_t>(0xa0 + i);
    v[2] = MemTransaction(0x20, 0);  // no words
    v[3] = MemTransaction(0x30, 8 * 17);
    v[3].data.back() = 0xff;
    // Copies the data bytes into the burst words before printing.
    for (auto& t : v) t.update_bursts();
    std::ostringstream s;
    // The line must stay lowercase in spite of the caller's uppercase flag, and 255 must come out
    // in decimal, so the hex base does not leak into later output. The fill character does stay
    // changed, as the last check shows.
    s << std::uppercase << v << 255;
    EXPECT_EQ(s.str(),
              "00001000 0 0807060504030201\n"
              "fedcba98 1 a7a6a5a4a3a2a1a000000000abaaa9a8\n"
              "00000020 ffffffffffffffff \n"
              "00000030 10 " +
                  std::string(16 * 16, '0') + "ff00000000000000\n" + "255");
    EXPECT_EQ(s.fill(), '0');
}

TEST(MemTransactionWords, AllocateUpdateBurstsAndData) {
    MemTransaction t(0x10, 11);
    for (std::uint8_t i = 0; i < 11; ++i) t.data[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(t.word_count(), 2u);
    // Grows the data from 11 bytes to two whole words, keeping the old bytes and adding zeros.
    t.allocate_data();
    EXPECT_EQ(t.data.size(), 16u);
    EXPECT_EQ(t.bursts.size(), 2u);
    EXPECT_EQ(t.data[10], 11);
    EXPECT_EQ(t.data[11], 0);
    t.data[12] = 0x77;  // beyond size: not copied into the words
    t.update_bursts();
    EXPECT_EQ(t.bursts[0].value(), 0x0807060504030201u);
    // Bytes 8 to 10 hold 9, 0x0a and 0x0b; the 0x77 at index 12 lies past size 11 and is left out.
    EXPECT_EQ(t.bursts[1].value(), 0x00000000000b0a09u);

    t.bursts[1].bytes[7] = 0x5a;
    // The opposite direction copies whole words, past size too: byte 15 takes the 0x5a, and the
    // zero in the word replaces the 0x77 at byte 12.
    t.update_data();
    EXPECT_EQ(t.data.size(), 16u);
    EXPECT_EQ(t.data[15], 0x5a);
    EXPECT_EQ(t.data[12], 0);

    t.size = 3;  // shrinking drops whole words
    t.allocate_data();
    EXPECT_EQ(t.data.size(), 8u);
    EXPECT_EQ(t.bursts.size(), 1u);
    EXPECT_EQ(t.data[0], 1);
}

}  // namespace
