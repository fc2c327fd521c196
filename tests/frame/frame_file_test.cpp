#include "frame/frame_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "frame/cpu_dispatch.h"
#include "frame/frame.h"
#include "frame/frame_test_util.h"
#include "support/param_name.h"
#include "support/refused_allocation.h"
#include "support/scratch_dir.h"

namespace {

using F32 = FrameB<int>;

class FrameFileTest : public testing::Test {
  protected:
    std::string file_bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write_file(const std::string& bytes) const {
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    // Opened the way the script reader opens frame files: raw bytes, failed reads throw.
    std::ifstream open_armed() const {
        std::ifstream in(path_, std::ios::binary);
        in.exceptions(std::ios::failbit | std::ios::badbit);
        return in;
    }

    ScratchDir dir_{"frame_file"};
    std::string path_ = dir_.file("frame.frm");
};

TEST_F(FrameFileTest, RecordLayoutOfTheSmallExample) {
    make_frame(2, 1, 1, {1, 2}, 8).save(path_, false, 0);
    const std::string expected = kTag + "2\n1\n8\n8\n1\n" + std::string("\x01\x02", 2);
    EXPECT_EQ(50u, expected.size());
    EXPECT_EQ(expected, file_bytes());
}

TEST_F(FrameFileTest, LayersOfEachPixelAreStoredSideBySide) {
    // Planes (1, 2, 3, 4) and (5, 6, 7, 8) of a 2 x 2 frame.
    make_frame(2, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 16).save(path_, false, 0);
    const std::string samples("\x01\0\x05\0\x02\0\x06\0\x03\0\x07\0\x04\0\x08\0", 16);
    EXPECT_EQ(kTag + "2\n2\n16\n16\n2\n" + samples, file_bytes());
    std::ifstream in = open_armed();
    F32 back;
    back.load(in);
    EXPECT_EQ(std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8}), back.data);
    EXPECT_EQ("2x2x2", back.size_str());
    EXPECT_EQ(16, back.depth);
}

struct DepthCase {
    uint8_t depth, bits;
    int sample;
    const char* lines;   // depth and type lines
    std::string stored;  // bytes of the sample
    int loaded;
};

class SampleWidthTest : public FrameFileTest, public testing::WithParamInterface<DepthCase> {};

