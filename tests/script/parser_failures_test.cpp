// Failures of the files a script run reads and writes, each run both through the interpreter
// and through the host's call: the result, the exact messages, and that every file that was
// there before is byte for byte as it was unless the run was meant to change it. Each run takes
// place in a child process, so that a file size or address space limit stays there.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/crossplatform.h"
#include "model/mem.h"
#include "model/top.h"
#include "quorix_scaler.h"
#include "script/parser.h"
#include "script_test_support.h"
#include "support/child_process.h"
#include "support/failing_allocation.h"
#include "support/half_width_unit.h"
#include "support/stream_failure.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Selects the entry point of run_route: interpreter calls parser_process on a Top and memory of
// its own, host goes through quorix_process_script. Both must give the same result, messages and
// files, so a case holds one set of expectations for the two.
enum class Route { interpreter, host };
// throwing_read puts a host read callback in place that raises an exception on every call; none
// leaves the read callback null.
enum class Callbacks { none, throwing_read };

// One row of the tables below. Rows are filled by position, so a new field belongs at the end with
// a default, or every row shifts. The defaulted fields can be left out, but only from the end: a
// row that sets script_missing must also spell out after and long_line.
struct FailureCase {
    const char* name;
    // The script; "@" stands for the test directory with its trailing '/', "<LONG>" for a line
    // of long_line characters.
    std::string script;
    // A leading '/' is the whole test for an absolute path. Such a path, as /dev/full, is handed
    // on unchanged and is not expected among the names in the test directory.
    std::string out_script;  // a name in the test directory, or an absolute path
    // s.txt and in.frm are written by the test body itself, ahead of these, so an entry with one
    // of those names would replace them.
    Files before;            // files in place before the run, unchanged unless listed in `after`
    // The target is stored as written, so a bare name such as real.frm is looked up beside the
    // link.
    Files links;             // symbolic links: name, target
    child_process::Limits limits;
    Callbacks callbacks;
    // 4 where the run ends early with an exception, 0 where it goes on to its end, even if a
    // command failed with a warning on the way.
    int result;
    // Compared as a whole, so an additional or repeated message fails the case too. Each '@' is
    // replaced, so a message cannot hold a literal one.
    std::string err;  // everything the run writes to stderr ("@" as in the script)
    // A name listed here and in before is checked against these bytes only. An output script
    // listed in neither is checked for being there, not for its contents.
    Files after{};    // files the run leaves, with their bytes
    // Any value but 0 also turns off the comparison of s.txt after the run, since the script on
    // disk then differs from the text in the row.
    uint64_t long_line = 0;
    bool script_missing = false;    // s.txt is not there
    bool no_output_script = false;  // the run leaves no output script where there was none
};

const std::string& kProgram = half_width_unit::kScript;
// A unit's output record is about 9 KiB; the limit stops it after 4 KiB and leaves room for
// the messages.
constexpr rlim_t kFileLimit = 4096;
// A limit of 0 means that the limit is not set.
const child_process::Limits kNoLimits{};
// The first member bounds the size of a written file in bytes, the second the additional address
// space.
const child_process::Limits kSmallFiles{kFileLimit, 0};
// 16 MiB, far below what its cases ask for: an image of FFFFFFFF bytes, almost 4 GiB, and a script
// line of 64 MiB.
const child_process::Limits kLittleMemory{0, rlim_t{16} << 20};

// Only 19 bytes, so a file cut off at the 4096 byte limit differs from it in length as well as in
// content.
const std::string kGood = "the good old bytes\n";
// The header names several fields but only one value follows, so reading runs out of text in the
// middle of the record.
const std::string kCutRecord = "#ISP1.width.height.depth.type.layers:\n2\n";
// Longer than both the file size limit and the 8192 byte image (hex 2000) that is meant to replace
// it, so a shortened or partly overwritten file shows.
const std::string kKeep12k(12288, 'k');
// Reads back every register of the block: about 1.3 KiB of output script.
const std::string kRegisterDump = "rr i_rescaler.config.\n";

// The '@' stays in the text until in_dir replaces it along with the rest of the expected messages.
// warning("ra 400") gives "WARNING: Wrong operation format in @s.txt (0): ra 400" and a newline;
// the default 0 is the script's first line.
std::string warning(const std::string& line, unsigned line_no = 0) {
    return "WARNING: Wrong operation format in @s.txt (" + std::to_string(line_no) + "): " + line +
           "\n";
}

