#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/debug.h"
#include "script_test_support.h"

namespace {

using script_test::frame;
using script_test::ScriptRun;

const char kEmptyRecord[] = "#ISP1.width.height.depth.type.layers:\n0\n0\n0\n8\n0\n";

class Units : public ScriptRun {
  protected:
    Units() {
        write_frames("f.frm", {a, b});
        write_frames("in/a.frm", {a});
    }
    const FrameB<int> a = frame(2, 1, 1, 8, 1);
    const FrameB<int> b = frame(3, 1, 1, 10, 100);
};

void expect_frames(const std::vector<FrameB<int>>& got, const std::vector<FrameB<int>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].size_str(), want[i].size_str()) << "frame " << i;
        EXPECT_EQ(got[i].depth, want[i].depth) << "frame " << i;
        EXPECT_EQ(got[i].data, want[i].data) << "frame " << i;
    }
}

TEST_F(Units, SubstitutionsNameTheOutputFiles) {
    const Result r =
        run("indata in\\a.frm\n"
            "outdata out_${indata}_${num}.frm\n"
            "process\n"
            "outdata o_${indata}_${num}.frm\n"
            "process\n");
    ASSERT_FALSE(r.threw) << r.err;
    EXPECT_EQ(r.err, "");
    expect_frames(read_frames("out_a.frm_0.frm"), {a});
    // The second unit had no input: its output slot keeps the empty frame.
    EXPECT_EQ(read("o__1.frm"), kEmptyRecord);
    EXPECT_EQ(top.pass.units, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(top.pass.inputs, (std::vector<size_t>{1, 0}));
    EXPECT_EQ(get_current_unit_number(), "1");
}

TEST_F(Units, InputNameHoldingThePatternIsInsertedOnce) {
    write_frames("x${indata}.frm", {a});
    const Result r = run("indata x${indata}.frm\noutdata o_${indata}\nprocess\n");
    ASSERT_FALSE(r.threw) << r.err;
    expect_frames(read_frames("o_x${indata}.frm"), {a});
}

TEST_F(Units, InputNameIsInsertedBeforeTheUnitNumber) {
    // The input name goes in first, so a unit-number pattern that it brings
    // along is replaced as well.
    write_frames("x${num}.frm", {a});
    const Result r = run("indata x${num}.frm\noutdata o_${indata}\nprocess\n");
    ASSERT_FALSE(r.threw) << r.err;
    expect_frames(read_frames("o_x0.frm"), {a});
}

TEST_F(Units, RecordWithoutANumberLeavesTheFileReadable) {
    // The reader gives up on the bad line; the next line starts a new record.
    write("bad.frm", std::string("#ISP1.width.height.depth.type.layers:\nx\n") + read("f.frm"));
    struct Case {
        int index;
        size_t frames;
    };
    const Case cases[] = {{-1, 3}, {1, 1}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Parser p(top, memory, false, false);
        testing::internal::CaptureStderr();
        p.fill_frames(path("bad.frm"), c.index);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "WARNING: load from file: file is empty\n");
        ASSERT_EQ(p.in_frames.size(), c.frames);
        if (c.index < 0) {
            EXPECT_EQ(p.in_frames[0].size_str(), FrameB<int>().size_str());
            expect_frames({p.in_frames[1], p.in_frames[2]}, {a, b});
        } else {
            expect_frames(p.in_frames, {c.index == 1 ? a : b});
        }
    }
}

TEST_F(Units, CapturesOfModulesAndOfTheFinalOutput) {
    const Result r =
        run("indata f.frm 1\n"
            "outdata pass p.frm\n"
            "outdata final.frm\n"
            "memdata m.txt\n"
            "memdata pass m2.txt\n"
            "process\n"
            "indata f.frm 0\n"
            "outdata late.frm\n");
    ASSERT_FALSE(r.threw) << r.err;
    EXPECT_EQ(r.err, "");
    expect_frames(read_frames("p.frm"), {b});
    expect_frames(read_frames("final.frm"), {b});
    EXPECT_FALSE(exists("m.txt"));
    EXPECT_FALSE(exists("m2.txt"));
    EXPECT_FALSE(exists("late.frm")) << "requests after the last unit are dropped";
}

TEST_F(Units, FillFramesKeepsAllOrOneFrame) {
    struct Case {
        int index;
        std::vector<FrameB<int>> frames;
    };
    const Case cases[] = {{-1, {a, b}}, {-7, {a, b}}, {0, {a}}, {1, {b}}};
    for (const Case& c : cases) {
        Parser p(top, memory, false, false);
        p.fill_frames(path("f.frm"), c.index);
        expect_frames(p.in_frames, c.frames);
        EXPECT_EQ(p.input_name, "f.frm");
        // The input name stays that of the first file of the unit.
        p.fill_frames(path("in/a.frm"), -1);
        EXPECT_EQ(p.input_name, "f.frm");
    }
}

