// Register and memory exports: access by address and by name, the register
// image kept in memory, raw memory and the host's memory callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "api_test_support.h"
#include "support/param_name.h"

namespace api_test {
namespace {

using RegistersTest = ApiTest;

// Two words are passed so that an address rounded down or up would show: a write at 1 rounded up
// to 4 would put 0x5555AAAA at 0x008, which is read back as 0 at the end. The variable read there
// starts at 1, so the 0 must come from the library.
TEST_F(RegistersTest, MisalignedAddressesGiveTwoAndTouchNothing) {
    for (uint32_t address : {1u, 2u, 3u, 0x2002u}) {
        SCOPED_TRACE(address);
        uint32_t values[2] = {0xAAAA5555, 0x5555AAAA};
        EXPECT_EQ(quorix_read_config(values, address, 2), kUnalignedAddress);
        EXPECT_EQ(values[0], 0xAAAA5555u);
        EXPECT_EQ(values[1], 0x5555AAAAu);
        EXPECT_EQ(quorix_write_config(values, address, 2), kUnalignedAddress);
        // Checked before the arguments: even a null buffer gives 2.
        EXPECT_EQ(quorix_read_config(nullptr, address, 1), kUnalignedAddress);
    }
    uint32_t height = 1;
    ASSERT_EQ(quorix_read_config(&height, 0x008, 1), kOk);
    EXPECT_EQ(height, 0u);
}

// Four consecutive words go to 0x004 to 0x010, and each register keeps only the bits it has:
// 0x56789 in a 16-bit field reads back as 0x6789. A count of zero succeeds without touching the
// buffer, so a null pointer is accepted then.
TEST_F(RegistersTest, WordsAreWrittenAndReadInAddressOrder) {
    const uint32_t values[4] = {0xFFFFFFFF, 0x1234, 0x56789, 0xABCDEF01};
    ASSERT_EQ(quorix_write_config(values, 0x004, 4), kOk);
    uint32_t back[4] = {};
    ASSERT_EQ(quorix_read_config(back, 0x004, 4), kOk);
    EXPECT_EQ(back[0], 0x7Fu);  // seven flags
    EXPECT_EQ(back[1], 0x1234u);
    EXPECT_EQ(back[2], 0x6789u);  // 16-bit fields
    EXPECT_EQ(back[3], 0xEF01u);

    uint32_t untouched = 0xCAFE;
    EXPECT_EQ(quorix_read_config(&untouched, 0, 0), kOk);
    EXPECT_EQ(untouched, 0xCAFEu);
    EXPECT_EQ(quorix_read_config(nullptr, 0, 0), kOk);
    EXPECT_EQ(quorix_write_config(nullptr, 0, 0), kOk);
}

TEST_F(RegistersTest, FirstRegisterAccessBuildsTheTopLevel) {
    uint32_t rdlatency = 0xFFFF;
    ASSERT_EQ(quorix_read_config(&rdlatency, 0x03C, 1), kOk);
    EXPECT_EQ(rdlatency, 0u);  // reset value 0xFFF, replaced by the default configuration
}

// An address outside the map is not an error for the caller: the code is still success, the word
// is overwritten with 0 and only the warning tells of it.
TEST_F(RegistersTest, OutsideTheMapReadsZeroWithAWarning) {
    uint32_t v = 1;
    testing::internal::CaptureStderr();
    ASSERT_EQ(quorix_read_config(&v, 0x6000, 1), kOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: Wrong settings read address 0x6000\n");
    EXPECT_EQ(v, 0u);
}

struct NameCase {
    const char* name;
    const char* value;
    quorix_error_t result;
    const char* stderr_text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. It makes a failing case print its text instead of raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name << " = " << c.value;
}

class WriteByNameTest : public ApiTest, public testing::WithParamInterface<NameCase> {};

// The whole of stderr is compared, so an empty expected text means that a successful write prints
// nothing.
TEST_P(WriteByNameTest, GivesItsResultCodeAndMessage) {
    const NameCase& c = GetParam();
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_write_config_string(c.name, c.value), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
}

// Values and indexes are hexadecimal: 7FF is the last index accepted, and 800 is reported as 2048
// in decimal. A name without brackets is reported with index -1, and an index on a single register
// is refused even when it is 0. The value 100000000 is 2^32, one more than a 32-bit word can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteByNameTest,
    testing::Values(
        NameCase{"i_rescaler.config.res_height", "438", kOk, ""},
        NameCase{"i_hcoeff[7FF]", "12", kOk, ""},
        NameCase{"i_rescaler.config.no_such", "1", kUnknownName,
                 "WARNING: Can't write to i_rescaler.config.no_such, index: -1 value: 1\n"},
        NameCase{"i_rescaler.config.res_irqstat", "1", kUnknownName,
                 "WARNING: Can't write to i_rescaler.config.res_irqstat, index: -1 value: 1\n"},
        NameCase{"i_rescaler.config.res_blk_status", "1", kUnknownName,
                 "WARNING: Can't write to i_rescaler.config.res_blk_status, index: -1 value: 1\n"},
        NameCase{"i_hcoeff[800]", "1", kUnknownName,
                 "WARNING: Can't write to i_hcoeff, index: 2048 value: 1\n"},
        NameCase{"i_rescaler.config.res_height[0]", "5", kUnknownName,
                 "WARNING: Can't write to i_rescaler.config.res_height, index: 0 value: 5\n"},
        NameCase{"i_hcoeff[5]", "1,2", kUnknownName,
                 "WARNING: Can't write to i_hcoeff, index: 5 value: 1,2\n"},
        // A number text that cannot be parsed fails in the standard library,
        // whose exception text ends the call on stderr.
        NameCase{"i_rescaler.config.res_height", "zz", kFailure, "ERROR: stoul\n"},
        NameCase{"i_rescaler.config.res_height", "100000000", kFailure, "ERROR: stoul\n"},
        NameCase{"i_hcoeff[zz]", "1", kFailure, "ERROR: stoi\n"}),
    [](const testing::TestParamInfo<NameCase>& i) {
        // Both name and value go into the test name because one register appears with several
        // values, and GoogleTest demands unique names.
        return param_name::join({param_name::word(i.param.name), param_name::word(i.param.value)});
    });

// The text 1f is parsed as 0x1F, and the four-bit field keeps the low 0xF without an error.
TEST_F(RegistersTest, WriteByNameStoresTheFieldAndNullArgumentsFail) {
    ASSERT_EQ(quorix_write_config_string("i_rescaler.config.res_hfilt_coefset", "1f"), kOk);
    uint32_t v = 0;
    ASSERT_EQ(quorix_read_config(&v, 0x01C, 1), kOk);
    EXPECT_EQ(v, 0xFu);
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_write_config_string(nullptr, "1"), kFailure);
    EXPECT_EQ(quorix_write_config_string("i_rescaler.config.res_height", nullptr), kFailure);
    testing::internal::GetCapturedStderr();
}

// What a read by the prefix res_h gives: one line per matching register, in name order, with as
// many hex digits as the field needs, such as six for the 24-bit value. Only the second and fourth
// values are set by the fixture; the others come from the model's own configuration.
const char* const kResHDump =
    "i_rescaler.config.res_hbicontrol 00000004\n"
    "i_rescaler.config.res_height 0438\n"
    "i_rescaler.config.res_hfilt_coefset 0\n"
    "i_rescaler.config.res_hfilt_tinc 180000\n";

class ReadByNameTest : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        write_reg("i_rescaler.config.res_height", "438");
        write_reg("i_rescaler.config.res_hfilt_tinc", "180000");
    }
};

