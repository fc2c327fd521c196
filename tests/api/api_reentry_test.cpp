// Calls made while another call runs: from a memory callback inside it, or from another thread.
// Every such call is refused with 4 and an error line that says which, and the running call
// finishes on intact state (the sanitizer build would see any use of a torn-down or shared
// model).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api_test_support.h"

namespace api_test {
namespace {

// Drives every entry of a table of library calls from inside the memory callback of another call,
// and checks that each is refused while the outer call still gives its normal result. The outer
// calls form a second table that parameterizes the test, and the callbacks are plain function
// pointers, so they report through globals that the fixture clears before each test. Two further
// tests cover calls from other threads: one made from within a callback, and many racing each
// other. The order of the export table matters, because the expected error text is built by
// walking it in the same order as the callback does.
struct Export {
    const char* name;
    quorix_error_t (*call)();
};

// Every export once, with arguments it would accept outside a callback.
const Export kExports[] = {
    {"quorix_reset", [] { return quorix_reset(); }},
    {"quorix_set_memory_callbacks", [] { return quorix_set_memory_callbacks(nullptr, nullptr); }},
    {"quorix_read_config",
     [] {
         uint32_t v = 0;
         return quorix_read_config(&v, 0x0C, 1);
     }},
    {"quorix_write_config",
     [] {
         const uint32_t v = 1;
         return quorix_write_config(&v, 0x0C, 1);
     }},
    {"quorix_write_config_string",
     [] { return quorix_write_config_string("i_rescaler.config.res_width", "2"); }},
    {"quorix_read_config_string",
     [] {
         char text[64];
         return quorix_read_config_string("i_rescaler.config.res_width", text, sizeof text);
     }},
    {"quorix_read_config_in_memory",
     [] {
         uint32_t v = 0;
         return quorix_read_config_in_memory("i_rescaler.config.res_width", &v, 0);
     }},
    {"quorix_write_config_in_memory",
     [] { return quorix_write_config_in_memory("i_rescaler.config.res_width", 3, 0); }},
    {"quorix_write_memory",
     [] {
         const uint8_t bytes[4] = {1, 2, 3, 4};
         return quorix_write_memory(bytes, 0, 4);
     }},
    {"quorix_read_memory",
     [] {
         uint8_t bytes[4];
         return quorix_read_memory(bytes, 0, 4);
     }},
    {"quorix_process_script", [] { return quorix_process_script("none.txt", "none.out", 0, 0); }},
    {"quorix_process_frames",
     [] {
         HostFrame in(2, 2, 1, 8), out(2, 2, 1, 0);
         quorix_frame_t i = in.record(), o = out.record();
         return quorix_process_frames(&i, &o, nullptr, 0, 0);
     }},
    {"quorix_process_frames_desc",
     [] {
         HostFrame in(2, 2, 1, 8), out(2, 2, 1, 0);
         const quorix_frame_desc_t i{in.width, in.height, in.layers, in.depth, in.bytes()};
         quorix_frame_desc_t o{out.width, out.height, out.layers, 0, out.bytes()};
         return quorix_process_frames_desc(&i, in.samples.data(), &o, out.samples.data());
     }},
    {"quorix_get_frames_number",
     [] {
         uint64_t inputs = 0, outputs = 0;
         return quorix_get_frames_number(&inputs, &outputs);
     }},
};

// What the callbacks saw and what the calls from inside them returned.
std::vector<quorix_error_t> inner_results;
std::vector<uint32_t> written_words;
constexpr uint8_t kServedByte = 0x5A;

// Serves the bytes only after all the refused calls. The outer call can therefore see 0x5A only if
// it still uses this buffer and callback after the inner reset and the inner removal of the
// callbacks were attempted.
void reentering_read(void* data, uint32_t /*address*/, uint32_t size) {
    for (const Export& e : kExports) inner_results.push_back(e.call());
    std::memset(data, kServedByte, size);
}

// Copies at most four bytes into a zeroed word, so a shorter write cannot read past the library's
// buffer.
void recording_write(void* data, uint32_t /*address*/, uint32_t size) {
    uint32_t word = 0;
    std::memcpy(&word, data, std::min<uint32_t>(size, sizeof word));
    written_words.push_back(word);
}

struct OuterCall {
    const char* name;
    // Makes the call that runs the read callback once; true when it did what it does outside.
    bool (*run)(const std::string& dir);
};

// Each entry passes only if its result is built from the served 0x5A bytes. For the first, the
// word read is 0x5A5A5A5A and the 16-bit field takes 0x123, so the single word written must be
// 0x5A5A0123; comparing the whole vector also rules out a second write.
const OuterCall kOuterCalls[] = {
    {"WriteConfigInMemory",
     [](const std::string&) {
         // The field's old bits come from the read callback, the new word goes to the write one.
         return quorix_write_config_in_memory("i_rescaler.config.res_width", 0x123, 0x100) == 0 &&
                written_words == std::vector<uint32_t>{0x5A5A0123};
     }},
    {"ReadConfigInMemory",
     [](const std::string&) {
         uint32_t v = 0;
         return quorix_read_config_in_memory("i_rescaler.config.res_width", &v, 0x100) == 0 &&
                v == 0x5A5A;
     }},
    {"ReadMemory",
     [](const std::string&) {
         uint8_t bytes[3] = {};
         return quorix_read_memory(bytes, 0x40, 3) == 0 && bytes[0] == kServedByte &&
                bytes[2] == kServedByte;
     }},
    {"ProcessScriptSavingAMemoryImage",
     [](const std::string& dir) {
         // The temporary stream is destroyed at the end of this statement, which flushes and
         // closes the script before the library opens it.
         std::ofstream(dir + "s.txt") << "rmh 40 4 image.hex\n";
         if (quorix_process_script((dir + "s.txt").c_str(), (dir + "out.txt").c_str(), 0, 0) != 0)
             return false;
         std::ifstream image(dir + "image.hex");
         return std::string(std::istreambuf_iterator<char>(image), {}) == "5A5A5A5A\n";
     }},
};

class Reentry : public ApiTest, public testing::WithParamInterface<OuterCall> {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        // The process id and the case name keep parallel test processes and the cases within one
        // process out of each other's files.
        dir_ = testing::TempDir() + "quorix_reentry_" + std::to_string(::getpid()) + "_" +
               GetParam().name;
        std::filesystem::remove_all(dir_);
        ASSERT_TRUE(std::filesystem::create_directories(dir_));
        // The slash is added only now because the outer calls append bare file names directly to
        // this string.
        dir_ += "/";
        inner_results.clear();
        written_words.clear();
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        ApiTest::TearDown();
    }
    std::string dir_;
};

TEST_P(Reentry, CallsFromACallbackAreRefusedAndTheRunningCallFinishes) {
    // A marker the refused calls must leave alone: a reset that got through from the callback
    // would lose this 7.
    write_reg("i_rescaler.config.res_owidth", "7");
    ASSERT_EQ(quorix_set_memory_callbacks(reentering_read, recording_write), kOk);

    testing::internal::CaptureStderr();
    const bool done = GetParam().run(dir_);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(done);
    std::string expected_err;
    // One line per export and nothing more, so this also proves that the read callback ran exactly
    // once during the outer call.
    for (const Export& e : kExports)
        expected_err += std::string("ERROR: ") + e.name +
                        ": refused while another call of the library runs (a memory callback "
                        "must not call back into the library)\n";
    EXPECT_EQ(err, expected_err);
    // Comparing with a vector of full length checks the number of inner calls as well as each
    // code.
    EXPECT_EQ(inner_results, std::vector<quorix_error_t>(std::size(kExports), kFailure));

    // Neither the reset nor the other calls from the callback reached the model.
    char text[64];
    ASSERT_EQ(quorix_read_config_string("i_rescaler.config.res_owidth", text, sizeof text), kOk);
    EXPECT_STREQ(text, "i_rescaler.config.res_owidth 0007\n");
    uint8_t byte = 0;
    // This read runs the same callback, which makes all its refused calls again. Their error lines
    // are captured only to keep them out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_read_memory(&byte, 0, 1), kOk);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(byte, kServedByte) << "the callbacks are still installed";
}

// The case name becomes the test name suffix, so it must be unique and hold only letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Api, Reentry, testing::ValuesIn(kOuterCalls),
                         [](const testing::TestParamInfo<OuterCall>& info) {
                             return std::string(info.param.name);
                         });