// Failures that come from the system or from the names and contents of files. A failed memory
// image command is only warned about, so those rows carry on with result 0; where a second command
// follows, the file it writes proves that the run continued. Numbers in the scripts are
// hexadecimal: "rmh 0 8" covers 8 bytes and writes two words of 4 bytes, one to a line.
std::vector<FailureCase> cases() {
    // Fetched from the support code rather than spelled out; it goes into the expected message for
    // the frame file that ends too early.
    const std::string T = stream_failure_text();
    // The length must be given: built from the literal alone, the string would stop at the NUL and
    // be empty. A C path ends there too, so in.frm, mem.bin and sub.txt are in place under the
    // shortened names, and a run that cut the name would open them instead of reporting the full
    // one.
    const std::string nul("\0", 1);
    return {
        {"OutdataOverAGoodFileBeyondTheFileSizeLimit",
         kProgram + "outdata out.frm\nprocess\n",
         "out.txt",
         {{"out.frm", kGood}},
         {},
         kSmallFiles,
         Callbacks::none,
         4,
         "ERROR: unable to write the frame file @out.frm: File too large\n"},
        {"CaptureOverAGoodFileBeyondTheFileSizeLimit",
         kProgram + "outdata scaler8 cap.frm\nprocess\n",
         "out.txt",
         {{"cap.frm", kGood}},
         {},
         kSmallFiles,
         Callbacks::none,
         4,
         "ERROR: unable to write the frame file @cap.frm: File too large\n"},
        {"OutdataToAFullDevice",
         kProgram + "outdata /dev/full\nprocess\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: unable to write the frame file /dev/full: No space left on device\n"},
        {"CaptureToAFullDevice",
         kProgram + "outdata scaler8 /dev/full\nprocess\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: unable to write the frame file /dev/full: No space left on device\n"},
        {"OutdataThroughALinkReplacesTheFileItPointsTo",
         kProgram + "outdata link.frm\nprocess\n",
         "out.txt",
         {{"real.frm", kGood}},
         {{"link.frm", "real.frm"}},
         kSmallFiles,
         Callbacks::none,
         4,
         "ERROR: unable to write the frame file @link.frm: File too large\n"},
        {"MemoryImageBeyondTheFileSizeLimit",
         "rmb 0 2000 keep.bin\nrmh 0 8 next.hex\n",
         "out.txt",
         {{"keep.bin", kKeep12k}},
         {},
         kSmallFiles,
         Callbacks::none,
         0,
         "ERROR: Unable to write the memory image @keep.bin: File too large\n" +
             warning("rmb 0 2000 keep.bin"),
         {{"next.hex", "00000000\n00000000\n"}}},
        // A text image goes out in pieces; the first is refused.
        {"TextMemoryImageBeyondTheFileSizeLimit",
         "rmh 0 8000 keep.hex\nrmh 0 8 next.hex\n",
         "out.txt",
         {{"keep.hex", "1234ABCD\n"}},
         {},
         kSmallFiles,
         Callbacks::none,
         0,
         "ERROR: Unable to write the memory image @keep.hex: File too large\n" +
             warning("rmh 0 8000 keep.hex"),
         {{"next.hex", "00000000\n00000000\n"}}},
        // The output script meets the limit when its stream hands on a full buffer, inside a
        // read-back of a whole table, or only at the end of the run.
        {"OutputScriptBeyondTheFileSizeLimitInARun",
         "ra 400\nrr i_hcoeff\nra 404\n",
         "out.txt",
         {{"out.txt", kGood}},
         {},
         kSmallFiles,
         Callbacks::none,
         4,
         "ERROR: output script @out.txt: File too large in @s.txt (1): rr i_hcoeff\n"},
        {"OutputScriptBeyondTheFileSizeLimitAtItsEnd",
         kRegisterDump + kRegisterDump + kRegisterDump + kRegisterDump,
         "out.txt",
         {{"out.txt", kGood}},
         {},
         kSmallFiles,
         Callbacks::none,
         4,
         "ERROR: output script @out.txt: File too large\n"},
        {"MemoryImageBeyondTheMemory",
         "rmb 0 FFFFFFFF img.bin\nrmh 0 4 next.hex\n",
         "out.txt",
         {},
         {},
         kLittleMemory,
         Callbacks::none,
         0,
         "ERROR: Unable to write the memory image @img.bin: Cannot allocate memory\n" +
             warning("rmb 0 FFFFFFFF img.bin"),
         {{"next.hex", "00000000\n"}}},
        {"MemoryImageWithAThrowingReadCallback",
         "rmh 0 8 keep.hex\n",
         "out.txt",
         {{"keep.hex", "1234ABCD\n"}},
         {},
         kNoLimits,
         Callbacks::throwing_read,
         0,
         "ERROR: Memory read callback failed: host read failed\n" + warning("rmh 0 8 keep.hex")},
        {"NulInAMemoryImageToWrite",
         "rmh 0 8 nul" + nul + "x.hex\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         0,
         "ERROR: Unable to open the input file @nul" + nul + "x.hex\n" +
             warning("rmh 0 8 nul" + nul + "x.hex")},
        {"NulInAMemoryImageToRead",
         "wmb 0 mem.bin" + nul + "junk\nrmb 0 4 back.bin\n",
         "out.txt",
         {{"mem.bin", "\x01\x02\x03\x04"}},
         {},
         kNoLimits,
         Callbacks::none,
         0,
         "ERROR: Unable to open the input file @mem.bin" + nul + "junk\n" +
             warning("wmb 0 mem.bin" + nul + "junk"),
         {{"back.bin", std::string(4, '\0')}}},
        {"NulInAFrameFileToRead",
         "indata in.frm" + nul + "x\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: @in.frm" + nul + "x load: unable to open the input file \n\n"},
        {"NulInAFrameFileToWrite",
         kProgram + "outdata o.frm" + nul + "x\nprocess\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: FrameB save: unable to open the file @o.frm" + nul + "x\n"},
        {"NulInANestedScript",
         "script sub.txt" + nul + "x\n",
         "out.txt",
         {{"sub.txt", "ra 400\n"}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't open script file @sub.txt" + nul + "x\n"},
        {"CaptureOfAModuleThatIsNotThere",
         kProgram + "outdata scaler16 x.frm\nprocess\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         0,
         "WARNING: No output of module scaler16 in unit 0: @x.frm is not written\n"},
        {"RegisterNameThatIsNoNumber",
         "rr [zz]\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: stoi in @s.txt (0): rr [zz]\n",
         {{"out.txt", "rr "}}},
        {"FrameFileCutInsideItsTextLines",
         "indata cut.frm\n",
         "out.txt",
         {{"cut.frm", kCutRecord}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "WARNING: load from file: file is empty\nERROR: frame file @cut.frm: " + T +
             " in @s.txt (0): indata cut.frm\n"},
        {"OutputScriptOnAFullDeviceAtAReadBack",
         "ra 400\n",
         "/dev/full",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: output script /dev/full: No space left on device\n" + warning("ra 400") +
             "ERROR: output script /dev/full: No space left on device\n"},
        {"OutputScriptOnAFullDeviceAtItsEnd",
         "rr i_rescaler.top.scaler_bits\n",
         "/dev/full",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: output script /dev/full: No space left on device\n"},
        {"ScriptLineBeyondTheMemory",
         "ra 400\n<LONG>\nra 404\n",
         "out.txt",
         {},
         {},
         kLittleMemory,
         Callbacks::none,
         4,
         "ERROR: Can't read script file @s.txt (1): std::bad_alloc\n",
         {{"out.txt", "ra 00000400 0000000c\n"}},
         uint64_t{64} << 20},
    };
}

// Files of a run that are one file: the output script and a file the run reads or writes. The
// run ends with result 4 and leaves the output script's target as it was; a file that only the
// output script's name was given for stays absent.
std::vector<FailureCase> alias_cases() {
    // The read-back of address 400, as it stands in the output script when the run is stopped
    // after that command.
    const std::string ra400 = "ra 00000400 0000000c\n";
    // The line in a message is that of the command which touches the file. For a memory image that
    // is the command itself; for outdata it is the later process, because the frame file is
    // written there. "ra 400" ahead of the refused command gives the output script something to
    // lose or keep, which the expected bytes then show.
    return {
        {"OutputScriptThatIsTheScript",
         "ra 400\n",
         "s.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't open output script file @s.txt: it is the script itself\n"},
        {"OutputScriptThatLinksToTheScript",
         "ra 400\n",
         "link.txt",
         {},
         {{"link.txt", "s.txt"}},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't open output script file @link.txt: it is the script itself\n"},
        {"FrameFileThatIsTheOutputScript",
         "ra 400\nindata victim.frm\nprocess\n",
         "victim.frm",
         {{"victim.frm", kGood}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't read the output script @victim.frm as input in @s.txt (1): indata "
         "victim.frm\n"},
        {"MemoryImageThatIsTheOutputScript",
         "ra 400\nwmh 0 out.txt\nra 404\n",
         "out.txt",
         {{"out.txt", "0000000C\n"}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't read the output script @out.txt as input in @s.txt (1): wmh 0 out.txt\n"},
        {"NestedScriptThatIsTheOutputScript",
         "ra 400\nscript out.txt\n",
         "out.txt",
         {{"out.txt", "ra 404\n"}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't read the output script @out.txt as input in @s.txt (1): script out.txt\n"},
        {"OutdataOntoTheOutputScript",
         kProgram + "ra 400\noutdata out.txt\nprocess\n",
         "out.txt",
         {{"out.txt", kGood}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't write over the output script @out.txt in @s.txt (11): process\n"},
        // The output script's target is known by its name before it is made.
        {"OutdataOntoTheOutputScriptNotMadeYet",
         kProgram + "outdata out.txt\nprocess\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't write over the output script @out.txt in @s.txt (10): process\n",
         {},
         0,
         false,
         true},
        {"OutdataThroughALinkOntoTheOutputScript",
         kProgram + "outdata link.frm\nprocess\n",
         "out.txt",
         {{"out.txt", kGood}},
         {{"link.frm", "out.txt"}},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't write over the output script @link.frm in @s.txt (10): process\n"},
        {"CaptureOntoTheOutputScript",
         kProgram + "outdata scaler8 out.txt\nprocess\n",
         "out.txt",
         {{"out.txt", kGood}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't write over the output script @out.txt in @s.txt (10): process\n"},
        {"MemoryImageOntoTheOutputScript",
         "ra 400\nrmh 0 8 out.txt\nra 404\n",
         "out.txt",
         {{"out.txt", kGood}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't write over the output script @out.txt in @s.txt (1): rmh 0 8 out.txt\n"},
        {"MemoryImageOntoTheOutputScriptNotMadeYet",
         "ra 400\nrmb 0 8 out.txt\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't write over the output script @out.txt in @s.txt (1): rmb 0 8 out.txt\n",
         {},
         0,
         false,
         true},
        {"OutdataOntoTheRunningScript",
         kProgram + "outdata s.txt\nprocess\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't write over the running script @s.txt in @s.txt (10): process\n",
         {{"out.txt", ""}}},
        {"CaptureOntoTheRunningScript",
         kProgram + "ra 400\noutdata scaler12 s.txt\nprocess\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't write over the running script @s.txt in @s.txt (11): process\n",
         {{"out.txt", ra400}}},
        {"MemoryImageOntoTheRunningScript",
         "rmh 0 8 s.txt\n",
         "out.txt",
         {},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't write over the running script @s.txt in @s.txt (0): rmh 0 8 s.txt\n",
         {{"out.txt", ""}}},
        // A nested script, and the script that runs it, are running scripts too.
        {"MemoryImageOntoANestedScript",
         "script sub.txt\n",
         "out.txt",
         {{"sub.txt", "ra 400\nrmb 0 4 sub.txt\n"}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't write over the running script @sub.txt in @sub.txt (1): rmb 0 4 "
         "sub.txt\n",
         {{"out.txt", ra400}}},
        {"OutdataOntoTheScriptThatRunsANestedOne",
         kProgram + "script unit.txt\n",
         "out.txt",
         {{"unit.txt", "outdata s.txt\nprocess\n"}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't write over the running script @s.txt in @unit.txt (1): process\n",
         {{"out.txt", ""}}},
        // Not an alias: the output script of a run without a script is made empty, as always.
        {"OutputScriptOfAMissingScript",
         "",
         "precious.frm",
         {{"precious.frm", kGood}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't open script file @s.txt\n",
         {{"precious.frm", ""}},
         0,
         true},
        // Nor is a failure: the output script keeps what was written before it.
        {"OutputScriptOfAFailedRun",
         "ra 400\nscript missing.txt\nra 404\n",
         "out.txt",
         {{"out.txt", kGood}},
         {},
         kNoLimits,
         Callbacks::none,
         4,
         "ERROR: Can't open script file @missing.txt\n",
         {{"out.txt", ra400}}},
    };
}

// Test failures name the case, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Route.
void PrintTo(Route route, std::ostream* os) {
    *os << (route == Route::host ? "host call" : "interpreter");
}

// Whole files compared; a difference names the first byte that differs.
testing::AssertionResult same_bytes(const std::string& name, const std::string& have,
                                    const std::string& want) {
    // Equal strings return at once, so the search below always has a difference to find.
    if (have == want) return testing::AssertionSuccess();
    // Ends at the first unequal byte, or at the shorter length when one string begins with the
    // other: "abc" against "abd" gives 2, "ab" against "abc" gives 2 as well.
    size_t at = 0;
    while (at < have.size() && at < want.size() && have[at] == want[at]) ++at;
    return testing::AssertionFailure()
           << name << ": " << have.size() << " bytes where " << want.size()
           << " were expected, first difference at " << at;
}

// Works on its own copy, so the texts in the table keep their '@' for the next use. The directory
// must come with its trailing '/': "@s.txt" and "/tmp/t/" give "/tmp/t/s.txt".
std::string in_dir(std::string text, const std::string& dir) {
    for (size_t pos = text.find('@'); pos != std::string::npos; pos = text.find('@', pos)) {
        text.replace(pos, 1, dir);
        // Steps over the inserted directory. Without this, a '@' in the directory's own name would
        // be found again and replaced without end.
        pos += dir.size();
    }
    return text;
}

// The text of the exception reappears in the expected message after "Memory read callback failed:
// ", so the two must be changed together.
void throwing_read(void*, uint32_t, uint32_t) {
    throw std::runtime_error("host read failed");
}

using Param = std::tuple<FailureCase, Route>;

// Runs each row by each route. The child process hands back just two things, an exit code and its
// stderr; the files are then examined by the parent, which is not under the child's limits.
class ScriptFailure : public script_test::ScriptRun, public testing::WithParamInterface<Param> {
  protected:
    // Runs the script file into the output script the way the route does, in this process.
    static int run_route(Route route, const std::string& script, const std::string& out,
                         Callbacks callbacks) {
        // A null read callback is the normal case; the write callback is null on the host route in
        // every case.
        const quorix_mem_callback_t read =
            callbacks == Callbacks::throwing_read ? throwing_read : nullptr;
        if (route == Route::host) {
            // The host's call works on state kept between calls, so each run starts with a reset
            // and then sets its callbacks, null included.
            quorix_reset();
            quorix_set_memory_callbacks(read, nullptr);
            return quorix_process_script(script.c_str(), out.c_str(), 0, 0);
        }
        // Block and memory live for this one run, so nothing carries over to another.
        Top block;
        ExternalMemory memory;
        memory.read_callback = read;
        // Only exceptions derived from std::exception become result 4 here; another type would
        // leave this function.
        try {
            parser_process(script.c_str(), out.c_str(), false, false, block, memory);
        } catch (const std::exception& e) {
            report_unreported(e);  // as the host's call does
            return 4;
        }
        // Also reached when commands failed with no more than a warning.
        return 0;
    }

    // Lists the directory itself without descending. A symbolic link and the file it points to
    // count as two names.
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            found.insert(entry.path().filename().string());
        return found;
    }
};

// Sets up the directory, notes which names should be there afterwards, runs the script in a child
// and compares. The setup order matters: the names are taken once all input is in place and before
// the run can add to them.
TEST_P(ScriptFailure, LeavesEveryFileWholeAndSaysWhy) {
    const FailureCase& c = std::get<0>(GetParam());
    const Route route = std::get<1>(GetParam());
    // Where an address space limit cannot work (the address sanitizer maps far more than it
    // uses), an allocation of the limit's size or more is refused in its place.
    child_process::Limits limits = c.limits;
    // exchange turns the address space limit off and yields its old value, 16777216 for
    // kLittleMemory, as the size from which allocations fail. Otherwise the largest size_t stands
    // for no refusal. It works on the copy in limits, since the case is const.
    const std::size_t refused_from =
        limits.more_address_space != 0 && !child_process::address_space_limits_work()
            ? std::exchange(limits.more_address_space, 0)
            : std::numeric_limits<std::size_t>::max();

    // The directory name carries no trailing '/', which the '@' in scripts and messages stands
    // for.
    const std::string at = dir + "/";
    std::string script = in_dir(c.script, at);
    // Looked for after in_dir has run, so the search for '@' never has to pass over the 64 MiB
    // line.
    const size_t long_at = script.find("<LONG>");
    // 6 is the length of "<LONG>".
    if (long_at != std::string::npos) script.replace(long_at, 6, std::string(c.long_line, 'x'));
    // Left unwritten for a missing script, although the run is still given its path.
    if (!c.script_missing) write("s.txt", script);
    script.clear();
    // clear alone keeps the capacity. This asks for the long script's memory to be returned before
    // the child starts.
    script.shrink_to_fit();
    // Written for every case, used or not, and before the names are collected, so it is always
    // among the expected ones.
    half_width_unit::write_input(path("in.frm"));
    for (const auto& [name, bytes] : c.before) write(name, bytes);
    for (const auto& [name, target] : c.links) std::filesystem::create_symlink(target, path(name));
    // Holds the script, the inputs and the links. What the run itself should add is inserted
    // below; a name already present, such as an out.txt from before, changes nothing in a set.
    std::set<std::string> expected_names = names();
    const std::string out = c.out_script[0] == '/' ? c.out_script : path(c.out_script);
    // An output script is expected even from a run that fails, unless the row says that none is
    // left or the path lies outside the directory.
    if (c.out_script[0] != '/' && !c.no_output_script) expected_names.insert(c.out_script);
    for (const auto& [name, bytes] : c.after) expected_names.insert(name);

    // The path is the directory's name with ".err" added, so the file lies beside the directory
    // and does not turn up in names().
    const child_process::Outcome outcome = child_process::run(dir + ".err", limits, [&] {
        // Set inside the child, so the parent's own allocations, such as those for reading files
        // back, are not refused.
        failing_allocation::fail_from = refused_from;
        return run_route(route, path("s.txt"), out, c.callbacks);
    });

    EXPECT_EQ(outcome.exit_code, c.result);
    // The expected text gets the same directory as the script did, so paths are compared in full.
    EXPECT_EQ(outcome.err, in_dir(c.err, at));
    for (const auto& [name, bytes] : c.before) {
        // True when after lists the same file, as for precious.frm, which starts with kGood and
        // must end empty. Such a file is left to the loop over after.
        bool changes = false;
        for (const auto& [after_name, after_bytes] : c.after) changes |= after_name == name;
        if (!changes) {
            EXPECT_TRUE(same_bytes(name, read(name), bytes));
        }
    }
    for (const auto& [name, bytes] : c.after) EXPECT_TRUE(same_bytes(name, read(name), bytes));
    // A run that put a new file in the link's place, rather than writing through it, would leave a
    // regular file here.
    for (const auto& [name, target] : c.links) EXPECT_TRUE(std::filesystem::is_symlink(path(name)));
    if (c.long_line == 0 && !c.script_missing) {
        // Built anew from the row, because the copy in script was cleared before the run.
        EXPECT_EQ(read("s.txt"), in_dir(c.script, at));
    }
    // Compares whole sets, so a temporary file left behind fails as surely as an input that was
    // removed.
    EXPECT_EQ(names(), expected_names) << "no file comes or goes but those the run writes";
}

// GoogleTest needs names that are unique within a suite and made of letters, digits and
// underscores. The route is appended because each case appears twice, for example as
// OutdataToAFullDevice_ThroughTheHostCall.
std::string case_name(const testing::TestParamInfo<Param>& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Route::host
                                                            ? "_ThroughTheHostCall"
                                                            : "_ThroughTheInterpreter");
}

// Combine yields a tuple of case and route for every pairing, which is the type Param.
INSTANTIATE_TEST_SUITE_P(Script, ScriptFailure,
                         testing::Combine(testing::ValuesIn(cases()),
                                          testing::Values(Route::interpreter, Route::host)),
                         case_name);

INSTANTIATE_TEST_SUITE_P(Aliases, ScriptFailure,
                         testing::Combine(testing::ValuesIn(alias_cases()),
                                          testing::Values(Route::interpreter, Route::host)),
                         case_name);

}  // namespace
