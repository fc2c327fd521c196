// Memory-interface module bases: step order, memory traffic and stream dump files.
#include "model/module_mem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/config.h"
#include "model/mem.h"
#include "model/module.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// The size is taken from the bytes before they are moved into the transaction, and the bursts are
// updated last, when the data is in place.
MemTransaction burst(std::uint32_t addr, Bytes bytes) {
    MemTransaction t(addr, static_cast<std::uint32_t>(bytes.size()));
    t.data = std::move(bytes);
    t.update_bursts();
    return t;
}

// A bus master with scripted bursts; it records the order of its steps and what it saw.
class TestMaster : public ModuleAXI {
  public:
    explicit TestMaster(std::string name) : ModuleAXI(std::move(name)) {}

    void default_config(Config&) override {}
    void process_config_pre(unsigned, const Config&) override { steps += "pre "; }
    // Records what memory holds at each write address at this step. Zeros in post_saw prove that
    // the base class stores the bursts after this step. The method is const, hence the mutable
    // members.
    void process_config_post(unsigned, Config&) const override {
        steps += "post ";
        // The write bursts are not in memory yet.
        for (const MemTransaction& w : writes_to_make) {
            if (!w.data.empty()) post_saw.push_back(memory->read32(w.addr));
        }
    }
    // Hands out address and size only; the base class has to fill in the data before
    // process_frames sees the transactions. With no scripted reads the stream is empty.
    std::vector<MemTransaction> prepare_mem_read_stream(unsigned context) const override {
        steps += "prepare ";
        EXPECT_EQ(context, 0u);
        std::vector<MemTransaction> v;
        for (const auto& r : reads_to_make) {
            MemTransaction t;
            t.addr = r.first;
            t.size = r.second;
            v.push_back(t);
        }
        return v;
    }
    // The write list must arrive empty. It is then replaced by the scripted bursts, and the reads
    // are copied for the test to inspect. Returning no frames makes process() report false, which
    // must not hold back the memory traffic.
    Frames process_frames(unsigned, const Frames& in, const std::vector<MemTransaction>& reads,
                          std::vector<MemTransaction>& writes) override {
        steps += "frames ";
        EXPECT_TRUE(writes.empty());
        seen_reads = reads;
        writes = writes_to_make;
        return produce_frames ? in : Frames{};
    }

    // Address and size of each read, in the order they are requested.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads_to_make;
    std::vector<MemTransaction> writes_to_make;
    bool produce_frames = true;
    // Not owned. It must be set before a run that has write bursts with data, because
    // process_config_post reads through it.
    Memory* memory = nullptr;

    mutable std::string steps;
    mutable std::vector<unsigned> post_saw;
    std::vector<MemTransaction> seen_reads;
};

