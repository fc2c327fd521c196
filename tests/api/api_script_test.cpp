// Running processing scripts through the C interface: flags, result codes,
// and that the model keeps its state across script runs and frame calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "frame/frame.h"
#include "support/refused_allocation.h"
#include "support/scratch_dir.h"

namespace api_test {
namespace {

// A file that cannot be opened reads as an empty string, the same as a file with no bytes, so
// comparing with "" proves that no text is there, not that the file exists.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class ScriptTest : public ApiTest {
  protected:
    // The base class resets the model first, so registers programmed by an earlier test do not
    // leak in. The slash at the end of dir lets tests append a file name directly.
    void SetUp() override {
        ApiTest::SetUp();
        dir = scratch.path().string() + "/";
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a script run can open it. An existing file of that name is replaced.
    void write_file(const std::string& name, const std::string& text) {
        std::ofstream(dir + name) << text;
    }
    // Each call overwrites s.txt and passes the same out.txt, so a test has to read the output
    // before its next run. Scripts name their files without a directory and the tests find them
    // under dir: names in a script are taken relative to the script's own directory.
    quorix_error_t run(const std::string& script, int32_t debug_dump = 0, int32_t trace = 0) {
        write_file("s.txt", script);
        return quorix_process_script((dir + "s.txt").c_str(), (dir + "out.txt").c_str(), debug_dump,
                                     trace);
    }
    // An 8x6 RGB 12-bit input frame file and the registers for a 2:1 width cut.
    void write_input() {
        // The samples stay in the fixture so that a test can hand the same picture to the frame
        // call after the script has read it from in.frm.
        input = pattern_frame(8, 6, 3, 12);
        FrameB<int> frame(8, 6, 3, 12);
        frame.copy_layered_data_from(input.samples.data(), input.bytes());
        frame.save(dir + "in.frm", false, 0);
    }
    static const char* program() {
        return "wr i_hcoeff[20] 40000000\n"
               "wr i_vcoeff[0] 00400000\n"
               "wr i_rescaler.config.res_width 8\n"
               "wr i_rescaler.config.res_height 6\n"
               "wr i_rescaler.config.res_owidth 4\n"
               "wr i_rescaler.config.res_oheight 6\n"
               "wr i_rescaler.config.res_hfilt_tinc 200000\n"
               "wr i_rescaler.config.res_vfilt_tinc 100000\n";
    }

    ScratchDir scratch{"quorix_api"};
    std::string dir;
    HostFrame input;
};

TEST_F(ScriptTest, ScriptAndFrameCallGiveTheSameOutput) {
    write_input();
    ASSERT_EQ(run(std::string(program()) + "indata in.frm\n"
                                           "outdata final.frm\n"
                                           "outdata scaler8 s8.frm\n"
                                           "process\n"
                                           "rr i_rescaler.config.res_owidth\n"
                                           "ra 14 18\n"),
              kOk);
    // The first line shows the register by name, padded to four digits. The word at address 18 is
    // the 200000 that program() wrote as the horizontal step.
    EXPECT_EQ(read_text(dir + "out.txt"),
              "rr i_rescaler.config.res_owidth 0004\n"
              "ra 00000014 00000004\n"
              "ra 00000018 00200000\n");

    std::ifstream f(dir + "final.frm", std::ios::binary);
    // Setting the mask on a stream that is already in a failed state throws at once, so a missing
    // output file ends the test here instead of loading as an empty frame.
    f.exceptions(std::ios::failbit | std::ios::badbit);
    FrameB<int> scripted;
    scripted.load(f);
    // This has to hold before the copy below, whose buffer has room for 4 * 6 * 3 = 72 samples.
    ASSERT_EQ(scripted.size_str(), "4x6x3");
    EXPECT_EQ(scripted.depth, 12);
    std::ifstream f8(dir + "s8.frm", std::ios::binary);
    f8.exceptions(std::ios::failbit | std::ios::badbit);
    FrameB<int> captured;
    captured.load(f8);
    // The scaler8 capture carries its own depth of 8, while the final output of the same run has
    // 12.
    EXPECT_EQ(captured.depth, 8);

    // The registers the script wrote are still in force for the frame call.
    quorix_frame_t in = input.record();
    HostFrame result(4, 6, 3, 0);
    quorix_frame_t out = result.record();
    // No register is written between the script and this call, so equal samples also show that the
    // script's programming outlived its run.
    ASSERT_EQ(quorix_process_frames(&in, &out, nullptr, 0, 0), kOk);
    std::vector<int32_t> scripted_samples(result.samples.size());
    // The size is in bytes: 72 samples of 4 bytes make 288.
    scripted.copy_layered_data_to(scripted_samples.data(), scripted_samples.size() * 4);
    EXPECT_EQ(scripted_samples, result.samples);
}

TEST_F(ScriptTest, FailingUnitGivesFourAndKeepsTheEarlierLines) {
    write_input();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(std::string(program()) + "wr i_rescaler.top.scaler_bits 9\n"
                                           "indata in.frm\n"
                                           "process\n"
                                           "rr i_rescaler.top.scaler_bits\n"),
              kFailure);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ERROR: "), std::string::npos);
    // The rr line stands after the failing process line and is not reached, so it leaves no
    // output.
    EXPECT_EQ(read_text(dir + "out.txt"), "");
    uint32_t v = 0;
    // The write of 9 was accepted and outlives the failed run; it is process that rejects the
    // value. It has to be set back to 8 before the model is used again.
    ASSERT_EQ(quorix_read_config(&v, 0x400, 1), kOk);
    EXPECT_EQ(v, 9u);
    ASSERT_EQ(quorix_write_config_string("i_rescaler.top.scaler_bits", "8"), kOk);
    ASSERT_EQ(run("rr i_rescaler.top.scaler_bits\n"), kOk);
    EXPECT_EQ(read_text(dir + "out.txt"), "rr i_rescaler.top.scaler_bits 08\n");
}

// A record without sample bytes may declare more zero samples than can be allocated: the run
// ends with 4 and no file message, before the unit, and the model goes on working.
TEST_F(ScriptTest, AllocationFailureOfATypeZeroRecordEndsTheRunWithFour) {
    QUORIX_SKIP_UNLESS_REFUSED_ALLOCATIONS_FAIL();
    write_input();
    // The header declares 65536 * 65536 * 65536 = 2^48 samples, though the file itself is a few
    // dozen bytes long.
    write_file("huge.frm", "#ISP1.width.height.depth.type.layers:\n65536\n65536\n8\n0\n65536\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(std::string(program()) + "indata huge.frm\noutdata final.frm\nprocess\n"),
              kFailure);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("load from file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "final.frm"));

    // This script does not repeat program(), so the 4x6x3 result below depends on the registers
    // written by the run that failed.
    ASSERT_EQ(run("indata in.frm\noutdata final.frm\nprocess\n"), kOk);
    std::ifstream f(dir + "final.frm", std::ios::binary);
    f.exceptions(std::ios::failbit | std::ios::badbit);
    FrameB<int> scripted;
    scripted.load(f);
    EXPECT_EQ(scripted.size_str(), "4x6x3");
}

TEST_F(ScriptTest, MissingScriptAndNullPathsFail) {
    const std::string missing = dir + "missing.txt";
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_process_script(missing.c_str(), (dir + "out.txt").c_str(), 0, 0), kFailure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Can't open script file " + missing + "\n");
    // A capture has to be ended before the next one starts. The text for the null paths is read
    // and dropped: just the result code is part of this check.
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_process_script(nullptr, (dir + "out.txt").c_str(), 0, 0), kFailure);
    EXPECT_EQ(quorix_process_script(missing.c_str(), nullptr, 0, 0), kFailure);
    testing::internal::GetCapturedStderr();
}

TEST_F(ScriptTest, LibraryFailuresEndWithTheirOwnErrorLine) {
    write_input();
    // A complete record is followed by a second header that stops after its first number, so the
    // failure comes when loading has already got past good data.
    write_file("cut.frm", read_text(dir + "in.frm") + "#ISP1.width.height.depth.type.layers:\n2\n");
    struct Case {
        const char* script;
        std::string err;  // empty: only the form of the last line is known
    };
    // 2147483648 is one more than the largest 32-bit signed value, so it is a valid number but not
    // a valid index. The (0) in the messages is the first script line.
    const Case cases[] = {
        {"indata in.frm x\n", "ERROR: not a number: x in " + dir + "s.txt (0): indata in.frm x\n"},
        {"indata in.frm 2147483648\n", "ERROR: index out of range: 2147483648 in " + dir +
                                           "s.txt (0): indata in.frm 2147483648\n"},
        // The stream's own failure text differs between standard libraries.
        {"indata cut.frm\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // An older error line that must not be taken for this failure's.
        testing::internal::CaptureStderr();
        EXPECT_EQ(run("script missing.txt\n"), kFailure);
        testing::internal::GetCapturedStderr();

        testing::internal::CaptureStderr();
        EXPECT_EQ(run(c.script), kFailure);
        const std::string err = testing::internal::GetCapturedStderr();
        if (!c.err.empty()) {
            EXPECT_EQ(err, c.err);
        } else {
            ASSERT_FALSE(err.empty());
            // The search starts before the final newline, so it finds the end of the line before
            // the last. In "a\nERROR: x\n", 11 characters long, it starts at 9, finds 1, and the
            // last line begins at 2. With a single line nothing is found and the text is taken
            // from 0.
            const size_t last = err.rfind('\n', err.size() - 2);
            const std::string line = err.substr(last == std::string::npos ? 0 : last + 1);
            EXPECT_EQ(line.rfind("ERROR: ", 0), 0u) << err;
            EXPECT_EQ(line.find("ISP Model Error"), std::string::npos) << err;
            EXPECT_EQ(err.find("WARNING: load from file: file is empty\n"), 0u) << err;
        }
    }
}

// A directory where the host or a script names a file fails as a missing file
// does; "D" in the expected stderr stands for the directory's path and "S" for
// the script's.
TEST_F(ScriptTest, DirectoryInPlaceOfAFileFailsLikeAMissingFile) {
    write_input();
    ASSERT_TRUE(std::filesystem::create_directories(dir + "adir"));
    struct Case {
        std::string script;  // empty: the host names the directory as the script
        std::string out_script;
        std::string err;
        quorix_error_t result;
    };
    const std::string warn = "WARNING: Wrong operation format in S (0): ";
    const std::string unit = std::string(program()) + "indata in.frm\nprocess\n";
    // The memory image commands report the directory, warn about their line and let the run go on,
    // hence kOk. A script, input frame or output file that cannot be opened ends the run with
    // kFailure. The outdata cases need the whole unit, because their file is opened when process
    // saves the frame.
    const Case cases[] = {
        {"", "out.txt", "ERROR: Can't open script file D\n", kFailure},
        {"ra 0\n", "adir", "ERROR: Can't open output script file D\n", kFailure},
        {"script adir\n", "out.txt", "ERROR: Can't open script file D\n", kFailure},
        {"indata adir\n", "out.txt", "ERROR: D load: unable to open the input file \n\n", kFailure},
        {"wmh 0 adir\n", "out.txt",
         "ERROR: Unable to open the input file D\n" + warn + "wmh 0 adir\n", kOk},
        {"wmb 0 adir\n", "out.txt",
         "ERROR: Unable to open the input file D\n" + warn + "wmb 0 adir\n", kOk},
        {"rmh 0 4 adir\n", "out.txt",
         "ERROR: Unable to open the input file D\n" + warn + "rmh 0 4 adir\n", kOk},
        {"rmb 0 4 adir\n", "out.txt",
         "ERROR: Unable to open the input file D\n" + warn + "rmb 0 4 adir\n", kOk},
        {"outdata adir\n" + unit, "out.txt", "ERROR: FrameB save: unable to open the file D\n",
         kFailure},
        {"outdata scaler8 adir\n" + unit, "out.txt",
         "ERROR: FrameB save: unable to open the file D\n", kFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.empty() ? "the script itself" : c.script);
        const std::string script = c.script.empty() ? dir + "adir" : dir + "s.txt";
        write_file("s.txt", c.script);
        std::string err = c.err;
        // Each pass searches from the start again, so the loop ends only if the inserted path does
        // not itself contain a space followed by D. Writing at pos + 1 keeps the space.
        for (size_t pos; (pos = err.find(" D")) != std::string::npos;) {
            err.replace(pos + 1, 1, dir + "adir");
        }
        for (size_t pos; (pos = err.find(" S ")) != std::string::npos;) {
            err.replace(pos + 1, 1, script);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(quorix_process_script(script.c_str(), (dir + c.out_script).c_str(), 0, 0),
                  c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), err);
    }

    // Debug dumps go to the current directory under fixed names.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The directory takes the name of the scaler12 dump, so saving that dump cannot open its file.
    ASSERT_TRUE(std::filesystem::create_directories("debug_dump_out_scaler12_0.frm"));
    testing::internal::CaptureStderr();
    // The current directory has changed, so run() finds its files only if dir is an absolute path.
    const quorix_error_t rc = run(unit, 1, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The current directory belongs to the whole process, so it is restored before the test can
    // end and affect later ones.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(rc, kFailure);
    EXPECT_EQ(err, "ERROR: FrameB save: unable to open the file debug_dump_out_scaler12_0.frm\n");
}

// A debug dump is one of the unit's own files: it may not write over the output script.
TEST_F(ScriptTest, DebugDumpOntoTheOutputScriptIsRefused) {
    write_input();
    write_file("s.txt", std::string(program()) + "indata in.frm\nprocess\n");
    const std::string dump = "debug_dump_out_scaler12_0.frm";
    write_file(dump, "the output script's old bytes\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    testing::internal::CaptureStderr();
    // The output script is given by its bare name, which in the current directory is the very file
    // that the scaler12 dump would write.
    const quorix_error_t rc = quorix_process_script((dir + "s.txt").c_str(), dump.c_str(), 1, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(rc, kFailure);
    EXPECT_EQ(err, "ERROR: Can't write over the output script " + dump + " in " + dir +
                       "s.txt (9): process\n");
    // The refused run also leaves the output script unwritten, so the old text survives whole.
    EXPECT_EQ(read_text(dir + dump), "the output script's old bytes\n");
}

TEST_F(ScriptTest, TraceAndDebugDumpFlagsReachTheWalk) {
    write_input();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);  // debug dumps go to the current directory
    testing::internal::CaptureStdout();
    // The script has no outdata line, so the files checked below come from the debug dump flag
    // alone.
    const quorix_error_t rc = run(std::string(program()) + "indata in.frm\nprocess\n", 1, 1);
    const std::string trace = testing::internal::GetCapturedStdout();
    // Restored ahead of the checks, since a failing ASSERT returns from the test at once and would
    // skip this.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(rc, kOk);
    // The whole of stdout is compared, so the trace has to show the three scalers in this order
    // with nothing else printed.
    EXPECT_EQ(trace,
              " pipe_start scaler12 sw final\n"
              "pipe_start 2 ->  scaler10 sw\n"
              "pipe_start 3 ->  scaler8 sw\n");
    for (const char* module : {"scaler12", "scaler10", "scaler8"}) {
        const std::string dump = dir + "debug_dump_out_" + module + "_0.frm";
        EXPECT_FALSE(read_text(dump).empty()) << dump;
    }
}

}  // namespace
}  // namespace api_test
