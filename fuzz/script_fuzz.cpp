// Processing-script interpreter: the input is a script, run in a scratch directory that
// holds a small frame file, memory images in both forms and a nested script for it to
// name. Every file the script writes stays in that directory.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "fuzz_support.h"
#include "model/mem.h"
#include "model/top.h"
#include "script/parser.h"

namespace {

// Files of the scratch directory that a script may name.
const char kFrameFile[] = "in.frm";
const char kHexImage[] = "img.hex";
const char kBinImage[] = "img.bin";
const char kNestedScript[] = "sub.txt";
const char kScript[] = "fuzz.txt";
const char kOutScript[] = "fuzz.out";

// Files the model writes stay small, so a script that asks for gigabytes of output
// fails to write them (as on a full disk) instead of filling the disk.
constexpr rlim_t kMaxFileBytes = rlim_t{1} << 20;

// The top level of the model with one check before each unit: the frames gathered for
// the unit, scaled as the registers ask, stay within the harness's bound.
class BoundedTop : public Top {
  public:
    const Parser* parser = nullptr;

    void process_config_pre(const Config& cfg) override {
        Top::process_config_pre(cfg);
        if (parser == nullptr) return;
        for (const FrameB<int>& f : parser->in_frames) {
            if (fuzz::unit_too_large(cfg.res_owidth, cfg.res_oheight, f.width, f.height,
                                     f.layers)) {
                throw std::length_error("unit too large");
            }
        }
    }
};

void write_text(const fuzz::ScratchDir& dir, const char* name, const std::string& text) {
    fuzz::write_file(dir.file(name), text.data(), text.size());
}

// The fixed files, written again before every input since a script may replace them.
void fill(const fuzz::ScratchDir& dir) {
    FrameB<int> a(4, 3, 1, 8);
    for (uint64_t i = 0; i < a.data.size(); ++i) a.data[i] = static_cast<int>(i * 17 % 256);
    FrameB<int> b(3, 2, 3, 10);
    for (uint64_t i = 0; i < b.data.size(); ++i) b.data[i] = static_cast<int>(i * 61 % 1024);
    a.save(dir.file(kFrameFile), false, 0);
    b.save(dir.file(kFrameFile), true, 0);
    write_text(dir, kHexImage, "DEADBEEF\n00000001\n12345678\n");
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    fuzz::write_file(dir.file(kBinImage), bytes, sizeof bytes);
    write_text(dir, kNestedScript,
               "wr i_rescaler.config.res_owidth 2\n"
               "wr i_rescaler.config.res_oheight 2\n"
               "wr i_rescaler.config.res_hfilt_tinc 100000\n"
               "wr i_rescaler.config.res_vfilt_tinc 100000\n"
               "wr i_hcoeff[0] 40000000\n"
               "wr i_vcoeff[0] 40000000\n");
}

// Scripts name files by relative words only, so that nothing outside the directory is
// read or written.
bool stays_inside(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    return text.find_first_of("/\\") == std::string::npos && text.find("..") == std::string::npos;
}

// The memory model with one check before each read: a save reads its whole range as one
// transaction, bytes and bus words, whatever the memory holds. Like the zero samples of a
// type-0 record, a huge range is the model doing what it is told, so the harness refuses it
// before anything is allocated; the interpreter turns that into its usual warning.
class BoundedMemory : public Memory {
  public:
    static constexpr uint64_t kMaxReadBytes = uint64_t{1} << 24;

    void read(std::vector<MemTransaction>& transactions) const override {
        for (const MemTransaction& t : transactions)
            if (t.size > kMaxReadBytes) throw std::length_error("read beyond the harness's bound");
        Memory::read(transactions);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_model_streams();
    if (!stays_inside(data, size)) return -1;
    if (fuzz::sampleless_record_samples(data, size) > fuzz::kMaxSamplelessSamples) return -1;

    static const fuzz::ScratchDir dir;
    static const bool limited = [] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = std::min(limit.rlim_max, kMaxFileBytes);
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }();
    (void)limited;

    dir.clear();
    fill(dir);
    const std::string script = dir.file(kScript);
    fuzz::write_file(script, data, size);

    BoundedTop top;
    BoundedMemory memory;
    fuzz::run_model([&] {
        // The steps of parser_process, with the harness's bound watching each unit.
        Parser parser(top, memory, false, false);
        top.parser = &parser;
        parser.open_output(dir.file(kOutScript));
        parser.process_file(script);
        parser.close_output();
    });
    return 0;
}
