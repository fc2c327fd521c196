// Writing files whole: what a finished write leaves in place of each kind of target, and that a
// failed or abandoned one leaves the old file and no stray file.
#include "model/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "support/child_process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kOld = "old bytes that must survive\n";
const std::string kNew = "the new content\n";

class OutputFileTest : public testing::Test {
  protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string contents(const std::string& name) const {
        std::ifstream f(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    void put(const std::string& name, const std::string& text, mode_t mode) const {
        std::ofstream(path(name), std::ios::binary) << text;
        ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
    }
    mode_t mode(const std::string& name) const {
        struct stat st;
        return stat(path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_))
            found.insert(entry.path().filename().string());
        return found;
    }

    const ScratchDir scratch_{"output_file_test"};
    const fs::path& dir_ = scratch_.path();
};

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Each target is set up in an empty directory, written through `written`, and left with the
// new bytes in `holder` under its old permission bits; the directory then holds `left` only.
struct TargetCase {
    const char* name;
    const char* written;   // the path the writer is given
    const char* holder;    // the regular file that ends up with the bytes
    const char* link;      // a symbolic link `written` -> this target, or null
    const char* existing;  // the file there before, or null
    mode_t old_mode;
    std::set<std::string> left;
};

class Targets : public OutputFileTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(Targets, FinishedWriteLeavesTheNewBytesInThePlaceOfTheOld) {
    const TargetCase& c = GetParam();
    if (c.existing != nullptr) put(c.existing, kOld, c.old_mode);
    if (c.link != nullptr) fs::create_symlink(c.link, path(c.written));

    OutputFile out(path(c.written), OutputFile::Mode::replace);
    ASSERT_TRUE(out.opened()) << out.reason();
    out.write(kNew);
    EXPECT_EQ(contents(c.holder), c.existing != nullptr ? kOld : "") << "nothing shows before";
    ASSERT_TRUE(out.commit()) << out.reason();

    EXPECT_EQ(contents(c.holder), kNew);
    EXPECT_EQ(mode(c.holder), c.existing != nullptr ? c.old_mode : new_file_mode());
    if (c.link != nullptr) {
        EXPECT_TRUE(fs::is_symlink(path(c.written)));
    }
    EXPECT_EQ(names(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    OutputFile, Targets,
    testing::Values(TargetCase{"MissingFile", "f", "f", nullptr, nullptr, 0, {"f"}},
                    TargetCase{"RegularFile", "f", "f", nullptr, "f", 0640, {"f"}},
                    TargetCase{"ExecutableFile", "f", "f", nullptr, "f", 0751, {"f"}},
                    TargetCase{"LinkToAFile", "l", "f", "f", "f", 0604, {"f", "l"}},
                    TargetCase{"LinkToNothingYet", "l", "f", "f", nullptr, 0, {"f", "l"}}),
    [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST_F(OutputFileTest, LinkChainIsFollowedToTheFile) {
    put("f", kOld, 0640);
    fs::create_symlink("f", path("m"));
    fs::create_symlink("m", path("l"));
    OutputFile out(path("l"), OutputFile::Mode::replace);
    out.write(kNew);
    ASSERT_TRUE(out.commit()) << out.reason();
    EXPECT_EQ(contents("f"), kNew);
    EXPECT_TRUE(fs::is_symlink(path("l")));
    EXPECT_TRUE(fs::is_symlink(path("m")));
    EXPECT_EQ(mode("f"), 0640u);
}

TEST_F(OutputFileTest, AbandonedWriteLeavesTheOldFileAndNothingElse) {
    put("f", kOld, 0644);
    {
        OutputFile out(path("f"), OutputFile::Mode::replace);
        ASSERT_TRUE(out.opened());
        out.write(kNew);
    }
    EXPECT_EQ(contents("f"), kOld);
    EXPECT_EQ(names(), std::set<std::string>{"f"});
}

// The file size limit of a child process makes the write fail as on a full disk.
TEST_F(OutputFileTest, FailedWriteKeepsTheOldFileAndGivesTheReason) {
    put("f", kOld, 0644);
    const child_process::Outcome outcome =
        child_process::run(path("err"), child_process::Limits{16, 0}, [&] {
            OutputFile out(path("f"), OutputFile::Mode::replace);
            out.write(kNew);
            out.write(kNew);
            const bool committed = out.commit();
            std::cerr << out.reason();
            return committed ? 0 : 1;
        });
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.err, "File too large");
    EXPECT_EQ(contents("f"), kOld);
    EXPECT_EQ(names(), std::set<std::string>{"f"});
}

TEST_F(OutputFileTest, DevicesAreWrittenInPlace) {
    OutputFile null_device("/dev/null", OutputFile::Mode::replace);
    ASSERT_TRUE(null_device.opened()) << null_device.reason();
    null_device.write(kNew);
    EXPECT_TRUE(null_device.commit()) << null_device.reason();

    OutputFile full_device("/dev/full", OutputFile::Mode::replace);
    ASSERT_TRUE(full_device.opened()) << full_device.reason();
    full_device.write(kNew);
    EXPECT_FALSE(full_device.commit());
    EXPECT_EQ(full_device.reason(), "No space left on device");
}

TEST_F(OutputFileTest, PathsThatNameNoWritableFileDoNotOpen) {
    fs::create_directories(dir_ / "d");
    put("x", kOld, 0644);
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {path("d"), "Is a directory"},
        {path("missing/f"), "No such file or directory"},
        {path("x/f"), "Not a directory"},
        {path("x") + std::string(1, '\0') + "y", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OutputFile out(c.path, OutputFile::Mode::replace);
        EXPECT_FALSE(out.opened());
        EXPECT_EQ(out.reason(), c.reason);
        out.write(kNew);
        EXPECT_FALSE(out.commit());
    }
    EXPECT_EQ(contents("x"), kOld);
    EXPECT_EQ(names(), (std::set<std::string>{"d", "x"}));
}

// Permissions do not hold back the superuser, so these cases need another user.
TEST_F(OutputFileTest, PermissionsOfTheFileAndItsDirectoryAreKept) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser may write any file";
    put("ro", kOld, 0444);
    OutputFile read_only(path("ro"), OutputFile::Mode::replace);
    EXPECT_FALSE(read_only.opened());
    EXPECT_EQ(read_only.reason(), "Permission denied");
    EXPECT_EQ(contents("ro"), kOld);

    // A writable file in a directory that takes no new file is written in place.
    fs::create_directories(dir_ / "locked");
    std::ofstream(path("locked/f")) << kOld;
    struct Locked {
        std::string dir;
        explicit Locked(std::string d) : dir(std::move(d)) { chmod(dir.c_str(), 0555); }
        ~Locked() { chmod(dir.c_str(), 0755); }  // so that the directory can go
    } locked(path("locked"));
    OutputFile in_place(path("locked/f"), OutputFile::Mode::replace);
    ASSERT_TRUE(in_place.opened()) << in_place.reason();
    in_place.write(kNew);
    EXPECT_TRUE(in_place.commit()) << in_place.reason();
    EXPECT_EQ(contents("locked/f"), kNew);
}

TEST_F(OutputFileTest, AppendAddsToTheEndAndMakesAMissingFile) {
    for (int i = 0; i < 2; ++i) {
        OutputFile out(path("f"), OutputFile::Mode::append);
        ASSERT_TRUE(out.opened()) << out.reason();
        out.write(kNew);
        ASSERT_TRUE(out.commit()) << out.reason();
    }
    EXPECT_EQ(contents("f"), kNew + kNew);
}

}  // namespace
