// Switch and Combiner: routing by reference, their checks and messages.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "model/config.h"
#include "model/mem.h"
#include "model/module.h"
#include "model/module_test_frames.h"
#include "support/error_capture.h"
#include "support/param_name.h"

namespace {

// Feeds nothing; only used as the producing end of connections.
class Source : public ModuleCore {
  public:
    using ModuleCore::ModuleCore;
    // Returns false and gives no frames. The tests call the switch directly, so this is not the
    // path that feeds it.
    bool process(int, const ProcScript&, unsigned, Config&, const Frames&, Frames&) override {
        return false;
    }
};

class SwitchTest : public ::testing::Test {
  protected:
    // Each connection registers its reference with the switch. The descending order 12, 10, 8 lets
    // a test tell connection order from sorted order.
    SwitchTest() {
        script.memory = &memory;
        src.set_next_module(sw, 12);
        src.set_next_module(sw, 10);
        src.set_next_module(sw, 8);
    }

    Memory memory;
    Config cfg;
    ProcScript script;
    Source src{"src"};
    Switch sw{"sw"};
};

TEST_F(SwitchTest, RecordsReferencesInConnectionOrder) {
    EXPECT_EQ(sw.enabled_refs, (std::vector<int>{12, 10, 8}));
    // -1 means that no position has been chosen yet.
    EXPECT_EQ(sw.position[0], -1);
    EXPECT_TRUE(sw.disabled_refs.empty());
}

TEST_F(SwitchTest, ConnectionChecks) {
    EXPECT_EQ(captured_error([&] { src.set_next_module(sw, 12); }),
              "ERROR: Repeated connection reference for switch\n");
    EXPECT_EQ(captured_error([&] { src.set_next_module(sw, -1); }),
              "ERROR: Switch must have specified connection reference\n");
    // Put in directly, as a reference that must stay unconnected; connecting it has to fail with
    // its own message.
    sw.disabled_refs.push_back(4);
    EXPECT_EQ(captured_error([&] { src.set_next_module(sw, 4); }),
              "ERROR: Connection reference 4 is specified as disabled\n");
    // A refused connection must leave both ends as they were: the list in the switch and the
    // connections of the source.
    EXPECT_EQ(sw.enabled_refs, (std::vector<int>{12, 10, 8}));
    EXPECT_EQ(src.connections.size(), 3u);
}

TEST_F(SwitchTest, SetSwitch) {
    sw.set_switch(0, 10);
    EXPECT_EQ(sw.position[0], 10);
    EXPECT_EQ(captured_error([&] { sw.set_switch(0, 9); }),
              "ERROR: Trying to set unspecified position 9 to switch sw\n");
    // A failed selection keeps the position set before.
    EXPECT_EQ(sw.position[0], 10);
    sw.disabled_refs.push_back(4);
    sw.set_switch(0, 4);  // a disabled reference may be selected: output off
    EXPECT_EQ(sw.position[0], 4);
    // Reference 12 is valid, so it is the context alone that is refused.
    EXPECT_EQ(captured_error([&] { sw.set_switch(1, 12); }), "ERROR: Switch sw has no context 1\n");
}

TEST_F(SwitchTest, PassesOnlyTheSelectedReference) {
    sw.set_switch(0, 10);
    script.frame_outputs = {OD("sw", "")};
    const Frames in{marked_frame(5), FrameB<int>(), marked_frame(6)};
    // Covers connected but unselected references as well as -1. None of them may touch the output
    // or the capture.
    for (int ref : {12, 8, -1}) {
        Frames out;
        EXPECT_FALSE(sw.process(ref, script, 0, cfg, in, out)) << ref;
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(script.frame_outputs[0].frames.empty());
    }
    Frames out;
    EXPECT_TRUE(sw.process(10, script, 0, cfg, in, out));
    // The empty frame in the middle keeps its place and shows as -1, so positions are not closed
    // up.
    EXPECT_EQ(marks(out), (std::vector<int>{5, -1, 6}));
    EXPECT_EQ(marks(script.frame_outputs[0].frames), (std::vector<int>{5, -1, 6}));
    Frames none;
    // The result tells whether the reference is selected, not whether frames came: an empty input
    // on reference 10 still gives true.
    EXPECT_TRUE(sw.process(10, script, 0, cfg, Frames{}, none));
    EXPECT_TRUE(none.empty());
}

// A subclass that adapts frames and can close the selected connection.
class DepthSwitch : public Switch {
  public:
    using Switch::Switch;
    // Read on each visit, so the test can close the connection through the configuration without
    // changing the selected position.
    bool connection_enabled(const Config& cfg, int) override { return cfg.fbuffer_en == 0; }
    // The counter shows how often the hook ran, which the depth alone would not.
    void align_depth(FrameB<int>& f) override {
        f.depth = 12;
        ++aligned;
    }
    int aligned = 0;
};

// Both forms, frames kept by the caller and frames given up, take the hooks alike.
TEST_F(SwitchTest, HooksOfSubclass) {
    for (const bool owned : {false, true}) {
        SCOPED_TRACE(owned ? "owned" : "shared");
        DepthSwitch ds("ds");
        src.set_next_module(ds, 3);
        ds.set_switch(0, 3);
        // The second frame has width 0 and counts as empty, yet it carries a depth of 8 that must
        // come out unchanged.
        const Frames in{marked_frame(1), FrameB<int>(0, 4, 1, 8)};
        // The frames given up are a fresh copy for each visit, so the switch may take their
        // samples while the shared input stays intact for the next visit.
        auto visit = [&](Frames& out) {
            Frames given = in;
            return owned ? ds.process_with(3, script, 0, cfg, given, given_up(given), out)
                         : ds.process(3, script, 0, cfg, in, out);
        };
        cfg.fbuffer_en = 0;
        Frames out;
        ASSERT_TRUE(visit(out));
        EXPECT_EQ(ds.aligned, 1);  // the empty frame is passed untouched
        EXPECT_EQ(marks(out), (std::vector<int>{1, -1}));
        EXPECT_EQ(out[0].depth, 12);
        EXPECT_EQ(out[1].depth, 8);
        // Reference 3 is still selected; the hook alone now makes the switch refuse the frames.
        cfg.fbuffer_en = 1;
        Frames closed;
        EXPECT_FALSE(visit(closed));
        EXPECT_TRUE(closed.empty());
    }
}

class CombinerTest : public ::testing::Test {
  protected:
    // The combiner under test has three slots. A visit with reference 0 or above fills slots from
    // that index on, and a visit with -1 emits them all.
    CombinerTest() { script.memory = &memory; }

