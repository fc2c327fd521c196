// Memory images and host callbacks that fail: the failure names the file or the callback and
// says why, so that it reaches the error stream also where it only skips a script line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/mem.h"
#include "support/error_capture.h"
#include "support/failing_allocation.h"
#include "support/scratch_dir.h"
#include "support/stream_failure.h"

namespace {

// A byte image is as long as its file; a pipe has no length to tell, which fails the load
// with the file's name rather than loading nothing.
TEST(MemImageFailure, ByteImageFromAPipeNamesTheFile) {
    const std::string fifo =
        testing::TempDir() + "mem_image_failures_" + std::to_string(::getpid()) + "_fifo";
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Removed {
        const std::string& path;
        ~Removed() { std::remove(path.c_str()); }
    } removed{fifo};
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        std::FILE* f = std::fopen(fifo.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite("12345678", 1, 8, f);
            std::fclose(f);
        }
        _exit(0);
    }
    Memory memory;
    EXPECT_EQ(
        captured_error([&] { memory.load(fifo, 0, false); }),
        "ERROR: Unable to read the memory image " + fifo + ": " + stream_failure_text() + "\n");
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(memory.chunk_count(), 0u);
}

// An image for which the memory model has no room names the file and the system's reason; the
// store stays as it was and no image file is left.
TEST(MemImageFailure, ImageWithoutRoomNamesTheFileAndTheReason) {
    const ScratchDir scratch("mem_image_failures");
    const std::string big = scratch.file("big.bin");
    const std::string hex = scratch.file("words.hex");
    { std::ofstream created(big); }
    std::filesystem::resize_file(big, 1 << 20);
    {
        std::ofstream words(hex);
        for (int i = 0; i < 1 << 14; ++i) words << "0000ABCD\n";
    }
    struct Case {
        const char* name;
        void (*run)(Memory& memory, const std::string& dir);
        std::string file;
        const char* direction;
    };
    const Case cases[] = {
        {"byte image to save",
         [](Memory& m, const std::string& dir) { m.save(dir + "/img.bin", 0, 0xFFFFFFFF, false); },
         "img.bin", "write"},
        {"text image to save",
         [](Memory& m, const std::string& dir) { m.save(dir + "/img.hex", 0, 0xFFFFFFFF, true); },
         "img.hex", "write"},
        {"byte image to load",
         [](Memory& m, const std::string& dir) { m.load(dir + "/big.bin", 0, false); }, "big.bin",
         "read"},
        {"text image to load",
         [](Memory& m, const std::string& dir) { m.load(dir + "/words.hex", 0, true); },
         "words.hex", "read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Memory memory;
        memory.write32(0x10, 0x12345678);
        failing_allocation::fail_from = std::size_t{1} << 15;
        const std::string err = captured_error([&] { c.run(memory, scratch.path().string()); });
        failing_allocation::fail_from = std::numeric_limits<std::size_t>::max();
        EXPECT_EQ(err, "ERROR: Unable to " + std::string(c.direction) + " the memory image " +
                           scratch.file(c.file) + ": Cannot allocate memory\n");
        EXPECT_EQ(memory.chunk_count(), 1u);
        EXPECT_EQ(memory.read32(0x10), 0x12345678u);
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.file("img.bin")));
    EXPECT_FALSE(std::filesystem::exists(scratch.file("img.hex")));
}

void throwing_callback(void*, uint32_t, uint32_t) {
    throw std::runtime_error("the host's own text");
}

void refusing_callback(void*, uint32_t, uint32_t) {
    throw std::bad_alloc();
}

TEST(MemCallbackFailure, ThrowingCallbackFailsWithItsText) {
    struct Case {
        bool read;
        std::string err;
    };
    const Case cases[] = {
        {true, "ERROR: Memory read callback failed: the host's own text\n"},
        {false, "ERROR: Memory write callback failed: the host's own text\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read ? "read" : "write");
        ExternalMemory memory;
        (c.read ? memory.read_callback : memory.write_callback) = throwing_callback;
        EXPECT_EQ(captured_error([&] {
                      if (c.read)
                          memory.read32(0x40);
                      else
                          memory.write32(0x40, 1);
                  }),
                  c.err);
        // An allocation failure in the host stays what it is.
        (c.read ? memory.read_callback : memory.write_callback) = refusing_callback;
        testing::internal::CaptureStderr();
        EXPECT_THROW(c.read ? (void)memory.read32(0x40) : memory.write32(0x40, 1), std::bad_alloc);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
