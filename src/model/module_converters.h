// Plane and RAW converter modules: they change the layer structure of frames
// (split, replicate, pack, re-cut, cut or extend layers, per-pixel maximum,
// layers to frames and back) without filtering them.
#pragma once

#include <cstdint>
#include <string>

#include "frame/frame.h"
#include "model/module.h"

// One RAW layer copied into three colour layers.
class RAW2RGB_Replicate : public ModuleCore {
  public:
    explicit RAW2RGB_Replicate(std::string name);

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;
};

// One RAW layer cut into three fields of depth / 3 bits, layer 0 the least
// significant.
class RAW2RGB_Split : public ModuleCore {
  public:
    explicit RAW2RGB_Split(std::string name, uint32_t swap = 0);

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;

    uint32_t swap;  // non-zero exchanges layers 0 and 2 after the split
};

// All layers packed into one wide sample, layer 0 in the least significant
// bits (the most significant with `reverse`).
class Planes2RAW : public ModuleCore {
  public:
    explicit Planes2RAW(std::string name, bool reverse = false, uint8_t out_depth = 0,
                        bool mask = false);

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;

    bool reverse;
    uint8_t out_depth;  // 0 keeps the packed width
    bool mask;          // a narrower out_depth keeps the low bits instead of the high bits
};

// The layers read as one packed value (layer 0 most significant) and re-cut
// into num_planes layers of plane_depth bits.
class ReshapePlanes : public ModuleCore {
  public:
    ReshapePlanes(std::string name, uint8_t plane_depth, uint64_t num_planes);

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;

    uint8_t plane_depth;
    uint64_t num_planes;
};

// Layer count cut or extended to num_planes.
class Planes : public ModuleCore {
  public:
    Planes(std::string name, uint64_t num_planes, uint8_t repl = Dim::repl_zero);

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;

    uint64_t num_planes;
    uint8_t repl;  // Dim::Repl fill of added layers; other values fill zeros
};

// Per-pixel maximum over the layers.
class PlanesMax : public ModuleCore {
  public:
    explicit PlanesMax(std::string name);

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;
};

// Layers of the first frame handed out as separate one-layer frames.
class Planes2Frames : public ModuleCore {
  public:
    // Refuses num_frames 0: the output would have no first frame.
    Planes2Frames(std::string name, uint64_t num_frames);

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;

    uint64_t num_frames;
};

// One-layer frames gathered as the layers of one frame.
class Frames2Planes : public ModuleCore {
  public:
    Frames2Planes(std::string name, uint64_t num_planes);

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;

    uint64_t num_planes;
};
