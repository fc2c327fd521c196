// quorix-run under a file size limit: a write beyond it fails with the system's reason, instead
// of the signal that the system sends ending the tool without a word, the old file stays as it
// was and no new file is left beside it: a frame file, a memory image (whose failure skips its
// line) and the output script, which is written when the run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/half_width_unit.h"
#include "support/scratch_dir.h"

namespace {

#ifdef QUORIX_TEST_RUN_TOOL
struct LimitCase {
    const char* name;
    std::string script;
    const char* victim;  // the file in place before the run, which stays as it was
    int exit_code;
    std::string err;  // "@" stands for the scratch directory with its trailing '/'
};

const LimitCase kLimitCases[] = {
    {"FrameFile", half_width_unit::kScript + "outdata out.frm\nprocess\n", "out.frm", 4,
     "ERROR: unable to write the frame file @out.frm: File too large\n"
     "quorix-run: script @s.txt failed with result 4\n"},
    {"MemoryImage", "rmh 0 2000 keep.hex\n", "keep.hex", 0,
     "ERROR: Unable to write the memory image @keep.hex: File too large\n"
     "WARNING: Wrong operation format in @s.txt (0): rmh 0 2000 keep.hex\n"},
    {"OutputScript", "rr i_hcoeff\n", "s.txt.out", 4,
     "ERROR: output script @s.txt.out: File too large in @s.txt (0): rr i_hcoeff\n"
     "quorix-run: script @s.txt failed with result 4\n"},
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

std::string in_dir(std::string text, const std::string& dir) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.size()))
        text.replace(at, 1, dir);
    return text;
}

class QuorixRunLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(QuorixRunLimits, WriteBeyondTheFileSizeLimitFailsWithTheReason) {
    const LimitCase& c = GetParam();
    const ScratchDir scratch("quorix_run_limits");
    half_width_unit::write_input(scratch.file("in.frm"));
    std::ofstream(scratch.file("s.txt")) << c.script;
    std::ofstream(scratch.file(c.victim)) << "the old bytes\n";

    const child_process::Outcome outcome =
        child_process::run(scratch.path().string() + ".err", child_process::Limits{4096, 0}, [&] {
            // The signal as a shell leaves it: the tool must set it aside itself.
            signal(SIGXFSZ, SIG_DFL);
            execl(QUORIX_TEST_RUN_TOOL, QUORIX_TEST_RUN_TOOL, scratch.file("s.txt").c_str(),
                  static_cast<char*>(nullptr));
            return 127;
        });

    EXPECT_EQ(outcome.exit_code, c.exit_code) << "-1: ended by a signal";
    EXPECT_EQ(outcome.err, in_dir(c.err, scratch.path().string() + "/"));
    std::ifstream old(scratch.file(c.victim));
    std::stringstream bytes;
    bytes << old.rdbuf();
    EXPECT_EQ(bytes.str(), "the old bytes\n");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"in.frm", c.victim, "s.txt", "s.txt.out"}));
}

INSTANTIATE_TEST_SUITE_P(QuorixRun, QuorixRunLimits, testing::ValuesIn(kLimitCases),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.name);
                         });
#endif

}  // namespace