const std::string kOtherThreadRefusal =
    ": refused while a call of the library runs on another thread (call the library from one "
    "thread at a time)";

// A callback that makes a call from another thread while the call that runs it waits.
quorix_error_t other_thread_result = kOk;

// Joining inside the callback keeps the outer call running for the whole life of the other thread,
// so the overlap is certain and not a matter of timing. It also makes the plain global result
// visible here without an atomic. A library that waited for its turn instead of refusing would
// hang at the join.
void read_from_another_thread(void* data, uint32_t /*address*/, uint32_t size) {
    std::thread other([] {
        uint32_t v = 0;
        other_thread_result = quorix_read_config(&v, 0x0C, 1);
    });
    other.join();
    std::memset(data, kServedByte, size);
}

// The result global starts as success, so the failure code seen here can only come from the inner
// call. The second byte shows that the outer read was completed afterwards.
TEST_F(ApiTest, CallFromAnotherThreadDuringACallIsRefusedAsSuch) {
    ASSERT_EQ(quorix_set_memory_callbacks(read_from_another_thread, nullptr), kOk);
    uint8_t bytes[2] = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_read_memory(bytes, 0x40, 2), kOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: quorix_read_config" + kOtherThreadRefusal + "\n");
    EXPECT_EQ(other_thread_result, kFailure);
    EXPECT_EQ(bytes[1], kServedByte);
}