TEST_F(Units, IndataWithoutIndexLoadsEveryFrame) {
    // Two input frames do not fit the one output slot: the unit fails and ends the run.
    const Result r = run("indata f.frm\nprocess\nwa c 1\n");
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.err,
              "ERROR: Wrong number of output frames. Trying to write 2 frames to availale range 0 "
              "- 1\n");
    unsigned v = 0;
    top.read_config(&v, 0xC, 1);
    EXPECT_EQ(v, 0u) << "the line after the failure did not run";
}

TEST_F(Units, IndataFailuresEndTheRun) {
    struct Case {
        const char* script;
        std::string err;
        const char* what;
    };
    const Case cases[] = {
        {"indata f.frm 2\nwa c 1\n",
         "ERROR: Can't get frame 2 from file " + path("f.frm") + " it has only 2 frames\n",
         "ISP Model Error"},
        {"indata none.frm\nwa c 1\n",
         "ERROR: " + path("none.frm") + " load: unable to open the input file \n\n",
         "ISP Model Error"},
        // A malformed index ends the run without a message of its own.
        {"indata f.frm x\nwa c 1\n", "", nullptr},
        {"indata f.frm 2147483648\nwa c 1\n", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const Result r = run(c.script);
        EXPECT_TRUE(r.threw);
        EXPECT_EQ(r.err, c.err);
        if (c.what != nullptr) {
            EXPECT_EQ(r.what, c.what);
        }
        unsigned v = 0;
        top.read_config(&v, 0xC, 1);
        EXPECT_EQ(v, 0u);
    }
}

TEST_F(Units, FrameFileCutInsideItsTextLinesEndsTheRun) {
    write("cut.frm", read("in/a.frm") + "#ISP1.width.height.depth.type.layers:\n2\n1\n");
    const Result r = run("ra c\nindata cut.frm\nra c\n");
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.err, "WARNING: load from file: file is empty\n");
    EXPECT_EQ(r.out, "ra 0000000c 00000000\n") << "the output script keeps earlier lines";
}

TEST_F(Units, NestedScriptsCountTheirOwnLines) {
    write_frames("sub/f.frm", {b});
    write("sub/inner.txt", "indata f.frm\nbogus inner\noutdata o_${indata}.frm\n");
    const Result r = run("# main\nscript sub/inner.txt\nbogus\nprocess\n");
    ASSERT_FALSE(r.threw) << r.err;
    EXPECT_EQ(r.err, "WARNING: Wrong command in " + path("sub/inner.txt") +
                         " (1): bogus inner\nWARNING: Wrong command in " + path("s.txt") +
                         " (2): bogus\n");
    expect_frames(read_frames("sub/o_f.frm.frm"), {b});
}

TEST_F(Units, MissingNestedScriptEndsTheRun) {
    const Result r = run("ra c\nscript s${num}.txt\nra c\n");
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.err, "ERROR: Can't open script file " + path("s${num}.txt") + "\n");
    EXPECT_EQ(r.out, "ra 0000000c 00000000\n");
}

TEST_F(Units, NestingIsBounded) {
    // A chain of kMaxScriptDepth files runs; one more level is refused.
    for (unsigned i = 0; i + 1 < kMaxScriptDepth; ++i)
        write("n" + std::to_string(i) + ".txt", "script n" + std::to_string(i + 1) + ".txt\n");
    const std::string last = "n" + std::to_string(kMaxScriptDepth - 1) + ".txt";
    write(last, "wa c 5\n");
    Result r = run_file("n0.txt");
    ASSERT_FALSE(r.threw) << r.err;
    unsigned v = 0;
    top.read_config(&v, 0xC, 1);
    EXPECT_EQ(v, 5u);

    write(last, "script again.txt\n");
    r = run_file("n0.txt");
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.err, "ERROR: Scripts nested deeper than 64 levels in " + path(last) +
                         " (0): script again.txt\n");
}

TEST_F(Units, SelfIncludingScriptEndsWithAnError) {
    const Result r = run("\nscript s.txt\n");
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.what, "ISP Model Error");
    EXPECT_EQ(r.err, "ERROR: Scripts nested deeper than 64 levels in " + path("s.txt") +
                         " (1): script s.txt\n");
}

TEST_F(Units, DumpAndTraceFlagsReachTheWalk) {
    write("s.txt", "indata in/a.frm\nprocess\n");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);  // debug dumps go to the current directory
    testing::internal::CaptureStdout();
    parser_process(path("s.txt").c_str(), path("out.txt").c_str(), true, true, top, memory);
    const std::string trace = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(cwd);
    EXPECT_EQ(trace, " pipe_start pass final\n");
    expect_frames(read_frames("debug_dump_out_pass_0.frm"), {a});
}

}  // namespace
