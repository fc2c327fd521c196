#include "model/module_mem.h"

#include <fstream>
#include <locale>

#include "model/crossplatform.h"

namespace {

Memory& unit_memory(const ProcScript& s) {
    if (s.memory == nullptr) MODEL_ERROR("Processing unit has no memory model");
    return *s.memory;
}

}  // namespace

bool ModuleMem::process(int /*ref*/, const ProcScript& s, unsigned context, Config& cfg,
                        const Frames& in, Frames& out) {
    Memory& memory = unit_memory(s);
    process_config_pre(context, cfg);
    out = process_frames(context, in, memory);
    process_config_post(context, cfg);
    save_frames(s, out);
    return !out.empty();
}

bool ModuleMemCfg::process(int /*ref*/, const ProcScript& s, unsigned context, Config& cfg,
                           const Frames& in, Frames& out) {
    Memory& memory = unit_memory(s);
    process_config_pre(context, cfg);
    out = process_frames(context, in, memory, cfg);
    process_config_post(context, cfg);
    save_frames(s, out);
    return !out.empty();
}

std::vector<MemTransaction> ModuleAXI::prepare_mem_read_stream(unsigned /*context*/) const {
    return {};
}

bool ModuleAXI::process(int /*ref*/, const ProcScript& s, unsigned context, Config& cfg,
                        const Frames& in, Frames& out) {
    Memory& memory = unit_memory(s);
    process_config_pre(context, cfg);
    std::vector<MemTransaction> reads = prepare_mem_read_stream(context);
    memory.read(reads);
    std::vector<MemTransaction> writes;
    out = process_frames(context, in, reads, writes);
    process_config_post(context, cfg);
    // Written data reaches the memory only after the status write-back, as on the bus.
    memory.write(writes);
    // Each requested dump holds this unit's reads, then its writes.
    if (!reads.empty()) save_mem_stream(s.mem_outputs, reads, true);
    if (!writes.empty()) save_mem_stream(s.mem_outputs, writes, reads.empty());
    save_frames(s, out);
    return !out.empty();
}

void ModuleAXI::save_mem_stream(const std::vector<OD>& requests,
                                const std::vector<MemTransaction>& stream, bool overwrite) const {
    for (const OD& od : requests) {
        if (od.name != name) continue;
        // A dump that cannot be written is skipped; the unit goes on.
        std::ofstream f(
            od.file, overwrite ? std::ios::out | std::ios::trunc : std::ios::out | std::ios::app);
        if (!f.is_open()) continue;
        f.imbue(std::locale::classic());
        f << stream;
    }
}