TEST_P(SampleWidthTest, SavesTheLowBytesAndLoadsThemZeroExtended) {
    const DepthCase& c = GetParam();
    make_frame(1, 1, 1, {c.sample}, c.depth).save(path_, false, c.bits);
    EXPECT_EQ(kTag + "1\n1\n" + c.lines + "1\n" + c.stored, file_bytes());
    std::ifstream in = open_armed();
    F32 back;
    back.load(in);
    ASSERT_EQ(1u, back.data.size());
    EXPECT_EQ(c.loaded, back.data[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, SampleWidthTest,
    testing::Values(DepthCase{10, 0, -1, "10\n16\n", std::string("\xFF\xFF"), 65535},
                    DepthCase{24, 0, -5, "24\n32\n", std::string("\xFB\xFF\xFF\xFF"), -5},
                    DepthCase{0, 0, 7, "0\n8\n", std::string("\x07"), 7},
                    DepthCase{8, 12, 0x1234, "12\n16\n", std::string("\x34\x12"), 0x1234},
                    DepthCase{8, 0, 300, "8\n8\n", std::string("\x2C"), 44},
                    DepthCase{8, 17, 0x01020304, "17\n32\n", std::string("\x04\x03\x02\x01"),
                              0x01020304},
                    DepthCase{32, 0, INT_MIN, "32\n32\n", std::string("\0\0\0\x80", 4), INT_MIN}),
    [](const testing::TestParamInfo<DepthCase>& i) {
        using namespace param_name;
        return join({"depth" + dec(i.param.depth), "bits" + dec(i.param.bits)});
    });

TEST_F(FrameFileTest, DepthAbove32WarnsAndLeavesTheFileEmpty) {
    make_frame(1, 1, 1, {1}, 8).save(path_, false, 0);
    testing::internal::CaptureStderr();
    make_frame(1, 1, 1, {1}, 8).save(path_, false, 33);
    EXPECT_EQ("WARNING: FrameB save: bit depth 33 is wrong\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ("", file_bytes());
    F32 deep = make_frame(1, 1, 1, {1}, 200);
    testing::internal::CaptureStderr();
    deep.save(path_, true, 0);
    EXPECT_EQ("WARNING: FrameB save: bit depth 200 is wrong\n",
              testing::internal::GetCapturedStderr());
}

// Saving without append replaces whatever the file held, longer or shorter than the record,
// and appending after that adds to the new record only.
TEST_F(FrameFileTest, SaveReplacesEveryEarlierContentOfTheFile) {
    const F32 f = make_frame(2, 1, 2, {1, 2, 3, 4}, 12);
    const F32 g = make_frame(1, 1, 1, {9}, 8);
    f.save(path_, false, 0);
    const std::string record = file_bytes();
    g.save(path_, false, 0);
    const std::string small = file_bytes();
    for (const std::string& before :
         {std::string(), std::string(3, 'x'), std::string(record.size(), 'x'),
          record + record + std::string(5000, 'x'), small}) {
        write_file(before);
        f.save(path_, false, 0);
        EXPECT_EQ(file_bytes(), record) << before.size() << " bytes before";
        g.save(path_, true, 0);
        EXPECT_EQ(file_bytes(), record + small) << before.size() << " bytes before";
    }
    std::remove(path_.c_str());
    f.save(path_, false, 0);
    EXPECT_EQ(file_bytes(), record);
}

TEST_F(FrameFileTest, UnopenablePathFailsBeforeTheDepthCheck) {
    const std::string bad = dir_.file("no_such_dir/x.frm");
    EXPECT_EQ(error_line("FrameB save: unable to open the file " + bad),
              captured_error([&] { make_frame(1, 1, 1, {1}, 8).save(bad, false, 40); }));
    EXPECT_EQ(error_line("FrameB save: unable to open the file " + bad),
              captured_error([&] { make_frame(1, 1, 1, {1}, 8).save(bad, true, 0); }));
}

TEST_F(FrameFileTest, EmptyFrameIsSixLinesAndLoadsEmptyKeepingTheOldDepth) {
    F32(0, 4, 1, 9).save(path_, false, 0);
    EXPECT_EQ(kTag + "0\n4\n9\n16\n1\n", file_bytes());
    std::ifstream in = open_armed();
    F32 target = make_frame(1, 1, 1, {5}, 3);
    target.load(in);
    EXPECT_TRUE(target.data.empty());
    EXPECT_EQ(0u, target.width + target.height + target.layers);
    EXPECT_EQ(3, target.depth);
}

TEST_F(FrameFileTest, AppendedRecordsLoadInOrderThenTheEndWarns) {
    make_frame(2, 1, 1, {1, 2}, 8).save(path_, false, 0);
    make_frame(1, 2, 1, {300, 4}, 10).save(path_, true, 0);
    for (bool armed : {true, false}) {
        std::ifstream in = armed ? open_armed() : std::ifstream(path_, std::ios::binary);
        F32 a, b, c;
        a.load(in);
        b.load(in);
        EXPECT_EQ(std::vector<int>({1, 2}), a.data);
        EXPECT_EQ("1x2x1", b.size_str());
        EXPECT_EQ(std::vector<int>({300, 4}), b.data);
        EXPECT_EQ(10, b.depth);
        EXPECT_EQ(std::char_traits<char>::eof(), in.peek());
        testing::internal::CaptureStderr();
        c.load(in);
        EXPECT_EQ("WARNING: load from file: file is empty\n",
                  testing::internal::GetCapturedStderr());
        EXPECT_TRUE(c.data.empty());
    }
}

struct HeaderCase {
    const char* name;
    std::string record;
    const char* outcome;  // "ok", "warn" or the error message
    int depth;
    std::vector<int> samples;
};

class LoadHeaderTest : public FrameFileTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(LoadHeaderTest, ReadsOrRejectsTheRecord) {
    const HeaderCase& c = GetParam();
    write_file(c.record);
    std::ifstream in = open_armed();
    F32 f(1, 1, 1, 77);
    const std::string outcome = c.outcome;
    if (outcome == "ok" || outcome == "warn") {
        testing::internal::CaptureStderr();
        f.load(in);
        EXPECT_EQ(outcome == "ok" ? "" : "WARNING: load from file: file is empty\n",
                  testing::internal::GetCapturedStderr());
        EXPECT_EQ(c.depth, f.depth);
        EXPECT_EQ(c.samples, f.data);
    } else {
        EXPECT_EQ(error_line(outcome), captured_error([&] { f.load(in); }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, LoadHeaderTest,
    testing::Values(
        HeaderCase{"type264", kTag + "1\n1\n8\n264\n1\n\x05", "ok", 8, {5}},
        HeaderCase{"type12",
                   kTag + "1\n1\n8\n12\n1\n\x05",
                   "load from file: data type is incompatible",
                   0,
                   {}},
        HeaderCase{"type40",
                   kTag + "1\n1\n8\n40\n1\n\x05",
                   "load from file: data type is incompatible",
                   0,
                   {}},
        HeaderCase{"badtype_zero_size",
                   kTag + "0\n1\n8\n12\n1\n",
                   "load from file: data type is incompatible",
                   0,
                   {}},
        HeaderCase{"depth300", kTag + "1\n1\n300\n8\n1\n\x05", "ok", 44, {5}},
        HeaderCase{"blank_tag", "\n1\n1\n8\n8\n1\n\x05", "ok", 8, {5}},
        HeaderCase{"spaces_and_tail", kTag + "  2 px\n+1\n8\n8\n1\n\x05\x06", "ok", 8, {5, 6}},
        HeaderCase{"type24",
                   kTag + "2\n1\n24\n24\n1\n" + std::string("\x01\x02\xFF\xFF\xFF\xFF", 6),
                   "ok",
                   24,
                   {0xFF0201, 0xFFFFFF}},
        HeaderCase{"type0", kTag + "2\n1\n5\n0\n1\n", "ok", 5, {0, 0}},
        HeaderCase{"zero_layers", kTag + "2\n1\n5\n8\n0\n", "ok", 77, {}},
        HeaderCase{"not_a_number", kTag + "1\nx\n8\n8\n1\n\x05", "warn", 77, {}},
        HeaderCase{"out_of_int_range", kTag + "1\n1\n8\n8\n4294967297\n\x05", "warn", 77, {}},
        HeaderCase{"cut_in_lines", kTag + "1\n1\n8", "warn", 77, {}},
        HeaderCase{"nothing", "", "warn", 77, {}},
        HeaderCase{"cut_in_samples",
                   kTag + "3\n1\n16\n16\n1\n" + std::string("\x01\x00\x02", 3),
                   "load from file: file is corrupted",
                   0,
                   {}},
        HeaderCase{"more_than_remains",
                   kTag + "100000\n100000\n8\n8\n1\n\x01",
                   "load from file: file is corrupted",
                   0,
                   {}},
        HeaderCase{"huge_product",
                   kTag + "2147483647\n2147483647\n8\n32\n2147483647\n\x01",
                   "load from file: file is corrupted",
                   0,
                   {}},
        HeaderCase{"negative_width",
                   kTag + "-1\n1\n8\n8\n1\n\x01",
                   "load from file: negative frame size -1x1x1",
                   0,
                   {}},
        HeaderCase{"negative_layers",
                   kTag + "2\n0\n8\n8\n-3\n",
                   "load from file: negative frame size 2x0x-3",
                   0,
                   {}}),
    [](const testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.name); });

TEST_F(FrameFileTest, StreamStandsAfterTheRecordAfterATypeZeroRecord) {
    write_file(kTag + "2\n1\n5\n0\n1\n" + kTag + "1\n1\n8\n8\n1\n\x09");
    std::ifstream in = open_armed();
    F32 a, b;
    a.load(in);
    b.load(in);
    EXPECT_EQ(std::vector<int>({0, 0}), a.data);
    EXPECT_EQ(std::vector<int>({9}), b.data);
}

// A stream that cannot seek: the reader must still stop at the bytes really present.
class NoSeekBuf : public std::streambuf {
  public:
    explicit NoSeekBuf(std::string bytes) : bytes_(std::move(bytes)) {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

  private:
    std::string bytes_;
};

TEST(FrameFileStreamTest, UnseekableStreamsAreReadAndCheckedToo) {
    NoSeekBuf good(kTag + "2\n1\n8\n8\n1\n\x03\x04");
    std::istream in_good(&good);
    F32 f;
    f.load(in_good);
    EXPECT_EQ(std::vector<int>({3, 4}), f.data);

    for (bool armed : {false, true}) {
        NoSeekBuf cut(kTag + "100000\n100000\n8\n16\n1\n\x03\x04");
        std::istream in_cut(&cut);
        if (armed) in_cut.exceptions(std::ios::failbit | std::ios::badbit);
        EXPECT_EQ(error_line("load from file: file is corrupted"),
                  captured_error([&] { f.load(in_cut); }));
    }
}

// ---- sample conversion: every build against the plain form ----

class ConversionTest : public EachBuild {};

// Random layouts, including the ones without a fast form (3-byte samples, 5 layers), converted
// into the middle of a larger planar frame as the chunked reader does.
TEST_P(ConversionTest, UnpackAndPackMatchThePlainForms) {
    std::mt19937 rng(20261231);
    for (int iter = 0; iter < 400; ++iter) {
        const unsigned bytes = 1 + rng() % 4;
        const uint64_t layers = 1 + rng() % 5;
        const uint64_t pixels = rng() % 300;
        const uint64_t plane = pixels + rng() % 40;
        const uint64_t first = plane - pixels == 0 ? 0 : rng() % (plane - pixels + 1);
        const std::string label = std::to_string(bytes) + " bytes, " + std::to_string(layers) +
                                  " layers, " + std::to_string(pixels) + " pixels";

        std::vector<unsigned char> record(pixels * layers * bytes);
        for (auto& b : record) b = static_cast<unsigned char>(rng());
        std::vector<int> fast(plane * layers), plain;
        for (auto& v : fast) v = static_cast<int>(rng());
        plain = fast;
        SampleRange fast_range, plain_range;
        frame_file::unpack(record.data(), pixels, layers, bytes, fast.data() + first, plane,
                           &fast_range);
        frame_file::unpack_plain(record.data(), pixels, layers, bytes, plain.data() + first, plane,
                                 &plain_range);
        ASSERT_EQ(fast, plain) << label;
        ASSERT_EQ(fast_range.lo, plain_range.lo) << label;
        ASSERT_EQ(fast_range.hi, plain_range.hi) << label;

        std::vector<unsigned char> packed(record.size() + 8, 0xA5), packed_plain = packed;
        frame_file::pack(fast.data() + first, plane, pixels, layers, bytes, packed.data());
        frame_file::pack_plain(fast.data() + first, plane, pixels, layers, bytes,
                               packed_plain.data());
        ASSERT_EQ(packed, packed_plain) << label;
    }
}

INSTANTIATE_FOR_EACH_BUILD(ConversionTest);

// Records much larger than the reader's buffer, among them one whose single pixel is: every
// sample comes back, and a record cut off after its first buffer fails as corrupted.
TEST_F(FrameFileTest, LargeRecordsRoundTripAndFailWhenCutAfterTheFirstBuffer) {
    struct Case {
        uint64_t w, h, l;
        uint8_t depth;
    };
    std::mt19937 rng(7);
    for (const Case& c : {Case{301, 203, 3, 12}, Case{640, 480, 1, 8}, Case{1, 2, 70000, 32},
                          Case{257, 129, 4, 24}}) {
        FrameB<int> f(c.w, c.h, c.l, c.depth);
        const uint32_t mask = c.depth >= 32 ? ~0u : (1u << c.depth) - 1;
        for (int& v : f.data) v = static_cast<int>(rng() & mask);
        f.save(path_, false, 0);
        const std::string label = f.size_str();
        {
            std::ifstream in = open_armed();
            FrameB<int> g;
            g.load(in);
            EXPECT_EQ(g.size_str(), f.size_str()) << label;
            EXPECT_EQ(g.depth, c.depth) << label;
            EXPECT_EQ(g.data, f.data) << label;
        }
        const std::string whole = file_bytes();
        write_file(whole.substr(0, whole.size() - 1));
        std::ifstream in = open_armed();
        FrameB<int> g;
        EXPECT_EQ(error_line("load from file: file is corrupted"),
                  captured_error([&] { g.load(in); }))
            << label;
    }
}

// ---- allocation failures are not file errors ----

TEST(FrameFileAllocationFailure, WhileReadingIsReportedAsTheAllocationFailure) {
    for (const std::string& served :
         {std::string(), kTag + "2\n", kTag + "4\n1\n8\n8\n1\n" + std::string("\x01\x02", 2)}) {
        FailingBuf buf(served, [] { throw std::bad_alloc(); });
        std::istream in(&buf);
        in.exceptions(std::ios::failbit | std::ios::badbit);
        F32 f(1, 1, 1, 77);
        testing::internal::CaptureStderr();
        EXPECT_THROW(f.load(in), std::bad_alloc) << served.size() << " bytes served";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << served.size() << " bytes served";
    }
}

// A record without sample bytes may declare any size; one whose zero samples cannot be
// allocated fails with the allocation failure and leaves the stream after its header.
TEST_F(FrameFileTest, AllocationFailureTypeZeroRecordTooLargeToAllocate) {
    QUORIX_SKIP_UNLESS_REFUSED_ALLOCATIONS_FAIL();
    write_file(kTag + "65536\n65536\n8\n0\n65536\n");  // 2^48 samples
    std::ifstream in = open_armed();
    F32 f;
    testing::internal::CaptureStderr();
    EXPECT_THROW(f.load(in), std::bad_alloc);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("load from file"), std::string::npos);
    EXPECT_TRUE(f.empty());
}

}  // namespace