// The length counts the closing NUL, so at most length - 1 characters are copied. Length 1 gives
// only the NUL, a length equal to the text size loses its last character, and one more fits it
// all. The byte after the NUL must stay '#', so the rest of the buffer is not padded even when the
// length allows it.
TEST_F(ReadByNameTest, BufferLengthBoundsTheCopyAndAlwaysEndsInNul) {
    const std::string dump = kResHDump;
    for (uint64_t length : {uint64_t{1}, uint64_t{2}, uint64_t{dump.size()},
                            uint64_t{dump.size() + 1}, uint64_t{dump.size() + 50}}) {
        SCOPED_TRACE(length);
        // Ten bytes longer than the largest length tried, so the check just past the NUL stays
        // inside the vector.
        std::vector<char> buffer(dump.size() + 60, '#');
        ASSERT_EQ(quorix_read_config_string("i_rescaler.config.res_h", buffer.data(), length), kOk);
        const size_t copied = std::min<size_t>(dump.size(), length - 1);
        EXPECT_EQ(std::string(buffer.data(), copied), dump.substr(0, copied));
        EXPECT_EQ(buffer[copied], '\0');
        EXPECT_EQ(buffer[copied + 1], '#');
    }
}

// With no room even for a NUL nothing is written, and a null buffer is then accepted.
TEST_F(ReadByNameTest, ZeroLengthLeavesTheBufferUntouched) {
    char buffer[4] = {'#', '#', '#', '#'};
    ASSERT_EQ(quorix_read_config_string("i_rescaler.config.res_h", buffer, 0), kOk);
    EXPECT_EQ(std::string(buffer, 4), "####");
    EXPECT_EQ(quorix_read_config_string("i_rescaler.config.res_h", nullptr, 0), kOk);
}

