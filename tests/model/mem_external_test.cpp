// Host-served memory: reads and writes forwarded to the installed callbacks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/mem.h"
#include "support/scratch_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One callback invocation. The bytes are copied during the call, so what happens to the buffer
// afterwards does not change the record.
struct Call {
    std::uint32_t address;
    std::uint32_t size;
    Bytes seen;  // bytes of the buffer on entry, as many as its whole words hold
};

// The callbacks get no context argument, so they record into globals.
std::vector<Call> g_reads;
std::vector<Call> g_writes;

// Fills each read with address-derived bytes so the order of calls shows in the data.
extern "C" void host_read(void* data, uint32_t address, uint32_t size) {
    auto* p = static_cast<std::uint8_t*>(data);
    // Rounds up to whole 8-byte words: size 5 gives 8, 9 gives 16 and 0 gives 0. The widening to
    // size_t keeps the addition of 7 from wrapping for sizes near the 32-bit limit. The copy below
    // reads that many bytes, so the buffer must be at least that long.
    const std::size_t whole = (std::size_t{size} + 7) / 8 * 8;
    g_reads.push_back({address, size, Bytes(p, p + whole)});
    for (std::uint32_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(address + i);
}

// Unlike the read side, this records exactly size bytes. With size 0 the pointer is not used, so
// an empty burst still leaves a record.
extern "C" void host_write(void* data, uint32_t address, uint32_t size) {
    auto* p = static_cast<const std::uint8_t*>(data);
    g_writes.push_back({address, size, size ? Bytes(p, p + size) : Bytes{}});
}

class ExternalMemoryTest : public testing::Test {
  protected:
    // The records outlive each test, so they are emptied here; the memory itself is new for every
    // test.
    void SetUp() override {
        g_reads.clear();
        g_writes.clear();
    }
    ExternalMemory mem;
};

TEST_F(ExternalMemoryTest, WritesGoToHostOncePerTransactionInOrder) {
    mem.write_callback = host_write;
    // The addresses are out of order on purpose of the check: calls must follow the list, not the
    // address. The empty third burst must produce a call too.
    std::vector<MemTransaction> v{MemTransaction(0x100, 3), MemTransaction(0x40, 9),
                                  MemTransaction(0x80, 0)};
    v[0].data = {1, 2, 3, 99};  // only the first size bytes belong to the burst
    v[1].data.assign(9, 7);
    mem.write(v);
    ASSERT_EQ(g_writes.size(), 3u);
    EXPECT_EQ(g_writes[0].address, 0x100u);
    EXPECT_EQ(g_writes[0].size, 3u);
    EXPECT_EQ(g_writes[0].seen, (Bytes{1, 2, 3}));
    EXPECT_EQ(g_writes[1].address, 0x40u);
    EXPECT_EQ(g_writes[1].seen, Bytes(9, 7));
    EXPECT_EQ(g_writes[2].size, 0u);
    EXPECT_EQ(mem.chunks(), nullptr);  // the store is not touched
}

TEST_F(ExternalMemoryTest, ReadsGetZeroedWholeWordBuffers) {
    mem.read_callback = host_read;
    std::vector<MemTransaction> v(2);
    // This transaction has a size but no data bytes yet, so the read has to provide the buffer.
    // The second one arrives with nine bytes of its own.
    v[0].addr = 0x10;
    v[0].size = 5;
    v[1] = MemTransaction(0x30, 9);
    v[1].data.assign(9, 0xee);  // bytes held before keep their value where the host is silent
    mem.read(v);
    ASSERT_EQ(g_reads.size(), 2u);
    EXPECT_EQ(g_reads[0].address, 0x10u);
    EXPECT_EQ(g_reads[0].size, 5u);
    EXPECT_EQ(g_reads[0].seen, Bytes(8, 0));
    EXPECT_EQ(g_reads[1].address, 0x30u);
    EXPECT_EQ(g_reads[1].size, 9u);
    // Nine kept bytes, then seven zeros that fill the second word: 9 rounds up to 16.
    Bytes before(16, 0);
    std::fill(before.begin(), before.begin() + 9, 0xee);
    EXPECT_EQ(g_reads[1].seen, before);

    // The host filled five bytes; the other three of the word keep their zeros.
    EXPECT_EQ(v[0].data, (Bytes{0x10, 0x11, 0x12, 0x13, 0x14, 0, 0, 0}));
    ASSERT_EQ(v[0].bursts.size(), 1u);
    // The byte at the lowest address is the lowest byte of the word, so 0x10 ends up rightmost.
    EXPECT_EQ(v[0].bursts[0].value(), 0x0000001413121110u);
    ASSERT_EQ(v[1].bursts.size(), 2u);
    // The second word starts at byte 8, the only one of its bytes the host filled: 0x30 + 8 =
    // 0x38.
    EXPECT_EQ(v[1].bursts[1].value(), 0x38u);
}

TEST_F(ExternalMemoryTest, WordOperationsReachTheCallbacks) {
    mem.read_callback = host_read;
    mem.write_callback = host_write;
    EXPECT_EQ(mem.read32(0x20), 0x23222120u);
    mem.write32(0x24, 0xddccbbaa);
    ASSERT_EQ(g_reads.size(), 1u);
    // Even a four-byte read hands the host a whole zeroed 8-byte word.
    EXPECT_EQ(g_reads[0].seen, Bytes(8, 0));
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0].address, 0x24u);
    EXPECT_EQ(g_writes[0].seen, (Bytes{0xaa, 0xbb, 0xcc, 0xdd}));
}

