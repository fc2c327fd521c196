// Pieces shared by the fuzz targets: quiet model streams, a scratch directory and the
// scan that keeps huge sample-less frame records away from the targets that read them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>

namespace fuzz {

// Messages of the model go nowhere unless QUORIX_FUZZ_VERBOSE is set: a fuzzer runs
// millions of inputs, and a replay of one finding wants to see them.
inline void quiet_model_streams() {
    static bool done = false;
    if (done) return;
    done = true;
    if (std::getenv("QUORIX_FUZZ_VERBOSE") != nullptr) return;
    std::cerr.rdbuf(nullptr);
    std::cout.rdbuf(nullptr);
}

// Runs one input through the model; a failure the model reports (its own error or a
// standard exception such as a failed allocation) is a correct answer, not a finding.
template <class Body>
void run_model(Body&& body) {
    try {
        body();
    } catch (const std::exception&) {
    }
}

// Takes the fields of a structured input from its front; past the end every byte is 0.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // A little-endian number of the given count of bytes (at most 4).
    uint32_t number(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= uint32_t{byte()} << (8 * i);
        return v;
    }
    // Everything not taken yet.
    std::string rest() {
        const size_t at = pos_ < size_ ? pos_ : size_;
        pos_ = size_;
        return std::string(reinterpret_cast<const char*>(data_ + at), size_ - at);
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A private scratch directory, removed when the process ends.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quorix-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Removes everything the last input left behind.
    void clear() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
            std::filesystem::remove_all(entry.path(), ec);
        }
    }

  private:
    std::filesystem::path path_;
};

inline void write_file(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The frame reader's number conversion.
inline bool record_number(const std::string& line, long long& value) {
    try {
        value = std::stoi(line);
    } catch (const std::logic_error&) {
        return false;
    }
    return true;
}

// Total samples that records of type 0 declare, counting every line of the input as the
// possible start of a record. Such a record carries no sample bytes, yet the reader must
// give it all its (zero) samples; inputs that ask for huge ones are kept out, since that
// allocation is not backed by any data and would only measure the machine.
inline uint64_t sampleless_record_samples(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint64_t total = 0;
    for (size_t start = 0; start < text.size();) {
        size_t pos = text.find('\n', start);
        if (pos == std::string::npos) break;
        long long field[5] = {};
        bool ok = true;
        for (int i = 0; ok && i < 5; ++i) {
            // A last line without its line feed is still read, when it holds anything.
            const size_t next = std::min(text.find('\n', pos + 1), text.size());
            ok = next > pos + 1 && record_number(text.substr(pos + 1, next - pos - 1), field[i]);
            pos = next;
        }
        if (ok && static_cast<uint8_t>(field[3]) == 0 && field[0] > 0 && field[1] > 0 &&
            field[4] > 0) {
            const uint64_t n = static_cast<uint64_t>(field[0]) * static_cast<uint64_t>(field[1]);
            const uint64_t limit = uint64_t{1} << 62;
            total += n > limit / static_cast<uint64_t>(field[4])
                         ? limit
                         : n * static_cast<uint64_t>(field[4]);
            if (total > limit) total = limit;
        }
        start = text.find('\n', start) + 1;
    }
    return total;
}

constexpr uint64_t kMaxSamplelessSamples = uint64_t{1} << 24;

// Whether scaling a width x height x layers frame to the output size the registers ask
// for would give a pass more samples than the fuzzers allow. The registers may ask for up
// to 65535 x 65535 samples per layer; that is the model doing what it is told, so the
// harnesses keep it out of the fuzzer's memory budget instead of reporting it.
inline bool unit_too_large(uint64_t out_width, uint64_t out_height, uint64_t width, uint64_t height,
                           uint64_t layers) {
    constexpr uint64_t kMaxUnitSamples = uint64_t{1} << 16;
    const uint64_t largest =
        std::max({out_width * out_height, out_width * height, width * out_height});
    return largest * layers > kMaxUnitSamples;
}

}  // namespace fuzz
