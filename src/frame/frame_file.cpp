// Frame file records: "#ISP1..." tag line, five decimal lines, little-endian samples with the
// layers of each pixel side by side.
#include "frame/frame_file.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/cpu_dispatch.h"
#include "frame/frame.h"
#include "frame/output_file.h"
#include "frame/sample_shift.h"
#include "frame/sample_storage.h"
#include "model/crossplatform.h"

namespace frame_file {

void unpack_plain(const unsigned char* src, uint64_t pixels, uint64_t layers, unsigned bytes,
                  int* planar, uint64_t plane, SampleRange* range) {
    SampleRange r;
    for (uint64_t p = 0; p < pixels; ++p) {
        for (uint64_t z = 0; z < layers; ++z) {
            uint32_t v = 0;
            for (unsigned i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(*src++) << (8 * i);
            planar[p + plane * z] = static_cast<int>(v);
            widen(r, static_cast<int>(v));
        }
    }
    if (range) widen(*range, r);
}

void pack_plain(const int* planar, uint64_t plane, uint64_t pixels, uint64_t layers, unsigned bytes,
                unsigned char* dst) {
    for (uint64_t p = 0; p < pixels; ++p) {
        for (uint64_t z = 0; z < layers; ++z) {
            const uint32_t v = static_cast<uint32_t>(planar[p + plane * z]);
            for (unsigned i = 0; i < bytes; ++i) *dst++ = static_cast<unsigned char>(v >> (8 * i));
        }
    }
}

namespace {

// The fast forms move whole samples of a fixed width and layer count as unsigned integers of
// the sample's width, which is the record's byte order only on a little-endian processor; the
// compiler turns the fixed layer count into vector shuffles.
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <unsigned kBytes>
using Word =
    std::conditional_t<kBytes == 1, uint8_t, std::conditional_t<kBytes == 2, uint16_t, uint32_t>>;

template <unsigned kBytes, uint64_t kLayers>
QUORIX_KERNEL_INLINE void unpack_fixed(const unsigned char* __restrict src, uint64_t pixels,
                                       int* __restrict planar, uint64_t plane, SampleRange& range) {
    // The bounds in a local, so that the loop keeps them in registers.
    SampleRange r = range;
    for (uint64_t p = 0; p < pixels; ++p) {
        for (uint64_t z = 0; z < kLayers; ++z) {
            Word<kBytes> w;
            std::memcpy(&w, src + (p * kLayers + z) * kBytes, kBytes);
            const int v = static_cast<int>(w);
            planar[p + plane * z] = v;
            widen(r, v);
        }
    }
    range = r;
}

template <unsigned kBytes, uint64_t kLayers>
QUORIX_KERNEL_INLINE void pack_fixed(const int* __restrict planar, uint64_t plane, uint64_t pixels,
                                     unsigned char* __restrict dst) {
    for (uint64_t p = 0; p < pixels; ++p) {
        for (uint64_t z = 0; z < kLayers; ++z) {
            const auto v = static_cast<Word<kBytes>>(static_cast<uint32_t>(planar[p + plane * z]));
            std::memcpy(dst + (p * kLayers + z) * kBytes, &v, kBytes);
        }
    }
}

// Calls f with the sample width and layer count as constants for the common layouts; false
// for the others, which take the plain form.
template <class F>
QUORIX_KERNEL_INLINE bool with_layout(unsigned bytes, uint64_t layers, F&& f) {
    if (!kLittleEndian) return false;
    auto by_layers = [&](auto width) {
        switch (layers) {
            case 1:
                f(width, std::integral_constant<uint64_t, 1>());
                return true;
            case 2:
                f(width, std::integral_constant<uint64_t, 2>());
                return true;
            case 3:
                f(width, std::integral_constant<uint64_t, 3>());
                return true;
            case 4:
                f(width, std::integral_constant<uint64_t, 4>());
                return true;
            default:
                return false;
        }
    };
    switch (bytes) {
        case 1:
            return by_layers(std::integral_constant<unsigned, 1>());
        case 2:
            return by_layers(std::integral_constant<unsigned, 2>());
        case 4:
            return by_layers(std::integral_constant<unsigned, 4>());
        default:
            return false;
    }
}

struct Unpack {
    template <cpu_dispatch::Isa>
    static QUORIX_KERNEL_INLINE void run(const unsigned char* src, uint64_t pixels, uint64_t layers,
                                         unsigned bytes, int* planar, uint64_t plane,
                                         SampleRange* range) {
        const bool fast = with_layout(bytes, layers, [&](auto width, auto count) {
            unpack_fixed<decltype(width)::value, decltype(count)::value>(src, pixels, planar, plane,
                                                                         *range);
        });
        if (!fast) unpack_plain(src, pixels, layers, bytes, planar, plane, range);
    }
};

struct Pack {
    template <cpu_dispatch::Isa>
    static QUORIX_KERNEL_INLINE void run(const int* planar, uint64_t plane, uint64_t pixels,
                                         uint64_t layers, unsigned bytes, unsigned char* dst) {
        const bool fast = with_layout(bytes, layers, [&](auto width, auto count) {
            pack_fixed<decltype(width)::value, decltype(count)::value>(planar, plane, pixels, dst);
        });
        if (!fast) pack_plain(planar, plane, pixels, layers, bytes, dst);
    }
};

}  // namespace

void unpack(const unsigned char* src, uint64_t pixels, uint64_t layers, unsigned bytes, int* planar,
            uint64_t plane, SampleRange* range) {
    SampleRange r;
    run_kernel<Unpack>(src, pixels, layers, bytes, planar, plane, &r);
    if (range) widen(*range, r);
}

void pack(const int* planar, uint64_t plane, uint64_t pixels, uint64_t layers, unsigned bytes,
          unsigned char* dst) {
    run_kernel<Pack>(planar, plane, pixels, layers, bytes, dst);
}

}  // namespace frame_file

namespace {

constexpr char kRecordTag[] = "#ISP1.width.height.depth.type.layers:";
constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kMaxSampleBits = 32;
// Sample bytes move between the file and the frame through a buffer of about this size, small
// enough to stay in the processor's cache; a stream that cannot tell its length is read in
// pieces of this size too, so memory grows only with bytes really present.
constexpr uint64_t kChunkBytes = uint64_t{1} << 17;

// Smallest power of two of bytes that holds d bits, at least one.
unsigned bytes_for_depth(unsigned d) {
    unsigned b = 1;
    while (b * kBitsPerByte < d) b *= 2;
    return b;
}

// Pixels per buffer of about kChunkBytes: at least one, at most the frame's.
uint64_t chunk_pixels(uint64_t pixel_bytes, uint64_t plane) {
    return std::min(plane, std::max<uint64_t>(1, kChunkBytes / pixel_bytes));
}

// One line without its line feed; false when the stream ends or fails (armed or not). An
// allocation failure is no failure of the file and goes on as it is, and so does the failure
// of an armed stream's read (the stream is bad then): that is no end of the file.
bool read_line(std::istream& in, std::string& line) {
    try {
        if (!std::getline(in, line)) return false;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        if (in.bad()) throw;
        return false;
    }
    return true;
}

// Decimal conversion as the standard text-to-int conversion does it.
bool parse_int(const std::string& text, int& value) {
    try {
        value = std::stoi(text);
    } catch (const std::invalid_argument&) {
        return false;
    } catch (const std::out_of_range&) {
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

// Reads exactly n bytes into dst; false when the stream ends early or fails (armed or not).
// An allocation failure and the failed read of an armed stream go on as they are.
bool read_exact(std::istream& in, unsigned char* dst, uint64_t n) {
    try {
        in.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n));
        return static_cast<uint64_t>(in.gcount()) == n && in;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        if (in.bad()) throw;
        return false;
    }
}

// Reads exactly n bytes in pieces, growing `out` only by what arrives.
bool read_growing(std::istream& in, std::vector<unsigned char>& out, uint64_t n) {
    out.clear();
    while (out.size() < n) {
        const uint64_t piece = std::min(kChunkBytes, n - out.size());
        const size_t at = out.size();
        // Room grows geometrically, as the vector's own growth would.
        if (at + piece > out.capacity())
            reserve_samples(out, std::max<uint64_t>(at + piece, 2 * out.capacity()));
        out.resize(at + piece);
        if (!read_exact(in, out.data() + at, piece)) return false;
    }
    return true;
}

// Gives f (sizes set) its planar samples from the pixel-interleaved record bytes that follow in
// the stream, b bytes each; with b = 0 they stay 0. A stream that can tell its length has been
// checked to hold the bytes and is read straight through a small buffer; one that cannot is
// read first, so that memory grows only with bytes really present. The range of the samples is
// added to range.
void read_samples(std::istream& in, bool seekable, unsigned b, FrameB<int>& f, SampleRange& range) {
    const uint64_t plane = f.width * f.height;
    const uint64_t pixel_bytes = f.layers * b;
    std::vector<unsigned char> bytes;
    if (!seekable && b != 0) {
        if (!read_growing(in, bytes, plane * pixel_bytes))
            MODEL_ERROR("load from file: file is corrupted");
        f.data = sample_pool::take(plane * f.layers);
        frame_file::unpack(bytes.data(), plane, f.layers, b, f.data.data(), plane, &range);
        return;
    }
    if (b == 0) {
        // Samples of no bytes: all 0, whatever the storage held.
        f.data = sample_pool::take(plane * f.layers);
        std::fill(f.data.begin(), f.data.end(), 0);
        widen(range, 0);
        return;
    }
    f.data = sample_pool::take(plane * f.layers);
    const uint64_t step = chunk_pixels(pixel_bytes, plane);
    bytes.resize(step * pixel_bytes);
    for (uint64_t p = 0; p < plane; p += step) {
        const uint64_t n = std::min(step, plane - p);
        if (!read_exact(in, bytes.data(), n * pixel_bytes))
            MODEL_ERROR("load from file: file is corrupted");
        frame_file::unpack(bytes.data(), n, f.layers, b, f.data.data() + p, plane, &range);
    }
}

// Writes f's planar samples as record bytes, b low-order bytes each, through a small buffer.
void write_samples(OutputFile& out, unsigned b, const FrameB<int>& f) {
    const uint64_t plane = f.width * f.height;
    const uint64_t pixel_bytes = f.layers * b;
    const uint64_t step = chunk_pixels(pixel_bytes, plane);
    std::vector<unsigned char> bytes(step * pixel_bytes);
    for (uint64_t p = 0; p < plane; p += step) {
        const uint64_t n = std::min(step, plane - p);
        frame_file::pack(f.data.data() + p, plane, n, f.layers, b, bytes.data());
        out.write(bytes.data(), n * pixel_bytes);
    }
}

}  // namespace

namespace {

// The depth a record of f is written at (bits, or 0 for the frame's).
unsigned record_depth(const FrameB<int>& f, uint8_t bits) {
    return bits != 0 ? bits : f.depth;
}

// The header lines of a record of f at depth d, in samples of b bytes.
std::string record_header(const FrameB<int>& f, unsigned d, unsigned b) {
    std::ostringstream header;
    header.imbue(std::locale::classic());  // plain digits whatever the host's global locale
    header << kRecordTag << '\n'
           << f.width << '\n'
           << f.height << '\n'
           << d << '\n'
           << b * kBitsPerByte << '\n'
           << f.layers << '\n';
    return header.str();
}

// The header lines and the samples of one record, written at depth `bits` (0: the frame's);
// a depth beyond 32 bits writes nothing but the warning.
void write_record(OutputFile& out, const FrameB<int>& f, uint8_t bits) {
    const unsigned d = record_depth(f, bits);
    if (d > kMaxSampleBits) {
        MODEL_WARNING("FrameB save: bit depth " << d << " is wrong");
        return;
    }
    const unsigned b = bytes_for_depth(d);
    out.write(record_header(f, d, b));
    if (!f.data.empty()) write_samples(out, b, f);
}

// Room on the file system for the records of frames, asked for before they are written.
void reserve_records(OutputFile& out, const FrameB<int>* frames, std::size_t n, uint8_t bits) {
    uint64_t bytes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned d = record_depth(frames[i], bits);
        if (d > kMaxSampleBits) continue;
        const unsigned b = bytes_for_depth(d);
        bytes += record_header(frames[i], d, b).size() + frames[i].data.size() * b;
    }
    out.reserve(bytes);
}

void check_opened(const OutputFile& out, const std::string& path) {
    if (!out.opened()) MODEL_ERROR("FrameB save: unable to open the file " << path);
}

void finish_frame_file(OutputFile& out, const std::string& path) {
    if (!out.commit())
        MODEL_ERROR("unable to write the frame file " << path << ": " << out.reason());
}

}  // namespace