// Names match by case: the table exists as i_hcoeff, yet the upper-case form finds nothing. The
// call still succeeds and writes just the NUL.
TEST_F(ReadByNameTest, NoMatchGivesTheEmptyTextAndAWarning) {
    char buffer[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
    testing::internal::CaptureStderr();
    ASSERT_EQ(quorix_read_config_string("I_HCOEFF", buffer, sizeof buffer), kOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: Can't save I_HCOEFF index -1\n");
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');
}

// A null buffer fails here because the length is not zero. The last call fails because its index
// is not a hexadecimal number.
TEST_F(ReadByNameTest, NullArgumentsAndBadIndexesFail) {
    char buffer[8];
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_read_config_string(nullptr, buffer, sizeof buffer), kFailure);
    EXPECT_EQ(quorix_read_config_string("i_h", nullptr, 8), kFailure);
    EXPECT_EQ(quorix_read_config_string("i_hcoeff[zz]", buffer, sizeof buffer), kFailure);
    testing::internal::GetCapturedStderr();
}

// Records every memory callback; the read callback serves a host-side image.
struct CallLog {
    struct Call {
        bool read;
        uint32_t address, size;
        std::vector<uint8_t> bytes;  // as written, or as handed in to be filled
    };
    std::vector<Call> calls;
    std::vector<uint8_t> image = std::vector<uint8_t>(0x100, 0);
    // Address that maps to the first byte of the image. It stays 0 in these tests, so the
    // addresses used are plain offsets into the 0x100 bytes.
    uint32_t image_base = 0;
};
// The callbacks get no context argument, so they reach the current test's log through this
// pointer. The fixture owns the log; the pointer is valid only between its SetUp and TearDown.
CallLog* g_log = nullptr;

// The buffer is logged before it is filled, so a test can see what the library handed in. Access
// through at() throws for an address outside the image instead of reading stray memory.
void log_read(void* data, uint32_t address, uint32_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    g_log->calls.push_back({true, address, size, std::vector<uint8_t>(bytes, bytes + size)});
    for (uint32_t i = 0; i < size; ++i) bytes[i] = g_log->image.at(address - g_log->image_base + i);
}

void log_write(void* data, uint32_t address, uint32_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    g_log->calls.push_back({false, address, size, std::vector<uint8_t>(bytes, bytes + size)});
    for (uint32_t i = 0; i < size; ++i) g_log->image.at(address - g_log->image_base + i) = bytes[i];
}

class MemoryTest : public ApiTest {
  protected:
    void SetUp() override {
        ApiTest::SetUp();
        g_log = &log;
    }
    void TearDown() override {
        // The base teardown runs first, so a callback made during it would still find the log.
        ApiTest::TearDown();
        g_log = nullptr;
    }
    // Called by the tests that need both directions; the fixture does not install anything itself,
    // so the library's own store can be tested too. A failed assertion here leaves only this
    // helper, not the test.
    void install() { ASSERT_EQ(quorix_set_memory_callbacks(log_read, log_write), kOk); }
    // Little-endian, lowest byte first: 0x44332211 is stored as 11 22 33 44.
    void set_image_word(uint32_t offset, uint32_t word) {
        for (int i = 0; i < 4; ++i) log.image[offset + i] = static_cast<uint8_t>(word >> (8 * i));
    }
    uint32_t image_word(uint32_t offset) const {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t{log.image[offset + i]} << (8 * i);
        return w;
    }
    CallLog log;
};

TEST_F(MemoryTest, StoreKeepsWrittenBytesAndReadsZeroElsewhere) {
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(quorix_write_memory(bytes, 0x1000, 5), kOk);
    uint8_t back[8];
    // The filler is neither 0 nor a written value, so the zeros expected around the five bytes
    // must have been written by the read. The read covers 0x0FFE to 0x1005, two bytes before the
    // data and one after.
    std::memset(back, 0xEE, sizeof back);
    ASSERT_EQ(quorix_read_memory(back, 0x0FFE, 8), kOk);
    const uint8_t expected[8] = {0, 0, 1, 2, 3, 4, 5, 0};
    EXPECT_EQ(std::memcmp(back, expected, 8), 0);
    EXPECT_EQ(quorix_write_memory(nullptr, 0, 0), kOk);
    EXPECT_EQ(quorix_read_memory(nullptr, 0, 0), kOk);
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_write_memory(nullptr, 0, 1), kFailure);
    EXPECT_EQ(quorix_read_memory(nullptr, 0, 1), kFailure);
    testing::internal::GetCapturedStderr();
}

