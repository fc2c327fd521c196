// One design for the three scaler generations: the module wrapper that copies the
// registers into the instance, aligns the input depth to the generation's precision,
// runs the instance and writes the status registers back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/frame.h"
#include "frame/frame_facts.h"
#include "frame/sample_storage.h"
#include "model/config.h"
#include "model/crossplatform.h"
#include "model/module.h"
#include "scaler/depth_align.h"
#include "scaler/scaler.h"

// Instance is the type of the scaler instance, Scaler3<Gen> for the block itself.
template <class Gen, class Instance = Scaler3<Gen>>
class ScalerModule : public Module {
  public:
    static constexpr unsigned kBits = Gen::bits;
    static constexpr std::size_t kContexts = 1;

    explicit ScalerModule(const std::string& module_name);
    ~ScalerModule() override;

    void post_frame_processing(unsigned context, Config& cfg, Memory& memory) override;
    void default_config(Config& cfg) override;
    void process_config_pre(unsigned context, const Config& cfg) override;
    void process_config_post(unsigned context, Config& cfg) const override;
    Frames process_frames(unsigned context, const Frames& in) override;

    std::array<Instance, kContexts> scaler;

  private:
    // The block's own instance: no override of its operations looks at the input after the
    // passes, so it may be handed frames to consume and frames to align as it reads them.
    static constexpr bool kOwnInstance = std::is_same_v<Instance, Scaler3<Gen>>;

    // The frames of a unit aligned to the generation's precision.
    struct Aligned {
        Frames frames;          // all of them once one had to change, else none
        bool copied = false;    // frames holds them
        bool in_range = false;  // the last frame's aligned samples are known to be within range
    };

    Instance& instance(unsigned context);
    const Instance& instance(unsigned context) const;

    std::optional<Frames> run_aligning_as_read(Instance& inst, const Frames& in);
    static Aligned align(const Frames& in);
    Frames run_instance(Instance& inst, const Frames& in, Aligned& aligned);
    static void mark_precision(Frames& out);
};

template <class Gen, class Instance>
ScalerModule<Gen, Instance>::ScalerModule(const std::string& module_name) : Module(module_name) {
    for (auto& s : scaler) s.module_name = module_name;
}

template <class Gen, class Instance>
ScalerModule<Gen, Instance>::~ScalerModule() = default;

template <class Gen, class Instance>
const Instance& ScalerModule<Gen, Instance>::instance(unsigned context) const {
    if (context >= scaler.size())
        MODEL_ERROR("Scaler module " << name << " has no context " << context);
    return scaler[context];
}

template <class Gen, class Instance>
Instance& ScalerModule<Gen, Instance>::instance(unsigned context) {
    return const_cast<Instance&>(static_cast<const ScalerModule&>(*this).instance(context));
}

template <class Gen, class Instance>
void ScalerModule<Gen, Instance>::post_frame_processing(unsigned context, Config& /*cfg*/,
                                                        Memory& /*memory*/) {
    instance(context).post_frame_processing();
}

template <class Gen, class Instance>
void ScalerModule<Gen, Instance>::default_config(Config& cfg) {
    process_config_post(0, cfg);
}

template <class Gen, class Instance>
void ScalerModule<Gen, Instance>::process_config_pre(unsigned context, const Config& cfg) {
    Scaler3_Config<Gen>& c = instance(context).config;
    c.clear_alarms = cfg.clear_alarms;
    c.field_in_toggle_sel = cfg.field_in_toggle_sel;
    c.res_height = cfg.res_height;
    for (unsigned i = 0; i < kCoeffTableWords; ++i) c.i_hcoeff[i] = cfg.hcoeff[i];
    c.res_hfilt_coefset = cfg.res_hfilt_coefset;
    c.res_hfilt_tinc = cfg.res_hfilt_tinc;
    c.res_imgrst = cfg.res_imgrst;
    c.res_oheight = cfg.res_oheight;
    c.res_owidth = cfg.res_owidth;
    c.timeout_enable = cfg.timeout_enable;
    for (unsigned i = 0; i < kCoeffTableWords; ++i) c.i_vcoeff[i] = cfg.vcoeff[i];
    c.res_vfilt_coefset = cfg.res_vfilt_coefset;
    c.res_vfilt_tinc = cfg.res_vfilt_tinc;
    c.res_width = cfg.res_width;
    c.res_axi_enable = cfg.res_axi_enable;
    c.res_axi_frame_read_cancel = cfg.res_axi_frame_read_cancel;
    c.res_axi_frame_read_on = cfg.res_axi_frame_read_on;
    c.res_axi_frame_write_cancel = cfg.res_axi_frame_write_cancel;
    c.res_axi_frame_write_on = cfg.res_axi_frame_write_on;
    c.res_bank0_control = cfg.res_bank0_control;
    c.res_bank1_control = cfg.res_bank1_control;
    c.res_bank2_control = cfg.res_bank2_control;
    c.res_blk_config = cfg.res_blk_config;
    c.res_blk_status = cfg.res_blk_status;
    c.fbuffer_en = cfg.fbuffer_en;
    c.filter_swap = cfg.filter_swap;
    c.res_hbicontrol = cfg.res_hbicontrol;
    c.res_line_offset = cfg.res_line_offset;
    c.res_maxheight = cfg.res_maxheight;
    c.res_maxwidth = cfg.res_maxwidth;
    c.stall_en = cfg.stall_en;
    c.res_vbicontrol = cfg.res_vbicontrol;
    c.video_out_syncmode = cfg.video_out_syncmode;
}

