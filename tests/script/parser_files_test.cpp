/*
 * Runs every script in the data directory through a copy in the test directory and compares the
 * output script and messages with the files stored beside it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "script_test_support.h"

namespace {

using script_test::ScriptRun;

// Each data/<case>.txt script runs beside its expected output script <case>.out
// and its expected messages <case>.err, where @SCRIPT@ stands for the script's path.
class ScriptFiles : public ScriptRun {
  protected:
    static std::filesystem::path data_dir() {
        // Taken from the source path given at compile time, so the source tree must be there when
        // the test runs.
        return std::filesystem::path(__FILE__).parent_path() / "data";
    }
    static std::string slurp(const std::filesystem::path& p) {
        // A file that cannot be opened reads as empty, which then is what the run has to produce.
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos)) {
        text.replace(pos, from.size(), to);
        // Skips the inserted text, so a replacement that contains the pattern is not expanded
        // again.
        pos += to.size();
    }
    return text;
}

TEST_F(ScriptFiles, MatchExpectedOutputScripts) {
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
        if (entry.path().extension() != ".txt") continue;
        ++cases;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        write(name, slurp(entry.path()));
        script_test::PassTop fresh;
        const Result r = run_file(name, &fresh);
        EXPECT_FALSE(r.threw) << r.err;
        std::filesystem::path expected = entry.path();
        // Changes expected in place; the later call swaps .out for .err.
        EXPECT_EQ(r.out, slurp(expected.replace_extension(".out")));
        EXPECT_EQ(r.err,
                  replace_all(slurp(expected.replace_extension(".err")), "@SCRIPT@", path(name)));
    }
    // Keeps an almost empty directory from passing unnoticed.
    EXPECT_GE(cases, 2);
}

}  // namespace
