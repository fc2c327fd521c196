// Frame file records: "#ISP1..." tag line, five decimal lines, little-endian samples with the
// layers of each pixel side by side.
#include <cstring>
#include <fstream>
#include <istream>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "model/crossplatform.h"

namespace {

constexpr char kRecordTag[] = "#ISP1.width.height.depth.type.layers:";
constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kMaxSampleBits = 32;
// Sample bytes are read in pieces of this size, so memory grows only with bytes really present.
constexpr uint64_t kReadChunk = uint64_t{1} << 20;

// Smallest power of two of bytes that holds d bits, at least one.
unsigned bytes_for_depth(unsigned d) {
    unsigned b = 1;
    while (b * kBitsPerByte < d) b *= 2;
    return b;
}

// One line without its line feed; false when the stream ends or fails (armed or not).
bool read_line(std::istream& in, std::string& line) {
    try {
        if (!std::getline(in, line)) return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Decimal conversion as the standard text-to-int conversion does it.
bool parse_int(const std::string& text, int& value) {
    try {
        value = std::stoi(text);
    } catch (const std::logic_error&) {
        return false;
    }
    return true;
}

// Bytes between the read position and the end of the stream; -1 when the stream cannot seek.
int64_t bytes_remaining(std::istream& in) {
    std::streambuf* buf = in.rdbuf();
    if (buf == nullptr) return -1;
    const std::streampos here = buf->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (here == std::streampos(-1)) return -1;
    const std::streampos end = buf->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    buf->pubseekpos(here, std::ios_base::in);
    if (end == std::streampos(-1) || end < here) return -1;
    return static_cast<int64_t>(end - here);
}

// Reads exactly n bytes; false when the stream ends early or fails (armed or not).
bool read_bytes(std::istream& in, std::vector<unsigned char>& out, uint64_t n) {
    out.clear();
    try {
        while (out.size() < n) {
            const uint64_t piece = std::min(kReadChunk, n - out.size());
            const size_t at = out.size();
            out.resize(at + piece);
            in.read(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(piece));
            if (static_cast<uint64_t>(in.gcount()) != piece || !in) return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

template <>
void FrameB<int>::save(const std::string& path, bool append, uint8_t bits) const {
    const unsigned d = bits != 0 ? bits : depth;
    const unsigned b = bytes_for_depth(d);
    std::ofstream out(
        path, std::ios::binary | std::ios::out | (append ? std::ios::app : std::ios::trunc));
    if (!out) MODEL_ERROR("FrameB save: unable to open the file " << path);
    if (d > kMaxSampleBits) {
        MODEL_WARNING("FrameB save: bit depth " << d << " is wrong");
        return;
    }
    out.imbue(std::locale::classic());  // plain digits whatever the host's global locale
    out << kRecordTag << '\n'
        << width << '\n'
        << height << '\n'
        << d << '\n'
        << b * kBitsPerByte << '\n'
        << layers << '\n';
    if (data.empty()) return;
    // One row of pixels at a time, layers side by side.
    const uint64_t plane = width * height;
    std::vector<unsigned char> row(width * layers * b);
    for (uint64_t y = 0; y < height; ++y) {
        unsigned char* p = row.data();
        for (uint64_t x = 0; x < width; ++x) {
            for (uint64_t z = 0; z < layers; ++z) {
                const uint32_t v = static_cast<uint32_t>(data[x + width * y + plane * z]);
                for (unsigned i = 0; i < b; ++i) *p++ = static_cast<unsigned char>(v >> (8 * i));
            }
        }
        out.write(reinterpret_cast<const char*>(row.data()),
                  static_cast<std::streamsize>(row.size()));
    }
}

template <>
void FrameB<int>::load(std::istream& in) {
    width = height = layers = 0;
    data.clear();

    std::string line;
    int field[5] = {};  // width, height, depth, type, layers
    bool ok = read_line(in, line);
    for (int i = 0; ok && i < 5; ++i) ok = read_line(in, line) && parse_int(line, field[i]);
    if (!ok) {
        MODEL_WARNING("load from file: file is empty");
        return;
    }
    const int w = field[0], h = field[1], d = field[2], type = field[3], l = field[4];

    const unsigned t = static_cast<uint8_t>(type);
    if (t % kBitsPerByte != 0 || t > kMaxSampleBits)
        MODEL_ERROR("load from file: data type is incompatible");
    if (w < 0 || h < 0 || l < 0)
        MODEL_ERROR("load from file: negative frame size " << w << "x" << h << "x" << l);
    if (w == 0 || h == 0 || l == 0) return;

    const unsigned b = t / kBitsPerByte;
    uint64_t count = 0;
    uint64_t nbytes = 0;
    const bool overflow =
        __builtin_mul_overflow(static_cast<uint64_t>(w) * static_cast<uint64_t>(h),
                               static_cast<uint64_t>(l), &count) ||
        __builtin_mul_overflow(count, uint64_t{b}, &nbytes);
    const int64_t remaining = bytes_remaining(in);
    if (overflow || (remaining >= 0 && nbytes > static_cast<uint64_t>(remaining)))
        MODEL_ERROR("load from file: file is corrupted");

    std::vector<unsigned char> bytes;
    if (!read_bytes(in, bytes, nbytes)) MODEL_ERROR("load from file: file is corrupted");

    FrameB<int> f(static_cast<uint64_t>(w), static_cast<uint64_t>(h), static_cast<uint64_t>(l));
    const uint64_t plane = f.width * f.height;
    const unsigned char* p = bytes.data();
    for (uint64_t pix = 0; b != 0 && pix < plane; ++pix) {
        for (uint64_t z = 0; z < f.layers; ++z) {
            uint32_t v = 0;
            for (unsigned i = 0; i < b; ++i) v |= static_cast<uint32_t>(*p++) << (8 * i);
            f.data[pix + plane * z] = static_cast<int>(v);
        }
    }
    width = f.width;
    height = f.height;
    layers = f.layers;
    data = std::move(f.data);
    depth = static_cast<uint8_t>(d);
}
