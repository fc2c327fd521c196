#include "model/module_converters.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "frame/frame_ops.h"
#include "model/crossplatform.h"

namespace {

constexpr uint64_t kRgbLayers = 3;
// The packing accumulator is one signed 64-bit word per pixel.
constexpr unsigned kAccBits = 64;
// Split fields sit at 0, n and 2n of a 32-bit sample, so 2n stays below 32.
constexpr unsigned kSampleBits = 32;
constexpr unsigned kMaxSplitDepth = kRgbLayers * (kSampleBits / 2);  // first refused depth

uint64_t plane_size(const Dim& d) {
    return d.width * d.height;
}

// Low `bits` bits set; bits < 64.
uint64_t low_mask(unsigned bits) {
    return (uint64_t{1} << bits) - 1;
}

// Arithmetic right shift of the accumulator word; count < 64.
uint64_t sra(uint64_t acc, unsigned count) {
    return static_cast<uint64_t>(static_cast<int64_t>(acc) >> count);
}

uint64_t sign_extend(int sample) {
    return static_cast<uint64_t>(static_cast<int64_t>(sample));
}

int low_word(uint64_t acc) {
    return static_cast<int>(static_cast<uint32_t>(acc));
}

// out = a copy of in, every frame converted in place, then captured.
template <class Convert>
bool convert_each(const ModuleCore& m, const ProcScript& s, const Frames& in, Frames& out,
                  Convert convert) {
    out = in;
    for (FrameB<int>& f : out) convert(f);
    m.save_frames(s, out);
    return true;
}

// Layer z of f as a width x height x 1 frame with f's depth, fixed_depth 0.
FrameB<int> layer_of(const FrameB<int>& f, uint64_t z) {
    const int64_t zi = static_cast<int64_t>(z);
    return f.get(0, 0, zi, -1, -1, zi, 1, 1, 1);
}

}  // namespace

// ---------------------------------------------------------------------------

RAW2RGB_Replicate::RAW2RGB_Replicate(std::string name) : ModuleCore(std::move(name)) {}

bool RAW2RGB_Replicate::process(int /*ref*/, const ProcScript& s, unsigned /*context*/,
                                Config& /*cfg*/, const Frames& in, Frames& out) {
    return convert_each(*this, s, in, out, [](FrameB<int>& f) {
        if (f.layers == kRgbLayers) return;
        if (f.layers != 1) MODEL_ERROR("Can't convert non-RAW data to RGB");
        if (f.width == 0 || f.height == 0) MODEL_ERROR("Wrong FrameB format: " << f.size_str());
        FrameB<int> r;
        static_cast<Dim&>(r) = f;
        r.layers = kRgbLayers;
        r.fixed_depth = 0;
        r.data.reserve(f.data.size() * kRgbLayers);
        for (uint64_t i = 0; i < kRgbLayers; ++i)
            r.data.insert(r.data.end(), f.data.begin(), f.data.end());
        f = std::move(r);
    });
}

// ---------------------------------------------------------------------------

RAW2RGB_Split::RAW2RGB_Split(std::string name, uint32_t swap)
    : ModuleCore(std::move(name)), swap(swap) {}

bool RAW2RGB_Split::process(int /*ref*/, const ProcScript& s, unsigned /*context*/, Config& /*cfg*/,
                            const Frames& in, Frames& out) {
    return convert_each(*this, s, in, out, [this](FrameB<int>& f) {
        if (f.layers == kRgbLayers) return;
        if (f.layers != 1) MODEL_ERROR("Can't convert non-RAW data to RGB");
        if (f.width == 0 || f.height == 0) MODEL_ERROR("Wrong FrameB format " << f.size_str());
        if (f.depth == 0 || f.depth >= kMaxSplitDepth)
            MODEL_ERROR("Wrong split number " << kRgbLayers << " for file depth"
                                              << unsigned{f.depth});
        const unsigned n = f.depth / kRgbLayers;
        const uint32_t m = static_cast<uint32_t>(low_mask(n));
        const uint64_t plane = plane_size(f);
        FrameB<int> r(f.width, f.height, kRgbLayers, static_cast<uint8_t>(n));
        r.fixed_depth = f.fixed_depth;
        for (uint64_t i = 0; i < kRgbLayers; ++i) {
            int* dst = r.data.data() + i * plane;
            const unsigned shift = static_cast<unsigned>(i) * n;
            for (uint64_t p = 0; p < plane; ++p)
                dst[p] = static_cast<int>(static_cast<uint32_t>(f.data[p] >> shift) & m);
        }
        if (swap != 0)
            std::swap_ranges(r.data.begin(), r.data.begin() + plane, r.data.begin() + 2 * plane);
        f = std::move(r);
    });
}

