// Frame file reader: every record of the input until its end, once from a stream that
// can seek (as a file is read) and once from one that cannot.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>

#include "frame/frame.h"
#include "fuzz_support.h"

namespace {

// Hands out the bytes in order and refuses every seek.
class ForwardOnlyBuf : public std::streambuf {
  public:
    ForwardOnlyBuf(const uint8_t* data, size_t size) {
        char* p = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(p, p, p + size);
    }
};

void read_all_records(std::istream& in) {
    // Armed the way the script interpreter arms its frame files.
    in.exceptions(std::ios::failbit | std::ios::badbit);
    fuzz::run_model([&] {
        while (in.peek() != std::istream::traits_type::eof()) {
            FrameB<int> frame;
            frame.load(in);
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_model_streams();
    if (fuzz::sampleless_record_samples(data, size) > fuzz::kMaxSamplelessSamples) return -1;

    std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
    read_all_records(file);

    ForwardOnlyBuf buf(data, size);
    std::istream pipe(&buf);
    read_all_records(pipe);
    return 0;
}
