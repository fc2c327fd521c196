// Graph walk: forwarding, output slots, interrupts, traces, debug dumps and captures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/config.h"
#include "model/mem.h"
#include "model/module.h"
#include "model/module_test_frames.h"
#include "support/param_name.h"
#include "support/scratch_dir.h"

namespace {

// Produces `count` frames marked 100, 101, ... and returns `ok`.
class Producer : public ModuleCore {
  public:
    // With ok false the module still produces and saves its frames, so a test can check that the
    // walk ignores them.
    Producer(std::string name, int count, bool ok = true)
        : ModuleCore(std::move(name)), count_(count), ok_(ok) {}

    // Appends to the output, so it relies on the caller handing over an empty vector. The captures
    // and dumps are served here by save_frames and not by the walk.
    bool process(int, const ProcScript& s, unsigned, Config&, const Frames&, Frames& out) override {
        for (int i = 0; i < count_; ++i) out.push_back(marked_frame(100 + i));
        save_frames(s, out);
        // Taken after the last push_back. Moving a frame keeps its sample buffer, so a test that
        // finds this address again knows the frame was moved or shared, and a different address
        // means a copy.
        first_sample = out.empty() ? nullptr : out[0].data.data();
        return ok_;
    }
    // Counts the visits that reached the last step of the walk; a visit that throws on the way
    // does not get here.
    void post_frame_processing(unsigned, Config&, Memory&) override { ++post_calls; }
    bool is_update_irq(unsigned) const override { return update_irq; }

    int post_calls = 0;
    bool update_irq = false;
    const int* first_sample = nullptr;  // where the first produced frame's samples live

  private:
    int count_;
    bool ok_;
};

// Records what arrives and passes it on.
class Recorder : public ModuleCore {
  public:
    using ModuleCore::ModuleCore;

    // One recorder may hang on several connections, so each visit adds an entry to every list. Its
    // own output is a copy of the input, and the addresses are noted from the input.
    bool process(int ref, const ProcScript&, unsigned, Config&, const Frames& in,
                 Frames& out) override {
        refs.push_back(ref);
        received.push_back(marks(in));
        first_samples.push_back(in.empty() ? nullptr : in[0].data.data());
        const FrameFacts* facts = in.empty() ? nullptr : facts_of(in[0]);
        // A frame counts as given up when its facts name something to consume. Without frames or
        // without facts the visit is recorded as not handed over.
        handed_over.push_back(facts != nullptr && facts->consumable != nullptr);
        out = in;
        return true;
    }
    void post_frame_processing(unsigned, Config&, Memory&) override { ++post_calls; }

    std::vector<int> refs;
    std::vector<std::vector<int>> received;
    std::vector<const int*> first_samples;
    std::vector<bool> handed_over;  // whether each visit's frames were given up to it
    int post_calls = 0;
};

// All three kinds go into one list, so their order relative to each other can be checked, not just
// their number.
class RecordingInterrupt : public Interrupt {
  public:
    void raise_sof(unsigned irq) override { events.push_back("sof" + std::to_string(irq)); }
    void raise_eof(unsigned irq) override { events.push_back("eof" + std::to_string(irq)); }
    void raise_upd(unsigned irq) override { events.push_back("upd" + std::to_string(irq)); }
    std::vector<std::string> events;
};

class WalkTest : public ::testing::Test {
  protected:
    WalkTest() { script.memory = &memory; }

    // Starts with reference 0, context 0 and no input frames; the producer at the head makes its
    // own. The size of the output decides how many slots the walk may fill.
    void walk(ModuleCore& start, Frames& out) {
        start.process_next(0, script, 0, cfg, Frames{}, out, irq, "");
    }
    // The walk must fail; returns what it wrote to stderr.
    std::string failed_walk(ModuleCore& start, Frames& out) {
        // Both signs of failure are checked: the exception here and the text by the caller. The
        // capture ends after the throw so that the whole message is included.
        testing::internal::CaptureStderr();
        EXPECT_THROW(walk(start, out), std::runtime_error);
        return testing::internal::GetCapturedStderr();
    }

