// Sparse store: merging of written ranges, reads, word access and the chunk dump.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "model/mem.h"

namespace {

using Range = std::pair<std::uint32_t, std::uint32_t>;  // address, size

// Walks the list forwards, checking the backward links and the ordering invariant.
std::vector<Range> chunk_list(const Memory& m) {
    // Callers compare the returned list with the expected one. The checks inside are non-fatal, so
    // a broken link is reported and the walk still goes on to the end of the list.
    std::vector<Range> out;
    const Memory::Chunk* prev = nullptr;
    for (const Memory::Chunk* c = m.chunks(); c != nullptr; c = c->next) {
        EXPECT_EQ(c->prev, prev);
        EXPECT_EQ(c->data.size(), c->size);
        if (prev) {
            // The comparison is strict: a chunk that ends at 0x14 followed by one that starts at
            // 0x14 fails, because touching areas must have been merged. The address is widened to
            // 64 bits since the end of a chunk that reaches the top of the address space,
            // 0x100000000, does not fit in 32.
            EXPECT_LT(prev->end(), std::uint64_t{c->addr}) << "chunks touch or overlap";
        }
        out.emplace_back(c->addr, c->size);
        prev = c;
    }
    // The stored count has to follow every insertion and merge, so it is compared with the number
    // of chunks really linked.
    EXPECT_EQ(out.size(), m.chunk_count());
    return out;
}

// One value fills the whole range, so a later read shows which write a byte came from. The data
// length equals the size, as a write requires; size 0 gives empty data.
MemTransaction filled(std::uint32_t addr, std::uint32_t size, std::uint8_t value) {
    MemTransaction t(addr, size);
    t.data.assign(size, value);
    return t;
}

// Passes in an address and a size but no data, so the read itself has to size the array. The
// address and size must come back unchanged, also when the range has no stored byte.
std::vector<std::uint8_t> read_bytes(const Memory& m, std::uint32_t addr, std::uint32_t size) {
    std::vector<MemTransaction> v(1);
    v[0].addr = addr;
    v[0].size = size;
    m.read(v);
    EXPECT_EQ(v[0].addr, addr);
    EXPECT_EQ(v[0].size, size);
    return v[0].data;
}

// The writes are applied in order, each with its own call, and the chunks are the complete list
// expected afterwards in address order.
struct MergeCase {
    const char* name;
    std::vector<Range> writes;
    std::vector<Range> chunks;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a raw
// byte dump of the struct.
void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

class MergeTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, LeavesOneChunkPerContiguousArea) {
    Memory m;
    // Reference: the value of every byte ever written; newest wins.
    std::map<std::uint32_t, std::uint8_t> ref;
    // Each write of a case gets its own value, 1 for the first, 2 for the second and so on, so a
    // wrong byte tells which write it was left over from.
    std::uint8_t value = 0;
    for (const Range& w : GetParam().writes) {
        ++value;
        m.write({filled(w.first, w.second, value)});
        // The address sum is 32-bit and wraps like the store: for a write of 8 bytes at
        // 0xfffffffc, i = 4 records address 0.
        for (std::uint32_t i = 0; i < w.second; ++i) ref[w.first + i] = value;
    }
    EXPECT_EQ(chunk_list(m), GetParam().chunks);
    for (const Range& c : GetParam().chunks) {
        const std::vector<std::uint8_t> got = read_bytes(m, c.first, c.second);
        for (std::uint32_t i = 0; i < c.second; ++i) {
            // The map lookup with at() throws for an address that was not written, so an expected
            // chunk cannot quietly cover a gap.
            ASSERT_EQ(got[i], ref.at(c.first + i)) << "address " << c.first + i;
        }
    }
}

// In AbsorbsSeveral the last write covers 0x12 to 0x32 and ends inside the chunk at 0x30, so one
// chunk from 0x10 to 0x34 remains, size 0x24. In TouchesNextAfterGrowth the write ends at 0x20,
// just where the next chunk starts, and that is enough to join them. A size-zero write stays as a
// chunk of its own when it stands apart and vanishes when it touches or lies in another.
// WrapJoinsLowChunk puts 2 bytes at the top and 4 at address 0, which join the chunk at 4.
INSTANTIATE_TEST_SUITE_P(
    Memory, MergeTest,
    testing::Values(
        MergeCase{"Single", {{0x10, 4}}, {{0x10, 4}}},
        MergeCase{"TouchingAfter", {{0x10, 4}, {0x14, 4}}, {{0x10, 8}}},
        MergeCase{"TouchingBefore", {{0x14, 4}, {0x10, 4}}, {{0x10, 8}}},
        MergeCase{"Gap", {{0x10, 4}, {0x18, 4}}, {{0x10, 4}, {0x18, 4}}},
        MergeCase{"FillsGap", {{0x10, 4}, {0x18, 4}, {0x14, 4}}, {{0x10, 0x0c}}},
        MergeCase{"InsertedBetween",
                  {{0x10, 4}, {0x30, 4}, {0x20, 4}},
                  {{0x10, 4}, {0x20, 4}, {0x30, 4}}},
        MergeCase{"InsertedFirst", {{0x30, 4}, {0x10, 4}}, {{0x10, 4}, {0x30, 4}}},
        MergeCase{"OverlapsStart", {{0x10, 8}, {0x0c, 8}}, {{0x0c, 0x0c}}},
        MergeCase{"OverlapsEnd", {{0x10, 8}, {0x14, 8}}, {{0x10, 0x0c}}},
        MergeCase{"Inside", {{0x10, 0x10}, {0x14, 4}}, {{0x10, 0x10}}},
        MergeCase{"Covers", {{0x14, 4}, {0x10, 0x10}}, {{0x10, 0x10}}},
        MergeCase{"AbsorbsSeveral",
                  {{0x10, 4}, {0x20, 4}, {0x30, 4}, {0x40, 4}, {0x12, 0x20}},
                  {{0x10, 0x24}, {0x40, 4}}},
        MergeCase{
            "AbsorbsAllAndGaps", {{0x20, 2}, {0x28, 2}, {0x30, 2}, {0x1c, 0x20}}, {{0x1c, 0x20}}},
        MergeCase{"TouchesNextAfterGrowth", {{0x10, 4}, {0x20, 4}, {0x12, 0x0e}}, {{0x10, 0x14}}},
        MergeCase{"SizeZeroApart", {{0x10, 4}, {0x20, 0}}, {{0x10, 4}, {0x20, 0}}},
        MergeCase{"SizeZeroAtEnd", {{0x10, 4}, {0x14, 0}}, {{0x10, 4}}},
        MergeCase{"SizeZeroInside", {{0x10, 4}, {0x12, 0}}, {{0x10, 4}}},
        MergeCase{"SizeZeroAbsorbedBelow", {{0x20, 0}, {0x1c, 4}}, {{0x1c, 4}}},
        MergeCase{"SizeZeroAbsorbedAbove", {{0x20, 0}, {0x20, 4}}, {{0x20, 4}}},
        MergeCase{"TopOfAddressSpace", {{0xfffffff8, 8}, {0xfffffff0, 8}}, {{0xfffffff0, 16}}},
        MergeCase{"WrapsToZero", {{0xfffffffc, 8}}, {{0, 4}, {0xfffffffc, 4}}},
        MergeCase{"WrapJoinsLowChunk", {{4, 4}, {0xfffffffe, 6}}, {{0, 8}, {0xfffffffe, 2}}}),
    [](const testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST(Memory, LaterTransactionOfOneVectorSeesEarlierOnes) {
    Memory m;
    // The second range overwrites the first from 0x14 on, so both become one chunk of 12 bytes.
    // The third ends at 0x0e, two bytes short of 0x10, and stays separate; those two bytes read as
    // zero below.
    m.write({filled(0x10, 8, 0xaa), filled(0x14, 8, 0xbb), filled(0x0c, 2, 0xcc)});
    EXPECT_EQ(chunk_list(m), (std::vector<Range>{{0x0c, 2}, {0x10, 0x0c}}));
    EXPECT_EQ(read_bytes(m, 0x0c, 0x10),
              (std::vector<std::uint8_t>{0xcc, 0xcc, 0, 0, 0xaa, 0xaa, 0xaa, 0xaa, 0xbb, 0xbb, 0xbb,
                                         0xbb, 0xbb, 0xbb, 0xbb, 0xbb}));
}

TEST(Memory, ReadFillsZerosOutsideChunksAndBothArrays) {
    Memory m;
    m.write({filled(0x104, 4, 0x11), filled(0x10c, 2, 0x22)});
    std::vector<MemTransaction> v(2);
    v[0].addr = 0x100;
    v[0].size = 12;
    v[0].data.assign(40, 0xee);  // previous content and length are discarded
    v[1].addr = 0x5000;
    v[1].size = 3;
    m.read(v);
    EXPECT_EQ(v[0].data,
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0}));
    // Twelve bytes need two 8-byte bursts. The lowest address sits in the lowest bits, so the
    // bytes from 0x104 to 0x107 fill the upper half of the first burst. The read ends at 0x10c,
    // where the second chunk starts, so none of its 0x22 bytes appear.
    ASSERT_EQ(v[0].bursts.size(), 2u);
    EXPECT_EQ(v[0].bursts[0].value(), 0x1111111100000000u);
    EXPECT_EQ(v[0].bursts[1].value(), 0u);
    EXPECT_EQ(v[1].data, (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(v[1].bursts.size(), 1u);
    // Reading unwritten areas must not create chunks.
    EXPECT_EQ(chunk_list(m), (std::vector<Range>{{0x104, 4}, {0x10c, 2}}));
}

TEST(Memory, ReadAcrossTheTopWraps) {
    Memory m;
    // The low byte goes to the low address: 0x11 and 0x22 land on the last two addresses, 0x33 and
    // 0x44 on 0 and 1.
    m.write32(0xfffffffe, 0x44332211);
    EXPECT_EQ(read_bytes(m, 0xfffffffe, 2), (std::vector<std::uint8_t>{0x11, 0x22}));
    EXPECT_EQ(read_bytes(m, 0, 2), (std::vector<std::uint8_t>{0x33, 0x44}));
    EXPECT_EQ(m.read32(0xfffffffe), 0x44332211u);
}

TEST(Memory, WordAccess) {
    Memory m;
    m.write32(0x20, 0xa1b2c3d4);
    EXPECT_EQ(m.read32(0x20), 0xa1b2c3d4u);
    EXPECT_EQ(read_bytes(m, 0x20, 1), std::vector<std::uint8_t>{0xd4});
    EXPECT_EQ(m.read32(0x1f), 0xb2c3d400u);  // three stored low bytes shifted up
    // Only the upper two bytes of the word lie at 0x22 and 0x23; the two addresses after them were
    // not written and read as zero.
    EXPECT_EQ(m.read32(0x22), 0x0000a1b2u);
    // An unaligned write of the bytes 00, ee, ff, 00 to 0x21 through 0x24. The byte d4 at 0x20
    // survives, which gives 0xffee00d4 on the next read.
    m.write32(0x21, 0x00ffee00);
    EXPECT_EQ(m.read32(0x20), 0xffee00d4u);
    EXPECT_EQ(m.read32(0x24), 0u);
}

TEST(Memory, SizeZeroWriteStoresNoByte) {
    Memory m;
    m.write({MemTransaction(0x40, 0)});
    EXPECT_EQ(m.read32(0x40), 0u);
    // This read ends exactly where the empty chunk lies, so it checks the boundary from below as
    // well.
    EXPECT_EQ(m.read32(0x3c), 0u);
}

TEST(Memory, FindNearest) {
    Memory m;
    EXPECT_EQ(m.find_nearest(0), nullptr);
    m.write({filled(0x10, 4, 1), filled(0x20, 4, 2)});
    struct {
        // The result is the first chunk whose end is not below the address. The end counts as a
        // hit: 0x14 is one past the last byte of the first chunk and still finds it, while 0x15
        // moves on to 0x20. Past the last end, at 0x25, there is none.
        unsigned address;
        std::uint32_t chunk;  // 0 = none
    } cases[] = {{0, 0x10}, {0x14, 0x10}, {0x15, 0x20}, {0x24, 0x20}, {0x25, 0}};
    for (const auto& c : cases) {
        const Memory::Chunk* k = m.find_nearest(c.address);
        if (c.chunk == 0) {
            EXPECT_EQ(k, nullptr) << c.address;
        } else {
            ASSERT_NE(k, nullptr) << c.address;
            EXPECT_EQ(k->addr, c.chunk) << c.address;
        }
    }
}

TEST(Memory, ShortTransactionDataIsRefusedAndStoresNothing) {
    Memory m;
    MemTransaction bad;
    bad.addr = 0x1000;
    bad.size = 8;
    bad.data.assign(4, 1);
    testing::internal::CaptureStderr();
    // The valid transaction comes first on purpose: the list must stay empty afterwards, so the
    // whole vector has to be checked before any of it is stored.
    EXPECT_THROW(m.write({filled(0x10, 4, 7), bad}), std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Memory write at 0x00001000 of 8 bytes holds only 4 data bytes\n");
    EXPECT_EQ(m.chunks(), nullptr);
}

TEST(Memory, ChunkDump) {
    Memory m;
    std::ostringstream empty;
    empty << m;
    EXPECT_EQ(empty.str(), "Chunks:\n");
    m.write({filled(0x10, 4, 1), filled(0xABC00, 0x1f0, 2)});
    std::ostringstream s;
    // The number after the dump must print as 26 and not 1a, so the operator has to restore the
    // decimal base of the stream after its hex output.
    s << m << 26;
    EXPECT_EQ(s.str(), "Chunks:\n10 4\nabc00 1f0\n26");
}

// Random traffic against a byte-per-address reference; addresses are kept in a small
// window so that ranges overlap, touch and absorb each other often.
TEST(Memory, RandomTrafficMatchesByteReference) {
    // The fixed seed repeats the same traffic in each run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20; ++round) {
        Memory m;
        std::map<std::uint32_t, std::uint8_t> ref;
        // Odd rounds start 0x1000 below the top. The offset goes up to 0x1fff, so offsets from
        // 0x1000 on wrap to low addresses and some ranges cross the top.
        const std::uint32_t base = round % 2 ? 0xfffff000u : 0x1000u;
        for (int op = 0; op < 200; ++op) {
            const std::uint32_t addr = base + rng() % 0x2000;
            // Empty ranges are drawn on purpose in about a fifth of the operations, because they
            // take part in merging without storing a byte.
            const std::uint32_t size = rng() % 5 == 0 ? 0 : rng() % 48;
            if (rng() % 3 != 0) {
                MemTransaction t(addr, size);
                // Fills the array in place, so this relies on the constructor having sized it to
                // the transaction size.
                for (auto& b : t.data) b = static_cast<std::uint8_t>(rng());
                m.write({t});
                for (std::uint32_t i = 0; i < size; ++i) ref[addr + i] = t.data[i];
            } else {
                const std::vector<std::uint8_t> got = read_bytes(m, addr, size);
                for (std::uint32_t i = 0; i < size; ++i) {
                    auto it = ref.find(addr + i);
                    ASSERT_EQ(got[i], it == ref.end() ? 0 : it->second);
                }
            }
        }
        // Called for the link and order checks inside it; the returned list is not needed.
        chunk_list(m);
    }
}

}  // namespace
