// The exported C interface: the process-wide model state and the fourteen
// quorix_ functions that a host calls.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iostream>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/frame_facts.h"
#include "frame/sample_storage.h"
#include "model/config.h"
#include "model/crossplatform.h"
#include "model/mem.h"
#include "model/module.h"
#include "model/top.h"
#include "quorix_scaler.h"
#include "scaler/filter_plans.h"
#include "script/parser.h"

namespace {

constexpr quorix_error_t kOk = 0;
constexpr quorix_error_t kNoInputBuffer = 1;
constexpr quorix_error_t kUnalignedAddress = 2;
constexpr quorix_error_t kUnknownName = 3;
constexpr quorix_error_t kFailure = 4;

// Register words are 4 bytes wide and 4-byte aligned.
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t kWordAlignMask = kWordBytes - 1;
constexpr uint32_t kRegisterBits = 32;

// The frame exports pass one input and one output frame per call.
constexpr uint64_t kFramesPerCall = 1;

// Process-wide model state, empty until an export needs it.
struct ProcessState {
    std::unique_ptr<TopLevel> iTop;
    std::unique_ptr<ExternalMemory> iMem;

    // The sample pool and the plans kept by the passes go with them: what they keep serves the
    // frames of this model only.
    void teardown() {
        iTop.reset();
        iMem.reset();
        sample_pool::release();
        forget_plans();
    }
    // At unloading the memory model goes first, then the top level.
    ~ProcessState() {
        iMem.reset();
        iTop.reset();
    }
};

// Constant-initialised: empty before any constructor of the library runs.
ProcessState state;

// The loader's notification at load: both owners are empty then, so this only
// states the starting point.
__attribute__((constructor)) void library_load_hook() {
    state.teardown();
}

TopLevel& top_level() {
    if (!state.iTop) state.iTop = std::make_unique<Top>();
    return *state.iTop;
}

ExternalMemory& memory() {
    if (!state.iMem) state.iMem = std::make_unique<ExternalMemory>();
    return *state.iMem;
}

// Set while an export runs in the process, and on the thread that runs it. The model is one
// set of process-wide objects without locks: a call that finds another running (from another
// thread, or from a host's memory callback inside it, which would find the model in the middle
// of its work or tear it down under the running call) is refused, and says which it is.
std::atomic<bool> call_running{false};
thread_local bool call_running_here = false;

// Runs the body of export `name`; no exception leaves the library.
template <class Body>
quorix_error_t guarded(const char* name, Body&& body) {
    try {
        if (call_running_here)
            MODEL_ERROR(name << ": refused while another call of the library runs (a memory "
                                "callback must not call back into the library)");
        bool idle = false;
        if (!call_running.compare_exchange_strong(idle, true, std::memory_order_acquire))
            MODEL_ERROR(name << ": refused while a call of the library runs on another thread "
                                "(call the library from one thread at a time)");
        struct Running {
            Running() { call_running_here = true; }
            ~Running() {
                call_running_here = false;
                call_running.store(false, std::memory_order_release);
            }
        } running;
        return body();
    } catch (const std::exception& e) {
        report_unreported(e);
        return kFailure;
    } catch (...) {
        return kFailure;
    }
}

void require(const void* pointer, const char* what) {
    if (!pointer) MODEL_ERROR(what << ": null pointer argument");
}

// Bytes of a width x height x layers frame of 32-bit samples; the sizes are
// 16-bit, so the product cannot overflow.
uint64_t sample_bytes(uint16_t width, uint16_t height, uint16_t layers) {
    return uint64_t{kWordBytes} * width * height * layers;
}

// Builds the unit's single input frame from a host record. False when the
// sample buffer cannot be allocated. A missing or short buffer leaves the
// empty frame in place after the skip notice. Every sample of the frame is
// filled from the host's buffer, which the size check guarantees to cover it; the range of
// the samples goes to range.
template <class Desc>
bool build_input(const Desc* desc, const int32_t* data, std::vector<FrameB<int>>& in,
                 SampleRange& range) {
    if (data && desc->size >= sample_bytes(desc->width, desc->height, desc->layers)) {
        try {
            FrameB<int> frame;
            frame.data = sample_pool::take(uint64_t{desc->width} * desc->height * desc->layers);
            frame.width = desc->width;
            frame.height = desc->height;
            frame.layers = desc->layers;
            frame.depth = desc->depth;
            frame.copy_layered_data_from(data, desc->size, &range);
            in[0] = std::move(frame);
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::length_error&) {
            return false;
        }
    } else {
        std::cout << "quorix_process_frames: Skip incorrect input frame #0" << std::endl;
    }
    return true;
}

template <class Desc>
void clear_sizes(Desc& desc) {
    desc.width = 0;
    desc.height = 0;
    desc.layers = 0;
    desc.depth = 0;
}

// Describes the frame in the host's record (sizes cut to the record's 16 bits)
// and copies as many whole samples as the host's buffer holds.
template <class Desc>
void export_frame(const FrameB<int>& frame, Desc& desc, int32_t* data) {
    desc.width = static_cast<uint16_t>(frame.width);
    desc.height = static_cast<uint16_t>(frame.height);
    desc.layers = static_cast<uint16_t>(frame.layers);
    desc.depth = frame.depth;
    frame.copy_layered_data_to(data, desc.size);
}

// Runs one unit on the process-wide model (memory model first, then the top
// level, each created when still empty); `captures` are the unit's capture
// requests and come back filled. The input frames are given up to the graph, with the range of
// the first frame's samples, found while they were copied in, which spares the scaler
// generations a search of their own.
void run_unit(std::vector<FrameB<int>>& in, std::vector<FrameB<int>>& out,
              std::vector<OD>& captures, bool trace, SampleRange input_range) {
    ProcScript script;
    std::ostringstream discarded;
    script.unit_number = 0;
    script.frame_outputs = std::move(captures);
    script.out = &discarded;
    script.memory = &memory();
    script.debug_dump = false;
    script.trace = trace;
    top_level().run_unit(script, in, {input_range}, out);
    captures = std::move(script.frame_outputs);
}

}  // namespace

