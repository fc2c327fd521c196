// One design for the three scaler generations: the module wrapper that copies the
// registers into the instance, aligns the input depth to the generation's precision,
// runs the instance and writes the status registers back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/frame.h"
#include "model/config.h"
#include "model/crossplatform.h"
#include "model/module.h"
#include "scaler/depth_align.h"
#include "scaler/known_range.h"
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
    Instance& instance(unsigned context);
    const Instance& instance(unsigned context) const;

    // True when the single frame of `in` can be aligned by the passes themselves: the instance
    // is the block's own (no override sees its input), the frame is to be aligned and filtered
    // from itself, horizontally first, and nothing but its range can stop it before the passes.
    static bool aligns_while_filtering(const Instance& inst, const Frames& in) {
        if constexpr (std::is_same_v<Instance, Scaler3<Gen>>) {
            if (in.size() != 1) return false;
            const FrameB<int>& f = in[0];
            const Scaler3_Config<Gen>& c = inst.config;
            return f.fixed_depth == 0 && f.depth != 0 && f.width > 1 && f.height > 1 &&
                   f.layers > 0 && c.fbuffer_en == 0 && c.filter_swap == 0 && c.res_owidth != 0 &&
                   c.res_oheight != 0;
        } else {
            (void)inst;
            (void)in;
            return false;
        }
    }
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
    struct NoteScope {
        Instance& inst;
        ~NoteScope() { inst.clear_note(); }
    } scope{inst};
    if (aligns_while_filtering(inst, in)) {
        // The block's own instance aligns the frame as its passes read it, and writes the
        // aligned samples straight into its frame buffer; a frame that the walk gave up
        // becomes the frame buffer itself, aligned where it lies.
        const InputAlign align = alignment_shift(in[0].depth, kBits);
        const SampleRange* known = known_range_of(in[0]);
        inst.note_unaligned_input(&in[0], align, given_up(in) != nullptr,
                                  known && shifted_range_within(*known, align, kBits));
        Frames out = inst.full_processing(in);
        for (auto& f : out) f.depth = static_cast<uint8_t>(kBits);
        return out;
    }
    // Frames already at the target depth are handed on as they are; copies are made only
    // once a frame has to change, and a changing frame is shifted while it is copied.
    Frames aligned;
    bool copied = false;
    bool in_range = false;  // the last frame's aligned samples are known to be within range
    for (std::size_t i = 0; i < in.size(); ++i) {
        const FrameB<int>& f = in[i];
        const bool alignable = f.fixed_depth == 0 && !f.empty();
        in_range = false;
        if (alignable && f.depth == kBits) {
            const SampleRange* known = known_range_of(f);
            in_range =
                (known && shifted_range_within(*known, {}, kBits)) || check_aligned_range(f, kBits);
        }
        if (alignable && f.depth != kBits) {
            if (!copied) {
                aligned.reserve(in.size());
                aligned.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(i));
                copied = true;
            }
            aligned.push_back(aligned_copy(f, kBits, in_range, std::move(spare_frame_storage())));
        } else if (copied) {
            aligned.push_back(f);
        }
    }
    // A single frame (the only count the instance filters) skips the instance's own range
    // scan when the alignment has proved the range, and an aligned copy (built in the spare
    // storage) may become the frame buffer itself; the storage of the buffer it replaced then
    // comes back as the spare.
    const Frames& frames = copied ? aligned : in;
    if (frames.size() == 1) inst.note_input(&frames[0], in_range, copied);
    Frames out = inst.full_processing(frames);
    if (copied && aligned.size() == 1) spare_frame_storage() = std::move(aligned[0].data);
    for (auto& f : out)
        if (f.fixed_depth == 0) f.depth = static_cast<uint8_t>(kBits);
    return out;
}