template <>
void FrameB<int>::save(const std::string& path, bool append, uint8_t bits) const {
    OutputFile out(path, append ? OutputFile::Mode::append : OutputFile::Mode::replace);
    check_opened(out, path);
    reserve_records(out, this, 1, bits);
    write_record(out, *this, bits);
    finish_frame_file(out, path);
}

void save_frame_file(const std::string& path, const std::vector<FrameB<int>>& frames) {
    OutputFile out(path, OutputFile::Mode::replace);
    check_opened(out, path);
    reserve_records(out, frames.data(), frames.size(), 0);
    for (const FrameB<int>& f : frames) write_record(out, f, 0);
    finish_frame_file(out, path);
}

template <>
void FrameB<int>::load(std::istream& in, SampleRange* range) {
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

    // Type and depth are byte values, like the writer's bits and a frame's depth: only the low
    // 8 bits of each line count, so that a type line of 264 reads as type 8.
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

    FrameB<int> f;
    f.width = static_cast<uint64_t>(w);
    f.height = static_cast<uint64_t>(h);
    f.layers = static_cast<uint64_t>(l);
    SampleRange r;
    read_samples(in, remaining >= 0, b, f, r);
    if (range) *range = r;
    width = f.width;
    height = f.height;
    layers = f.layers;
    data = f.release_samples();
    depth = static_cast<uint8_t>(d);  // the low 8 bits, as with the type (300 gives 44)
}
