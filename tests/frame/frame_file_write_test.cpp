// Frame files written whole: the records of one output in one file, writers side by side, and
// reads that fail inside a record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ios>
#include <iterator>
#include <streambuf>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/frame_test_util.h"

namespace {

using F32 = FrameB<int>;

class FrameFileWriteTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        path_ = testing::TempDir() + "frame_file_write_" + std::to_string(::getpid()) + "_" + name +
                ".frm";
        std::remove(path_.c_str());
    }
    void TearDown() override { std::remove(path_.c_str()); }

    static std::string bytes_of(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The bytes `save` gives the frame, written beside the test's file.
    std::string record_of(const F32& f) const {
        const std::string other = path_ + ".record";
        f.save(other, false, 0);
        const std::string bytes = bytes_of(other);
        std::remove(other.c_str());
        return bytes;
    }

    std::string path_;
};

TEST_F(FrameFileWriteTest, RecordsOfOneOutputReplaceTheFileTogether) {
    const F32 a = make_frame(2, 1, 1, {1, 2}, 8);
    const F32 b = make_frame(1, 1, 1, {3}, 10);
    const F32 too_deep = make_frame(1, 1, 1, {4}, 40);
    std::ofstream(path_, std::ios::binary) << std::string(5000, 'x');

    testing::internal::CaptureStderr();
    save_frame_file(path_, {a, too_deep, b});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: FrameB save: bit depth 40 is wrong\n");
    EXPECT_EQ(bytes_of(path_), record_of(a) + record_of(b));

    save_frame_file(path_, {});
    EXPECT_EQ(bytes_of(path_), "");
}

// Two processes write one 3 MB frame file, each its own frame, many times at once, while this
// one reads it: every read and the file at the end hold one whole record.
TEST_F(FrameFileWriteTest, SideBySideWritersLeaveOneWholeResult) {
    constexpr int kWrites = 60;
    F32 a = counting_frame(1024, 768, 1, 32);
    F32 b = counting_frame(1024, 768, 1, 32);
    for (int& s : b.data) s = ~s;
    const std::string record_a = record_of(a), record_b = record_of(b);
    ASSERT_EQ(record_a.size(), record_b.size());

    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            int failed = 0;
            for (int i = 0; i < kWrites; ++i) {
                try {
                    (w == 0 ? a : b).save(path_, false, 0);
                } catch (...) {
                    failed = 1;
                }
            }
            _exit(failed);
        }
    }
    int reads = 0, torn = 0;
    for (int running = 2; running > 0;) {
        const std::string seen = bytes_of(path_);
        if (!seen.empty()) {
            ++reads;
            torn += seen != record_a && seen != record_b;
        }
        running = 0;
        for (pid_t pid : writers) running += waitpid(pid, nullptr, WNOHANG) == 0;
    }
    for (pid_t pid : writers) waitpid(pid, nullptr, 0);

    EXPECT_EQ(torn, 0) << "of " << reads << " reads while the files were written";
    const std::string last = bytes_of(path_);
    EXPECT_TRUE(last == record_a || last == record_b) << last.size() << " bytes at the end";
}

// A read that fails is no end of the file: the failure itself leaves the reader, with no
// warning that the file is empty and no claim that it is corrupted.
TEST(FrameFileReadFailure, IsNoEndOfTheRecord) {
    for (const std::string& served :
         {std::string(), kTag + "2\n1\n", kTag + "4\n1\n8\n8\n1\n" + std::string("\x01\x02", 2)}) {
        FailingBuf buf(served, [] { throw std::ios_base::failure("device error"); });
        std::istream in(&buf);
        in.exceptions(std::ios::failbit | std::ios::badbit);
        F32 f;
        testing::internal::CaptureStderr();
        EXPECT_THROW(f.load(in), std::ios_base::failure) << served.size() << " bytes served";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << served.size() << " bytes served";
    }
}

}  // namespace