// Threads that call at once: a call either runs alone, with the output a call alone gives, or
// is refused with 4 and one whole error line of its own.
TEST_F(ApiTest, ConcurrentCallsRunOneAtATimeOrAreRefused) {
    constexpr int kThreads = 8;
    constexpr int kCallsPerThread = 2000;
    program_scale(8, 4, 2, 1);
    const HostFrame in = pattern_frame(8, 4, 1, 10);
    const quorix_frame_desc_t in_desc{in.width, in.height, in.layers, in.depth, in.bytes()};
    // The reference result is computed before any thread starts; each accepted call must match
    // both its samples and the depth the library reports.
    HostFrame alone(4, 4, 1, 0);
    quorix_frame_desc_t alone_desc{4, 4, 1, 0, alone.bytes()};
    ASSERT_EQ(
        quorix_process_frames_desc(&in_desc, in.samples.data(), &alone_desc, alone.samples.data()),
        kOk);

    std::atomic<int> refused{0}, wrong{0}, done{0};
    std::atomic<bool> go{false};
    // The threads only count outcomes, and the checks are made on the main thread after the joins.
    // Spinning on the flag makes the threads start calling together, which raises the chance of
    // overlap.
    const auto calls = [&] {
        HostFrame out(4, 4, 1, 0);
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kCallsPerThread; ++i) {
            // Built anew for each call because the library writes the output depth into it.
            quorix_frame_desc_t desc{4, 4, 1, 0, out.bytes()};
            const quorix_error_t rc =
                quorix_process_frames_desc(&in_desc, in.samples.data(), &desc, out.samples.data());
            if (rc == kFailure) {
                ++refused;
            } else if (rc != kOk || out.samples != alone.samples ||
                       desc.depth != alone_desc.depth) {
                ++wrong;
            } else {
                ++done;
            }
        }
    };
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(calls);
    go = true;
    for (std::thread& t : threads) t.join();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(refused + done, kThreads * kCallsPerThread);
    // Without this, a library that refused all 16000 calls would pass.
    EXPECT_GT(done.load(), 0);
    std::istringstream lines(err);
    // Each captured line must be a whole refusal, so two messages mixed into one line fail here.
    // Matching the line count to the refused count also shows that no failure code came without
    // its message.
    int refusal_lines = 0;
    for (std::string line; std::getline(lines, line); ++refusal_lines)
        ASSERT_EQ(line, "ERROR: quorix_process_frames_desc" + kOtherThreadRefusal);
    EXPECT_EQ(refusal_lines, refused.load());
}

}  // namespace
}  // namespace api_test
