/*
 * Checks how Config turns texts into numbers, indexes and register accesses. The first tests call
 * get_item, get_index and get_items_num directly; the next ones use the write by name, which
 * builds on the same text rules, and the last ones the name lookup item. Failures come in two
 * kinds that the tests keep apart: a name, index or item count that does not fit gives a warning
 * on stderr, while a text that cannot be converted throws. The out parameter found, not the return
 * value, tells whether a write was carried out. Each case starts from a new Config, so no case
 * depends on what another one stored.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "config_test_support.h"
#include "model/config.h"

namespace {

using config_test::dump;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Lets a case table state the expected outcome as a plain value: kInvalid stands for
// std::invalid_argument, kRange for std::out_of_range.
enum class Throws { kNothing, kInvalid, kRange };

// Runs f and tells which standard conversion exception, if any, left it.
template <typename F>
Throws throws(F f) {
    // An exception of another type is not caught here and makes the calling test fail.
    try {
        f();
    } catch (const std::invalid_argument&) {
        return Throws::kInvalid;
    } catch (const std::out_of_range&) {
        return Throws::kRange;
    }
    return Throws::kNothing;
}

// ---------------------------------------------------------------------------------------------
// Number texts.

TEST(ConfigNumbers, Items) {
    // Numbers are hexadecimal with optional leading white space, sign and 0x, and they end at the
    // first character that does not fit. The value must fit 32 bits before the sign is applied; a
    // minus then wraps, so -1 becomes FFFFFFFF and -FFFFFFFF becomes 1, while -100000000 is out of
    // range.
    struct Case {
        const char* text;
        // Counts items from zero.
        unsigned n;
        // Stays 0 for cases that throw, because the variable is then never assigned.
        uint32_t expected;
        Throws error;
    };
    // Leading zeros do not count towards the range, so a long text can still be valid. An item
    // that is empty throws even when its neighbours are fine: item 1 of both "1,,3" and "5," has
    // no digits. White space after a comma is skipped like that at the start of the text.
    const Case cases[] = {
        {"1f", 0, 0x1F, Throws::kNothing},
        {"0x1F", 0, 0x1F, Throws::kNothing},
        {"0X1f", 0, 0x1F, Throws::kNothing},
        {" 12zz", 0, 0x12, Throws::kNothing},
        {"\t\n+aB", 0, 0xAB, Throws::kNothing},
        {"-1", 0, 0xFFFFFFFF, Throws::kNothing},
        {"-FFFFFFFF", 0, 1, Throws::kNothing},
        {"FFFFFFFF", 0, 0xFFFFFFFF, Throws::kNothing},
        {"000000000000FFFFFFFF", 0, 0xFFFFFFFF, Throws::kNothing},
        {"0xzz", 0, 0, Throws::kNothing},  // the 0 is the number, x ends it
        {"0x", 0, 0, Throws::kNothing},
        {"100000000", 0, 0, Throws::kRange},
        {"-100000000", 0, 0, Throws::kRange},
        {"FFFFFFFFFFFFFFFFFFFF", 0, 0, Throws::kRange},
        {"", 0, 0, Throws::kInvalid},
        {"zz", 0, 0, Throws::kInvalid},
        {"x5", 0, 0, Throws::kInvalid},
        {"- 5", 0, 0, Throws::kInvalid},
        {"+-5", 0, 0, Throws::kInvalid},
        {"0x-5", 0, 0, Throws::kNothing},
        {",5", 0, 0, Throws::kInvalid},
        {"1,2,3", 0, 1, Throws::kNothing},
        {"1,2,3", 1, 2, Throws::kNothing},
        {"1,2,3", 2, 3, Throws::kNothing},
        {"1,2,3", 7, 3, Throws::kNothing},  // fewer commas than n: the last item
        {"7", 3, 7, Throws::kNothing},      // no comma: the only item
        {",5", 1, 5, Throws::kNothing},
        {"1,,3", 1, 0, Throws::kInvalid},
        {"5,", 1, 0, Throws::kInvalid},
        {"1, 2", 1, 2, Throws::kNothing},
    };
    for (const Case& k : cases) {
        uint32_t got = 0;
        // The lambda assigns only if get_item returns, so the check of got below also covers the
        // failing cases.
        EXPECT_EQ(throws([&] { got = get_item(k.text, k.n); }), k.error)
            << "'" << k.text << "' item " << k.n;
        EXPECT_EQ(got, k.expected) << k.text << " item " << k.n;
    }
}

// The index is a signed hexadecimal int taken from between the first bracket pair. Without a
// usable pair the result is -1, the same as for a literal [-1], so callers cannot tell the two
// apart.
TEST(ConfigNumbers, Indexes) {
    struct Case {
        const char* name;
        int expected;
        Throws error;
    };
    // Empty brackets count as no index and give -1, but brackets holding only a blank are
    // converted and throw. The limits are those of int: 7FFFFFFF and -80000000 still pass, one
    // step further is out of range. With a[1][2] the first pair wins.
    const Case cases[] = {
        {"i_hcoeff[7FF]", 0x7FF, Throws::kNothing},
        {"i_hcoeff[7ff]", 0x7FF, Throws::kNothing},
        {"[5]", 5, Throws::kNothing},
        {"i_hcoeff[5]x", 5, Throws::kNothing},
        {"i_hcoeff[ 0x10 ]", 0x10, Throws::kNothing},
        {"i_hcoeff[-2]", -2, Throws::kNothing},
        {"i_hcoeff[-1]", -1, Throws::kNothing},
        {"i_hcoeff[7FFFFFFF]", INT_MAX, Throws::kNothing},
        {"i_hcoeff[-80000000]", INT_MIN, Throws::kNothing},
        {"i_hcoeff[80000000]", 0, Throws::kRange},
        {"i_hcoeff[-80000001]", 0, Throws::kRange},
        {"i_hcoeff[zz]", 0, Throws::kInvalid},
        {"i_hcoeff[ ]", 0, Throws::kInvalid},
        {"i_hcoeff", -1, Throws::kNothing},
        {"i_hcoeff[5", -1, Throws::kNothing},
        {"i_hcoeff[]", -1, Throws::kNothing},
        {"i_hcoeff]5[", -1, Throws::kNothing},
        {"i_hcoeff]x[5]", -1, Throws::kNothing},  // the first ']' comes before the '['
        {"a[1][2]", 1, Throws::kNothing},
    };
    for (const Case& k : cases) {
        int got = 0;
        EXPECT_EQ(throws([&] { got = get_index(k.name); }), k.error) << k.name;
        EXPECT_EQ(got, k.expected) << k.name;
    }
}

// The count is one plus the commas, except that a comma at the very start is not counted. So ",5"
// gives 1, ",," gives 2 through its second comma, and "a,,b," gives 4 through three commas. The
// items themselves are not examined and may be empty or no numbers.
TEST(ConfigNumbers, ItemCount) {
    const std::pair<const char*, unsigned> cases[] = {
        {"", 1}, {"5", 1}, {"5,", 2}, {",5", 1}, {",", 1}, {",,", 2}, {"1,2,3", 3}, {"a,,b,", 4},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(get_items_num(text), count) << text;
}

// ---------------------------------------------------------------------------------------------
// Write by name.

struct NamedWrite {
    const char* name;
    const char* value;
    // Read through the address, so the result does not rest on the name lookup under test.
    uint32_t address;  // word read back after the write
    // The whole word and not just the field, so a bit stored in the wrong place shows up too.
    uint32_t expected;
};

// A value wider than its field is cut to the low bits instead of being refused, as with a write by
// address. For example 1f in the 4-bit res_hfilt_coefset leaves F, and 1234567 in the 16-bit
// res_height leaves 4567.
TEST(ConfigWriteByName, StoresAsTheAddressWriteDoes) {
    // Flags take bit 0 of the value and put it at their own position: 3 for stall_en sets bit 2,
    // read back as 4. With tb_vclk_vo_en the 2 has bit 0 clear, so it turns off a flag that is 1
    // in a fresh set. An index of -1 on a field counts as no index.
    const NamedWrite cases[] = {
        {"i_rescaler.config.res_hfilt_coefset", "1f", 0x01C, 0xF},
        {"i_rescaler.config.res_hfilt_coefset", "0x1F", 0x01C, 0xF},
        {"i_rescaler.config.res_hfilt_coefset", " 12zz", 0x01C, 0x2},
        {"i_rescaler.config.res_hfilt_coefset", "-1", 0x01C, 0xF},
        {"i_rescaler.config.reg_video_out_syncmode", "FFFFFFFF", 0x004, 0x7F},
        {"i_rescaler.config.reg_video_out_syncmode", "25", 0x004, 0x25},
        {"i_rescaler.config.stall_en", "3", 0x004, 0x4},
        {"i_rescaler.config.filter_swap", "FFFFFFFF", 0x004, 0x40},
        {"i_rescaler.config.res_height", "1234567", 0x008, 0x4567},
        {"i_rescaler.config.res_height[-1]", "5", 0x008, 0x5},
        {"i_rescaler.config.res_hfilt_tinc", "1234567", 0x018, 0x234567},
        {"i_rescaler.config.res_fifo_rdlatency", "1234", 0x03C, 0x234},
        {"i_rescaler.config.res_blk_config", "-2", 0x064, 0xFFFFFFFE},
        {"i_rescaler.testing_config.user_wxact_limit", "123", 0x26C, 0x23},
        {"i_rescaler.testing_config.user_nxt_rvalid_dly10", "1ABCD", 0x250, 0xABCD},
        {"i_rescaler.testing_config.user_nxt_default_wready_dly16", "FFFF", 0x304, 0xFFFF},
        {"i_rescaler.testing_config.tb_vclk_vo_en", "2", 0x214, 0},
        {"i_rescaler.top.scaler_bits", "8", 0x400, 0x8},
    };
    for (const NamedWrite& k : cases) {
        Config c;
        bool found = false;
        CaptureStderr();
        // The return value is false for a successful write as well as for a refused one, so it
        // says nothing about success; found does.
        EXPECT_FALSE(c.write(k.name, k.value, found));
        EXPECT_EQ(GetCapturedStderr(), "") << k.name;
        EXPECT_TRUE(found) << k.name;
        EXPECT_EQ(c.read(k.address), k.expected) << k.name << " " << k.value;
    }
}

// A flag shares its word with six others, so the write must replace one bit and keep the rest.
// Clearing clear_alarms, bit 3, takes 7F to 77.
TEST(ConfigWriteByName, FlagWriteLeavesTheOtherFlags) {
    Config c;
    c.write(0x004, 0x7F);
    bool found = false;
    c.write("i_rescaler.config.clear_alarms", "0", found);
    EXPECT_EQ(c.read(0x004), 0x77u);
    // The member must follow the word, since code can read the flag either way.
    EXPECT_EQ(c.clear_alarms, 0);
}

// Covers the reasons for a refusal: read-only register, unknown name, an index on a field, a table
// index out of range, and an item count that does not fit the target. Names are compared with
// upper and lower case kept apart.
TEST(ConfigWriteByName, RefusedWritesWarnAndStoreNothing) {
    struct Case {
        const char* name;
        const char* value;
        // Without the leading "WARNING: " and the line end, which are added in the comparison.
        const char* warning;
    };
    // The warning shows the name up to the bracket, the index in decimal and the value as given,
    // so i_hcoeff[800] is reported as i_hcoeff with index 2048. The text "5," counts as two items,
    // which is too many for a field. A table without a usable index takes a full item list only,
    // so the single value 12 is refused there.
    const Case cases[] = {
        {"i_rescaler.config.res_irqstat", "1",
         "Can't write to i_rescaler.config.res_irqstat, index: -1 value: 1"},
        {"i_rescaler.config.res_blk_status", "1",
         "Can't write to i_rescaler.config.res_blk_status, index: -1 value: 1"},
        {"i_rescaler.config.res_hfilt_coefset", "5,",
         "Can't write to i_rescaler.config.res_hfilt_coefset, index: -1 value: 5,"},
        {"i_rescaler.config.res_height[0]", "5",
         "Can't write to i_rescaler.config.res_height, index: 0 value: 5"},
        {"i_rescaler.config", "5", "Can't write to i_rescaler.config, index: -1 value: 5"},
        {"I_RESCALER.TOP.SCALER_BITS", "5",
         "Can't write to I_RESCALER.TOP.SCALER_BITS, index: -1 value: 5"},
        {"i_hcoeff[800]", "12", "Can't write to i_hcoeff, index: 2048 value: 12"},
        {"i_hcoeff[-2]", "12", "Can't write to i_hcoeff, index: -2 value: 12"},
        {"i_hcoeff", "12", "Can't write to i_hcoeff, index: -1 value: 12"},
        {"i_hcoeff[5", "9", "Can't write to i_hcoeff, index: -1 value: 9"},
        {"i_hcoeff[]", "9", "Can't write to i_hcoeff, index: -1 value: 9"},
        {"i_hcoeff[5]", "1,2", "Can't write to i_hcoeff, index: 5 value: 1,2"},
        {"i_hcoeffx[5]", "1", "Can't write to i_hcoeffx, index: 5 value: 1"},
        // Values are converted only when something is to be stored.
        {"xyz", "zz", "Can't write to xyz, index: -1 value: zz"},
        {"i_rescaler.config.res_irqstat", "zz",
         "Can't write to i_rescaler.config.res_irqstat, index: -1 value: zz"},
        {"i_hcoeff[800]", "zz", "Can't write to i_hcoeff, index: 2048 value: zz"},
    };
    for (const Case& k : cases) {
        Config c;
        // Comparing full dumps shows that no register changed, not merely that the named one kept
        // its value.
        const std::string before = dump(c);
        bool found = false;
        CaptureStderr();
        EXPECT_FALSE(c.write(k.name, k.value, found));
        EXPECT_EQ(GetCapturedStderr(), std::string("WARNING: ") + k.warning + "\n");
        EXPECT_FALSE(found) << k.name;
        EXPECT_EQ(dump(c), before) << k.name;
    }
}

// Here the name and item count are acceptable or the index itself is unreadable, so the conversion
// is reached and throws. No warning is printed in that case, and found keeps the false it was
// given.
TEST(ConfigWriteByName, UnconvertibleTextsThrowAndStoreNothing) {
    struct Case {
        const char* name;
        const char* value;
        Throws error;
    };
    const Case cases[] = {
        {"i_rescaler.config.res_height", "zz", Throws::kInvalid},
        {"i_rescaler.config.res_hfilt_coefset", "", Throws::kInvalid},
        {"i_rescaler.config.res_hfilt_coefset", ",5", Throws::kInvalid},
        {"i_rescaler.config.res_hfilt_coefset", "100000000", Throws::kRange},
        {"i_hcoeff[zz]", "1", Throws::kInvalid},
        {"i_hcoeff[100000000]", "1", Throws::kRange},
        {"i_hcoeff[7FF]", "-", Throws::kInvalid},
    };
    for (const Case& k : cases) {
        Config c;
        const std::string before = dump(c);
        bool found = false;
        CaptureStderr();
        // The exception is swallowed inside throws, so the capture is still ended on the next
        // line.
        EXPECT_EQ(throws([&] { c.write(k.name, k.value, found); }), k.error) << k.name;
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_FALSE(found);
        EXPECT_EQ(dump(c), before);
    }
}

// The index in the name selects one entry, and the value is stored with all 32 bits as long as the
// mask is untouched.
TEST(ConfigWriteByName, TableEntries) {
    struct Case {
        const char* name;
        const char* value;
        // True for a write to hcoeff, false for vcoeff.
        bool horizontal;
        unsigned index;
        uint32_t expected;
    };
    const Case cases[] = {
        {"i_hcoeff[7FF]", "12", true, 0x7FF, 0x12},
        {"i_hcoeff[0]", "-1", true, 0, 0xFFFFFFFF},
        {"i_hcoeff[5]x", "9", true, 5, 9},
        {"i_vcoeff[0x7fe]", "abcdef01", false, 0x7FE, 0xABCDEF01},
        {"i_vcoeff[ +A]", "1", false, 0xA, 1},
    };
    for (const Case& k : cases) {
        Config c;
        bool found = false;
        EXPECT_FALSE(c.write(k.name, k.value, found));
        EXPECT_TRUE(found) << k.name;
        const auto& table = k.horizontal ? c.hcoeff : c.vcoeff;
        const auto& other = k.horizontal ? c.vcoeff : c.hcoeff;
        // Walks through both tables completely, so a write to a wrong index or to the other table
        // is caught.
        for (unsigned i = 0; i < Config::kCoeffTableSize; ++i) {
            ASSERT_EQ(table[i], i == k.index ? k.expected : 0u) << k.name << " " << i;
            ASSERT_EQ(other[i], 0u) << k.name << " " << i;
        }
    }
    Config c;
    // Stored entries are ANDed with the mask of their table: 12345678 & 00FF00FF leaves 00340078.
    c.vcoeff_mask = 0x00FF00FF;
    bool found = false;
    c.write("i_vcoeff[3]", "12345678", found);
    EXPECT_EQ(c.vcoeff[3], 0x00340078u);
}

// Builds a list of count items, 1000,1001,1002 and so on in hexadecimal, so each entry has a value
// of its own. If bad is given, it replaces the item at bad_at; an empty string is a valid choice
// and leaves an empty item, while null means no replacement.
std::string items(unsigned count, const char* bad = nullptr, unsigned bad_at = 0) {
    std::string text;
    // Large enough for a comma, four hex digits and the terminating null, as the counts used here
    // stay below 0x1800 + 2 in value.
    char buf[16];
    for (unsigned i = 0; i < count; ++i) {
        snprintf(buf, sizeof buf, "%s%X", i ? "," : "", 0x1000 + i);
        text += (bad && i == bad_at) ? std::string(i ? "," : "") + bad : buf;
    }
    return text;
}

// A table name with no index, or with index -1, takes the whole table at once, and the list must
// then have exactly 2048 items.
TEST(ConfigWriteByName, WholeTable) {
    for (const char* name : {"i_hcoeff", "i_vcoeff[-1]", "i_vcoeff[-1]junk"}) {
        Config c;
        bool found = false;
        EXPECT_FALSE(c.write(name, items(2048), found));
        EXPECT_TRUE(found) << name;
        // The third character is the h or v that tells the two table names apart.
        const auto& table = name[2] == 'h' ? c.hcoeff : c.vcoeff;
        for (unsigned i = 0; i < Config::kCoeffTableSize; ++i)
            ASSERT_EQ(table[i], 0x1000 + i) << name << " " << i;
    }

    // A single item, a short list, and one item less and one more than the table holds. A list of
    // the wrong length is refused before anything is stored, so entry 0 stays 0.
    for (unsigned count : {1u, 2u, 2047u, 2049u}) {
        Config c;
        bool found = false;
        const std::string value = items(count);
        CaptureStderr();
        c.write("i_hcoeff", value, found);
        EXPECT_EQ(GetCapturedStderr(),
                  "WARNING: Can't write to i_hcoeff, index: -1 value: " + value + "\n");
        EXPECT_FALSE(found);
        EXPECT_EQ(c.hcoeff[0], 0u);
    }

    // A field register does not take 2048 items either.
    Config c;
    bool found = false;
    CaptureStderr();
    c.write("i_rescaler.config.res_height", items(2048), found);
    // The warning repeats the full value of 2048 items, so only its beginning is compared; rfind
    // with position 0 gives 0 exactly when the text starts with this prefix.
    EXPECT_EQ(GetCapturedStderr().rfind("WARNING: Can't write to i_rescaler.config.res_height, "
                                        "index: -1 value: 1000,1001,",
                                        0),
              0u);
    EXPECT_FALSE(found);
}

// A whole-table write is not all or nothing. Items are converted and stored one after the other,
// so a bad one at 100 leaves entries 0 to 99 written, the last of them as 1063, and the rest at 0.
// Since found stays false, a caller must not take that to mean that the table is unchanged.
TEST(ConfigWriteByName, WholeTableKeepsTheEntriesBeforeABadItem) {
    struct Case {
        const char* bad;
        unsigned at;
        Throws error;
    };
    // A bad item in the middle, an empty one near the start, and a too large one in the very last
    // place, where 2047 entries have already been stored.
    for (const Case& k : {Case{"zz", 100, Throws::kInvalid}, Case{"", 5, Throws::kInvalid},
                          Case{"100000000", 2047, Throws::kRange}}) {
        Config c;
        bool found = false;
        EXPECT_EQ(throws([&] { c.write("i_hcoeff", items(2048, k.bad, k.at), found); }), k.error);
        EXPECT_FALSE(found);
        for (unsigned i = 0; i < Config::kCoeffTableSize; ++i)
            ASSERT_EQ(c.hcoeff[i], i < k.at ? 0x1000 + i : 0u) << i;
    }
    // A leading comma is not counted: 2048 items after it make 2048 in all, and the first is empty.
    Config c;
    bool found = false;
    EXPECT_EQ(throws([&] { c.write("i_hcoeff", "," + items(2048), found); }), Throws::kInvalid);
    // The empty item is the first to be converted, so the write fails before it has stored an
    // entry.
    EXPECT_EQ(c.hcoeff[0], 0u);
}

// ---------------------------------------------------------------------------------------------
// Name lookup.

TEST(ConfigItem, FoundNames) {
    // Lists names that item resolves without a warning, covering flags, fields of several widths
    // and entries of both tables.
    struct Case {
        const char* name;
        // In the order address, shift, width, with the address in bytes and the other two in bits.
        Config::Item expected;
    };
    // Table entries lie four bytes apart, hcoeff from 2000 and vcoeff from 4000, so i_vcoeff[5] is
    // at 4014 and i_vcoeff[7ff] at 5FFC. The flags and reg_video_out_syncmode share the word at
    // 004: a flag is one bit at its own shift, the register name covers all 32 bits.
    const Case cases[] = {
        {"i_rescaler.config.filter_swap", {0x004, 6, 1}},
        {"i_rescaler.config.video_out_syncmode", {0x004, 0, 1}},
        {"i_rescaler.config.field_in_toggle_sel", {0x004, 5, 1}},
        {"i_rescaler.config.reg_video_out_syncmode", {0x004, 0, 32}},
        {"i_rescaler.config.res_irqstat", {0x000, 0, 12}},
        {"i_rescaler.config.res_blk_status", {0x068, 0, 32}},
        {"i_rescaler.config.res_hfilt_tinc", {0x018, 0, 24}},
        {"i_rescaler.config.res_vfilt_coefset", {0x024, 0, 4}},
        {"i_rescaler.config.res_height[-1]", {0x008, 0, 16}},
        {"i_rescaler.testing_config.user_rxact_outstanding_limit", {0x218, 0, 8}},
        {"i_rescaler.testing_config.user_nxt_rvalid_dly1", {0x22C, 0, 16}},
        {"i_rescaler.testing_config.user_nxt_wvalid_wready_dly9", {0x2A8, 0, 16}},
        {"i_rescaler.testing_config.user_nxt_default_wready_dly16", {0x304, 0, 16}},
        {"i_rescaler.top.scaler_bits", {0x400, 0, 8}},
        {"i_hcoeff[0]", {0x2000, 0, 32}},
        {"i_vcoeff[7ff]", {0x5FFC, 0, 32}},
        {"i_vcoeff[5]tail", {0x4014, 0, 32}},
    };
    for (const Case& k : cases) {
        const Config c;
        CaptureStderr();
        const Config::Item got = c.item(k.name);
        EXPECT_EQ(GetCapturedStderr(), "") << k.name;
        EXPECT_EQ(got.address, k.expected.address) << k.name;
        EXPECT_EQ(got.shift, k.expected.shift) << k.name;
        EXPECT_EQ(got.width, k.expected.width) << k.name;
    }
}

// A failed lookup gives a warning and an item that is zero throughout. Since address 0 with shift
// 0 also belongs to res_irqstat, callers have to test the width to detect the failure.
TEST(ConfigItem, NamesNotFound) {
    struct Case {
        const char* name;
        // The part of the name before the bracket, which is all the warning shows; the index is
        // not mentioned.
        const char* base;
    };
    const Case cases[] = {
        {"i_hcoeff", "i_hcoeff"},
        {"i_hcoeff[800]", "i_hcoeff"},
        {"i_hcoeff[-2]", "i_hcoeff"},
        {"i_rescaler.config", "i_rescaler.config"},
        {"i_rescaler.config.res_height[1]", "i_rescaler.config.res_height"},
        {"I_HCOEFF[0]", "I_HCOEFF"},
        {"i_rescaler.top.scaler_bitsX", "i_rescaler.top.scaler_bitsX"},
        {"", ""},
    };
    for (const Case& k : cases) {
        const Config c;
        CaptureStderr();
        const Config::Item got = c.item(k.name);
        EXPECT_EQ(GetCapturedStderr(),
                  std::string("WARNING: Wrong item access by name ") + k.base + "\n");
        EXPECT_EQ(got.address, 0u);
        EXPECT_EQ(got.shift, 0u);
        EXPECT_EQ(got.width, 0u);
    }
    const Config c;
    // An index that cannot be converted throws here as in the write, instead of being treated as a
    // name that was not found.
    EXPECT_THROW(c.item("i_hcoeff[zz]"), std::invalid_argument);
}

}  // namespace