// Sizes that are not multiples of four reach the callback unchanged and in one piece. The fourth
// byte of the caller's buffer keeps its 0xEE, so a 3-byte read is not rounded up to a word.
TEST_F(MemoryTest, EachTransferCallsItsCallbackExactlyOnce) {
    install();
    set_image_word(0x10, 0x44332211);
    uint8_t back[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(quorix_read_memory(back, 0x10, 3), kOk);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_TRUE(log.calls[0].read);
    EXPECT_EQ(log.calls[0].address, 0x10u);
    EXPECT_EQ(log.calls[0].size, 3u);
    EXPECT_EQ(log.calls[0].bytes, std::vector<uint8_t>(3, 0));  // handed in zeroed
    EXPECT_EQ(back[0], 0x11);
    EXPECT_EQ(back[2], 0x33);
    EXPECT_EQ(back[3], 0xEE);

    const uint8_t bytes[6] = {9, 8, 7, 6, 5, 4};
    ASSERT_EQ(quorix_write_memory(bytes, 0x20, 6), kOk);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_FALSE(log.calls[1].read);
    EXPECT_EQ(log.calls[1].address, 0x20u);
    EXPECT_EQ(log.calls[1].size, 6u);
    EXPECT_EQ(log.calls[1].bytes, std::vector<uint8_t>(bytes, bytes + 6));
}

// With only a write callback, writes bypass the store while reads still use it: after 0x5A and
// then 0xA5 are written to one address, the read gives 0x5A. After the reset the log must still
// hold that single call, although one more write and one more read were made.
TEST_F(MemoryTest, DirectionsAreIndependentAndResetRemovesTheCallbacks) {
    const uint8_t early = 0x5A;
    ASSERT_EQ(quorix_write_memory(&early, 0x40, 1), kOk);
    ASSERT_EQ(quorix_set_memory_callbacks(nullptr, log_write), kOk);
    const uint8_t late = 0xA5;
    ASSERT_EQ(quorix_write_memory(&late, 0x40, 1), kOk);  // to the host only
    uint8_t back = 0;
    ASSERT_EQ(quorix_read_memory(&back, 0x40, 1), kOk);  // from the store
    EXPECT_EQ(back, early);
    EXPECT_EQ(log.calls.size(), 1u);

    install();
    ASSERT_EQ(quorix_reset(), kOk);
    ASSERT_EQ(quorix_write_memory(&late, 0x40, 1), kOk);
    ASSERT_EQ(quorix_read_memory(&back, 0x41, 1), kOk);
    EXPECT_EQ(back, 0);
    EXPECT_EQ(log.calls.size(), 1u);
}

TEST_F(MemoryTest, FlagFieldWriteChangesOnlyItsBitOfTheImageWord) {
    install();
    constexpr uint32_t kBase = 0x80;
    // The low byte 0x75 is 0111 0101. Writing 3 to the one-bit field keeps only its lowest bit,
    // which lands at bit 3 and gives 0x7D; all other bits, the upper 24 included, must survive.
    set_image_word(kBase + 4, 0xFFFFFF00 | 0x75);  // bit 3 clear
    ASSERT_EQ(quorix_write_config_in_memory("i_rescaler.config.clear_alarms", 3, kBase), kOk);
    EXPECT_EQ(image_word(kBase + 4), 0xFFFFFF00u | 0x7D);
    ASSERT_EQ(log.calls.size(), 2u);  // the word is read before it is written
    EXPECT_TRUE(log.calls[0].read);
    EXPECT_FALSE(log.calls[1].read);
    for (const auto& c : log.calls) {
        EXPECT_EQ(c.address, kBase + 4);
        EXPECT_EQ(c.size, 4u);
    }
    uint32_t v = 0;
    ASSERT_EQ(quorix_read_config_in_memory("i_rescaler.config.clear_alarms", &v, kBase), kOk);
    EXPECT_EQ(v, 1u);
    // Read by this name, the same word comes back whole, including the bits above the seven flags.
    ASSERT_EQ(quorix_read_config_in_memory("i_rescaler.config.reg_video_out_syncmode", &v, kBase),
              kOk);
    EXPECT_EQ(v, 0xFFFFFF7Du);
}

// A field that fills all 32 bits has no neighbours to preserve, so the library skips the read that
// a narrower field needs.
TEST_F(MemoryTest, WholeWordWriteIsOneWriteAndNoRead) {
    install();
    ASSERT_EQ(quorix_write_config_in_memory("i_rescaler.config.res_line_offset", 0x89ABCDEF, 0x10),
              kOk);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_FALSE(log.calls[0].read);
    EXPECT_EQ(log.calls[0].address, 0x10u + 0x4C);
    EXPECT_EQ(log.calls[0].size, 4u);
    EXPECT_EQ(image_word(0x10 + 0x4C), 0x89ABCDEFu);
}

TEST_F(MemoryTest, FieldsAreMaskedInTheStoreToo) {
    // res_hfilt_tinc is 24 bits wide at 0x018; base + address wraps at 2^32.
    constexpr uint32_t kBase = 0xFFFFFFF0;
    const uint32_t word = 0xA5A5A5A5;
    // 0xFFFFFFF0 + 0x18 wraps to 0x8, where the word is read back below. The field write replaces
    // the low 24 bits and drops the 0xFF on top of the value, so the old top byte 0xA5 stays:
    // 0xA5123456.
    ASSERT_EQ(quorix_write_memory(&word, kBase + 0x18, 4), kOk);
    ASSERT_EQ(quorix_write_config_in_memory("i_rescaler.config.res_hfilt_tinc", 0xFF123456, kBase),
              kOk);
    uint32_t back = 0;
    ASSERT_EQ(quorix_read_memory(&back, 0x8, 4), kOk);
    EXPECT_EQ(back, 0xA5123456u);
    uint32_t v = 0;
    ASSERT_EQ(quorix_read_config_in_memory("i_rescaler.config.res_hfilt_tinc", &v, kBase), kOk);
    EXPECT_EQ(v, 0x123456u);
    // Nothing was written at this place in the store, so the last table entry reads as 0.
    ASSERT_EQ(quorix_read_config_in_memory("i_vcoeff[7ff]", &v, 0x100), kOk);
    EXPECT_EQ(v, 0u);
}

TEST_F(MemoryTest, UnknownNameGivesThreeWithoutMemoryTraffic) {
    install();
    uint32_t v = 0x1234;
    // The three ways a name can fail: no such register, a table without an index, and an index one
    // past the end.
    for (const char* name : {"i_rescaler.config.nothing", "i_hcoeff", "i_hcoeff[800]"}) {
        SCOPED_TRACE(name);
        // The warning leaves out the index, so the expected text is cut at the bracket. For a name
        // without one, find gives npos and substr keeps the whole name.
        const std::string base = std::string(name).substr(0, std::string(name).find('['));
        testing::internal::CaptureStderr();
        EXPECT_EQ(quorix_read_config_in_memory(name, &v, 0), kUnknownName);
        EXPECT_EQ(quorix_write_config_in_memory(name, 1, 0), kUnknownName);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "WARNING: Wrong item access by name " + base + "\n" +
                      "WARNING: Wrong item access by name " + base + "\n");
    }
    // A failed read leaves the caller's variable alone, and no callback ran for either direction.
    EXPECT_EQ(v, 0x1234u);
    EXPECT_TRUE(log.calls.empty());
    testing::internal::CaptureStderr();
    EXPECT_EQ(quorix_read_config_in_memory("i_rescaler.config.res_height", nullptr, 0), kFailure);
    EXPECT_EQ(quorix_read_config_in_memory(nullptr, &v, 0), kFailure);
    EXPECT_EQ(quorix_write_config_in_memory(nullptr, 1, 0), kFailure);
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace api_test
