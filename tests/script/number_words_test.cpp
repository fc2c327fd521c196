// Number texts as the register set and the script interpreter read them: one text, read by
// every caller, with what each makes of it.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "model/config.h"
#include "script/parser.h"
#include "script_test_support.h"

namespace {

using script_test::ScriptRun;

struct NumberCase {
    const char* what;
    std::string text;
    // A write by name of the 32-bit register i_rescaler.config.res_vbicontrol: the value stored
    // (hexadecimal), or the exception.
    const char* item;
    // The table name i_hcoeff[text]: the entry looked up (decimal), "none", or the exception.
    const char* index;
    // The data word of "wa": the value written (hexadecimal), or "skipped" when the line is.
    // Null where the text cannot be a word of a script line.
    const char* word;
    // The index word of "indata" on a file of three frames: the frames read (their first
    // samples), or the run's error.
    const char* frame_index;
};

// Word texts hold no blank, tab or line feed; a vertical tab stands for white space.
const NumberCase kNumberCases[] = {
    {"zero", "0", "0", "0", "0", "10"},
    {"hex_digits", "1f", "1F", "31", "1F", "11"},
    {"prefix", "0x1F", "1F", "31", "1F", "10"},
    {"upper_prefix_mixed_digits", "0X1aB", "1AB", "427", "1AB", "10"},
    {"prefix_alone", "0x", "0", "0", "0", "10"},
    {"prefix_before_no_digit", "0xg", "0", "0", "0", "10"},
    {"prefix_before_sign", "0x-1", "0", "0", "0", "10"},
    {"plus", "+2", "2", "2", "2", "12"},
    {"minus_one", "-1", "FFFFFFFF", "none", "FFFFFFFF", "10 11 12"},
    {"minus_zero", "-0", "0", "0", "0", "10"},
    {"minus_prefix", "-0x10", "FFFFFFF0", "none", "FFFFFFF0", "10"},
    {"two_signs", "+-1", "invalid_argument: stoul", "invalid_argument: stoi", "skipped",
     "not a number: +-1 in s.txt (0): indata f.frm +-1"},
    {"sign_alone", "-", "invalid_argument: stoul", "invalid_argument: stoi", "skipped",
     "not a number: - in s.txt (0): indata f.frm -"},
    {"no_digit", "zz", "invalid_argument: stoul", "invalid_argument: stoi", "skipped",
     "not a number: zz in s.txt (0): indata f.frm zz"},
    {"trailing_junk", "2zz", "2", "2", "2", "12"},
    {"leading_zeros", "00000000000000000002", "2", "2", "2", "12"},
    {"all_ones", "ffffffff", "FFFFFFFF", "out_of_range: stoi", "FFFFFFFF",
     "not a number: ffffffff in s.txt (0): indata f.frm ffffffff"},
    {"above_32_bits", "100000000", "out_of_range: stoul", "out_of_range: stoi", "skipped",
     "ERROR: Can't get frame 100000000 from file f.frm it has only 3 frames"},
    {"minus_above_32_bits", "-100000000", "out_of_range: stoul", "out_of_range: stoi", "skipped",
     "10 11 12"},
    {"far_above_32_bits", "12345678901234567890123456789", "out_of_range: stoul",
     "out_of_range: stoi", "skipped",
     "index out of range: 12345678901234567890123456789 in s.txt (0): "
     "indata f.frm 12345678901234567890123456789"},
    {"largest_index", "7fffffff", "7FFFFFFF", "none", "7FFFFFFF",
     "ERROR: Can't get frame 7 from file f.frm it has only 3 frames"},
    {"smallest_index", "-80000000", "80000000", "none", "80000000", "10 11 12"},
    {"past_largest_index", "80000000", "80000000", "out_of_range: stoi", "80000000",
     "ERROR: Can't get frame 80000000 from file f.frm it has only 3 frames"},
    {"largest_decimal_index", "2147483647", "out_of_range: stoul", "out_of_range: stoi", "skipped",
     "ERROR: Can't get frame 2147483647 from file f.frm it has only 3 frames"},
    {"past_largest_decimal_index", "2147483648", "out_of_range: stoul", "out_of_range: stoi",
     "skipped", "index out of range: 2147483648 in s.txt (0): indata f.frm 2147483648"},
    {"smallest_decimal_index", "-2147483648", "out_of_range: stoul", "out_of_range: stoi",
     "skipped", "10 11 12"},
    {"below_smallest_decimal_index", "-2147483649", "out_of_range: stoul", "out_of_range: stoi",
     "skipped", "index out of range: -2147483649 in s.txt (0): indata f.frm -2147483649"},
    {"leading_space", "\v1", "1", "1", "skipped",
     "not a number: \v1 in s.txt (0): indata f.frm \v1"},
    {"space_after_sign", "-\v1", "invalid_argument: stoul", "invalid_argument: stoi", "skipped",
     "not a number: -\v1 in s.txt (0): indata f.frm -\v1"},
    {"blank_first", " 1", "1", "1", nullptr, nullptr},
    {"empty", "", "invalid_argument: stoul", "none", nullptr, nullptr},
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.what;
}

std::string hex_text(unsigned long value) {
    std::ostringstream s;
    s << std::uppercase << std::hex << value;
    return s.str();
}

// What a caller made of a text, or the exception it raised.
template <class Read>
std::string outcome(Read read) {
    try {
        return read();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    }
}

class NumberWords : public ScriptRun, public ::testing::WithParamInterface<NumberCase> {
  protected:
    std::string without_dir(std::string text) const {
        const std::string prefix = dir + "/";
        for (size_t pos = text.find(prefix); pos != std::string::npos; pos = text.find(prefix))
            text.erase(pos, prefix.size());
        return text;
    }

