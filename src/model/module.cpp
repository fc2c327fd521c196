#include "model/module.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <string>
#include <utility>

#include "frame/sample_storage.h"
#include "model/crossplatform.h"
#include "model/mem.h"

namespace {

constexpr unsigned kFullMask = 0xFFFFFFFFu;
constexpr unsigned kWordBytes = 4;

bool contains(const std::vector<int32_t>& refs, int32_t ref) {
    return std::find(refs.begin(), refs.end(), ref) != refs.end();
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection

Connection::Connection(ModuleCore& next, int32_t ref, std::vector<int32_t> frames)
    : module(&next), ref(ref), frames(std::move(frames)) {
    next.check_connection(ref);
}

// ---------------------------------------------------------------------------
// ModuleCore

ModuleCore::ModuleCore(std::string name) : name(std::move(name)) {}

ModuleCore::~ModuleCore() = default;

void ModuleCore::check_connection(int /*ref*/) {}

bool ModuleCore::is_update_irq(unsigned /*context*/) const {
    return false;
}

void ModuleCore::post_frame_processing(unsigned /*context*/, Config& /*cfg*/, Memory& /*memory*/) {}

void ModuleCore::set_next_module(ModuleCore& next, int ref, const std::vector<int>& frames) {
    Connection c(next, ref, frames);
    connections.push_back(std::move(c));
}

bool ModuleCore::process_with(int ref, const ProcScript& s, unsigned context, Config& cfg,
                              const Frames& in, const FactsList& facts, Frames& out) {
    struct Scope {
        const FactsList*& slot;
        ~Scope() { slot = nullptr; }
    } scope{facts_};
    facts_ = &facts;
    return process(ref, s, context, cfg, in, out);
}

void ModuleCore::process_next(int ref, const ProcScript& s, unsigned context, Config& cfg,
                              const Frames& in, Frames& out, Interrupt& irq,
                              const std::string& indent) {
    walk(ref, s, context, cfg, in, FactsList(), out, irq, indent);
}

void ModuleCore::process_next(int ref, const ProcScript& s, unsigned context, Config& cfg,
                              const Frames& in, const FactsList& facts, Frames& out, Interrupt& irq,
                              const std::string& indent) {
    walk(ref, s, context, cfg, in, facts, out, irq, indent);
}

namespace {

// Facts about frames, without the permission to consume them: what a module may hand to a
// reader that is not the frames' last.
FactsList lent(FactsList facts) {
    for (FrameFacts& k : facts) k.consumable = nullptr;
    return facts;
}

// Copies of the frames of `from` that a connection picks, in its order.
Frames pick_frames(const std::vector<int32_t>& picks, const Frames& from) {
    Frames picked;
    picked.reserve(picks.size());
    for (int32_t i : picks) {
        if (i < 0 || static_cast<std::size_t>(i) >= from.size())
            MODEL_ERROR("Can't forward frame " << i << ", actual number of frames " << from.size());
        picked.push_back(from[static_cast<std::size_t>(i)]);
    }
    return picked;
}

// Facts for the picked copies: given up, each with the range known of its original.
FactsList facts_of_picks(Frames& picked, const std::vector<int32_t>& picks, const Frames& from,
                         const FactsList& known) {
    FactsList facts = given_up(picked);
    for (std::size_t j = 0; j < picked.size(); ++j) {
        const FrameFacts* k = facts_for(known, from[static_cast<std::size_t>(picks[j])]);
        if (k) facts[j].range = k->range;
    }
    return facts;
}

}  // namespace

// What a visit hands on: the frames (its own result in `produced`, or the input it forwards)
// and what is known of them.
struct ModuleCore::Handed {
    Frames produced;
    const Frames* frames = &produced;
    FactsList known;

    Handed() = default;
    Handed(const Handed&) = delete;
    Handed& operator=(const Handed&) = delete;
};

// Who owns the frames of a unit: the caller of the walk owns the unit's input and lends it,
// or gives it up (its facts say which frames are consumable). Each visit owns what its module
// produced. Frames go on by reference to every connection but one: those the visit owns, or
// was given, go to the module's output slot when it has one, otherwise to its last
// connection, given up; every other reader sees them lent and copies what it keeps. So the
// modules reading a frame in turn see it unchanged, and only the last may take it over.
void ModuleCore::walk(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                      const FactsList& facts, Frames& out, Interrupt& irq,
                      const std::string& indent) {
    if (s.memory == nullptr) MODEL_ERROR("Processing unit has no memory model");
    if (s.trace) std::cout << ' ' << name << std::flush;

    Handed handed;
    const bool ok = visit(ref, s, context, cfg, in, facts, out, handed);

    if (irq_upd >= 0 && is_update_irq(context)) irq.raise_upd(static_cast<unsigned>(irq_upd));

    if (!ok) {
        if (s.trace) std::cout << std::endl;
    } else {
        if (irq_sof >= 0) irq.raise_sof(static_cast<unsigned>(irq_sof));
        if (irq_eof >= 0) irq.raise_eof(static_cast<unsigned>(irq_eof));
        hand_on(s, context, cfg, handed, out, irq, indent);
        if (output_pos > 0) fill_output_slots(s, handed, out);
    }

    post_frame_processing(context, cfg, *s.memory);
    sample_pool::give_back(handed.produced);
}

// A pass-through module hands its input on by reference, except when that input is the unit's
// output vector, whose slots the walk overwrites while downstream modules still read the
// frames: then it keeps the copy that its `process` would have made.
bool ModuleCore::visit(int ref, const ProcScript& s, unsigned context, Config& cfg,
                       const Frames& in, const FactsList& facts, const Frames& out,
                       Handed& handed) {
    if (!forwards_input_) {
        const bool ok = process_with(ref, s, context, cfg, in, facts, handed.produced);
        handed.known = given_up(handed.produced);
        return ok;
    }
    if (&in == &out) {
        handed.produced = in;
        handed.known = given_up(handed.produced);
        for (std::size_t i = 0; i < in.size(); ++i)
            if (const FrameFacts* k = facts_for(facts, in[i])) handed.known[i].range = k->range;
    } else {
        handed.frames = &in;
        handed.known = facts;
    }
    return true;
}

void ModuleCore::hand_on(const ProcScript& s, unsigned context, Config& cfg, const Handed& handed,
                         Frames& out, Interrupt& irq, const std::string& indent) {
    const Frames& frames = *handed.frames;
    const FactsList shared = lent(handed.known);
    const std::string next_indent = indent + "  ";
    for (std::size_t k = 0; k < connections.size(); ++k) {
        const Connection& c = connections[k];
        // The host owns std::cout and its locale: the number goes as plain text.
        if (k >= 1 && s.trace)
            std::cout << indent << name << ' ' << std::to_string(k + 1) << " -> ";
        if (c.forwards_all()) {
            const bool last = k + 1 == connections.size() && output_pos == 0;
            c.module->process_next(c.ref, s, context, cfg, frames, last ? handed.known : shared,
                                   out, irq, next_indent);
            continue;
        }
        Frames picked = pick_frames(c.frames, frames);
        const FactsList copies = facts_of_picks(picked, c.frames, frames, handed.known);
        c.module->process_next(c.ref, s, context, cfg, picked, copies, out, irq, next_indent);
    }
}

void ModuleCore::fill_output_slots(const ProcScript& s, const Handed& handed, Frames& out) const {
    if (s.trace) std::cout << " final" << std::endl;
    const Frames& frames = *handed.frames;
    const std::size_t n = frames.size();
    const std::size_t first = static_cast<std::size_t>(output_pos - 1);
    if (n >= 1 && first + n > out.size())
        MODEL_ERROR("Wrong number of output frames. Trying to write "
                    << n << " frames to availale range " << (output_pos - 1) << " - "
                    << out.size());
    for (std::size_t j = 0; j < n; ++j) {
        const FrameFacts* k = facts_for(handed.known, frames[j]);
        if (k && k->consumable)
            out[first + j] = std::move(*k->consumable);
        else
            out[first + j] = frames[j];
    }
}

namespace {

void save_checked(const ProcScript& s, const std::string& file, const Frames& frames) {
    if (s.write_check != nullptr) s.write_check->check_write(file);
    save_frame_file(file, frames);
}

}  // namespace

void ModuleCore::save_frames(const ProcScript& s, const Frames& frames) const {
    if (s.debug_dump && !frames.empty())
        save_checked(s, "debug_dump_out_" + name + "_" + std::to_string(s.unit_number) + ".frm",
                     frames);
    for (const auto& od : s.frame_outputs) {
        if (od.name != name) continue;
        od.served = true;
        od.frames = frames;
        if (!od.file.empty() && !frames.empty()) save_checked(s, od.file, frames);
    }
}

// ---------------------------------------------------------------------------
// ModuleBase, Module

void ModuleBase::process_config_volatile(Config& /*cfg*/) {}

void ModuleBase::process_config_pre(unsigned /*context*/, const Config& /*cfg*/) {}

void ModuleBase::process_config_post(unsigned /*context*/, Config& /*cfg*/) const {}

bool Module::process(int /*ref*/, const ProcScript& s, unsigned context, Config& cfg,
                     const Frames& in, Frames& out) {
    process_config_pre(context, cfg);
    out = process_frames(context, in);
    process_config_post(context, cfg);
    save_frames(s, out);
    return !out.empty();
}

// ---------------------------------------------------------------------------
// Switch

Switch::Switch(std::string name) : ModuleCore(std::move(name)) {
    position.fill(-1);
}

void Switch::check_context(unsigned long long context) const {
    if (context >= position.size()) MODEL_ERROR("Switch " << name << " has no context " << context);
}

void Switch::check_connection(int ref) {
    if (ref < 0) MODEL_ERROR("Switch must have specified connection reference");
    if (contains(enabled_refs, ref)) MODEL_ERROR("Repeated connection reference for switch");
    if (contains(disabled_refs, ref))
        MODEL_ERROR("Connection reference " << ref << " is specified as disabled");
    enabled_refs.push_back(ref);
}

void Switch::set_switch(unsigned long long context, int pos) {
    check_context(context);
    if (!contains(disabled_refs, pos) && !contains(enabled_refs, pos))
        MODEL_ERROR("Trying to set unspecified position " << pos << " to switch " << name);
    position[context] = pos;
}

bool Switch::connection_enabled(const Config& /*cfg*/, int /*ref*/) {
    return true;
}

void Switch::align_depth(FrameB<int>& /*frame*/) {}

bool Switch::passes(int ref, unsigned context, const Config& cfg) {
    check_context(context);
    if (position[context] != ref) return false;
    return connection_enabled(cfg, ref);
}

void Switch::finish(const ProcScript& s, Frames& out) {
    for (auto& f : out)
        if (!f.empty()) align_depth(f);
    save_frames(s, out);
}

bool Switch::process(int ref, const ProcScript& s, unsigned context, Config& cfg, const Frames& in,
                     Frames& out) {
    if (!passes(ref, context, cfg)) return false;
    out.clear();
    out.reserve(in.size());
    for (const FrameB<int>& f : in) {
        const FrameFacts* k = facts_of(f);
        if (k && k->consumable)
            out.push_back(std::move(*k->consumable));
        else
            out.push_back(f);
    }
    finish(s, out);
    return true;
}

// ---------------------------------------------------------------------------
// Combiner

Combiner::Combiner(std::string name, uint64_t num_frames)
    : ModuleCore(std::move(name)), num_frames(num_frames), slots(num_frames) {}

bool Combiner::process(int ref, const ProcScript& s, unsigned /*context*/, Config& /*cfg*/,
                       const Frames& in, Frames& out) {
    if (ref == -1) {
        out = std::move(slots);
        slots.assign(num_frames, FrameB<int>());
        save_frames(s, out);
        return true;
    }
    const uint64_t k = in.size();
    if (ref < 0 || static_cast<uint64_t>(ref) + k > num_frames)
        MODEL_ERROR("Wrong number of frames for combiner " << k << " from reference " << ref
                                                           << ", maximum allowed " << num_frames);
    for (uint64_t i = 0; i < k; ++i) slots[static_cast<uint64_t>(ref) + i] = in[i];
    return false;
}

// ---------------------------------------------------------------------------
// PipeStart

PipeStart::PipeStart(std::string name) : ModuleCore(std::move(name)) {
    forwards_input_ = true;
}

// The walk forwards the input itself (see `forwards_input_`) and does not come here; a
// direct caller gets the copy.
bool PipeStart::process(int /*ref*/, const ProcScript& /*s*/, unsigned /*context*/, Config& /*cfg*/,
                        const Frames& in, Frames& out) {
    out = in;
    return true;
}

// ---------------------------------------------------------------------------
// TopLevel

TopLevel::TopLevel(Interrupt& irq) : pipe_start("pipe_start"), interrupt(irq) {}

TopLevel::~TopLevel() = default;

void TopLevel::process_config_pre(const Config& /*cfg*/) {}

void TopLevel::process_config_volatile(Config& /*cfg*/) {}

void TopLevel::process(const ProcScript& s, const Frames& in, Frames& out) {
    process(s, in, FactsList(), out);
}

void TopLevel::process(const ProcScript& s, const Frames& in, const FactsList& facts, Frames& out) {
    process_config_pre(config);
    interrupt.process_pre(config);
    pipe_start.process_next(0, s, context, config, in, facts, out, interrupt, std::string());
    interrupt.process();
    interrupt.process_post(config);
}

void TopLevel::run_unit(const ProcScript& s, Frames& in, const std::vector<SampleRange>& ranges,
                        Frames& out) {
    struct GiveBack {
        Frames& in;
        ~GiveBack() { sample_pool::give_back(in); }
    } give_back{in};
    process(s, in, given_up(in, &ranges), out);
}

void TopLevel::read_config(unsigned* values, unsigned address, unsigned count) const {
    for (unsigned i = 0; i < count; ++i) values[i] = config.read(address + kWordBytes * i);
}

void TopLevel::write_config(const unsigned* values, const unsigned* masks, unsigned address,
                            unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        const unsigned a = address + kWordBytes * i;
        unsigned value = values[i];
        if (masks != nullptr && masks[i] != kFullMask)
            value = (values[i] & masks[i]) | (config.read(a) & ~masks[i]);
        if (config.write(a, value)) {
            process_config_volatile(config);
            interrupt.process_config_volatile(config);
        }
    }
}

void TopLevel::read_config(std::ostream& os, const std::string& name) const {
    os << std::hex << std::setfill('0');
    config.save(os, name);
    os << std::dec;
}

bool TopLevel::write_config(const std::string& name, const std::string& value) {
    bool found = false;
    if (config.write(name, value, found)) {
        process_config_volatile(config);
        interrupt.process_config_volatile(config);
    }
    return found;
}
