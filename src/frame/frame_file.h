// Sample conversion between frame file records and frames: a record holds its samples
// pixel-interleaved (the layers of each pixel side by side), each as `bytes` little-endian
// bytes; a frame holds them planar. The fast forms run in the build the processor allows (see
// cpu_dispatch.h); the plain forms are their reference.
#pragma once

#include <cstdint>

#include "frame/frame.h"

namespace frame_file {

// Sample z of pixel p (p < pixels) comes from the `bytes` bytes at src + (p * layers + z) * bytes,
// zero-extended into planar[p + plane * z]. bytes is 1 to 4. Unless range is null, the smallest
// and largest sample converted are added to it.
void unpack(const unsigned char* src, uint64_t pixels, uint64_t layers, unsigned bytes, int* planar,
            uint64_t plane, SampleRange* range = nullptr);
void unpack_plain(const unsigned char* src, uint64_t pixels, uint64_t layers, unsigned bytes,
                  int* planar, uint64_t plane, SampleRange* range = nullptr);

// The reverse: the low `bytes` bytes of planar[p + plane * z] go to dst + (p * layers + z) * bytes.
void pack(const int* planar, uint64_t plane, uint64_t pixels, uint64_t layers, unsigned bytes,
          unsigned char* dst);
void pack_plain(const int* planar, uint64_t plane, uint64_t pixels, uint64_t layers, unsigned bytes,
                unsigned char* dst);

}  // namespace frame_file
