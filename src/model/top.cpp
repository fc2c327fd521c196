#include "model/top.h"

#include <cstddef>
#include <vector>

#include "frame/sample_storage.h"

namespace {

// Each generation arrives at the switch under its precision in bits, the value
// that i_rescaler.top.scaler_bits selects.
constexpr int kRef12 = 12;
constexpr int kRef10 = 10;
constexpr int kRef8 = 8;
constexpr int kUnspecified = -1;
const std::vector<int> kAllFrames{-1};

// A unit of this graph holds at most these sample storages at rest: the next input, the two
// results that the walk and the caller hand back, and a frame buffer that a generation replaced.
constexpr std::size_t kStoragesAtRest = 4;

}  // namespace

Top::Top() : TopLevel(irq), sw("sw") {
    //                  +--> scaler12 --(12)--+
    //  pipe_start -----+--> scaler10 --(10)--+--> sw --> output slot 1
    //                  +--> scaler8  --(8)---+
    pipe_start.set_next_module(scaler12, kUnspecified, kAllFrames);
    pipe_start.set_next_module(scaler10, kUnspecified, kAllFrames);
    pipe_start.set_next_module(scaler8, kUnspecified, kAllFrames);
    scaler12.set_next_module(sw, kRef12, kAllFrames);
    scaler10.set_next_module(sw, kRef10, kAllFrames);
    sw.output_pos = 1;
    scaler8.set_next_module(sw, kRef8, kAllFrames);

    scaler12.default_config(config);
    scaler10.default_config(config);
    scaler8.default_config(config);

    sample_pool::keep_at_most(kStoragesAtRest);
}

Top::~Top() = default;

void Top::process_config_pre(const Config& cfg) {
    context = 0;
    sw.set_switch(0, cfg.scaler_bits);
}

void Top::process_config_volatile(Config& /*cfg*/) {}