template <class Gen, class Instance>
void ScalerModule<Gen, Instance>::process_config_post(unsigned context, Config& cfg) const {
    const Scaler3_Config<Gen>& c = instance(context).config;
    cfg.res_irqstat = static_cast<uint16_t>(c.res_irqstat);
    cfg.res_fifo_rdlatency = static_cast<uint16_t>(c.res_fifo_rdlatency);
}

template <class Gen, class Instance>
Frames ScalerModule<Gen, Instance>::process_frames(unsigned context, const Frames& in) {
    Instance& inst = instance(context);
    std::optional<Frames> out = run_aligning_as_read(inst, in);
    if (!out) {
        Aligned aligned = align(in);
        out = run_instance(inst, in, aligned);
        sample_pool::give_back(aligned.frames);
    }
    mark_precision(*out);
    return std::move(*out);
}

// A single frame whose aligned samples are known to fit needs no pass of its own: the block's
// own instance aligns it as it reads it (where it lies, when the frame is given up). Nothing
// when the frame is not such a frame.
template <class Gen, class Instance>
std::optional<Frames> ScalerModule<Gen, Instance>::run_aligning_as_read(Instance& inst,
                                                                        const Frames& in) {
    if (in.size() != 1 || !kOwnInstance) return std::nullopt;
    const FrameB<int>& f = in[0];
    const FrameFacts* given = facts_of(f);
    if (!given || !given->range || f.fixed_depth != 0 || f.depth == 0 || f.empty())
        return std::nullopt;
    const SampleShift shift = alignment_shift(f.depth, kBits);
    SampleRange aligned;
    if (!shifted_range_within(*given->range, shift, kBits, &aligned)) return std::nullopt;
    const FrameFacts facts{&f, given->consumable, shift, aligned};
    return inst.full_processing_with(in, facts);
}

// Frames already at the target depth are handed on as they are; copies are made only once a
// frame has to change, and a changing frame is shifted while it is copied.
template <class Gen, class Instance>
typename ScalerModule<Gen, Instance>::Aligned ScalerModule<Gen, Instance>::align(const Frames& in) {
    Aligned a;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const FrameB<int>& f = in[i];
        const bool alignable = f.fixed_depth == 0 && !f.empty();
        a.in_range = false;
        if (alignable && f.depth == kBits) a.in_range = check_aligned_range(f, kBits);
        if (alignable && f.depth != kBits) {
            if (!a.copied) {
                a.frames.reserve(in.size());
                a.frames.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(i));
                a.copied = true;
            }
            a.frames.push_back(
                aligned_copy(f, kBits, a.in_range, sample_pool::take(f.data.size())));
        } else if (a.copied) {
            a.frames.push_back(f);
        }
    }
    return a;
}

// The instance on the aligned frames. A single frame (the only count the instance filters)
// skips the instance's own range scan when the alignment has proved the range, and the block's
// own instance may take an aligned copy (a temporary of the module's) as its frame buffer.
template <class Gen, class Instance>
Frames ScalerModule<Gen, Instance>::run_instance(Instance& inst, const Frames& in,
                                                 Aligned& aligned) {
    const Frames& frames = aligned.copied ? aligned.frames : in;
    if (frames.size() != 1) return inst.full_processing(frames);
    FrameFacts facts;
    facts.frame = &frames[0];
    if (kOwnInstance) {
        const FrameFacts* given = facts_of(in[0]);
        facts.consumable = aligned.copied ? &aligned.frames[0]
                           : given        ? given->consumable
                                          : nullptr;
    }
    if (aligned.in_range) facts.range = SampleRange{0, Gen::max_sample};
    return inst.full_processing_with(frames, facts);
}

// The outputs are at the generation's precision, except frames of a fixed depth.
template <class Gen, class Instance>
void ScalerModule<Gen, Instance>::mark_precision(Frames& out) {
    for (auto& f : out)
        if (f.fixed_depth == 0) f.depth = static_cast<uint8_t>(kBits);
}
