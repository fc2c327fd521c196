/*
 * Runs short scripts through the shared fixture and compares the output script, the stderr text
 * and whether the run threw. A table of scripts covers register commands with exact expected
 * strings; separate tests cover what needs files on disk, state kept between runs or a run that
 * fails. Most scripts finish with a register read, so its output shows both that the lines before
 * had the right effect and that the run got past them. Faulty command lines are expected to warn
 * and be skipped, whereas a script, frame or output file that can't be opened ends the run with an
 * exception.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "script_test_support.h"

namespace {

using script_test::ScriptRun;
using ::testing::HasSubstr;

// Register commands, read back into the output script. In each case "P" in the
// expected stderr stands for the script's path.
struct LineCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold just
    // letters, digits and underscores.
    const char* what;
    const char* script;
    // The whole output script, compared exactly; an empty string demands that nothing was written.
    const char* out;
    const char* err;
};

// The parameter comes in through a second base, so the TEST_F tests below can go on using
// ScriptRun without one.
class Lines : public ScriptRun, public ::testing::WithParamInterface<LineCase> {};

// Replaces just the letter and leaves the line number in parentheses, as in "P (0)". The search
// resumes behind the inserted path, so a path that itself contains "P (" is not expanded again.
std::string with_path(std::string text, const std::string& path) {
    for (size_t pos = text.find("P ("); pos != std::string::npos; pos = text.find("P (", pos)) {
        text.replace(pos, 1, path);
        pos += path.size();
    }
    return text;
}

// A table case must let its script run to the end: a script that throws fails here even if its
// texts match. The captured stderr is shown in that event to tell why.
TEST_P(Lines, ReadBackAndMessages) {
    const LineCase& c = GetParam();
    const Result r = run(c.script);
    EXPECT_FALSE(r.threw) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, with_path(c.err, path("s.txt")));
}

// Address c is the 16-bit register res_width, so values written by name can be read by address,
// and -1 reads back as 0000ffff. With a mask, bits outside it are kept: abcd, then 1234 under ff,
// gives ab34. A third word after ra is ignored but a fourth is an error. A range whose end lies
// below its start still reads one word, and one that reaches fffffffc stops there, since the next
// address would wrap to 0. For rr a name prefix is enough: res_h selects four registers, each
// printed with its own number of digits.
const LineCase kLineCases[] = {
    {"blank_and_comment_lines", "\n   \n\t\n# note\n   # indented note\n", "", ""},
    {"comment_after_command",
     "wr i_rescaler.config.res_width 1f # note\n"
     "rr i_rescaler.config.res_width\n",
     "rr i_rescaler.config.res_width 001F\n", ""},
    {"last_line_without_line_feed",
     "wr i_rescaler.config.res_width 2\r\n"
     "rr i_rescaler.config.res_width",
     "rr i_rescaler.config.res_width 0002\n", ""},
    {"keyword_prefix_is_enough", "writes i_rescaler.config.res_width 5\nrawx c\n",
     "ra 0000000c 00000005\n", ""},
    {"unknown_command", "wm x y\nhello\n", "",
     "WARNING: Wrong command in P (0): wm x y\nWARNING: Wrong command in P (1): hello\n"},
    {"word_counts", "wr a\n  wr  a b  c \t\nra\nra 0 4 8 c\nrr\nrmh 1 2\nwmb 1\n", "",
     "WARNING: Wrong number of elements in P (0): wr a\n"
     "WARNING: Wrong number of elements in P (1): wr  a b  c\n"
     "WARNING: Wrong number of elements in P (2): ra\n"
     "WARNING: Wrong number of elements in P (3): ra 0 4 8 c\n"
     "WARNING: Wrong number of elements in P (4): rr\n"
     "WARNING: Wrong number of elements in P (5): rmh 1 2\n"
     "WARNING: Wrong number of elements in P (6): wmb 1\n"},
    {"misaligned_wa", "wa 6 1\n", "",
     "ERROR: Address must be 32-bits aligned in P (0): wa 6 1\n"
     "WARNING: Wrong operation format in P (0): wa 6 1\n"},
    {"bad_numbers", "wa g 1\nwa c 100000000\nra zz\nra -x\n", "",
     "WARNING: Wrong operation format in P (0): wa g 1\n"
     "WARNING: Wrong operation format in P (1): wa c 100000000\n"
     "WARNING: Wrong operation format in P (2): ra zz\n"
     "WARNING: Wrong operation format in P (3): ra -x\n"},
    {"number_forms", "wa 0xC 0X1aB\nra c\nwa c 12g\nra c\nwa c -1\nra c\nwa +c 7\nra c\n",
     "ra 0000000c 000001ab\nra 0000000c 00000012\nra 0000000c 0000ffff\n"
     "ra 0000000c 00000007\n",
     ""},
    {"masked_wa", "wa c abcd\nwa c 1234 ff\nra c\n", "ra 0000000c 0000ab34\n", ""},
    {"ra_end_below_start", "ra 10 4\n", "ra 00000010 00000000\n", ""},
    {"ra_range", "wa 10 1\nwa 14 2\nwa 18 3\nwa 1c 4\nra 10 1c ignored\n",
     "ra 00000010 00000001\nra 00000014 00000002\nra 00000018 00000003\n"
     "ra 0000001c 00000004\n",
     ""},
    {"ra_stops_at_top_of_address_space", "ra fffffffc ffffffff\n", "ra fffffffc 00000000\n",
     "WARNING: Wrong settings read address 0xFFFFFFFC\n"},
    {"ra_lower_case_after_rr", "wa c abc\nra c\nrr i_rescaler.config.res_width\nra c\n",
     "ra 0000000c 00000abc\nrr i_rescaler.config.res_width 0ABC\nra 0000000c 00000abc\n", ""},
    {"rr_of_several_registers", "rr i_rescaler.config.res_h\n",
     "rr i_rescaler.config.res_hbicontrol 00000004\ni_rescaler.config.res_height 0000\n"
     "i_rescaler.config.res_hfilt_coefset 0\ni_rescaler.config.res_hfilt_tinc 000000\n",
     ""},
    {"process_takes_any_words", "process now please\n", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Script, Lines, ::testing::ValuesIn(kLineCases),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.what);
                         });

// The "rr " is written before the lookup and the line feed comes with a register found, so the
// next command's output lands on the same line.
TEST_F(ScriptRun, RrOfNothingContinuesOnTheSameLine) {
    const Result r = run("rr no_such_register\nra 0\n");
    EXPECT_FALSE(r.threw);
    EXPECT_EQ(r.out, "rr ra 00000000 00000000\n");
    EXPECT_THAT(r.err, HasSubstr("WARNING: Can't save no_such_register"));
}

// Address c is the register named in the failing line; reading 0 shows that it was left untouched.
TEST_F(ScriptRun, FailingRegisterWriteByNameIsSkipped) {
    // The value text is not a number: the write fails and the next line runs.
    const Result r = run("wr i_rescaler.config.res_width zz\nra c\n");
    EXPECT_FALSE(r.threw);
    EXPECT_EQ(r.out, "ra 0000000c 00000000\n");
    EXPECT_THAT(r.err, HasSubstr("WARNING: Wrong operation format in " + path("s.txt") +
                                 " (0): wr i_rescaler.config.res_width zz\n"));
}

// The second script writes nothing, so the 77 can come only from the device state that both runs
// share.
TEST_F(ScriptRun, RegistersPersistAcrossRuns) {
    run("wr i_rescaler.config.res_width 77\n");
    const Result r = run("ra c\n");
    EXPECT_EQ(r.out, "ra 0000000c 00000077\n");
}

// Words in hex images are little-endian: 04030201 at 100 puts 01 at 100 and 04 at 103. Reading 6
// bytes from 100 gives one full word and then 05 06, padded with zeros to 00000605. The 3 bytes
// from 101 are 02 03 04; loaded at 200 and read as a word they give 00040302. The test also covers
// ${num}, which becomes 0 here, text after a data word, and a backslash as path separator.
TEST_F(ScriptRun, MemoryImagesRoundTrip) {
    write("m0.hex", "04030201\n08070605 zz\n");
    // The content doesn't matter; the file makes the directory exist before rmb writes into it.
    write("sub/keep", "");
    const Result r =
        run("wmh 100 m${num}.hex\n"
            "rmh 100 6 r${num}.hex\n"
            "rmb 101 3 sub\\r.bin\n"
            "wmb 200 sub/r.bin\n"
            "rmh 200 4 b.hex\n");
    EXPECT_FALSE(r.threw) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read("r0.hex"), "04030201\n00000605\n");
    EXPECT_EQ(read("sub/r.bin"), "\x02\x03\x04");
    EXPECT_EQ(read("b.hex"), "00040302\n");
}

// Two messages are due, one for the file and one for the skipped line, and the next line still
// runs.
TEST_F(ScriptRun, MissingMemoryImageIsSkipped) {
    const Result r = run("wmh 0 none.hex\nra c\n");
    EXPECT_FALSE(r.threw);
    EXPECT_EQ(r.out, "ra 0000000c 00000000\n");
    EXPECT_EQ(r.err, "ERROR: Unable to open the input file " + path("none.hex") +
                         "\nWARNING: Wrong operation format in " + path("s.txt") +
                         " (0): wmh 0 none.hex\n");
}

// The output script is opened before any script line is carried out, so a failure there must leave
// the registers as they were.
TEST_F(ScriptRun, OutputScriptThatCannotBeOpenedEndsTheRunFirst) {
    write("s.txt", "wr i_rescaler.config.res_width 5\n");
    testing::internal::CaptureStderr();
    EXPECT_THROW(parser_process(path("s.txt").c_str(), path("no/dir/out.txt").c_str(), false, false,
                                top, memory),
                 std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Can't open output script file " + path("no/dir/out.txt") + "\n");
    // Starts at 1 so that the 0 expected below has to come from the register read and not from the
    // variable's initial value.
    unsigned v = 1;
    top.read_config(&v, 0xC, 1);
    EXPECT_EQ(v, 0u) << "no script line ran";
}

// The old text must be gone: the output script is emptied before the missing input script is
// noticed.
TEST_F(ScriptRun, MissingScriptLeavesAnEmptyOutputScript) {
    write("out.txt", "old");
    const Result r = run_file("none.txt");
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.what, "ISP Model Error");
    EXPECT_EQ(r.err, "ERROR: Can't open script file " + path("none.txt") + "\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

// A directory named where a file is expected fails as a missing file does, for
// reading and for writing; "D" in the expected stderr stands for its path and
// "S" for the script's.
TEST_F(ScriptRun, DirectoryInPlaceOfAFileFailsLikeAMissingFile) {
    std::filesystem::create_directories(path("adir"));
    // A valid input frame, so that the outdata cases have something to save when they reach
    // process.
    write_frames("f.frm", {script_test::frame(2, 1, 1, 8, 1)});
    struct Case {
        const char* line;
        const char* err;
        // Whether the failure throws. If so, the "ra c" line appended to each case must not run
        // and the output script stays empty; otherwise it prints the untouched register.
        bool ends_run;
    };
    const Case cases[] = {
        {"script adir", "ERROR: Can't open script file D\n", true},
        {"indata adir", "ERROR: D load: unable to open the input file \n\n", true},
        {"wmh 0 adir",
         "ERROR: Unable to open the input file D\nWARNING: Wrong operation format in S (0): wmh 0 "
         "adir\n",
         false},
        {"wmb 0 adir",
         "ERROR: Unable to open the input file D\nWARNING: Wrong operation format in S (0): wmb 0 "
         "adir\n",
         false},
        {"rmh 0 4 adir",
         "ERROR: Unable to open the input file D\nWARNING: Wrong operation format in S (0): rmh 0 "
         "4 "
         "adir\n",
         false},
        {"rmb 0 4 adir",
         "ERROR: Unable to open the input file D\nWARNING: Wrong operation format in S (0): rmb 0 "
         "4 "
         "adir\n",
         false},
        {"outdata adir\nindata f.frm\nprocess", "ERROR: FrameB save: unable to open the file D\n",
         true},
        {"outdata pass adir\nindata f.frm\nprocess",
         "ERROR: FrameB save: unable to open the file D\n", true},
    };
    // The cases share one device and one directory, so none of them may change register c, which
    // each surviving run expects to read as 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Result r = run(std::string(c.line) + "\nra c\n");
        std::string err = c.err;
        // Matches the space before the letter but not what follows, because D is followed by a
        // line feed in some messages and by a space in another. The offset of 1 keeps that space.
        for (size_t pos; (pos = err.find(" D")) != std::string::npos;) {
            err.replace(pos + 1, 1, path("adir"));
        }
        for (size_t pos; (pos = err.find(" S ")) != std::string::npos;) {
            err.replace(pos + 1, 1, path("s.txt"));
        }
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.threw, c.ends_run);
        if (r.threw) {
            EXPECT_EQ(r.what, "ISP Model Error");
        }
        EXPECT_EQ(r.out, c.ends_run ? "" : "ra 0000000c 00000000\n");
    }

    // The same directory given as the main script, not through a script command.
    const Result top_level = run_file("adir");
    EXPECT_TRUE(top_level.threw);
    EXPECT_EQ(top_level.err, "ERROR: Can't open script file " + path("adir") + "\n");

    // And as the output script, where a valid input script makes sure that the output path is what
    // fails.
    write("s.txt", "ra c\n");
    testing::internal::CaptureStderr();
    EXPECT_THROW(
        parser_process(path("s.txt").c_str(), path("adir").c_str(), false, false, top, memory),
        std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Can't open output script file " + path("adir") + "\n");
}

}  // namespace