    bool visit(int ref, const Frames& in, Frames& out) {
        return comb.process(ref, script, 0, cfg, in, out);
    }

    Memory memory;
    Config cfg;
    ProcScript script;
    Combiner comb{"comb", 3};
};

TEST_F(CombinerTest, CollectsAndEmitsInSlotOrder) {
    Frames out;
    EXPECT_FALSE(visit(0, {marked_frame(1), marked_frame(2)}, out));
    EXPECT_FALSE(visit(2, {marked_frame(3)}, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(visit(1, {marked_frame(4)}, out));  // replaces slot 1
    script.frame_outputs = {OD("comb", "")};
    // The frame marked 9 that comes with the emitting visit is ignored. The output follows slot
    // order 0, 1, 2 although slot 2 was filled before slot 1 got its final frame.
    EXPECT_TRUE(visit(-1, {marked_frame(9)}, out));
    EXPECT_EQ(marks(out), (std::vector<int>{1, 4, 3}));
    EXPECT_EQ(marks(script.frame_outputs[0].frames), (std::vector<int>{1, 4, 3}));
    // Emission empties the slots but keeps their number, so nothing from this round leaks into the
    // next.
    EXPECT_EQ(marks(comb.slots), (std::vector<int>{-1, -1, -1}));
}

TEST_F(CombinerTest, EmissionBeforeCollectionGivesEmptyFrames) {
    Frames out;
    // Slots that were not filled come out as empty frames, and the emission still counts as
    // successful.
    EXPECT_TRUE(visit(-1, {}, out));
    EXPECT_EQ(marks(out), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(comb.slots.size(), 3u);
}

// Reference, number of frames sent with it, and the exact error text, which names the frame count
// first and the reference after it.
struct CombinerFailure {
    int ref;
    int frames;
    const char* message;
};

class CombinerFailureTest : public CombinerTest,
                            public ::testing::WithParamInterface<CombinerFailure> {};

TEST_P(CombinerFailureTest, RejectsFramesBeyondTheSlots) {
    const CombinerFailure& c = GetParam();
    Frames out;
    // Slot 0 is filled first so the test can see that a refused visit changes nothing, not even
    // the slots that would have had room.
    visit(0, {marked_frame(1)}, out);
    Frames in(static_cast<std::size_t>(c.frames), marked_frame(7));
    EXPECT_EQ(captured_error([&] { visit(c.ref, in, out); }), c.message);
    EXPECT_EQ(marks(comb.slots), (std::vector<int>{1, -1, -1}));
}

// Reference 2 with 2 frames needs slots 2 and 3 of three. Reference 5 is past the end and is
// refused even without frames. -2 is negative but not the emitting -1.
INSTANTIATE_TEST_SUITE_P(
    Checks, CombinerFailureTest,
    ::testing::Values(
        CombinerFailure{2, 2,
                        "ERROR: Wrong number of frames for combiner 2 from reference 2, maximum "
                        "allowed 3\n"},
        CombinerFailure{5, 0,
                        "ERROR: Wrong number of frames for combiner 0 from reference 5, maximum "
                        "allowed 3\n"},
        CombinerFailure{-2, 1,
                        "ERROR: Wrong number of frames for combiner 1 from reference -2, maximum "
                        "allowed 3\n"}),
    [](const testing::TestParamInfo<CombinerFailure>& i) {
        using namespace param_name;
        return join({"ref" + dec(i.param.ref), "frames" + dec(i.param.frames)});
    });

TEST_F(CombinerTest, NoFramesAtTheEndChangesNothing) {
    Frames out;
    visit(0, {marked_frame(1)}, out);
    // Reference 3 with no frames ends exactly at the slot count, 3 + 0 = 3, so it is accepted,
    // unlike reference 5 above, but there is nothing to store.
    EXPECT_FALSE(visit(3, {}, out));
    EXPECT_EQ(marks(comb.slots), (std::vector<int>{1, -1, -1}));
}

}  // namespace
