// Frame processing through the C interface after register writes taken from the input,
// on a small frame whose sizes and depth come from the input.
//
// Input: width, height and layers bytes (1 to 64, 64, 4), the depth byte, a flags byte,
// a count byte k, then k register writes (little-endian 16-bit byte address, 32-bit
// value). What is left gives the samples, two bytes each, repeated as needed.
// Flags: bits 0-1 how many frames run one after the other (1 to 4, so the frame buffer
// hands frames on); bits 2-5 the probes requested; bit 6 the output buffer holds only
// half the output; bit 7 the frames go through quorix_process_frames_desc.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "model/config.h"
#include "quorix_scaler.h"

namespace {

const char* const kProbeNames[] = {"scaler8", "scaler10", "scaler12", "sw"};

uint32_t register_field(const char* name) {
    static const Config names;
    const Config::Item item = names.item(name);
    uint32_t word = 0;
    quorix_read_config(&word, item.address, 1);
    const uint32_t mask = item.width >= 32 ? 0xFFFFFFFFu : (1u << item.width) - 1;
    return (word >> item.shift) & mask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_model_streams();
    fuzz::Reader in(data, size);
    const uint16_t width = 1 + in.byte() % 64;
    const uint16_t height = 1 + in.byte() % 64;
    const uint16_t layers = 1 + in.byte() % 4;
    const uint8_t depth = in.byte();
    const uint8_t flags = in.byte();
    const unsigned writes = in.byte();

    quorix_reset();
    for (unsigned k = 0; k < writes && in.more(); ++k) {
        const uint32_t address = in.number(2);
        const uint32_t value = in.number(4);
        quorix_write_config(&value, address, 1);
    }

    const uint64_t ow = register_field("i_rescaler.config.res_owidth");
    const uint64_t oh = register_field("i_rescaler.config.res_oheight");
    if (fuzz::unit_too_large(ow, oh, width, height, layers)) {
        quorix_reset();
        return -1;
    }

    const std::string rest = in.rest();
    const auto* bytes = reinterpret_cast<const uint8_t*>(rest.data());
    const size_t left = rest.size();
    std::vector<int32_t> samples(uint64_t{width} * height * layers);
    for (size_t i = 0; i < samples.size() && left >= 2; ++i) {
        const size_t at = (2 * i) % (left - left % 2);
        samples[i] = bytes[at] | bytes[at + 1] << 8;
    }

    const uint64_t out_words = std::max<uint64_t>(ow * oh * layers, samples.size());
    std::vector<int32_t> out_samples(out_words);
    const uint64_t out_bytes = 4 * ((flags & 0x40) != 0 ? out_words / 2 : out_words);
    const unsigned frames = 1 + (flags & 3);

    for (unsigned f = 0; f < frames; ++f) {
        if ((flags & 0x80) != 0) {
            const quorix_frame_desc_t in_desc = {width, height, layers, depth, 4 * samples.size()};
            quorix_frame_desc_t out_desc = {0, 0, 0, 0, out_bytes};
            quorix_process_frames_desc(&in_desc, samples.data(), &out_desc, out_samples.data());
            continue;
        }
        const quorix_frame_t frame = {width,         height, layers, depth, 4 * samples.size(),
                                      samples.data()};
        quorix_frame_t out = {0, 0, 0, 0, out_bytes, out_samples.data()};
        std::vector<quorix_probe_t> probes;
        std::vector<std::vector<int32_t>> probe_samples;
        for (unsigned p = 0; p < 4; ++p) {
            if ((flags >> (2 + p) & 1) == 0) continue;
            probe_samples.emplace_back(out_words);
            quorix_probe_t probe{};
            std::strncpy(probe.name, kProbeNames[p], sizeof probe.name - 1);
            probe.probe_frame = {0, 0, 0, 0, 4 * out_words, probe_samples.back().data()};
            probes.push_back(probe);
        }
        quorix_process_frames(&frame, &out, probes.data(), probes.size(), 0);
    }
    quorix_reset();
    return 0;
}