TEST_F(ExternalMemoryTest, EachDirectionFallsBackToTheStore) {
    mem.write32(0x50, 0x11223344);  // before any callback
    mem.write_callback = host_write;
    // With the callback installed this value goes to the host alone and leaves the stored word as
    // it was.
    mem.write32(0x50, 0xffffffff);
    EXPECT_EQ(mem.read32(0x50), 0x11223344u);  // the store still answers reads
    EXPECT_EQ(g_writes.size(), 1u);

    mem.write_callback = nullptr;
    mem.read_callback = host_read;
    // Only the read callback is set, so the write lands in the store even though the next read
    // does not look there.
    mem.write32(0x60, 0x55667788);
    EXPECT_EQ(mem.read32(0x60), 0x63626160u);  // reads come from the host
    mem.read_callback = nullptr;
    EXPECT_EQ(mem.read32(0x60), 0x55667788u);
}

TEST_F(ExternalMemoryTest, ImagesGoThroughTheCallbacks) {
    const ScratchDir dir("mem_external");
    const std::string empty = dir.file("empty.bin");
    const std::string hex = dir.file("out.hex");
    std::ofstream(empty, std::ios::binary).close();

    mem.read_callback = host_read;
    mem.write_callback = host_write;
    mem.load(empty, 0x900, false);  // an empty image still writes once, with size 0
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0].address, 0x900u);
    EXPECT_EQ(g_writes[0].size, 0u);

    // Six bytes from 0x04 arrive in one read and become two text words, the second padded with
    // zeros: 08 09 gives 00000908.
    mem.save(hex, 0x04, 6, true);
    ASSERT_EQ(g_reads.size(), 1u);
    EXPECT_EQ(g_reads[0].size, 6u);
    std::ifstream f(hex);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(text, "07060504\n00000908\n");
}

TEST_F(ExternalMemoryTest, ShortDataIsRefusedBeforeTheHostSeesIt) {
    mem.write_callback = host_write;
    MemTransaction t;
    t.addr = 0x10;
    t.size = 4;
    testing::internal::CaptureStderr();
    // The first transaction is valid and the second holds no data. No call may be recorded, so the
    // whole list has to be checked before the first burst is forwarded.
    EXPECT_THROW(mem.write({MemTransaction(0, 4), t}), std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Memory write at 0x00000010 of 4 bytes holds only 0 data bytes\n");
    EXPECT_TRUE(g_writes.empty());
}

}  // namespace
