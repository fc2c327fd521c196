// quorix-run under a file size limit: a write beyond it fails the run with the system's reason
// and result 4, instead of the signal that the system sends ending the tool without a word, and
// no new file is left beside its target.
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
TEST(QuorixRun, FileSizeLimitFailsTheRunWithTheReason) {
    const ScratchDir scratch("quorix_run_limits");
    half_width_unit::write_input(scratch.file("in.frm"));
    std::ofstream(scratch.file("s.txt"))
        << half_width_unit::kScript << "outdata out.frm\nprocess\n";
    std::ofstream(scratch.file("out.frm")) << "the old output\n";

    const child_process::Outcome outcome =
        child_process::run(scratch.path().string() + ".err", child_process::Limits{4096, 0}, [&] {
            // The signal as a shell leaves it: the tool must set it aside itself.
            signal(SIGXFSZ, SIG_DFL);
            execl(QUORIX_TEST_RUN_TOOL, QUORIX_TEST_RUN_TOOL, scratch.file("s.txt").c_str(),
                  static_cast<char*>(nullptr));
            return 127;
        });

    EXPECT_EQ(outcome.exit_code, 4) << "-1: ended by a signal";
    EXPECT_EQ(outcome.err, "ERROR: unable to write the frame file " + scratch.file("out.frm") +
                               ": File too large\nquorix-run: script " + scratch.file("s.txt") +
                               " failed with result 4\n");
    std::ifstream old(scratch.file("out.frm"));
    std::stringstream bytes;
    bytes << old.rdbuf();
    EXPECT_EQ(bytes.str(), "the old output\n");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"in.frm", "out.frm", "s.txt", "s.txt.out"}));
}
#endif

}  // namespace
