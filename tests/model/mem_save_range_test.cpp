// Saving memory ranges larger than the pieces the image is written in: the same image as a
// plain rule gives from one read of the range.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/mem.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMiB = 1u << 20;

std::string contents(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The image as the plain rule gives it from one read of the whole range.
std::string expected_image(const Memory& m, std::uint32_t address, std::uint32_t length,
                           bool text) {
    std::vector<MemTransaction> v{MemTransaction(address, length)};
    m.read(v);
    const std::vector<std::uint8_t>& d = v[0].data;
    if (!text) return std::string(d.begin(), d.end());
    std::string out;
    for (std::uint32_t i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        for (std::uint32_t k = 0; k < 4 && i + k < length; ++k) word |= d[i + k] << (8 * k);
        char line[10];
        std::snprintf(line, sizeof line, "%08X\n", word);
        out += line;
    }
    return out;
}

struct Call {
    std::uint32_t address;
    std::uint32_t size;
};
std::vector<Call> g_reads;

extern "C" void record_read(void* data, uint32_t address, uint32_t size) {
    g_reads.push_back({address, size});
    auto* p = static_cast<std::uint8_t*>(data);
    for (std::uint32_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>((address + i) * 7);
}

class MemSaveRangeTest : public testing::Test {
  protected:
    void SetUp() override { g_reads.clear(); }
    ScratchDir dir_{"mem_save_range"};
    const std::string file_ = dir_.file("image");
};

struct RangeCase {
    std::uint32_t address;
    std::uint32_t length;
};

// Ranges across piece boundaries, with a tail that is not a whole word, one that wraps at
// the top of the address space, and stored data on both sides of each boundary.
const RangeCase kRanges[] = {
    {0x100, 0},
    {0x100, kMiB},
    {0x102, kMiB + 6},
    {0xFFF00001, 2 * kMiB + 3},
};

TEST_F(MemSaveRangeTest, ImageOfALargeRangeEqualsOneReadOfIt) {
    Memory m;
    for (std::uint64_t a = 0xFFF00000; a < 0x100300000; a += 0x7FFF) {
        m.write32(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a * 2654435761u));
    }
    for (const RangeCase& c : kRanges) {
        for (const bool text : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << c.address << " " << c.length << " " << text);
            m.save(file_, c.address, c.length, text);
            EXPECT_EQ(expected_image(m, c.address, c.length, text), contents(file_));
        }
    }
}

// The host sees the save as one read of the whole range, however long, as it always has: the
// image is written out in pieces, the range is not read in pieces.
TEST_F(MemSaveRangeTest, HostSeesOneReadOfTheWholeRange) {
    ExternalMemory m;
    m.read_callback = record_read;
    for (const bool text : {false, true}) {
        g_reads.clear();
        m.save(file_, 0x00F00001, 2 * kMiB + 3, text);
        ASSERT_EQ(1u, g_reads.size());
        EXPECT_EQ(0x00F00001u, g_reads[0].address);
        EXPECT_EQ(2 * kMiB + 3, g_reads[0].size);
    }
    m.save(file_, 0x00F00001, 2 * kMiB + 3, false);
    const std::string image = contents(file_);
    ASSERT_EQ(2 * kMiB + 3, image.size());
    for (std::uint32_t i = 0; i < image.size(); i += 4099) {
        EXPECT_EQ(static_cast<char>((0x00F00001u + i) * 7), image[i]) << i;
    }
}

}  // namespace
