// Writing files whole: what a finished write leaves in place of each kind of target, and that a
// failed or abandoned one leaves the old file and no stray file.
#include "frame/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
// new bytes in `holder` under its old permission bits less set-user-ID and set-group-ID; the
// directory then holds `left` only.
struct TargetCase {
    const char* name;
    const char* written;   // the path the writer is given
    const char* holder;    // the regular file that ends up with the bytes
    const char* link;      // a symbolic link `written` -> this target, or null
    const char* existing;  // the file there before, or null
    mode_t old_mode;
    mode_t new_mode;  // 0: that of any new file
    std::set<std::string> left;
};

void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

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
    EXPECT_EQ(mode(c.holder), c.new_mode != 0 ? c.new_mode : new_file_mode());
    if (c.link != nullptr) {
        EXPECT_TRUE(fs::is_symlink(path(c.written)));
    }
    EXPECT_EQ(names(), c.left);
}

INSTANTIATE_TEST_SUITE_P(
    OutputFile, Targets,
    testing::Values(TargetCase{"MissingFile", "f", "f", nullptr, nullptr, 0, 0, {"f"}},
                    TargetCase{"RegularFile", "f", "f", nullptr, "f", 0640, 0640, {"f"}},
                    TargetCase{"ExecutableFile", "f", "f", nullptr, "f", 0751, 0751, {"f"}},
                    TargetCase{"SetUserIdFile", "f", "f", nullptr, "f", 04755, 0755, {"f"}},
                    TargetCase{"SetGroupIdFile", "f", "f", nullptr, "f", 02750, 0750, {"f"}},
                    TargetCase{"LinkToAFile", "l", "f", "f", "f", 0604, 0604, {"f", "l"}},
                    TargetCase{"LinkToNothingYet", "l", "f", "f", nullptr, 0, 0, {"f", "l"}}),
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

// Commits out and writes the reason of a failure to stderr; a child step's exit code, 1 when the
// commit failed.
template <class Writer>
int commit_reporting(Writer& out) {
    const bool committed = out.commit();
    std::cerr << out.reason();
    return committed ? 0 : 1;
}

// A file size limit of one line in a child process makes the second line fail as on a full disk:
// at a write of the file writer, at a flush of the stream, or at the commit of what the stream
// still holds.
TEST_F(OutputFileTest, FailedWriteKeepsTheOldFileAndGivesTheReason) {
    struct Case {
        const char* name;
        int (*write)(const std::string& path);
        const char* err;
    };
    const Case cases[] = {
        {"file",
         [](const std::string& path) {
             OutputFile out(path, OutputFile::Mode::replace);
             out.write(kNew);
             out.write(kNew);
             return commit_reporting(out);
         },
         "File too large"},
        {"stream at a flush",
         [](const std::string& path) {
             OutputFileStream out;
             if (!out.open(path)) return 2;
             out << kNew << kNew << std::flush;
             std::cerr << out.bad() << ' ';
             return commit_reporting(out);
         },
         "1 File too large"},
        {"stream at its commit",
         [](const std::string& path) {
             OutputFileStream out;
             if (!out.open(path)) return 2;
             out << kNew << kNew;
             std::cerr << out.good() << ' ';
             return commit_reporting(out);
         },
         "1 File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("f", kOld, 0644);
        const child_process::Outcome outcome = child_process::run(
            path("err"), child_process::Limits{kNew.size(), 0}, [&] { return c.write(path("f")); });
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(contents("f"), kOld);
        EXPECT_EQ(names(), std::set<std::string>{"f"});
    }
}

// A file written in place loses its old bytes only to the first new one.
TEST_F(OutputFileTest, AbandonedWriteInPlaceLeavesTheFileAsItWas) {
    put("f", kOld, 0644);
    const int fd = open(path("f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        OutputFile out("/dev/fd/" + std::to_string(fd), OutputFile::Mode::replace);
        ASSERT_TRUE(out.opened()) << out.reason();
        out.write("", 0);
    }
    close(fd);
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

// Permissions do not hold back the superuser, so a superuser's test writes as another user.
TEST_F(OutputFileTest, PermissionsOfTheFileAndItsDirectoryAreKept) {
    put("ro", kOld, 0444);
    // A writable file in a directory that takes no new file is written in place.
    fs::create_directories(dir_ / "locked");
    put("locked/f", kOld, 0666);
    ASSERT_EQ(chmod(path("locked").c_str(), 0555), 0);
    const child_process::Outcome outcome =
        child_process::run(path("err"), child_process::Limits{}, [&] {
            if (!child_process::drop_privileges()) return child_process::kCannotSetUp;
            OutputFile read_only(path("ro"), OutputFile::Mode::replace);
            std::cerr << read_only.opened() << ' ' << read_only.reason() << '\n';
            OutputFile in_place(path("locked/f"), OutputFile::Mode::replace);
            in_place.write(kNew);
            std::cerr << in_place.commit() << ' ' << in_place.reason() << '\n';
            return 0;
        });
    chmod(path("locked").c_str(), 0755);  // so that the directory can go
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "0 Permission denied\n1 \n");
    EXPECT_EQ(contents("ro"), kOld);
    EXPECT_EQ(contents("locked/f"), kNew);
    EXPECT_EQ(names(), (std::set<std::string>{"locked", "ro"}));
}

TEST_F(OutputFileTest, ReplacedFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser may give a file to another user";
    put("f", kOld, 0640);
    const uid_t uid = child_process::unprivileged_uid();
    const gid_t gid = child_process::unprivileged_gid();
    ASSERT_EQ(chown(path("f").c_str(), uid, gid), 0);
    OutputFile out(path("f"), OutputFile::Mode::replace);
    out.write(kNew);
    ASSERT_TRUE(out.commit()) << out.reason();
    struct stat st;
    ASSERT_EQ(stat(path("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(contents("f"), kNew);
}

// Where no new file can take the target's place but the target may be written, the bytes go
// into the target itself: the same file (its inode, owner and mode) holds the new bytes, and no
// other file is left beside it. Each case prepares its target in a child process, which may
// then leave the superuser or mount file systems of its own.
struct InPlaceCase {
    const char* name;
    // Prepares the target below dir and returns its path, or "" when this system cannot.
    std::string (*prepare)(const std::string& dir);
    bool as_another_user;  // the writer drops to an unprivileged user
};

std::string write_file(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    return chmod(path.c_str(), mode) == 0 ? path : std::string();
}

// m/f with a file mounted over it, in a mount table of the process's own.
std::string mounted_file(const std::string& dir) {
    fs::create_directories(dir + "/m");
    const std::string f = write_file(dir + "/m/f", kOld, 0644);
    const std::string source = write_file(dir + "/source", kOld, 0644);
    if (f.empty() || source.empty() || !child_process::own_mounts() ||
        mount(source.c_str(), f.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string();
    return f;
}

const InPlaceCase kInPlaceCases[] = {
    // Another user's file in a sticky directory: the new file is made, the rename is refused.
    {"RenameRefusedInAStickyDirectory",
     [](const std::string& dir) {
         if (geteuid() != 0) return std::string();  // the file must belong to another user
         fs::create_directories(dir + "/sticky");
         if (chmod((dir + "/sticky").c_str(), 01777) != 0) return std::string();
         return write_file(dir + "/sticky/f", kOld, 0666);
     },
     true},
    // A file mounted over another (a container's volume): the rename is refused as busy.
    {"RenameRefusedOverAMountedFile", mounted_file, false},
    // A file system with room but no free inode: the new file cannot be made.
    {"NoFreeInodeForTheNewFile",
     [](const std::string& dir) {
         fs::create_directories(dir + "/full");
         if (!child_process::own_mounts() ||
             mount("none", (dir + "/full").c_str(), "tmpfs", 0, "nr_inodes=2,size=1m") != 0)
             return std::string();
         return write_file(dir + "/full/f", kOld, 0644);  // the last inode
     },
     false},
    // A path so long that the new file's name (the target's and about ten characters more)
    // does not fit in it.
    {"NewFileNameTooLong",
     [](const std::string& dir) {
         constexpr std::size_t kName = 150;
         const std::size_t directory_length = PATH_MAX - kName - 10;
         std::string d = dir;
         while (d.size() + 202 < directory_length) d += "/" + std::string(200, 'd');
         d += "/" + std::string(directory_length - d.size() - 1, 'd');
         fs::create_directories(d);
         return write_file(d + "/" + std::string(kName, 'f'), kOld, 0644);
     },
     false},
};

void PrintTo(const InPlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class InPlaceFallback : public OutputFileTest, public testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlaceFallback, TargetThatNoNewFileCanReplaceIsWrittenInPlace) {
    const InPlaceCase& c = GetParam();
    const child_process::Outcome outcome =
        child_process::run(path("err"), child_process::Limits{}, [&] {
            const std::string target = c.prepare(dir_.string());
            if (target.empty()) return child_process::kCannotSetUp;
            struct stat before;
            if (stat(target.c_str(), &before) != 0) return 1;
            if (c.as_another_user && !child_process::drop_privileges())
                return child_process::kCannotSetUp;
            OutputFile out(target, OutputFile::Mode::replace);
            out.write(kNew);
            if (!out.commit()) {
                std::cerr << "commit: " << out.reason();
                return 1;
            }
            struct stat after;
            std::ifstream in(target, std::ios::binary);
            const std::string bytes(std::istreambuf_iterator<char>(in), {});
            std::set<std::string> beside;
            for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path()))
                beside.insert(entry.path().filename().string());
            if (stat(target.c_str(), &after) != 0) return 1;
            if (bytes != kNew) std::cerr << "holds: " << bytes;
            if (after.st_ino != before.st_ino || after.st_uid != before.st_uid ||
                (after.st_mode & 07777) != (before.st_mode & 07777))
                std::cerr << "not the same file";
            if (beside != std::set<std::string>{fs::path(target).filename().string()})
                std::cerr << "files left beside: " << beside.size();
            return 0;
        });
    if (outcome.exit_code == child_process::kCannotSetUp)
        GTEST_SKIP() << "this system cannot set up the case";
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(OutputFile, InPlaceFallback, testing::ValuesIn(kInPlaceCases),
                         [](const testing::TestParamInfo<InPlaceCase>& info) {
                             return std::string(info.param.name);
                         });

// A refused rename leaves the finished new file to be copied into the target; a copy that cannot
// open both files (here: one descriptor left for the two) fails with the rename's reason and
// leaves the target's old bytes.
TEST_F(OutputFileTest, CopyThatCannotOpenBothFilesLeavesTheTargetAsItWas) {
    const child_process::Outcome outcome =
        child_process::run(path("err"), child_process::Limits{}, [&] {
            const std::string target = mounted_file(dir_.string());
            if (target.empty()) return child_process::kCannotSetUp;
            OutputFile out(target, OutputFile::Mode::replace);
            out.write(kNew);
            // Every descriptor taken: the commit frees the new file's, and the copy needs two.
            constexpr rlim_t kDescriptors = 64;  // above those a test process holds
            const rlimit few{kDescriptors, kDescriptors};
            if (setrlimit(RLIMIT_NOFILE, &few) != 0) return child_process::kCannotSetUp;
            while (open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
            }
            if (errno != EMFILE) return child_process::kCannotSetUp;
            const bool committed = out.commit();
            std::cerr << committed << ' ' << out.reason() << '\n';
            for (int fd = 3; fd < static_cast<int>(kDescriptors); ++fd) close(fd);
            std::ifstream in(target, std::ios::binary);
            std::cerr << std::string(std::istreambuf_iterator<char>(in), {});
            for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path()))
                std::cerr << entry.path().filename().string() << '\n';
            return 0;
        });
    if (outcome.exit_code == child_process::kCannotSetUp)
        GTEST_SKIP() << "this system cannot set up the case";
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "0 Device or resource busy\n" + kOld + "f\n");
}

// Names of open file descriptors are written in place through the descriptor, whatever is
// behind it, as devices and pipes are; nothing is made beside them.
enum class Behind { pipe, file, unlinked_file };

struct DescriptorCase {
    const char* name;
    const char* prefix;  // the descriptor's number follows; "/dev/stdout" stands for itself
    Behind behind;
};

const DescriptorCase kDescriptorCases[] = {
    {"DevStdoutIntoAPipe", "/dev/stdout", Behind::pipe},
    {"DevStdoutOntoAFile", "/dev/stdout", Behind::file},
    {"DevFdOntoAPipe", "/dev/fd/", Behind::pipe},
    {"DevFdOntoAFile", "/dev/fd/", Behind::file},
    {"DevFdOntoAnUnlinkedFile", "/dev/fd/", Behind::unlinked_file},
    {"ProcSelfFdOntoAFile", "/proc/self/fd/", Behind::file},
};

void PrintTo(const DescriptorCase& c, std::ostream* os) {
    *os << c.name;
}

class Descriptors : public OutputFileTest, public testing::WithParamInterface<DescriptorCase> {};

TEST_P(Descriptors, AreWrittenInPlace) {
    const DescriptorCase& c = GetParam();
    int ends[2] = {-1, -1};
    int fd = -1;
    if (c.behind == Behind::pipe) {
        ASSERT_EQ(pipe(ends), 0);
        fd = ends[1];
    } else {
        put("f", kOld, 0644);
        fd = open(path("f").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        if (c.behind == Behind::unlinked_file) {
            ASSERT_EQ(unlink(path("f").c_str()), 0);
        }
    }
    const bool standard_output = std::string(c.prefix) == "/dev/stdout";
    const std::string written = standard_output ? c.prefix : c.prefix + std::to_string(fd);

    const child_process::Outcome outcome =
        child_process::run(path("err"), child_process::Limits{}, [&] {
            if (standard_output && dup2(fd, STDOUT_FILENO) < 0) return 1;
            OutputFile out(written, OutputFile::Mode::replace);
            out.write(kNew);
            return commit_reporting(out);
        });
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.err, "");

    std::string bytes(64, '\0');
    if (c.behind == Behind::pipe) {
        close(ends[1]);
        const ssize_t n = read(ends[0], &bytes[0], bytes.size());
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        close(ends[0]);
    } else {
        const ssize_t n = pread(fd, &bytes[0], bytes.size(), 0);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        close(fd);
    }
    EXPECT_EQ(bytes, kNew);
    EXPECT_EQ(names(),
              c.behind == Behind::file ? std::set<std::string>{"f"} : std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(OutputFile, Descriptors, testing::ValuesIn(kDescriptorCases),
                         [](const testing::TestParamInfo<DescriptorCase>& info) {
                             return std::string(info.param.name);
                         });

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