// ---------------------------------------------------------------------------

Planes2RAW::Planes2RAW(std::string name, bool reverse, uint8_t out_depth, bool mask)
    : ModuleCore(std::move(name)), reverse(reverse), out_depth(out_depth), mask(mask) {}

bool Planes2RAW::process(int /*ref*/, const ProcScript& s, unsigned /*context*/, Config& /*cfg*/,
                         const Frames& in, Frames& out) {
    return convert_each(*this, s, in, out, [this](FrameB<int>& f) {
        if (f.empty()) return;
        const unsigned d = f.depth;
        const uint64_t L = f.layers;
        // Highest field offset d * (L - 1) must stay inside the accumulator.
        if (d != 0 && L - 1 > (kAccBits - 1) / d)
            MODEL_ERROR("Can't pack " << L << " planes of depth " << d << " into " << kAccBits
                                      << " bits");
        const uint8_t total = static_cast<uint8_t>(d * L);
        const unsigned od = out_depth;
        const bool narrower = od != 0 && od < total;
        const bool wider = od != 0 && od > total;
        if ((wider && od - total >= kAccBits) || (narrower && !mask && total - od >= kAccBits) ||
            (narrower && mask && od >= kAccBits))
            MODEL_ERROR("Can't convert packed depth " << unsigned{total} << " to depth " << od);

        const uint64_t plane = plane_size(f);
        std::vector<uint64_t> acc(plane);
        for (uint64_t i = 0; i < L; ++i) {
            const int* src = f.data.data() + (reverse ? L - 1 - i : i) * plane;
            const unsigned shift = static_cast<unsigned>(d * i);
            for (uint64_t p = 0; p < plane; ++p) acc[p] += sign_extend(src[p]) << shift;
        }
        FrameB<int> r(f.width, f.height, 1, total);
        for (uint64_t p = 0; p < plane; ++p) {
            uint64_t v = acc[p];
            if (wider) {
                v <<= od - total;
            } else if (narrower) {
                v = mask ? v & low_mask(od) : sra(v, total - od);
            }
            r.data[p] = low_word(v);
        }
        if (od != 0) r.depth = static_cast<uint8_t>(od);
        f = std::move(r);
    });
}

// ---------------------------------------------------------------------------

ReshapePlanes::ReshapePlanes(std::string name, uint8_t plane_depth, uint64_t num_planes)
    : ModuleCore(std::move(name)), plane_depth(plane_depth), num_planes(num_planes) {}

bool ReshapePlanes::process(int /*ref*/, const ProcScript& s, unsigned /*context*/, Config& /*cfg*/,
                            const Frames& in, Frames& out) {
    return convert_each(*this, s, in, out, [this](FrameB<int>& f) {
        const unsigned D = f.depth;
        const uint64_t L = f.layers;
        const unsigned p = plane_depth;
        const uint64_t n = num_planes;
        if (D != 0 && L > kAccBits / D) MODEL_ERROR("Can't convert total depth > 64 to planes");
        const unsigned total = static_cast<unsigned>(D * L);

        const uint64_t plane = plane_size(f);
        std::vector<uint64_t> acc(plane);
        for (uint64_t i = 0; i < L; ++i) {
            const FrameB<int> layer = layer_of(f, i);
            // With one layer D may be 64; the first layer needs no shift.
            const unsigned shift = i == 0 ? 0 : D;
            for (uint64_t q = 0; q < plane; ++q)
                acc[q] = (acc[q] << shift) + sign_extend(layer.data[q]);
        }

        FrameB<int> r(f.width, f.height, n, static_cast<uint8_t>(p));
        if (n == 0) {
            f = std::move(r);
            return;
        }
        if (plane == 0) {
            // The empty accumulator plane of a frame without layers.
            Dim acc_dim;
            acc_dim.width = f.width;
            acc_dim.height = f.height;
            acc_dim.layers = 1;
            MODEL_ERROR("Wrong FrameB formats: " << acc_dim.size_str());
        }
        // Field offsets p * (n - 1) and the alignment shift stay inside the accumulator.
        const bool fits = p < kAccBits && (p == 0 || n - 1 <= (kAccBits - 1) / p);
        const uint64_t X = fits ? p * n : 0;
        if (!fits || (total > X && total - X >= kAccBits) || (X > total && X - total >= kAccBits))
            MODEL_ERROR("Can't convert total depth " << total << " to " << n << " planes of depth "
                                                     << p);
        for (uint64_t q = 0; q < plane; ++q) {
            if (total > X) acc[q] = sra(acc[q], static_cast<unsigned>(total - X));
            if (X > total) acc[q] <<= X - total;
        }
        const uint64_t m = low_mask(p);
        for (uint64_t k = 0; k < n; ++k) {
            int* dst = r.data.data() + k * plane;
            const unsigned shift = static_cast<unsigned>(p * (n - 1 - k));
            for (uint64_t q = 0; q < plane; ++q) dst[q] = low_word(sra(acc[q], shift) & m);
        }
        f = std::move(r);
    });
}

