/*
 * Checks the register map of Config through read and write by byte address, against the word list
 * from mapped_words() and against the members themselves. Accepted writes are cut to the field's
 * width and must leave the other words alone. Bad addresses fail in two ways: an unaligned one
 * throws, while an unmapped or read-only one prints a warning and stores nothing. Messages go to
 * stderr, so the tests capture it around the calls whose output matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "config_test_support.h"
#include "model/config.h"

namespace {

using config_test::dump;
using config_test::mapped_words;
using config_test::width_mask;
using config_test::WordSpec;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Reads every mapped word; the reads must not warn.
void expect_words(const Config& c, const std::vector<WordSpec>& words, uint32_t skip,
                  const std::string& why) {
    // GoogleTest allows one stderr capture at a time, so a caller must close its own before
    // calling this function.
    CaptureStderr();
    for (const WordSpec& w : words)
        if (w.address != skip) {
            EXPECT_EQ(c.read(w.address), w.reset) << why << " @" << w.address;
        }
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(ConfigAddress, FreshRecordReadsResetValuesEverywhere) {
    const Config c;
    // The skip value ~0u is not a multiple of 4 and so matches no mapped word, which means that
    // every word is compared.
    expect_words(c, mapped_words(), ~0u, "reset");
    CaptureStderr();
    for (uint32_t i = 0; i < Config::kCoeffTableSize; ++i) {
        ASSERT_EQ(c.read(0x2000 + 4 * i), 0u) << i;
        ASSERT_EQ(c.read(0x4000 + 4 * i), 0u) << i;
    }
    EXPECT_EQ(GetCapturedStderr(), "");
    // These checks go to the members directly and so don't rely on the reset values in the word
    // list. Masks of all ones let coefficient writes through unchanged until a mask is set.
    EXPECT_EQ(c.hcoeff_mask, 0xFFFFFFFFu);
    EXPECT_EQ(c.vcoeff_mask, 0xFFFFFFFFu);
    EXPECT_EQ(c.scaler_bits, 12);
    EXPECT_EQ(c.res_fifo_rdlatency, 0xFFF);
    EXPECT_EQ(c.user_default_wready, 1);
    EXPECT_EQ(c.user_nxt_default_wready_dly16, 0);
}

// Every writable word keeps exactly its field's bits and touches no other word.
TEST(ConfigAddress, WriteIsCutToTheFieldAndHitsOnlyItsWord) {
    const auto words = mapped_words();
    for (const WordSpec& w : words) {
        if (!w.writable) continue;
        for (uint32_t value : {0xFFFFFFFFu, 0x01234567u, 0xA5A5A5A5u}) {
            // A new record for each value means that every other word must still hold its reset
            // value after the write.
            Config c;
            // The result is false for a stored value, and also for the refused writes further
            // down, so it doesn't tell a caller whether the write took effect.
            EXPECT_FALSE(c.write(w.address, value));
            EXPECT_EQ(c.read(w.address), value & width_mask(w.width))
                << std::hex << w.address << " " << value;
            expect_words(c, words, w.address, "after write");
        }
    }
}

// Reading back by address would not notice two fields swapped in both directions, so the member is
// compared as well. The expected value is 0x1234567 cut to the field: 24 bits keep 0x234567, 12
// bits keep 0x567 and 3 bits keep 7.
TEST(ConfigAddress, WriteReachesTheNamedMember) {
    struct Case {
        uint32_t address;
        // Exactly one of the three member pointers is set in each case, the one that matches the
        // member's type.
        uint32_t Config::*member32;
        uint16_t Config::*member16;
        uint8_t Config::*member8;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x018, &Config::res_hfilt_tinc, nullptr, nullptr, 0x234567},
        {0x01C, nullptr, nullptr, &Config::res_hfilt_coefset, 0x7},
        {0x03C, nullptr, &Config::res_fifo_rdlatency, nullptr, 0x567},
        {0x218, nullptr, nullptr, &Config::user_rxact_outstanding_limit, 0x67},
        {0x008, nullptr, &Config::res_height, nullptr, 0x4567},
        {0x028, nullptr, nullptr, &Config::res_imgrst, 1},
        {0x400, nullptr, nullptr, &Config::scaler_bits, 0x67},
        {0x064, &Config::res_blk_config, nullptr, nullptr, 0x1234567},
        {0x22C, nullptr, &Config::user_nxt_rvalid_dly1, nullptr, 0x4567},
        {0x268, nullptr, &Config::user_nxt_rvalid_dly16, nullptr, 0x4567},
        {0x288, nullptr, &Config::user_nxt_wvalid_wready_dly1, nullptr, 0x4567},
        {0x2C8, nullptr, &Config::user_nxt_default_wready_dly1, nullptr, 0x4567},
        {0x304, nullptr, &Config::user_nxt_default_wready_dly16, nullptr, 0x4567},
    };
    for (const Case& k : cases) {
        Config c;
        EXPECT_FALSE(c.write(k.address, 0x1234567));
        // The 8-bit pointer is used without a test of its own, so a case with all three null would
        // dereference a null member pointer.
        const uint32_t got = k.member32 ? c.*k.member32 : k.member16 ? c.*k.member16 : c.*k.member8;
        EXPECT_EQ(got, k.expected) << std::hex << k.address;
        EXPECT_EQ(c.read(k.address), k.expected) << std::hex << k.address;
    }
}

TEST(ConfigAddress, WordOfSevenFlags) {
    struct Case {
        uint32_t value;
        // The index is the bit number in the word: 0x5 sets flags 0 and 2. Bits from 7 up are
        // dropped, so 0x80 clears all seven.
        uint8_t flags[7];  // video_out_syncmode .. filter_swap
    };
    const Case cases[] = {
        {0xFFFFFFFF, {1, 1, 1, 1, 1, 1, 1}}, {0x5, {1, 0, 1, 0, 0, 0, 0}},
        {0x40, {0, 0, 0, 0, 0, 0, 1}},       {0x80, {0, 0, 0, 0, 0, 0, 0}},
        {0x2A, {0, 1, 0, 1, 0, 1, 0}},       {0xFFFFFF80, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        Config c;
        c.write(0x004, 0x7F);  // every flag is rewritten, set or cleared
        EXPECT_FALSE(c.write(0x004, k.value));
        const uint8_t got[7] = {c.video_out_syncmode, c.fbuffer_en,     c.stall_en,
                                c.clear_alarms,       c.timeout_enable, c.field_in_toggle_sel,
                                c.filter_swap};
        for (int bit = 0; bit < 7; ++bit)
            EXPECT_EQ(got[bit], k.flags[bit]) << std::hex << k.value << " bit " << bit;
        EXPECT_EQ(c.read(0x004), k.value & 0x7F);
    }
    // The opposite direction: flags set through the members are packed on reading, here bit 4 and
    // bit 6, which make 0x10 + 0x40 = 0x50.
    Config c;
    c.timeout_enable = 1;
    c.filter_swap = 1;
    EXPECT_EQ(c.read(0x004), 0x50u);
}

// The addresses lie inside the register area, inside a coefficient table and beyond the end of the
// map. All give the same error, so alignment is tested first.
TEST(ConfigAddress, UnalignedAddressFailsBeforeAnyRangeTest) {
    for (uint32_t address : {0x1u, 0x2u, 0x3u, 0x2002u, 0x3FFDu, 0x6001u, 0xFFFFFFFFu}) {
        Config c;
        const std::string before = dump(c);
        char expected[64];
        snprintf(expected, sizeof expected, "ERROR: Unaligned address 0x%X\n", address);

        CaptureStderr();
        // A plain try block is used here because the exception's text is checked too. It is the
        // same for each address, and the address itself appears only on stderr.
        try {
            c.write(address, 0xFFFFFFFF);
            ADD_FAILURE() << "write did not fail";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "ISP Model Error");
        }
        EXPECT_EQ(GetCapturedStderr(), expected);

        CaptureStderr();
        EXPECT_THROW(c.read(address), std::runtime_error);
        EXPECT_EQ(GetCapturedStderr(), expected);
        // Comparing the whole dump shows that neither the failed write nor the failed read changed
        // the record.
        EXPECT_EQ(dump(c), before);
    }
}

TEST(ConfigAddress, UnmappedAddressesWarnAndStoreNothing) {
    struct Case {
        uint32_t address;
        const char* digits;
    };
    // Most of these lie right beside a mapped word: 0x308 follows 0x304, 0x1FFC comes before the
    // first coefficient table and 0x6000 follows the last. The digits are upper-case hexadecimal
    // without leading zeros.
    const Case cases[] = {{0x06C, "6C"},    {0x1FC, "1FC"},          {0x308, "308"},
                          {0x3FC, "3FC"},   {0x404, "404"},          {0x1FFC, "1FFC"},
                          {0x6000, "6000"}, {0xFFFFFFFC, "FFFFFFFC"}};
    for (const Case& k : cases) {
        Config c;
        const std::string before = dump(c);
        CaptureStderr();
        EXPECT_FALSE(c.write(k.address, 0xFFFFFFFF));
        EXPECT_EQ(GetCapturedStderr(),
                  std::string("WARNING: Wrong settings write address 0x") + k.digits + "\n");
        CaptureStderr();
        EXPECT_EQ(c.read(k.address), 0u);
        EXPECT_EQ(GetCapturedStderr(),
                  std::string("WARNING: Wrong settings read address 0x") + k.digits + "\n");
        EXPECT_EQ(dump(c), before);
    }
}

TEST(ConfigAddress, ReadOnlyRegistersRefuseWritesButRead) {
    struct Case {
        uint32_t address;
        const char* digits;
    };
    for (const Case& k : {Case{0x000, "0"}, Case{0x068, "68"}}) {
        Config c;
        // The values are placed through the members, since a write by address is what must be
        // refused here. They are nonzero, so a refused write that cleared the word would be
        // noticed.
        c.res_irqstat = 0x123;
        c.res_blk_status = 0xCAFEF00D;
        const uint32_t before = c.read(k.address);
        CaptureStderr();
        EXPECT_FALSE(c.write(k.address, 1));
        EXPECT_EQ(GetCapturedStderr(),
                  std::string("WARNING: Wrong settings write address 0x") + k.digits + "\n");
        EXPECT_EQ(c.read(k.address), before);
        EXPECT_EQ(before, k.address == 0 ? 0x123u : 0xCAFEF00Du);
    }
}

// Each table has 2048 words of 4 bytes, so the last index, 2047, is at 0x2000 + 4 * 2047 = 0x3FFC.
// The vertical table starts right after it at 0x4000, and the four distinct values would reveal an
// overlap.
TEST(ConfigAddress, CoefficientTablesByAddress) {
    Config c;
    EXPECT_FALSE(c.write(0x2000, 0x11111111));
    EXPECT_FALSE(c.write(0x3FFC, 0x22222222));
    EXPECT_FALSE(c.write(0x4000, 0x33333333));
    EXPECT_FALSE(c.write(0x5FFC, 0x44444444));
    EXPECT_EQ(c.hcoeff[0], 0x11111111u);
    EXPECT_EQ(c.hcoeff[2047], 0x22222222u);
    EXPECT_EQ(c.vcoeff[0], 0x33333333u);
    EXPECT_EQ(c.vcoeff[2047], 0x44444444u);
    EXPECT_EQ(c.read(0x3FFC), 0x22222222u);
    EXPECT_EQ(c.read(0x5FFC), 0x44444444u);

    // Each table has its own mask. Address 0x2010 is index 0x10 / 4 = 4.
    c.hcoeff_mask = 0x0000FFFF;
    c.vcoeff_mask = 0xFF000000;
    c.write(0x2010, 0x12345678);
    c.write(0x4010, 0x12345678);
    EXPECT_EQ(c.read(0x2010), 0x5678u);
    EXPECT_EQ(c.read(0x4010), 0x12000000u);
    // The stored word is already cut, so the mask acts on writing. Widening it later does not
    // bring the lost bits back.
    EXPECT_EQ(c.hcoeff[4], 0x5678u);
}

}  // namespace
