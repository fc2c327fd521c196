// Module bases for blocks that work on the memory model besides frames: direct
// access (with or without the register set) and bus masters with burst streams.
#pragma once

#include <string>
#include <vector>

#include "model/mem.h"
#include "model/module.h"

// A frame module whose frame operation also works on the memory model.
class ModuleMem : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;
    virtual Frames process_frames(unsigned context, const Frames& in, Memory& memory) = 0;
};

// A frame module whose frame operation works on the memory model and the register set.
class ModuleMemCfg : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;
    virtual Frames process_frames(unsigned context, const Frames& in, Memory& memory,
                                  Config& cfg) = 0;
};

// A bus master: the memory serves its read bursts before the frame operation and
// stores its write bursts after the status write-back.
class ModuleAXI : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;
    // Read bursts of the unit, each with addr and size set; none by default.
    virtual std::vector<MemTransaction> prepare_mem_read_stream(unsigned context) const;
    // Gets the filled read bursts, appends the bursts to write to the empty writes.
    virtual Frames process_frames(unsigned context, const Frames& in,
                                  const std::vector<MemTransaction>& reads,
                                  std::vector<MemTransaction>& writes) = 0;

    // Writes the stream text into the file of every request naming this module,
    // emptying the file first when overwrite is set and appending otherwise.
    void save_mem_stream(const std::vector<OD>& requests, const std::vector<MemTransaction>& stream,
                         bool overwrite) const;
};
