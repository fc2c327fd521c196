// Module graph of the model: the unit description, graph edges, the module
// class family with the recursive walk, the switch and combiner, and the
// general top level that owns the graph's start module and the register set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/frame_facts.h"
#include "model/config.h"

class Memory;
class ModuleCore;

// One capture request: the output of module `name` (empty: the final output
// of the graph) is copied into `frames` and, when `file` is set, saved there.
struct OD {
    std::string name;
    std::string file;
    mutable std::vector<FrameB<int>> frames;  // filled during a const walk
    mutable bool served = false;              // a module of that name gave its output

    OD() = default;
    OD(std::string name, std::string file) : name(std::move(name)), file(std::move(file)) {}
};

// Asked before a unit writes a file of its own (a capture, a debug dump): the script interpreter
// refuses the files that its run must not lose, its output script and the scripts it reads.
class WriteCheck {
  public:
    // Returns when file may be written; otherwise reports the error and throws.
    virtual void check_write(const std::string& file) = 0;

  protected:
    ~WriteCheck() = default;
};

// Description of one processing unit; read-only for the modules except the
// `frames` of the capture requests.
struct ProcScript {
    uint32_t unit_number = 0;
    std::vector<OD> frame_outputs;
    std::vector<OD> mem_outputs;
    std::ostream* out = nullptr;  // caller's output-script stream; no module writes to it
    Memory* memory = nullptr;     // memory model of the unit; never null during a walk
    bool debug_dump = false;
    bool trace = false;
    WriteCheck* write_check = nullptr;  // null: every file may be written
};

// Hooks of an interrupt controller model; every one is empty here.
class Interrupt {
  public:
    virtual ~Interrupt() = default;
    virtual void process() {}
    virtual void raise_sof(unsigned /*irq*/) {}
    virtual void raise_eof(unsigned /*irq*/) {}
    virtual void raise_upd(unsigned /*irq*/) {}
    virtual void process_pre(const Config& /*cfg*/) {}
    virtual void process_config_volatile(Config& /*cfg*/) {}
    virtual void process_volatile() {}
    virtual void process_post(Config& /*cfg*/) {}
};

// One outgoing edge: frames `frames` of the producer's output (empty or {-1}:
// all) arrive at `module` under reference `ref` (-1: unspecified).
struct Connection {
    ModuleCore* module;
    int32_t ref;
    std::vector<int32_t> frames;

    // Asks the next module to accept the reference; throws if it refuses.
    Connection(ModuleCore& next, int32_t ref, std::vector<int32_t> frames);

    bool forwards_all() const { return frames.empty() || (frames.size() == 1 && frames[0] == -1); }
};

using Frames = std::vector<FrameB<int>>;

class ModuleCore {
  public:
    explicit ModuleCore(std::string name);
    ModuleCore(const ModuleCore&) = delete;
    ModuleCore& operator=(const ModuleCore&) = delete;

    virtual ~ModuleCore();
    // Works on the frames that arrived under `ref`; returns whether `out` is to be forwarded.
    virtual bool process(int ref, const ProcScript& s, unsigned context, Config& cfg,
                         const Frames& in, Frames& out) = 0;
    virtual void check_connection(int ref);
    virtual bool is_update_irq(unsigned context) const;
    virtual void post_frame_processing(unsigned context, Config& cfg, Memory& memory);

    // Visits this module and, recursively, everything downstream of it.
    void process_next(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                      Frames& out, Interrupt& irq, const std::string& indent);
    // The same with what the caller knows of the frames of `in` (see FrameFacts): frames it
    // gives up may be moved on instead of copied.
    void process_next(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                      const FactsList& facts, Frames& out, Interrupt& irq,
                      const std::string& indent);
    // `process` with facts about the frames of `in`, which the module reads through `facts_of`
    // during this call only. Not virtual, so that the virtual operations keep their order.
    bool process_with(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                      const FactsList& facts, Frames& out);
    void set_next_module(ModuleCore& next, int ref, const std::vector<int>& frames = {-1});
    // Debug dump and capture requests for this module's output.
    void save_frames(const ProcScript& s, const Frames& frames) const;

    std::string name;
    int32_t irq_sof = -1;
    int32_t irq_eof = -1;
    int32_t irq_upd = -1;
    std::vector<Connection> connections;
    int32_t output_pos = 0;  // 1-based first slot of the final output; 0 = none