    std::string script_word(const std::string& text) {
        const Result r = run("wa 34 0\nwa 34 " + text + "\nra 34\n");
        if (r.err.find("WARNING: Wrong operation format") != std::string::npos) return "skipped";
        return hex_text(std::stoul(r.out.substr(r.out.size() - 9), nullptr, 16));
    }

    // Reads the index word of an "indata" line on a run of its own, and returns the frames it
    // collected for the next unit.
    std::string script_frame_index(const std::string& text) {
        write_frames("f.frm",
                     {script_test::frame(1, 1, 1, 8, 10), script_test::frame(1, 1, 1, 8, 11),
                      script_test::frame(1, 1, 1, 8, 12)});
        write("s.txt", "indata f.frm " + text + "\n");
        Parser parser(top, memory, false, false);
        testing::internal::CaptureStderr();
        std::string what;
        try {
            parser.open_output(path("out.txt"));
            parser.process_file(path("s.txt"));
        } catch (const std::exception& e) {
            what = e.what();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        if (what == "ISP Model Error") {
            const size_t last = err.rfind("ERROR: ");
            return without_dir(err.substr(last, err.find('\n', last) - last));
        }
        if (!what.empty()) return without_dir(what);
        std::string firsts;
        for (const FrameB<int>& f : parser.in_frames)
            firsts += (firsts.empty() ? "" : " ") + std::to_string(f.data[0]);
        return firsts;
    }
};

TEST_P(NumberWords, EveryCallerKeepsItsReading) {
    const NumberCase& c = GetParam();
    Config config;
    EXPECT_EQ(outcome([&] {
                  bool found = false;
                  config.write("i_rescaler.config.res_vbicontrol", c.text, found);
                  return hex_text(config.res_vbicontrol);
              }),
              c.item);
    testing::internal::CaptureStderr();  // a lookup that finds nothing warns
    const std::string index = outcome([&] {
        const Config::Item item = config.item("i_hcoeff[" + c.text + "]");
        if (item.width == 0) return std::string("none");
        return std::to_string((item.address - Config::kHcoeffBase) / 4);
    });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(index, c.index);
    if (c.word == nullptr) return;
    EXPECT_EQ(script_word(c.text), c.word);
    EXPECT_EQ(script_frame_index(c.text), c.frame_index);
}

INSTANTIATE_TEST_SUITE_P(Numbers, NumberWords, ::testing::ValuesIn(kNumberCases),
                         [](const testing::TestParamInfo<NumberCase>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
