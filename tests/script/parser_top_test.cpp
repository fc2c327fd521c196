/*
 * Runs scripts against a real Top and checks what they read back, where they stop and which frames
 * they capture. Each test gets a block of its own from the fixture, and the register writes in a
 * script configure it before process runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/top.h"
#include "script_test_support.h"

namespace {

using script_test::frame;
using script_test::ScriptRun;

// Scripts driving the scaler block's own top level.
class ScriptOnTop : public ScriptRun {
  protected:
    Top block;
};

TEST_F(ScriptOnTop, StatusRegisterReadsZeroOnceTheBlockExists) {
    const Result r = run("rr i_rescaler.config.res_fifo_rdlatency\n", &block);
    ASSERT_FALSE(r.threw) << r.err;
    EXPECT_EQ(r.out, "rr i_rescaler.config.res_fifo_rdlatency 000\n");
}

// The write of 9 is accepted and reads back as 00000009; only process refuses it. The second "ra
// 400" therefore leaves no line in the output script.
TEST_F(ScriptOnTop, UnknownGenerationEndsTheRunAtProcess) {
    const Result r = run("wr i_rescaler.top.scaler_bits 9\nra 400\nprocess\nra 400\n", &block);
    EXPECT_TRUE(r.threw);
    EXPECT_EQ(r.err, "ERROR: Trying to set unspecified position 9 to switch sw\n");
    EXPECT_EQ(r.out, "ra 00000400 00000009\n");
}

TEST_F(ScriptOnTop, FinalOutputIsTheSwitchOutput) {
    write_frames("f.frm", {frame(8, 4, 1, 8, 0)});
    // Input and output are both 8 by 4, matching the frame written above.
    const Result r =
        run("wr i_rescaler.top.scaler_bits 8\n"
            "wr i_rescaler.config.res_width 8\n"
            "wr i_rescaler.config.res_height 4\n"
            "wr i_rescaler.config.res_owidth 8\n"
            "wr i_rescaler.config.res_oheight 4\n"
            "wr i_rescaler.config.res_hfilt_tinc 100000\n"
            "wr i_rescaler.config.res_vfilt_tinc 100000\n"
            "indata f.frm\n"
            "outdata sw sw.frm\n"
            "outdata scaler8 s8.frm\n"
            "outdata pipe_start none.frm\n"
            "outdata final.frm\n"
            "process\n",
            &block);
    ASSERT_FALSE(r.threw) << r.err;
    EXPECT_EQ(read("final.frm"), read("sw.frm"));
    EXPECT_EQ(read("final.frm"), read("s8.frm"));
    // Two empty results would also compare equal, so the comparisons above need this.
    EXPECT_FALSE(read("final.frm").empty());
    EXPECT_FALSE(exists("none.frm")) << "the start module captures nothing";
}

}  // namespace