  protected:
    // Set by modules whose output is exactly their input and whose `process` always
    // succeeds: the walk then forwards the input itself and does not call `process`,
    // which would only make a copy of it (the walk copies only an input that is the
    // unit's output vector, whose slots change while the frames travel on).
    bool forwards_input_ = false;

    // What the caller of the current `process` call knows of its input frame f, or null; a
    // module may move from a frame whose facts say it is consumable.
    const FrameFacts* facts_of(const FrameB<int>& f) const {
        return facts_ ? facts_for(*facts_, f) : nullptr;
    }

  private:
    const FactsList* facts_ = nullptr;

    struct Handed;

    void walk(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
              const FactsList& facts, Frames& out, Interrupt& irq, const std::string& indent);
    // The steps of a visit: the module's work (false: nothing to hand on), then the frames
    // handed to every connection in turn and written to the output slots.
    bool visit(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
               const FactsList& facts, const Frames& out, Handed& handed);
    void hand_on(const ProcScript& s, unsigned context, Config& cfg, const Handed& handed,
                 Frames& out, Interrupt& irq, const std::string& indent);
    void fill_output_slots(const ProcScript& s, const Handed& handed, Frames& out) const;
};

class ModuleBase : public ModuleCore {
  public:
    using ModuleCore::ModuleCore;

    virtual void process_config_volatile(Config& cfg);
    virtual void default_config(Config& cfg) = 0;
    virtual void process_config_pre(unsigned context, const Config& cfg);
    virtual void process_config_post(unsigned context, Config& cfg) const;
};

class Module : public ModuleBase {
  public:
    using ModuleBase::ModuleBase;

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;
    virtual Frames process_frames(unsigned context, const Frames& in) = 0;
};

// Passes on the frames arriving under the reference equal to its position.
class Switch : public ModuleCore {
  public:
    static constexpr std::size_t kContexts = 1;

    explicit Switch(std::string name);

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;
    void check_connection(int ref) override;
    virtual bool connection_enabled(const Config& cfg, int ref);
    virtual void align_depth(FrameB<int>& frame);

    void set_switch(unsigned long long context, int pos);

    std::array<int32_t, kContexts> position;
    std::vector<int32_t> enabled_refs;
    std::vector<int32_t> disabled_refs;

  private:
    void check_context(unsigned long long context) const;
    // Whether frames arriving under ref pass; then `out` holds them and is aligned and captured.
    bool passes(int ref, unsigned context, const Config& cfg);
    void finish(const ProcScript& s, Frames& out);
};

// Collects frames into numbered slots (reference = first slot) and emits all
// slots when visited under reference -1.
class Combiner : public ModuleCore {
  public:
    Combiner(std::string name, uint64_t num_frames);

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) override;

    uint64_t num_frames;
    Frames slots;
};

// Start of the graph: hands its input on unchanged, captures nothing.
class PipeStart : public ModuleCore {
  public:
    explicit PipeStart(std::string name);

    bool process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                 Frames& out) final;
};

// General top level: start module, interrupt hooks, register set, context.
class TopLevel {
  public:
    // `irq` is only stored: the concrete top level may construct it later.
    explicit TopLevel(Interrupt& irq);
    TopLevel(const TopLevel&) = delete;
    TopLevel& operator=(const TopLevel&) = delete;

    virtual ~TopLevel();
    virtual void process_config_pre(const Config& cfg);
    virtual void process_config_volatile(Config& cfg);

    // Runs one processing unit; `out` keeps the size the caller gave it and may be `in`
    // itself: every module still sees the unit's input.
    void process(const ProcScript& s, const Frames& in, Frames& out);
    // The same with what the caller knows of the input frames (see FrameFacts), so that the
    // graph may take over frames the caller gives up instead of copying them; what is left in
    // those frames afterwards is unspecified.
    void process(const ProcScript& s, const Frames& in, const FactsList& facts, Frames& out);
    // A unit on input frames that the caller gives up, with the ranges of their samples as read
    // (the first frames' ranges; the others are not known): the graph may take them over, and
    // whatever storage is left in them goes back to the sample pool once the unit is done, also
    // when it fails.
    void run_unit(const ProcScript& s, Frames& in, const std::vector<SampleRange>& ranges,
                  Frames& out);
    void read_config(unsigned* values, unsigned address, unsigned count) const;
    void write_config(const unsigned* values, const unsigned* masks, unsigned address,
                      unsigned count);
    void read_config(std::ostream& os, const std::string& name) const;
    bool write_config(const std::string& name, const std::string& value);

    PipeStart pipe_start;
    Interrupt& interrupt;
    Config config;
    uint32_t context = 0;
};
