// A host that installs a global C++ locale with digit grouping still gets plain
// digits in every message and every text the model writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>

#include "api_test_support.h"
#include "frame/frame.h"
#include "support/error_capture.h"
#include "support/scratch_dir.h"

namespace api_test {
namespace {

// Groups every digit, so that any number of two digits or more shows it.
class GroupEveryDigit : public std::numpunct<char> {
  protected:
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\1"; }
};

class GroupingLocale : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        // Each test of the fixture runs in a process of its own, side by side with the others.
        dir = scratch.path().string() + "/";
        saved = std::locale::global(std::locale(std::locale::classic(), new GroupEveryDigit));
    }
    void TearDown() override {
        std::locale::global(saved);
        ApiTest::TearDown();
    }
    static std::string read_text(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }

    ScratchDir scratch{"quorix_api_locale"};
    std::string dir;
    std::locale saved;
};

TEST_F(GroupingLocale, IsInForceForStreamsTheTestBuilds) {
    std::ostringstream s;
    s << 1234;
    EXPECT_EQ(s.str(), "1,2,3,4");
}

TEST_F(GroupingLocale, MessagesShowPlainDigits) {
    FrameB<int> f(10, 1, 1, 12);
    EXPECT_EQ(captured_error([&] { f(5000, 0, 0); }),
              "ERROR: () access: Wrong index for 10x1x1 inx 5000x0x0\n");
    f.data[3] = 123456;
    EXPECT_EQ(captured_error([&] { f.assert_bits(12); }),
              "ERROR: Assert: value 123456 is out of range 0..4095\n");
}

TEST_F(GroupingLocale, ScriptOutputsShowPlainDigits) {
    FrameB<int> wide(1000, 1, 1, 8);
    wide.data[999] = 77;
    wide.save(dir + "in.frm", false, 0);
    std::string script;
    for (int i = 0; i < 10; ++i) script += "# line " + std::to_string(i) + "\n";
    script +=
        "bogus\n"                               // line 10
        "wa 6 1\n"                              // line 11
        "wr i_rescaler.config.res_width 3E8\n"  // line 12
        "ra 0 c\n"                              // line 13
        "rr i_rescaler.config.res_width\n"      // line 14
        "outdata out.frm\n"                     // line 15
        "indata in.frm\n"                       // line 16
        "process\n"                             // line 17
        "indata in.frm 12\n";                   // line 18, ends the run
    std::ofstream(dir + "s.txt") << script;
    const std::string s = dir + "s.txt";

    // Each generation hands a single row on as it is.
    const std::string one_row =
        "WARNING: Scaler can't process frame with such resolution: 1000x1x1 frame is returned "
        "without changing\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_process_script(s.c_str(), (dir + "out.txt").c_str(), 0, 0), kFailure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: Wrong command in " + s + " (10): bogus\n" +
                  "ERROR: Address must be 32-bits aligned in " + s + " (11): wa 6 1\n" +
                  "WARNING: Wrong operation format in " + s + " (11): wa 6 1\n" + one_row +
                  one_row + one_row + "ERROR: Can't get frame 12 from file " + dir +
                  "in.frm it has only 1 frames\n");
    EXPECT_EQ(read_text(dir + "out.txt"),
              "ra 00000000 00000000\n"
              "ra 00000004 00000000\n"
              "ra 00000008 00000000\n"
              "ra 0000000c 000003e8\n"
              "rr i_rescaler.config.res_width 03E8\n");
    const std::string header = "#ISP1.width.height.depth.type.layers:\n1000\n1\n12\n16\n1\n";
    EXPECT_EQ(read_text(dir + "out.frm").substr(0, header.size()), header);

    char dump[64];
    ASSERT_EQ(quorix_read_config_string("i_rescaler.config.res_width", dump, sizeof dump), kOk);
    EXPECT_STREQ(dump, "i_rescaler.config.res_width 03E8\n");
}

}  // namespace
}  // namespace api_test
