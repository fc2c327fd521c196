/*
 * Checks the text that Config::save produces: which lines appear, in what order, with how many hex
 * digits, and what is left behind in the stream and on stderr. The tests set registers by address
 * or through members, take the dump as text and compare it with literal lines; kFreshFieldLines
 * holds the 101 field lines of an untouched Config, and the two coefficient tables add the second
 * and the last line. The final tests close the loop by feeding dump lines back through the write
 * by name and by comparing them with item and the address read. A register added to the dump
 * therefore changes the array and the counts 101 and 103 together. Google Test allows one stderr
 * capture at a time, so each CaptureStderr is ended by GetCapturedStderr before the next begins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config_test_support.h"
#include "model/config.h"

namespace {

using config_test::dump;
using config_test::lines_of;
using config_test::mapped_words;
using config_test::table_text;
using config_test::width_mask;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Entry generator for table_text that ignores the index, so the expected table line has 0 in every
// position.
uint32_t zero(unsigned) {
    return 0;
}

// Dump of a fresh register set without its two table lines (second and last).
const char* const kFreshFieldLines[] = {
    "i_rescaler.config.reg_video_out_syncmode 00000000",
    "i_rescaler.config.clear_alarms 0",
    "i_rescaler.config.fbuffer_en 0",
    "i_rescaler.config.field_in_toggle_sel 0",
    "i_rescaler.config.filter_swap 0",
    "i_rescaler.config.res_axi_enable 0",
    "i_rescaler.config.res_axi_frame_read_cancel 0",
    "i_rescaler.config.res_axi_frame_read_on 0",
    "i_rescaler.config.res_axi_frame_write_cancel 0",
    "i_rescaler.config.res_axi_frame_write_on 0",
    "i_rescaler.config.res_bank0_control 00000000",
    "i_rescaler.config.res_bank1_control 00000000",
    "i_rescaler.config.res_bank2_control 00000000",
    "i_rescaler.config.res_blk_config 00000000",
    "i_rescaler.config.res_blk_status 00000000",
    "i_rescaler.config.res_fifo_rdlatency FFF",
    "i_rescaler.config.res_hbicontrol 00000004",
    "i_rescaler.config.res_height 0000",
    "i_rescaler.config.res_hfilt_coefset 0",
    "i_rescaler.config.res_hfilt_tinc 000000",
    "i_rescaler.config.res_imgrst 0",
    "i_rescaler.config.res_irqstat 000",
    "i_rescaler.config.res_line_offset 00000000",
    "i_rescaler.config.res_maxheight 07D0",
    "i_rescaler.config.res_maxwidth 07D0",
    "i_rescaler.config.res_oheight 0000",
    "i_rescaler.config.res_owidth 0000",
    "i_rescaler.config.res_vbicontrol 0000F000",
    "i_rescaler.config.res_vfilt_coefset 0",
    "i_rescaler.config.res_vfilt_tinc 000000",
    "i_rescaler.config.res_width 0000",
    "i_rescaler.config.stall_en 0",
    "i_rescaler.config.timeout_enable 0",
    "i_rescaler.config.video_out_syncmode 0",
    "i_rescaler.testing_config.tb_stall_en 0",
    "i_rescaler.testing_config.tb_stall_max_dur 0000",
    "i_rescaler.testing_config.tb_stall_max_int 0000",
    "i_rescaler.testing_config.tb_stall_min_dur 0000",
    "i_rescaler.testing_config.tb_stall_min_int 0000",
    "i_rescaler.testing_config.tb_vclk_vo_en 1",
    "i_rescaler.testing_config.user_allow_wdata_bfore_addr 1",
    "i_rescaler.testing_config.user_arvalid_arready_dly 0000",
    "i_rescaler.testing_config.user_awvalid_awready_dly 0000",
    "i_rescaler.testing_config.user_default_arready 1",
    "i_rescaler.testing_config.user_default_arready_dly 0000",
    "i_rescaler.testing_config.user_default_awready 1",
    "i_rescaler.testing_config.user_default_awready_dly 0000",
    "i_rescaler.testing_config.user_default_bvalid_dly 0000",
    "i_rescaler.testing_config.user_default_wready 1",
    "i_rescaler.testing_config.user_nxt_default_wready_dly1 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly10 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly11 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly12 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly13 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly14 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly15 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly16 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly2 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly3 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly4 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly5 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly6 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly7 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly8 0000",
    "i_rescaler.testing_config.user_nxt_default_wready_dly9 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly1 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly10 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly11 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly12 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly13 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly14 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly15 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly16 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly2 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly3 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly4 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly5 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly6 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly7 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly8 0000",
    "i_rescaler.testing_config.user_nxt_rvalid_dly9 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly1 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly10 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly11 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly12 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly13 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly14 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly15 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly16 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly2 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly3 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly4 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly5 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly6 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly7 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly8 0000",
    "i_rescaler.testing_config.user_nxt_wvalid_wready_dly9 0000",
    "i_rescaler.testing_config.user_read_rvalid_dly 0000",
    "i_rescaler.testing_config.user_rxact_outstanding_limit 08",
    "i_rescaler.testing_config.user_wxact_limit 08",
    "i_rescaler.top.scaler_bits 0C",
};

// Pins the complete dump of an untouched Config, order included. Values such as 07D0 for
// res_maxwidth or 1 for user_default_wready show that a fresh set is not all zero.
TEST(ConfigDump, FreshRegisterSet) {
    const Config c;
    std::ostringstream os;
    CaptureStderr();
    EXPECT_TRUE(c.save(os, ""));
    EXPECT_EQ(GetCapturedStderr(), "");
    const std::string text = os.str();
    // back() on an empty string is undefined, so an empty dump has to stop the test here.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');

    std::vector<std::string> lines = lines_of(text);
    // ASSERT rather than EXPECT, because the indexes 1 and 102 below are only valid with 103
    // lines.
    ASSERT_EQ(lines.size(), 103u);
    EXPECT_EQ(lines[1], "i_hcoeff " + table_text(zero));
    EXPECT_EQ(lines[102], "i_vcoeff " + table_text(zero));
    // The last line goes first. Erasing index 1 before it would move the last line to 101, and
    // begin() + 102 would then be the end iterator, which must not be erased.
    lines.erase(lines.begin() + 102);
    lines.erase(lines.begin() + 1);
    EXPECT_EQ(lines,
              std::vector<std::string>(std::begin(kFreshFieldLines), std::end(kFreshFieldLines)));
}

// Each value is padded with zeros to the digits its field width needs: 8 bits give 05, 24 bits
// give ABCDEF, 32 bits give eight digits. The filters are shortened names, picked so that exactly
// one line starts with each of them.
TEST(ConfigDump, ValuesAndDigitCounts) {
    Config c;
    // Only seven bits of this word are kept, so the dump shows 0000007F, and filter_swap, which is
    // bit 6 of the same word, shows 1.
    c.write(0x004, 0xFFFFFFFF);
    c.write(0x018, 0xABCDEF);
    c.write(0x01C, 0xA);
    c.write(0x03C, 0xABC);
    c.write(0x400, 0x5);
    c.hcoeff[0x1A] = 0xDEADBEEF;
    c.vcoeff[5] = 0x12;
    // The field is 12 bits wide, so three digits are the minimum and not a limit: 000 when fresh,
    // 1FFF here.
    c.res_irqstat = 0x1FFF;  // a module's status wider than the field is written in full
    // The index in a filter is hexadecimal in either letter case, with or without 0x, and the line
    // is printed with the plain upper-case form: 1a comes back as [1A], 0x5 as [5]. Text after the
    // closing bracket is ignored, and so is an index on a field register, as res_width[3] shows.
    const std::pair<const char*, const char*> cases[] = {
        {"i_rescaler.config.reg", "i_rescaler.config.reg_video_out_syncmode 0000007F\n"},
        {"i_rescaler.config.res_hfilt_tinc", "i_rescaler.config.res_hfilt_tinc ABCDEF\n"},
        {"i_rescaler.config.res_hfilt_co", "i_rescaler.config.res_hfilt_coefset A\n"},
        {"i_rescaler.config.res_fifo", "i_rescaler.config.res_fifo_rdlatency ABC\n"},
        {"i_rescaler.config.res_irq", "i_rescaler.config.res_irqstat 1FFF\n"},
        {"i_rescaler.config.filter_swap", "i_rescaler.config.filter_swap 1\n"},
        {"i_rescaler.top", "i_rescaler.top.scaler_bits 05\n"},
        {"i_hcoeff[1A]", "i_hcoeff[1A] DEADBEEF\n"},
        {"i_hcoeff[1a]", "i_hcoeff[1A] DEADBEEF\n"},
        {"i_vcoeff[0x5]x", "i_vcoeff[5] 00000012\n"},
        {"i_vcoeff[7FF]", "i_vcoeff[7FF] 00000000\n"},
        {"i_rescaler.config.res_width[3]", "i_rescaler.config.res_width 0000\n"},
    };
    for (const auto& [filter, expected] : cases) EXPECT_EQ(dump(c, filter), expected) << filter;
}

// Cuts each fresh line at its first blank and keeps the order of the array. The Filters test uses
// the result for a filter that selects all fields but no table.
std::vector<std::string> all_field_names() {
    std::vector<std::string> names;
    for (const std::string line : kFreshFieldLines) names.push_back(line.substr(0, line.find(' ')));
    return names;
}

// A filter selects by prefix, and its index matters to the tables alone. The result tells whether
// some name matched, not whether a line was written: i_hcoeff[800] matches the table, warns about
// the index, writes nothing and still gives true.
TEST(ConfigDump, Filters) {
    struct Case {
        const char* filter;
        std::vector<std::string> names;  // name part of every line, in order
        // Complete stderr text, where an empty string means that no warning may appear.
        const char* warning;
        bool result;
    };
    // This name is also the start of dly10 to dly16, so the filter yields eight lines, in text
    // order and not in numeric order. The cases below keep only its c_str() pointer, so the string
    // has to outlive them and stay unchanged.
    const std::string rvalid = "i_rescaler.testing_config.user_nxt_rvalid_dly1";
    // A negative index such as -5 selects the whole table, just as no index does. The index 800 is
    // one past the last entry 7FF; with i_[800]junk both tables match the prefix i_ and each gives
    // its own warning, while all fields are still dumped. Warnings about unmatched names print the
    // index in decimal, so x[10] is reported as 16, and -1 stands for no index.
    const Case cases[] = {
        {"i_rescaler.config.res_h",
         {"i_rescaler.config.res_hbicontrol", "i_rescaler.config.res_height",
          "i_rescaler.config.res_hfilt_coefset", "i_rescaler.config.res_hfilt_tinc"},
         "",
         true},
        {rvalid.c_str(),
         {rvalid, rvalid + "0", rvalid + "1", rvalid + "2", rvalid + "3", rvalid + "4",
          rvalid + "5", rvalid + "6"},
         "",
         true},
        {"i_h", {"i_hcoeff"}, "", true},
        {"i_hcoeff[A]", {"i_hcoeff[A]"}, "", true},
        {"i_hcoeff[-5]", {"i_hcoeff"}, "", true},
        {"i_hcoeff[800]", {}, "WARNING: Read LUT index is out of range in i_hcoeff[800]\n", true},
        {"i_[800]junk", all_field_names(),
         "WARNING: Read LUT index is out of range in i_[800]junk\n"
         "WARNING: Read LUT index is out of range in i_[800]junk\n",
         true},
        {"I_HCOEFF", {}, "WARNING: Can't save I_HCOEFF index -1\n", false},
        {"i_rescaler.top.scaler_bitsX",
         {},
         "WARNING: Can't save i_rescaler.top.scaler_bitsX index -1\n",
         false},
        {"x[10]", {}, "WARNING: Can't save x index 16\n", false},
    };
    for (const Case& k : cases) {
        const Config c;
        std::ostringstream os;
        CaptureStderr();
        EXPECT_EQ(c.save(os, k.filter), k.result) << k.filter;
        EXPECT_EQ(GetCapturedStderr(), k.warning) << k.filter;
        std::vector<std::string> names;
        // Only the name part is compared; for a table entry it includes the bracket, which tells
        // i_hcoeff[A] from a line with the whole table.
        for (const std::string& line : lines_of(os.str()))
            names.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(names, k.names) << k.filter;
    }
}

// With no name before the bracket every line matches, so the dump keeps its 103 lines and its
// order. The two tables shrink to one entry each, while the fields are written as usual.
TEST(ConfigDump, IndexFilterGivesEntryLinesOfBothTables) {
    Config c;
    c.hcoeff[5] = 0xA;
    c.vcoeff[5] = 0xB;
    const std::vector<std::string> lines = lines_of(dump(c, "[5]"));
    ASSERT_EQ(lines.size(), 103u);
    EXPECT_EQ(lines[0], kFreshFieldLines[0]);
    EXPECT_EQ(lines[1], "i_hcoeff[5] 0000000A");
    EXPECT_EQ(lines[102], "i_vcoeff[5] 0000000B");
}

// After save the stream is back in decimal, its fill character is '0' whatever it was before, and
// showbase is as the caller set it. Callers that need another fill have to set it again.
TEST(ConfigDump, StreamStateAfterwards) {
    const Config c;
    // One filter that matches and one that matches nothing, because the state must be the same on
    // both ways out of save.
    for (const char* filter : {"i_rescaler.config.res_width", "nothing"}) {
        std::ostringstream os;
        os << std::showbase;
        os.fill('*');
        CaptureStderr();
        c.save(os, filter);
        // Ends the capture and drops the text; the warning for the unmatched filter is tested
        // elsewhere.
        GetCapturedStderr();
        // Removes the dump text but leaves flags and fill alone, so the next output shows exactly
        // the state that save left.
        os.str("");
        // If the base were still hexadecimal, this would print 0xff because showbase is on.
        os << 255 << ' ';
        // The width holds for the next output only, so it is set after the blank. The 7 then
        // becomes 0007 and makes the fill character visible.
        os.width(4);
        os << 7;
        EXPECT_EQ(os.str(), "255 0007") << filter;
        EXPECT_EQ(os.fill(), '0');
        EXPECT_TRUE(os.flags() & std::ios_base::showbase);  // other flags are the caller's
    }
}

// The index is converted before the stream is touched. The text zz is no number, and 80000000 is
// one more than an int can hold.
TEST(ConfigDump, BadIndexThrowsBeforeAnythingIsWritten) {
    const Config c;
    for (const char* filter : {"i_hcoeff[zz]", "[80000000]"}) {
        std::ostringstream os;
        // The same number is written before and after the failed call. A stream left in
        // hexadecimal would print the second one as a, and partial output would stand between the
        // two.
        os << 10;
        CaptureStderr();
        EXPECT_ANY_THROW(c.save(os, filter));
        EXPECT_EQ(GetCapturedStderr(), "");
        os << 10;
        EXPECT_EQ(os.str(), "1010") << "stream state untouched";
    }
    std::ostringstream os;
    // Pins the exception type for a text that is no number; the loop accepts any type.
    EXPECT_THROW(c.save(os, "i_hcoeff[zz]"), std::invalid_argument);
}

// Feeds every dump line back through the write by name.
void replay(Config& c, const std::string& text, std::string& warnings) {
    // The capture spans all lines, so the warnings of refused writes arrive as one text in dump
    // order.
    CaptureStderr();
    for (const std::string& line : lines_of(text)) {
        // The first blank ends the name; everything after it is the value, which for a whole table
        // is the full item list.
        const size_t blank = line.find(' ');
        bool found = false;
        // The found flag is not looked at, since a refused line already shows up as a warning.
        c.write(line.substr(0, blank), line.substr(blank + 1), found);
    }
    // Replaces the earlier content, so a second replay with the same string does not accumulate.
    warnings = GetCapturedStderr();
}

// A dump can serve as input for the write by name: every line is accepted except those of the two
// status registers. Their warnings are expected with zero values because the source never sets
// them, which is also why the two dumps can be equal in the end.
TEST(ConfigDump, DumpReplaysIntoTheSameRegisterSet) {
    const char* const kReadOnlyWarnings =
        "WARNING: Can't write to i_rescaler.config.res_blk_status, index: -1 value: 00000000\n"
        "WARNING: Can't write to i_rescaler.config.res_irqstat, index: -1 value: 000\n";

    // The fixed seed gives the same register values on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    Config source;
    for (const auto& w : mapped_words())
        if (w.writable) source.write(w.address, static_cast<uint32_t>(rng()));
    for (unsigned i = 0; i < Config::kCoeffTableSize; ++i) {
        source.hcoeff[i] = static_cast<uint32_t>(rng());
        source.vcoeff[i] = static_cast<uint32_t>(rng());
    }
    const std::string text = dump(source);
    // Checks the line count first, so a truncated dump cannot pass as a successful round trip.
    ASSERT_EQ(lines_of(text).size(), 103u);

    Config copy;
    std::string warnings;
    replay(copy, text, warnings);
    EXPECT_EQ(warnings, kReadOnlyWarnings);
    EXPECT_EQ(dump(copy), text);
    // Compares by address as well, which does not depend on the dump being right. The flag word is
    // written more than once in the replay, first as a whole and then flag by flag, and must still
    // end with the source value.
    for (const auto& w : mapped_words()) EXPECT_EQ(copy.read(w.address), source.read(w.address));
    EXPECT_EQ(copy.hcoeff, source.hcoeff);
    EXPECT_EQ(copy.vcoeff, source.vcoeff);

    // Entry lines replay too.
    Config entries;
    replay(entries, dump(source, "[7FF]"), warnings);
    EXPECT_EQ(entries.hcoeff[0x7FF], source.hcoeff[0x7FF]);
    EXPECT_EQ(entries.vcoeff[0x7FF], source.vcoeff[0x7FF]);
    // The neighbouring entry is random in the source, so a 0 here shows that only the named entry
    // was written.
    EXPECT_EQ(entries.hcoeff[0x7FE], 0u);
}

// Lookup, address map and dump describe each register the same way.
TEST(ConfigDump, LookupAgreesWithAddressAndDump) {
    // Random values keep a wrong shift or address from going unnoticed, as it could if the fields
    // were all zero.
    std::mt19937 rng(11);
    Config c;
    for (const auto& w : mapped_words())
        if (w.writable) c.write(w.address, static_cast<uint32_t>(rng()));
    unsigned checked = 0;
    for (const std::string& line : lines_of(dump(c))) {
        const std::string name = line.substr(0, line.find(' '));
        // A table name without an index has no single address, so item cannot describe it.
        if (name == "i_hcoeff" || name == "i_vcoeff") continue;
        const Config::Item item = c.item(name);
        // Width 0 is how item reports a name it did not find, so the checks below would mean
        // nothing.
        ASSERT_NE(item.width, 0u) << name;
        // Cuts the field out of its word: for filter_swap with shift 6 and width 1, a word of 0x40
        // gives 1.
        const uint32_t field = (c.read(item.address) >> item.shift) & width_mask(item.width);
        EXPECT_EQ(field, std::stoul(line.substr(line.find(' ') + 1), nullptr, 16)) << name;
        // The line is name, one blank and digits, so the rest of its length is the digit count.
        // The width is rounded up to whole hex digits: 1 bit gives 1, 12 bits give 3, 24 bits give
        // 6.
        EXPECT_EQ(line.size() - name.size() - 1, (item.width + 3) / 4) << name;
        ++checked;
    }
    // 103 lines less the two tables. Without this count the test would also pass on a dump with
    // missing lines.
    EXPECT_EQ(checked, 101u);
}

}  // namespace