extern "C" {

quorix_error_t quorix_process_frames(const quorix_frame_t* in, quorix_frame_t* out,
                                     quorix_probe_t* probes, uint64_t probe_count, int32_t trace) {
    return guarded(__func__, [&] {
        require(in, "quorix_process_frames");
        require(out, "quorix_process_frames");
        if (probe_count) require(probes, "quorix_process_frames");
        std::vector<FrameB<int>> frames_in(kFramesPerCall);
        std::vector<FrameB<int>> frames_out(kFramesPerCall);
        SampleRange input_range;
        if (!build_input(in, in->data, frames_in, input_range)) return kNoInputBuffer;

        std::vector<OD> captures;
        captures.reserve(probe_count);
        for (uint64_t i = 0; i < probe_count; ++i) {
            const char* name = probes[i].name;
            captures.emplace_back(std::string(name, strnlen(name, QUORIX_PROBE_NAME_SIZE)),
                                  std::string());
        }
        run_unit(frames_in, frames_out, captures, trace != 0, input_range);

        if (out->data) {
            export_frame(frames_out[0], *out, out->data);
        } else {
            clear_sizes(*out);
        }
        // The output's storage serves the results of the next call.
        sample_pool::give_back(frames_out);
        for (uint64_t i = 0; i < probe_count; ++i) {
            quorix_frame_t& probe = probes[i].probe_frame;
            const std::vector<FrameB<int>>& captured = captures[i].frames;
            if (!captured.empty() && probe.data) {
                export_frame(captured[0], probe, probe.data);
            } else {
                clear_sizes(probe);
            }
        }
        return kOk;
    });
}

quorix_error_t quorix_process_frames_desc(const quorix_frame_desc_t* in_desc,
                                          const int32_t* in_data, quorix_frame_desc_t* out_desc,
                                          int32_t* out_data) {
    return guarded(__func__, [&] {
        require(out_desc, "quorix_process_frames_desc");
        if (in_data) require(in_desc, "quorix_process_frames_desc");
        std::vector<FrameB<int>> frames_in(kFramesPerCall);
        std::vector<FrameB<int>> frames_out(kFramesPerCall);
        SampleRange input_range;
        if (!build_input(in_desc, in_data, frames_in, input_range)) return kNoInputBuffer;

        std::vector<OD> no_captures;
        run_unit(frames_in, frames_out, no_captures, false, input_range);

        if (out_data) {
            export_frame(frames_out[0], *out_desc, out_data);
        } else {
            clear_sizes(*out_desc);
        }
        sample_pool::give_back(frames_out);
        return kOk;
    });
}

quorix_error_t quorix_get_frames_number(uint64_t* inputs, uint64_t* outputs) {
    return guarded(__func__, [&] {
        require(inputs, "quorix_get_frames_number");
        require(outputs, "quorix_get_frames_number");
        *inputs = kFramesPerCall;
        *outputs = kFramesPerCall;
        return kOk;
    });
}

quorix_error_t quorix_reset(void) {
    return guarded(__func__, [] {
        state.teardown();
        return kOk;
    });
}

quorix_error_t quorix_set_memory_callbacks(quorix_mem_callback_t read_callback,
                                           quorix_mem_callback_t write_callback) {
    return guarded(__func__, [&] {
        ExternalMemory& mem = memory();
        mem.read_callback = read_callback;
        mem.write_callback = write_callback;
        return kOk;
    });
}

quorix_error_t quorix_read_config(uint32_t* values, uint32_t address, uint32_t count) {
    if (address & kWordAlignMask) return kUnalignedAddress;
    return guarded(__func__, [&] {
        if (count) require(values, "quorix_read_config");
        top_level().read_config(values, address, count);
        return kOk;
    });
}

quorix_error_t quorix_write_config(const uint32_t* values, uint32_t address, uint32_t count) {
    if (address & kWordAlignMask) return kUnalignedAddress;
    return guarded(__func__, [&] {
        if (count) require(values, "quorix_write_config");
        top_level().write_config(values, nullptr, address, count);
        return kOk;
    });
}

quorix_error_t quorix_write_config_string(const char* name, const char* value) {
    return guarded(__func__, [&] {
        require(name, "quorix_write_config_string");
        require(value, "quorix_write_config_string");
        return top_level().write_config(name, value) ? kOk : kUnknownName;
    });
}

quorix_error_t quorix_read_config_string(const char* name, char* buffer, uint64_t length) {
    return guarded(__func__, [&] {
        require(name, "quorix_read_config_string");
        if (length) require(buffer, "quorix_read_config_string");
        std::ostringstream dump;
        dump.imbue(std::locale::classic());
        top_level().read_config(dump, name);
        if (length) {
            const std::string text = dump.str();
            const uint64_t n = std::min<uint64_t>(text.size(), length - 1);
            std::memcpy(buffer, text.data(), n);
            buffer[n] = '\0';
        }
        return kOk;
    });
}

quorix_error_t quorix_read_config_in_memory(const char* name, uint32_t* result, uint32_t base) {
    return guarded(__func__, [&] {
        require(name, "quorix_read_config_in_memory");
        require(result, "quorix_read_config_in_memory");
        const Config::Item item = top_level().config.item(name);
        if (item.width == 0) return kUnknownName;
        const uint32_t word = memory().read32(base + item.address);
        const uint32_t mask = item.width >= kRegisterBits ? ~0u : (1u << item.width) - 1;
        *result = (item.shift < kRegisterBits ? word >> item.shift : 0) & mask;
        return kOk;
    });
}

quorix_error_t quorix_write_config_in_memory(const char* name, uint32_t value, uint32_t base) {
    return guarded(__func__, [&] {
        require(name, "quorix_write_config_in_memory");
        const Config::Item item = top_level().config.item(name);
        if (item.width == 0) return kUnknownName;
        const uint32_t address = base + item.address;
        ExternalMemory& mem = memory();
        if (item.width >= kRegisterBits) {
            mem.write32(address, value);
        } else {
            const uint32_t shift = item.shift % kRegisterBits;
            const uint32_t mask = ((1u << item.width) - 1) << shift;
            const uint32_t old = mem.read32(address);
            mem.write32(address, ((value << shift) & mask) | (old & ~mask));
        }
        return kOk;
    });
}

quorix_error_t quorix_write_memory(const void* source, uint32_t address, uint32_t length) {
    return guarded(__func__, [&] {
        if (length) require(source, "quorix_write_memory");
        std::vector<MemTransaction> transactions(1, MemTransaction(address, length));
        if (length) std::memcpy(transactions[0].data.data(), source, length);
        memory().write(transactions);
        return kOk;
    });
}

quorix_error_t quorix_read_memory(void* destination, uint32_t address, uint32_t length) {
    return guarded(__func__, [&] {
        if (length) require(destination, "quorix_read_memory");
        std::vector<MemTransaction> transactions(1, MemTransaction(address, length));
        memory().read(transactions);
        const std::vector<uint8_t>& data = transactions[0].data;
        if (data.size() < length) MODEL_ERROR("quorix_read_memory: short read of " << length);
        if (length) std::memcpy(destination, data.data(), length);
        return kOk;
    });
}

quorix_error_t quorix_process_script(const char* script, const char* out_script, int32_t debug_dump,
                                     int32_t trace) {
    return guarded(__func__, [&] {
        require(script, "quorix_process_script");
        require(out_script, "quorix_process_script");
        ExternalMemory& mem = memory();
        TopLevel& top = top_level();
        parser_process(script, out_script, debug_dump != 0, trace != 0, top, mem);
        return kOk;
    });
}

}  // extern "C"