// ---------------------------------------------------------------------------

Planes::Planes(std::string name, uint64_t num_planes, uint8_t repl)
    : ModuleCore(std::move(name)), num_planes(num_planes), repl(repl) {}

bool Planes::process(int /*ref*/, const ProcScript& s, unsigned /*context*/, Config& /*cfg*/,
                     const Frames& in, Frames& out) {
    const Dim::Repl mode = repl == Dim::repl_last     ? Dim::repl_last
                           : repl == Dim::repl_mirror ? Dim::repl_mirror
                                                      : Dim::repl_zero;
    return convert_each(*this, s, in, out, [this, mode](FrameB<int>& f) {
        if (f.layers < num_planes) {
            f = f.extend_layers(num_planes, mode);
        } else if (f.layers > num_planes) {
            // With num_planes 0 the upper index -1 names the last layer.
            f = f.get(0, 0, 0, -1, -1, static_cast<int64_t>(num_planes) - 1, 1, 1, 1);
        }
    });
}

// ---------------------------------------------------------------------------

PlanesMax::PlanesMax(std::string name) : ModuleCore(std::move(name)) {}

bool PlanesMax::process(int /*ref*/, const ProcScript& s, unsigned /*context*/, Config& /*cfg*/,
                        const Frames& in, Frames& out) {
    return convert_each(*this, s, in, out, [](FrameB<int>& f) {
        if (!f.empty()) f = maxd(f, 2);
    });
}

// ---------------------------------------------------------------------------

Planes2Frames::Planes2Frames(std::string name, uint64_t num_frames)
    : ModuleCore(std::move(name)), num_frames(num_frames) {
    if (num_frames == 0) MODEL_ERROR("Planes2Frames " << this->name << " needs at least 1 frame");
}

bool Planes2Frames::process(int /*ref*/, const ProcScript& s, unsigned /*context*/, Config& /*cfg*/,
                            const Frames& in, Frames& out) {
    out.resize(num_frames);
    if (!in.empty() && !in[0].empty()) {
        const uint64_t n = std::min(in[0].layers, num_frames);
        for (uint64_t i = 0; i < n; ++i) out[i] = layer_of(in[0], i);
    }
    save_frames(s, out);
    return true;
}

// ---------------------------------------------------------------------------

Frames2Planes::Frames2Planes(std::string name, uint64_t num_planes)
    : ModuleCore(std::move(name)), num_planes(num_planes) {}

bool Frames2Planes::process(int /*ref*/, const ProcScript& s, unsigned /*context*/, Config& /*cfg*/,
                            const Frames& in, Frames& out) {
    out.clear();
    if (in.empty() || in[0].width == 0 || in[0].height == 0 || in[0].layers != 1) {
        save_frames(s, out);
        return false;
    }
    const FrameB<int>& first = in[0];
    FrameB<int> r(first.width, first.height, num_planes, first.depth);
    r.fixed_depth = first.fixed_depth;
    const uint64_t plane = plane_size(first);
    if (num_planes >= 1) std::copy(first.data.begin(), first.data.end(), r.data.begin());
    for (uint64_t j = 1; j < num_planes; ++j) {
        const bool matches = j < in.size() && !in[j].empty() && in[j].width == first.width &&
                             in[j].height == first.height && in[j].layers == first.layers;
        if (!matches) {
            MODEL_WARNING("Trying to create planes form non-existent or not matching frames");
            continue;
        }
        std::copy(in[j].data.begin(), in[j].data.end(), r.data.begin() + j * plane);
    }
    out.push_back(std::move(r));
    save_frames(s, out);
    return true;
}