    Memory memory;
    Config cfg;
    RecordingInterrupt irq;
    ProcScript script;
};

// The frames are the index list given to the connection, and expected holds the marks the next
// module must receive.
struct ForwardCase {
    const char* label;
    int produced;
    std::vector<int> frames;
    std::vector<int> expected;
};

class ForwardTest : public WalkTest, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(ForwardTest, ForwardsSelectedFramesInOrder) {
    const ForwardCase& c = GetParam();
    Producer p("p", c.produced);
    Recorder r("r");
    p.set_next_module(r, 7, c.frames);
    Frames out;
    walk(p, out);
    // Stops the test here if the recorder was not visited, since the next lines index its first
    // entry.
    ASSERT_EQ(r.received.size(), 1u);
    EXPECT_EQ(r.refs[0], 7);
    EXPECT_EQ(r.received[0], c.expected);
}

// A sole -1 and an empty list both forward everything, even when nothing was produced. Other lists
// are indices that may repeat and set the order: {1, 1, 0} gives the marks 101, 101, 100.
INSTANTIATE_TEST_SUITE_P(Lists, ForwardTest,
                         ::testing::Values(ForwardCase{"MinusOne", 2, {-1}, {100, 101}},
                                           ForwardCase{"Empty", 2, {}, {100, 101}},
                                           ForwardCase{"MinusOneNoFrames", 0, {-1}, {}},
                                           ForwardCase{"EmptyNoFrames", 0, {}, {}},
                                           ForwardCase{"Repeats", 2, {1, 1, 0}, {101, 101, 100}},
                                           ForwardCase{"Single", 3, {2}, {102}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(WalkTest, ForwardingOutsideProducedFramesFails) {
    Producer p("p", 2);
    Recorder first("first"), second("second");
    p.set_next_module(first, -1, {-1});
    // -1 stands for all frames only when it is the sole entry. Next to another index it is taken
    // as a frame number and fails.
    p.set_next_module(second, -1, {0, -1});
    Frames out;
    EXPECT_EQ(failed_walk(p, out), "ERROR: Can't forward frame -1, actual number of frames 2\n");
    EXPECT_EQ(first.received.size(), 1u);  // earlier connections already ran
    EXPECT_TRUE(second.received.empty());
    // The exception leaves the walk before the post step of the producer.
    EXPECT_EQ(p.post_calls, 0);
}

TEST_F(WalkTest, IndexEqualToFrameCountFails) {
    Producer p("p", 2);
    Recorder r("r");
    // Indices run from 0 to the count less one, so 2 is the first bad one for two frames.
    p.set_next_module(r, -1, {2});
    Frames out;
    EXPECT_EQ(failed_walk(p, out), "ERROR: Can't forward frame 2, actual number of frames 2\n");
}

// Frames travel by reference to connections that take all of them, are copied for a
// selection, and are moved (not copied) into the final output.
TEST_F(WalkTest, FramesAreSharedCopiedOrMovedAsTheConnectionNeeds) {
    Producer p("p", 1);
    Recorder r("r");
    p.set_next_module(r, -1, {-1});
    // Naming frame 0 makes this a selection, although it covers everything the producer has, so
    // its samples must be copied.
    p.set_next_module(r, -1, {0});
    // Slots are numbered from 1, so this places the frame in out[0].
    p.output_pos = 1;
    Frames out(1);
    walk(p, out);
    ASSERT_EQ(r.first_samples.size(), 2u);
    EXPECT_EQ(r.first_samples[0], p.first_sample);
    EXPECT_NE(r.first_samples[1], p.first_sample);
    // The move into the slot comes after both connections ran, and the sample buffer is still the
    // one the producer filled.
    EXPECT_EQ(out[0].data.data(), p.first_sample);
}

// A producer's last connection takes its frames over unless the producer also fills an output
// slot: a switch there moves them on instead of copying them.
TEST_F(WalkTest, LastConnectionTakesTheFramesOver) {
    // The flags describe the producer's side: whether another connection follows the switch and
    // whether the producer has a slot of its own. Either one must keep the frames from being taken
    // over.
    struct Case {
        const char* label;
        bool later_connection;
        bool producer_output;
        bool moved;
    };
    const Case cases[] = {
        {"only connection", false, false, true},
        {"followed by another", true, false, false},
        {"producer fills a slot too", false, true, false},
    };
    for (const Case& c : cases) {
        Producer p("p", 1);
        Switch sw("sw");
        Recorder r("r");
        p.set_next_module(sw, 1);
        if (c.later_connection) p.set_next_module(r, -1);
        sw.set_switch(0, 1);
        // The switch fills out[0] and, in the third case, the producer fills out[1], so the two
        // results can be compared separately.
        sw.output_pos = 1;
        if (c.producer_output) p.output_pos = 2;
        Frames out(2);
        walk(p, out);
        EXPECT_EQ(marks(out)[0], 100) << c.label;
        // Equal addresses mean the samples travelled through the switch unmoved in memory; in the
        // other two cases it had to copy them.
        EXPECT_EQ(out[0].data.data() == p.first_sample, c.moved) << c.label;
        if (c.later_connection) {
            // The later connection must still see the frame, which it would not if the switch had
            // taken it.
            EXPECT_EQ(r.received, std::vector<std::vector<int>>{{100}});
        }
        if (c.producer_output) {
            // The producer's own slot gets the original samples.
            EXPECT_EQ(out[1].data.data(), p.first_sample);
        }
    }
}

TEST_F(WalkTest, StartModuleForwardsTheCallersFrames) {
    PipeStart start("pipe_start");
    Recorder r("r");
    start.set_next_module(r, -1, {-1});
    script.frame_outputs = {OD("pipe_start", "")};
    const Frames in{marked_frame(5)};
    Frames out;
    start.process_next(0, script, 0, cfg, in, out, irq, "");
    ASSERT_EQ(r.first_samples.size(), 1u);
    // The same address proves that the caller's frame was passed on without a copy.
    EXPECT_EQ(r.first_samples[0], in[0].data.data());
    EXPECT_EQ(r.received[0], std::vector<int>{5});
    // The start module serves no captures, even when a request names it.
    EXPECT_TRUE(script.frame_outputs[0].frames.empty());
}

// Frames given up to the start module go on to its last connection, unless the start module
// fills an output slot; frames it was only lent stay the caller's.
TEST_F(WalkTest, StartModuleHandsFramesItWasGivenOnToItsLastConnection) {
    // The last member lists what the first and the last recorder must report, in that order. An
    // earlier connection may not consume frames that a later one still needs.
    struct Case {
        const char* label;
        bool given_up;
        bool start_output;
        std::vector<bool> handed_over;
    };
    const Case cases[] = {
        {"given up", true, false, {false, true}},
        {"lent", false, false, {false, false}},
        {"given up, start fills a slot", true, true, {false, false}},
    };
    for (const Case& c : cases) {
        PipeStart start("pipe_start");
        Recorder first("first"), last("last");
        start.set_next_module(first, -1);
        start.set_next_module(last, -1);
        if (c.start_output) start.output_pos = 1;
        Frames in{marked_frame(5)};
        // Noted before the walk, as the frames may be taken from the vector during it.
        const int* samples = in[0].data.data();
        Frames out(1);
        if (c.given_up)
            start.process_next(0, script, 0, cfg, in, given_up(in), out, irq, "");
        else
            start.process_next(0, script, 0, cfg, in, out, irq, "");
        std::vector<bool> handed{first.handed_over[0], last.handed_over[0]};
        EXPECT_EQ(handed, c.handed_over) << c.label;
        // The samples stay in place in all three cases. What differs is whether the last module is
        // allowed to consume them, not where they are.
        EXPECT_EQ(last.first_samples[0], samples) << c.label;
        EXPECT_EQ(last.received[0], std::vector<int>{5}) << c.label;
    }
}

// Output slots written during the walk must not change what later connections of the start
// module receive, also when the caller passes one vector as input and output.
TEST_F(WalkTest, StartModuleInputThatIsTheOutputVectorReachesEveryConnectionUnchanged) {
    PipeStart start("pipe_start");
    Producer p("p", 1);
    Switch sw("sw");
    Recorder r("r");
    start.set_next_module(p, -1);
    start.set_next_module(r, -1);
    p.set_next_module(sw, 1);
    sw.set_switch(0, 1);
    sw.output_pos = 1;
    Frames both{marked_frame(5)};
    // The switch writes mark 100 into slot 0 of this vector before the second connection is
    // visited. The recorder must still get 5, so the input has to be kept apart from the slots
    // while the walk runs.
    start.process_next(0, script, 0, cfg, both, both, irq, "");
    EXPECT_EQ(r.received, std::vector<std::vector<int>>{{5}});
    EXPECT_EQ(marks(both), std::vector<int>{100});
}

TEST_F(WalkTest, StartModuleCalledDirectlyCopiesItsInput) {
    PipeStart start("pipe_start");
    script.frame_outputs = {OD("pipe_start", "")};
    const Frames in{marked_frame(5), FrameB<int>(), marked_frame(7)};
    Frames out{marked_frame(9)};
    // Called without the walk, the module has to deliver its output itself: the old frame marked 9
    // is replaced, and the empty frame keeps its place.
    EXPECT_TRUE(start.process(3, script, 0, cfg, in, out));
    EXPECT_EQ(marks(out), marks(in));
    ASSERT_EQ(out.size(), 3u);
    // Input and output are separate objects here, so the samples must be copied and the caller
    // keeps its own.
    EXPECT_NE(out[0].data.data(), in[0].data.data());
    EXPECT_TRUE(script.frame_outputs[0].frames.empty());
}

TEST_F(WalkTest, ConnectionsRunInOrder) {
    Producer p("p", 1);
    Recorder r("r");
    p.set_next_module(r, 1, {-1});
    p.set_next_module(r, 2, {-1});
    p.set_next_module(r, 3, {0, 0});
    Frames out;
    walk(p, out);
    EXPECT_EQ(r.refs, (std::vector<int>{1, 2, 3}));
    // The post step runs once per visit, not once per module.
    EXPECT_EQ(r.post_calls, 3);
}

// Here output_pos counts from 1, and 0 means that the module fills no slot.
struct SlotCase {
    int output_pos;
    int produced;
    std::size_t out_size;
    std::vector<int> expected;  // marks of out afterwards; -1 = untouched slot
};

class OutputSlotTest : public WalkTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(OutputSlotTest, MovesFramesIntoTheirSlots) {
    const SlotCase& c = GetParam();
    Producer p("p", c.produced);
    p.output_pos = c.output_pos;
    // The slots start with real frames marked -1. An overwritten slot shows a mark of 100 or more.
    Frames out(c.out_size, marked_frame(-1));
    walk(p, out);
    EXPECT_EQ(marks(out), c.expected);
}

// Frame i goes to slot output_pos - 1 + i: position 2 with two frames fills the second and third
// of three slots. Position 5 of one slot is accepted because no frame needs placing.
INSTANTIATE_TEST_SUITE_P(
    Slots, OutputSlotTest,
    ::testing::Values(SlotCase{1, 2, 2, {100, 101}}, SlotCase{2, 2, 3, {-1, 100, 101}},
                      SlotCase{1, 1, 3, {100, -1, -1}}, SlotCase{0, 2, 2, {-1, -1}},
                      // no frames: nothing to place, even beyond the end
                      SlotCase{5, 0, 1, {-1}}),
    [](const testing::TestParamInfo<SlotCase>& i) {
        using namespace param_name;
        return join({"pos" + dec(i.param.output_pos), "produced" + dec(i.param.produced),
                     "slots" + dec(i.param.out_size)});
    });

TEST_F(WalkTest, OutputSlotOverflowFails) {
    Producer p("p", 2);
    p.output_pos = 1;
    Frames out(1, marked_frame(-1));
    EXPECT_EQ(failed_walk(p, out),
              "ERROR: Wrong number of output frames. Trying to write 2 frames to availale range "
              "0 - 1\n");
    // The room is checked before the first move, so the one slot that would have fitted stays
    // untouched.
    EXPECT_EQ(marks(out), std::vector<int>{-1});
    EXPECT_EQ(p.post_calls, 0);
}

TEST_F(WalkTest, RefusedProcessingForwardsNothing) {
    Producer p("p", 2, /*ok=*/false);
    p.output_pos = 1;
    Recorder r("r");
    p.set_next_module(r, -1, {-1});
    Frames out(2, marked_frame(-1));
    script.trace = true;
    testing::internal::CaptureStdout();
    walk(p, out);
    // The module name is printed before its result is known. After the refusal the line just ends,
    // without a mark for the filled slot.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " p\n");
    EXPECT_TRUE(r.received.empty());
    EXPECT_EQ(marks(out), (std::vector<int>{-1, -1}));
    // The post step still runs for a module that refused, unlike after an exception.
    EXPECT_EQ(p.post_calls, 1);
}

// Here ok is what the module returns from processing and update is its answer to is_update_irq.
struct IrqCase {
    const char* label;
    bool ok;
    bool update;
    std::vector<std::string> expected;
};

class InterruptTest : public WalkTest, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(InterruptTest, RaisesNumberedInterrupts) {
    const IrqCase& c = GetParam();
    Producer p("p", 1, c.ok);
    // Three different numbers, so a mix-up between the kinds shows in the recorded text.
    p.irq_sof = 1;
    p.irq_eof = 2;
    p.irq_upd = 3;
    p.update_irq = c.update;
    Frames out;
    walk(p, out);
    EXPECT_EQ(irq.events, c.expected);
}

// The update interrupt comes first and does not depend on the result. Start and end of frame are
// raised only when processing succeeded.
INSTANTIATE_TEST_SUITE_P(
    Raises, InterruptTest,
    ::testing::Values(IrqCase{"OkUpdate", true, true, {"upd3", "sof1", "eof2"}},
                      IrqCase{"OkNoUpdate", true, false, {"sof1", "eof2"}},
                      IrqCase{"RefusedUpdate", false, true, {"upd3"}},
                      IrqCase{"RefusedNoUpdate", false, false, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(WalkTest, NoInterruptNumbersRaiseNothing) {
    Producer p("p", 1);
    // The module asks for an update interrupt but has no number for one, so nothing may be raised.
    p.update_irq = true;
    Frames out;
    walk(p, out);
    EXPECT_TRUE(irq.events.empty());
}

TEST_F(WalkTest, TraceShowsBranchesWithIndent) {
    Producer a("a", 1);
    Recorder b("b"), c("c"), d("d");
    a.set_next_module(b, -1, {-1});
    a.set_next_module(c, -1, {-1});
    c.set_next_module(d, -1, {-1});
    c.set_next_module(b, -1, {-1});
    b.output_pos = 1;
    Frames out(1);
    script.trace = true;
    testing::internal::CaptureStdout();
    walk(a, out);
    // The first branch stays on the line of its module. Each further one starts with the module
    // name and the number of the connection, indented by two more spaces for a deeper module.
    // Filling a slot prints final and ends the line; d does neither that nor forwards, so the
    // second branch of c follows directly after it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " a b final\n"
              "a 2 ->  c d"
              "  c 2 ->  b final\n");
}

TEST_F(WalkTest, MissingMemoryModelFails) {
    Producer p("p", 1);
    // Undoes the fixture's setting; the walk must report this itself and not leave it to the
    // modules.
    script.memory = nullptr;
    Frames out;
    EXPECT_EQ(failed_walk(p, out), "ERROR: Processing unit has no memory model\n");
}

TEST_F(WalkTest, ConnectionRefusedByNextModuleIsNotAdded) {
    struct Picky : Recorder {
        using Recorder::Recorder;
        // Called while a connection is being made, so throwing here must keep it out of the
        // producer's list.
        void check_connection(int ref) override {
            if (ref != 1) throw std::runtime_error("refused");
        }
    };
    Producer p("p", 1);
    Picky r("r");
    p.set_next_module(r, 1);
    EXPECT_THROW(p.set_next_module(r, 2), std::runtime_error);
    ASSERT_EQ(p.connections.size(), 1u);
    EXPECT_EQ(p.connections[0].ref, 1);
    // Leaving out the frame list is the same as asking for all frames.
    EXPECT_EQ(p.connections[0].frames, std::vector<int>{-1});
}

// Module::process runs the configuration steps around the frame operation.
class StepModule : public Module {
  public:
    explicit StepModule(int count) : Module("step"), count_(count) {}
    void default_config(Config&) override {}
    void process_config_pre(unsigned, const Config&) override { steps.push_back("pre"); }
    void process_config_post(unsigned, Config&) const override { steps.push_back("post"); }
    // Notes how many frames arrived and returns the configured number, so one record shows both
    // the order of the steps and that the input got through.
    Frames process_frames(unsigned, const Frames& in) override {
        steps.push_back("frames" + std::to_string(in.size()));
        Frames f;
        for (int i = 0; i < count_; ++i) f.push_back(marked_frame(i));
        return f;
    }
    mutable std::vector<std::string> steps;

  private:
    int count_;
};

TEST_F(WalkTest, ModuleProcessOrderAndResult) {
    for (int count : {0, 2}) {
        StepModule m(count);
        script.frame_outputs = {OD("step", "")};
        // The old frame in the output must be gone afterwards, also when the module returns none
        // and process() gives false.
        Frames in(3), out(1, marked_frame(9));
        const bool ok = m.process(0, script, 0, cfg, in, out);
        EXPECT_EQ(ok, count > 0);
        EXPECT_EQ(m.steps, (std::vector<std::string>{"pre", "frames3", "post"}));
        EXPECT_EQ(out.size(), static_cast<std::size_t>(count));  // replaced, not appended
        EXPECT_EQ(script.frame_outputs[0].frames.size(), static_cast<std::size_t>(count));
    }
}

// Debug dumps and capture files are written relative to the current directory.
class SaveFramesTest : public WalkTest {
  protected:
    // The current directory belongs to the whole process, so it is saved here and must be put back
    // for the tests that follow.
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    // GoogleTest calls this also after a failed assertion, and before the members are destroyed,
    // so the scratch directory is no longer the current one when its object goes away.
    void TearDown() override { std::filesystem::current_path(old_dir_); }

    static Frames load_all(const std::string& path) {
        std::ifstream is(path, std::ios::binary);
        // If the file could not be opened, this call throws at once, as the fail bit is already
        // set. End of file is left out of the mask because the loop below runs into it on purpose.
        is.exceptions(std::ios::failbit | std::ios::badbit);
        Frames frames;
        // Frames lie back to back with no count in front, so the loop peeks for the end before
        // each load. A truncated frame makes the load fail instead of ending the loop quietly.
        while (is.peek() != std::ifstream::traits_type::eof()) {
            FrameB<int> f;
            f.load(is);
            frames.push_back(f);
        }
        return frames;
    }

    ScratchDir dir_{"quorix_walk"};
    std::filesystem::path old_dir_;
};

TEST_F(SaveFramesTest, DebugDumpHoldsAllFramesOfTheUnit) {
    Producer p("scaler12", 2);
    script.debug_dump = true;
    script.unit_number = 3;
    Frames out;
    walk(p, out);
    // The file name is built from the module name and the unit number, so modules or units with
    // different ones do not overwrite each other.
    EXPECT_EQ(marks(load_all("debug_dump_out_scaler12_3.frm")), (std::vector<int>{100, 101}));
    // A second visit rewrites the file rather than appending to it.
    walk(p, out);
    EXPECT_EQ(load_all("debug_dump_out_scaler12_3.frm").size(), 2u);
}

TEST_F(SaveFramesTest, NoFramesNoDebugDump) {
    Producer p("m", 0);
    script.debug_dump = true;
    Frames out;
    walk(p, out);
    // With nothing produced the file is not even created.
    EXPECT_FALSE(std::filesystem::exists("debug_dump_out_m_0.frm"));
}

TEST_F(SaveFramesTest, WithoutDebugDumpNoFileIsWritten) {
    Producer p("m", 1);
    Frames out;
    walk(p, out);
    // Checks the whole directory, so a file under an unexpected name would be noticed too.
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::current_path()));
}

TEST_F(SaveFramesTest, CaptureRequestsAreServedByName) {
    Producer p("m", 2);
    // The name m appears three times, and each of these requests must get its own copy of the
    // frames. A file name adds a file and does not replace the capture in memory.
    script.frame_outputs = {OD("m", ""), OD("other", "other.frm"), OD("m", "a.frm"),
                            OD("m", "b.frm"), OD("M", "")};
    Frames out;
    walk(p, out);
    const auto& req = script.frame_outputs;
    EXPECT_EQ(marks(req[0].frames), (std::vector<int>{100, 101}));
    EXPECT_TRUE(req[1].frames.empty());
    EXPECT_EQ(marks(req[2].frames), (std::vector<int>{100, 101}));
    EXPECT_EQ(marks(req[3].frames), (std::vector<int>{100, 101}));
    EXPECT_TRUE(req[4].frames.empty());  // names compare exactly
    EXPECT_EQ(marks(load_all("a.frm")), (std::vector<int>{100, 101}));
    EXPECT_EQ(marks(load_all("b.frm")), (std::vector<int>{100, 101}));
    EXPECT_FALSE(std::filesystem::exists("other.frm"));
}

TEST_F(SaveFramesTest, LaterCaptureReplacesEarlier) {
    Producer two("m", 2);
    // A second module of the same name with fewer frames: the capture must shrink from two frames
    // to one, not keep the tail or append.
    Producer one("m", 1);
    script.frame_outputs = {OD("m", "")};
    Frames out;
    walk(two, out);
    walk(one, out);
    EXPECT_EQ(marks(script.frame_outputs[0].frames), std::vector<int>{100});
}

TEST_F(SaveFramesTest, UnwritableCaptureFileStopsTheWalk) {
    Producer p("m", 1);
    Recorder r("r");
    p.set_next_module(r, -1);
    script.frame_outputs = {OD("m", "missing_dir/x.frm")};
    Frames out;
    EXPECT_EQ(failed_walk(p, out),
              "ERROR: FrameB save: unable to open the file missing_dir/x.frm\n");
    // The frames are saved while the producer is processing, so the failure comes before anything
    // is forwarded. Memory stream dumps, by contrast, skip a file they cannot open.
    EXPECT_TRUE(r.received.empty());
}

}  // namespace