class ModuleAXITest : public testing::Test {
  protected:
    // The unit and the master share one memory, so the master can look at what the unit has stored
    // so far. The single input frame makes a default run return true.
    void SetUp() override {
        unit.memory = &mem;
        master.memory = &mem;
        in.emplace_back(2, 1, 1, 8);
    }
    std::string path(const std::string& name) const { return dir_.file(name); }
    // A file that cannot be opened reads as an empty string, so a missing dump fails a comparison
    // with expected lines.
    static std::string contents(const std::string& file) {
        std::ifstream f(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Can be called repeatedly: memory, requests and recorded steps carry over from one run to the
    // next.
    bool run() { return master.process(-1, unit, 0, cfg, in, out); }

    ScratchDir dir_{"module_mem_test"};
    Memory mem;
    Config cfg;
    ProcScript unit;
    TestMaster master{"dma"};
    Frames in;
    Frames out;
};

TEST_F(ModuleAXITest, DefaultReadStreamAndTwoWriteBursts) {
    master.writes_to_make = {burst(0x100, {1, 2, 3, 4, 5, 6, 7, 8}), burst(0x200, {9, 10, 11})};
    unit.mem_outputs.emplace_back("dma", path("dma.txt"));
    EXPECT_TRUE(run());
    // This order is the contract of the base class: the read stream is prepared after the
    // configuration step, and the post step comes before the write bursts reach memory.
    EXPECT_EQ(master.steps, "pre prepare frames post ");
    EXPECT_TRUE(master.seen_reads.empty());
    EXPECT_EQ(master.post_saw, (std::vector<unsigned>{0, 0}));
    EXPECT_EQ(mem.read32(0x104), 0x08070605u);
    EXPECT_EQ(mem.read32(0x200), 0x000b0a09u);
    // A dump line holds the address, the number of bursts less one, and the bursts in hex with the
    // highest byte first. The bytes 9, 10, 11 therefore show as 0b0a09, padded with zeros to a
    // full burst.
    EXPECT_EQ(contents(path("dma.txt")),
              "00000100 0 0807060504030201\n"
              "00000200 0 00000000000b0a09\n");
    EXPECT_EQ(out.size(), 1u);
}

// The two flags choose which streams the master has, so the four cases cover each combination.
struct DumpCase {
    const char* name;
    bool read;
    bool write;
    const char* dump;  // null: the file is left untouched
};

// Reuses the fixture with its memory, master and scratch directory and adds the case as parameter.
class ModuleAXIDumpTest : public ModuleAXITest, public testing::WithParamInterface<DumpCase> {};

TEST_P(ModuleAXIDumpTest, HoldsReadLinesThenWriteLines) {
    // Nine bytes spill into a second burst, so the read line shows 1 after the address and ends
    // with the single byte a8.
    mem.write({burst(0x40, {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8})});
    if (GetParam().read) master.reads_to_make = {{0x40, 9}};
    if (GetParam().write) master.writes_to_make = {burst(0x1000, {0x11, 0x22})};
    unit.mem_outputs.emplace_back("dma", path("dump.txt"));
    // Old content tells a rewritten file from one left alone. The temporary stream closes at the
    // end of this statement, before the run opens the file.
    std::ofstream(path("dump.txt")) << "old content\n";
    run();
    EXPECT_EQ(contents(path("dump.txt")), GetParam().dump ? GetParam().dump : "old content\n");
}

// With one stream alone the file still starts afresh. With neither there is nothing to write, and
// the old content stays.
INSTANTIATE_TEST_SUITE_P(
    Streams, ModuleAXIDumpTest,
    testing::Values(DumpCase{"ReadAndWrite", true, true,
                             "00000040 1 a7a6a5a4a3a2a1a000000000000000a8\n"
                             "00001000 0 0000000000002211\n"},
                    DumpCase{"ReadOnly", true, false,
                             "00000040 1 a7a6a5a4a3a2a1a000000000000000a8\n"},
                    DumpCase{"WriteOnly", false, true, "00001000 0 0000000000002211\n"},
                    DumpCase{"Neither", false, false, nullptr}),
    [](const testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

TEST_F(ModuleAXITest, ReadBurstsAreFilledBeforeTheFrameOperation) {
    mem.write32(0x80, 0x44332211);
    // The first range starts two bytes below the stored word and gets 0, 0, 0x11, 0x22. The second
    // starts at its third byte, so its data begins 0x33, 0x44 and goes on with zeros.
    master.reads_to_make = {{0x7e, 4}, {0x82, 12}};
    run();
    ASSERT_EQ(master.seen_reads.size(), 2u);
    EXPECT_EQ(master.seen_reads[0].data, (Bytes{0, 0, 0x11, 0x22}));
    // The first byte of the data is the lowest of the burst: 0, 0, 0x11, 0x22 becomes 0x22110000.
    EXPECT_EQ(master.seen_reads[0].bursts[0].value(), 0x2211'0000u);
    EXPECT_EQ(master.seen_reads[1].data.size(), 12u);
    EXPECT_EQ(master.seen_reads[1].bursts.size(), 2u);
    EXPECT_EQ(master.seen_reads[1].data[1], 0x44);
}

TEST_F(ModuleAXITest, TwoUnitsInARowKeepOnlyTheSecondUnitsLines) {
    unit.mem_outputs.emplace_back("dma", path("dump.txt"));
    master.reads_to_make = {{0x0, 8}};
    master.writes_to_make = {burst(0x10, {1})};
    run();
    // Reads back the byte that the first run stored at 0x10, so its value 1 in the dump also shows
    // that memory persists between units.
    master.reads_to_make = {{0x10, 1}};
    master.writes_to_make = {burst(0x20, {2}), burst(0x28, {3})};
    run();
    // The read line of the second run replaces the whole earlier file, and the write lines are
    // then appended to it. Both write bursts of one run share the file.
    EXPECT_EQ(contents(path("dump.txt")),
              "00000010 0 0000000000000001\n"
              "00000020 0 0000000000000002\n"
              "00000028 0 0000000000000003\n");
}

TEST_F(ModuleAXITest, OnlyRequestsNamingThisModuleAreServed) {
    master.reads_to_make = {{0x0, 4}};
    master.writes_to_make = {burst(0x10, {1})};
    unit.mem_outputs.emplace_back("other", path("other.txt"));
    // A prefix of the module name must not match.
    unit.mem_outputs.emplace_back("dm", path("prefix.txt"));
    unit.mem_outputs.emplace_back("dma", path("no_such_dir/dump.txt"));  // skipped quietly
    fs::create_directories(path("adir"));
    unit.mem_outputs.emplace_back("dma", path("adir"));  // skipped the same way
    unit.mem_outputs.emplace_back("dma", path("first.txt"));
    // Two requests with the same name are both served, and the unusable paths ahead of them must
    // not stop that.
    unit.mem_outputs.emplace_back("dma", path("second.txt"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run());
    // Nothing may be reported for the paths that cannot be opened.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(path("other.txt")));
    EXPECT_FALSE(fs::exists(path("prefix.txt")));
    EXPECT_FALSE(fs::exists(path("no_such_dir")));
    EXPECT_TRUE(fs::is_empty(path("adir")));
    const std::string expected =
        "00000000 0 0000000000000000\n"
        "00000010 0 0000000000000001\n";
    EXPECT_EQ(contents(path("first.txt")), expected);
    EXPECT_EQ(contents(path("second.txt")), expected);
}

TEST_F(ModuleAXITest, NoFramesStillMovesMemoryAndDumps) {
    master.produce_frames = false;
    master.writes_to_make = {burst(0x30, {7, 7, 7, 7})};
    unit.mem_outputs.emplace_back("dma", path("dump.txt"));
    unit.frame_outputs.emplace_back("dma", "");
    unit.frame_outputs[0].frames.resize(3);  // an earlier capture is replaced
    // The result tells only whether there are frames; the write burst and the dump below take
    // place regardless.
    EXPECT_FALSE(run());
    EXPECT_TRUE(out.empty());
    // The capture must be emptied, not left with the three frames of the earlier one.
    EXPECT_TRUE(unit.frame_outputs[0].frames.empty());
    EXPECT_EQ(mem.read32(0x30), 0x07070707u);
    EXPECT_EQ(contents(path("dump.txt")), "00000030 0 0000000007070707\n");
}

TEST_F(ModuleAXITest, SaveMemStreamAppendsWithoutOverwrite) {
    std::vector<OD> requests{OD("dma", path("s.txt"))};
    // The last argument chooses between starting the file afresh and appending. The third call
    // below passes true again and so drops both earlier lines.
    master.save_mem_stream(requests, {burst(0x1, {1})}, true);
    master.save_mem_stream(requests, {burst(0x2, {2})}, false);
    EXPECT_EQ(contents(path("s.txt")),
              "00000001 0 0000000000000001\n"
              "00000002 0 0000000000000002\n");
    master.save_mem_stream(requests, {burst(0x3, {3})}, true);
    EXPECT_EQ(contents(path("s.txt")), "00000003 0 0000000000000003\n");
}

// Host callbacks: record every call with its buffer and answer reads with a pattern.
struct HostCall {
    // Either r for a read or w for a write.
    char kind;
    std::uint32_t address;
    std::uint32_t size;
    // Filled for writes; a read call leaves it empty.
    Bytes bytes;
};
// Global because the callbacks are plain functions that get no pointer to the test. A test has to
// clear it before use.
std::vector<HostCall> g_calls;

// Writes exactly the requested number of bytes, counting up from 0xc0, so padding added by the
// caller can be told from bytes the host delivered.
void axi_host_read(void* data, uint32_t address, uint32_t size) {
    auto* p = static_cast<std::uint8_t*>(data);
    for (std::uint32_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>(0xc0 + i);
    g_calls.push_back({'r', address, size, {}});
}

// Copies the bytes during the call, so the checks made after the run do not depend on the caller's
// buffer still existing.
void axi_host_write(void* data, uint32_t address, uint32_t size) {
    auto* p = static_cast<const std::uint8_t*>(data);
    g_calls.push_back({'w', address, size, Bytes(p, p + size)});
}

TEST_F(ModuleAXITest, ThroughHostCallbacks) {
    g_calls.clear();
    ExternalMemory host;
    host.read_callback = axi_host_read;
    host.write_callback = axi_host_write;
    // Only the unit is switched to the host memory. The master still points to the plain one, so
    // the look it takes in its post step adds no host call to the four counted below.
    unit.memory = &host;
    unit.mem_outputs.emplace_back("dma", path("dump.txt"));
    master.reads_to_make = {{0x500, 3}, {0x600, 10}};
    master.writes_to_make = {burst(0x700, {1, 2}), burst(0x800, {3})};
    EXPECT_TRUE(run());
    // One call for each transaction, all reads ahead of all writes, each with its exact byte size
    // and not rounded up to a burst.
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[0].kind, 'r');
    EXPECT_EQ(g_calls[0].address, 0x500u);
    EXPECT_EQ(g_calls[0].size, 3u);
    EXPECT_EQ(g_calls[1].kind, 'r');
    EXPECT_EQ(g_calls[1].address, 0x600u);
    EXPECT_EQ(g_calls[2].kind, 'w');
    EXPECT_EQ(g_calls[2].address, 0x700u);
    EXPECT_EQ(g_calls[2].bytes, (Bytes{1, 2}));
    EXPECT_EQ(g_calls[3].kind, 'w');
    EXPECT_EQ(g_calls[3].address, 0x800u);
    // A read of 3 bytes through the host leaves 8 bytes of data: the three delivered ones and
    // zeros up to the end of the burst.
    EXPECT_EQ(master.seen_reads[0].data, (Bytes{0xc0, 0xc1, 0xc2, 0, 0, 0, 0, 0}));
    // Traffic goes to the callbacks alone; the chunk store of the base class stays empty.
    EXPECT_EQ(host.chunks(), nullptr);
    EXPECT_EQ(contents(path("dump.txt")),
              "00000500 0 0000000000c2c1c0\n"
              "00000600 1 c7c6c5c4c3c2c1c0000000000000c9c8\n"
              "00000700 0 0000000000000201\n"
              "00000800 0 0000000000000003\n");
}

// Direct-access bases: the frame operation gets the unit's memory (and the registers).
class Poker : public ModuleMem {
  public:
    using ModuleMem::ModuleMem;
    void default_config(Config&) override {}
    void process_config_pre(unsigned, const Config&) override { steps += "pre "; }
    void process_config_post(unsigned, Config&) const override { steps += "post "; }
    // Increments a word in memory, so the value counts the runs and shows that the reference leads
    // to the memory of the unit and not to a copy.
    Frames process_frames(unsigned, const Frames& in, Memory& memory) override {
        steps += "frames ";
        memory.write32(0x10, memory.read32(0x10) + 1);
        return in;
    }
    mutable std::string steps;
};

class CfgPoker : public ModuleMemCfg {
  public:
    using ModuleMemCfg::ModuleMemCfg;
    void default_config(Config&) override {}
    // Keeps the address of the registers so the test can check that the caller's own object was
    // passed. It returns no frames, which makes process() report false.
    Frames process_frames(unsigned, const Frames&, Memory& memory, Config& cfg) override {
        seen_cfg = &cfg;
        memory.write32(0x20, 0xfeed);
        return {};
    }
    Config* seen_cfg = nullptr;
};

TEST(ModuleMemBases, FrameOperationWorksOnTheUnitMemory) {
    Memory mem;
    Config cfg;
    ProcScript unit;
    unit.memory = &mem;
    unit.frame_outputs.emplace_back("poke", "");
    Frames in(1, FrameB<int>(3, 2, 1));
    Frames out;

    Poker poke("poke");
    EXPECT_TRUE(poke.process(5, unit, 0, cfg, in, out));
    // A second run on the same output: the frame vector and the capture must each be replaced, so
    // both still hold one frame.
    EXPECT_TRUE(poke.process(5, unit, 0, cfg, in, out));
    EXPECT_EQ(poke.steps, "pre frames post pre frames post ");
    EXPECT_EQ(mem.read32(0x10), 2u);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(unit.frame_outputs[0].frames.size(), 1u);

    CfgPoker cfg_poke("cfgpoke");
    EXPECT_FALSE(cfg_poke.process(-1, unit, 0, cfg, in, out));
    EXPECT_EQ(cfg_poke.seen_cfg, &cfg);
    // The frame left by the runs before must be cleared when the operation returns none, while the
    // memory write still counts.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(mem.read32(0x20), 0xfeedu);
}

}  // namespace
