// The scaler datapath instance: register copy, one-frame-in one-frame-out protocol, input
// checks, the two polyphase passes with their coefficient sets, and the frame buffer that
// can delay the output by one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "frame/frame.h"
#include "model/crossplatform.h"
#include "scaler/coeff.h"
#include "scaler/depth_align.h"
#include "scaler/filters.h"
#include "scaler/known_range.h"
#include "scaler/polyphase.h"
#include "scaler/scaler_config.h"
#include "scaler/scaler_gen.h"

// Root of the processing instances: holds the register copy of type Cfg.
template <class Cfg>
class ModuleImplBase {
  public:
    Cfg config{};
    std::string module_name{"ModuleImplBase"};

    ModuleImplBase() = default;
    ModuleImplBase(const ModuleImplBase&) = default;
    ModuleImplBase& operator=(const ModuleImplBase&) = default;
    virtual ~ModuleImplBase() = default;

    virtual void process_config_volatile() {}
    virtual std::vector<FrameB<int>> full_processing(const std::vector<FrameB<int>>& frames) = 0;
    virtual std::vector<FrameB<int>> full_processing_bypass(
        const std::vector<FrameB<int>>& frames) = 0;
};

// Frame-in, frame-out protocol: exactly one frame per call is processed.
template <class Cfg>
class ModuleImplFF : public ModuleImplBase<Cfg> {
  public:
    std::vector<FrameB<int>> full_processing(const std::vector<FrameB<int>>& frames) override {
        return run_one(frames, &ModuleImplFF::process);
    }
    std::vector<FrameB<int>> full_processing_bypass(
        const std::vector<FrameB<int>>& frames) override {
        return run_one(frames, &ModuleImplFF::process_bypass);
    }
    virtual void post_frame_processing() {}
    virtual FrameB<int> process(const FrameB<int>& in) = 0;
    virtual FrameB<int> process_bypass(const FrameB<int>& in) { return in; }

  private:
    std::vector<FrameB<int>> run_one(const std::vector<FrameB<int>>& frames,
                                     FrameB<int> (ModuleImplFF::*step)(const FrameB<int>&)) {
        if (frames.size() != 1) {
            MODEL_WARNING("Wrong amount of frames " << frames.size());
            return frames;
        }
        FrameB<int> f = (this->*step)(frames[0]);
        std::vector<FrameB<int>> out;
        if (!f.empty()) out.push_back(std::move(f));
        return out;
    }
};

// Input checks and the two polyphase passes; Gen fixes the precision.
template <class Gen, class Cfg>
class Scaler : public ModuleImplFF<Cfg> {
  public:
    FrameB<int> process(const FrameB<int>& in) override {
        // A frame aligned on its way through the passes has its range checked there, and the
        // warning about the active size waits for that check, which would come before it.
        const bool aligning = noted(in) && note_.aligning;
        if (!accepts(in, aligning || (noted(in) && note_.checked), !aligning)) return in;
        FrameB<int> result = filt_process(in);
        if (aligning) warn_active_size(in);
        return result;
    }

    virtual FrameB<int> filt_process(const FrameB<int>& in) {
        return vfilt_process(hfilt_process(in));
    }

    // Horizontal pass with the set named by res_hfilt_coefset, clipped to the precision.
    FrameB<int> hfilt_process(const FrameB<int>& in) const {
        const Cfg& c = this->config;
        const FrameB<int> coefs =
            select_coeff_set(get_coeff(c.i_hcoeff, kCoeffTableWords), c.res_hfilt_coefset);
        return checked(hfilt_fast(in, coefs, c.res_owidth, c.res_hfilt_tinc, Gen::max_sample));
    }

    // Vertical pass with the set named by res_vfilt_coefset, clipped to the precision.
    FrameB<int> vfilt_process(const FrameB<int>& in) const {
        const Cfg& c = this->config;
        const FrameB<int> coefs =
            select_coeff_set(get_coeff(c.i_vcoeff, kCoeffTableWords), c.res_vfilt_coefset);
        return checked(vfilt_fast(in, coefs, c.res_oheight, c.res_vfilt_tinc, Gen::max_sample));
    }

    // hfilt_process then vfilt_process (or the reverse with vertical_first) in one go,
    // without the intermediate frame. Unless input_copy is null, the samples of in are copied
    // there on the way, once the passes can no longer fail.
    FrameB<int> both_passes(const FrameB<int>& in, bool vertical_first, int* input_copy = nullptr,
                            InputAlign align = {}, SampleRange* range = nullptr) const {
        const Cfg& c = this->config;
        const FrameB<int> hcoefs =
            select_coeff_set(get_coeff(c.i_hcoeff, kCoeffTableWords), c.res_hfilt_coefset);
        const FrameB<int> vcoefs =
            select_coeff_set(get_coeff(c.i_vcoeff, kCoeffTableWords), c.res_vfilt_coefset);
        return checked(scale_fast(in, hcoefs, c.res_owidth, c.res_hfilt_tinc, vcoefs, c.res_oheight,
                                  c.res_vfilt_tinc, Gen::max_sample, vertical_first, input_copy,
                                  align, range));
    }

    FrameB<int> get_coeff(const unsigned int* lut, unsigned long long n) const {
        return decode_coeff_table(lut, n);
    }

    // The unclipped passes: res_owidth / res_hfilt_tinc and res_oheight / res_vfilt_tinc.
    FrameB<int> hfilt(const FrameB<int>& in, const FrameB<int>& coefs) const {
        return hfilt_fast(in, coefs, this->config.res_owidth, this->config.res_hfilt_tinc);
    }
    FrameB<int> vfilt(const FrameB<int>& in, const FrameB<int>& coefs) const {
        return vfilt_fast(in, coefs, this->config.res_oheight, this->config.res_vfilt_tinc);
    }

    // What the caller of the following full_processing calls knows of the frame f it passes:
    // `checked` when every sample already lies within 0..max_sample, `expendable` when the
    // frame is a temporary of the caller's, left to the instance (its samples may be taken
    // over instead of copied). The note applies to that frame object only, until cleared.
    void note_input(const FrameB<int>* f, bool checked, bool expendable) {
        note_ = {f, checked, expendable, false, {}};
    }
    // The same for a frame that the caller has not aligned yet: its aligned form is f's samples
    // shifted by `align` with the depth N, which the passes build as they read f (in f itself
    // when f is expendable). Its range is then checked after the passes, before anything else
    // is reported or kept; `within` when the caller already knows it to be within 0..max_sample.
    void note_unaligned_input(const FrameB<int>* f, InputAlign align, bool expendable = false,
                              bool within = false) {
        note_ = {f, false, expendable, true, align, within};
    }
    void clear_note() { note_ = {}; }

  protected:
    struct InputNote {
        const FrameB<int>* frame = nullptr;
        bool checked = false;
        bool expendable = false;
        bool aligning = false;
        InputAlign align;
        bool aligned_within = false;
    };
    InputNote note_;

    bool noted(const FrameB<int>& in) const { return note_.frame == &in; }

    // The input checks of process; false when the frame is to come back unchanged. With
    // in_range the caller has already found every sample within 0..max_sample.
    bool accepts(const FrameB<int>& in, bool in_range, bool warn_size = true) const {
        // The exact check (and its message) only when the quick scan finds a fault.
        if (!in_range && (in.empty() || !samples_within(in, Gen::max_sample)))
            in.assert_bits(static_cast<uint8_t>(Gen::bits));
        if (in.width <= 1 || in.height <= 1) {
            MODEL_WARNING("Scaler can't process frame with such resolution: "
                          << in.size_str() << " frame is returned without changing");
            return false;
        }
        if (warn_size) warn_active_size(in);
        return true;
    }

    void warn_active_size(const FrameB<int>& in) const {
        const Cfg& c = this->config;
        if (static_cast<uint64_t>(c.res_width) != in.width ||
            static_cast<uint64_t>(c.res_height) != in.height) {
            MODEL_WARNING("Active width and height "
                          << c.res_width << "x" << c.res_height
                          << " is different to input frame resolution: " << in.size_str()
                          << " actual size will be used");
        }
    }

  private:
    static FrameB<int> checked(FrameB<int> r) {
        if (r.empty()) MODEL_ERROR("Wrong FrameB format " << r.size_str());
        return r;
    }
};

// Storage of the frame buffer that the last filtered frame replaced, kept for the next frame
// buffer or aligned copy of any instance. The generations run one after another on frames of
// one size, so a single spare serves all of them, and a stream of frames needs no fresh
// storage (the model has one thread).
// It exists while some instance that uses it exists. Held through a plain pointer, which has
// nothing to destroy at exit, so that instances held by other statics can release it on their
// way out, whatever order the statics go in.
inline std::vector<int>*& spare_frame_slot() {
    static std::vector<int>* spare = nullptr;
    return spare;
}

inline std::vector<int>& spare_frame_storage() {
    return *spare_frame_slot();
}

inline std::size_t spare_frame_capacity() {
    const std::vector<int>* spare = spare_frame_slot();
    return spare ? spare->capacity() : 0;
}

// Held by every instance that uses the spare storage: the storage is made for the first of them
// and released with the last, so that it lives no longer than the frame buffers it serves.
class SpareStorageUser {
  public:
    SpareStorageUser() { join(); }
    SpareStorageUser(const SpareStorageUser&) { join(); }
    SpareStorageUser& operator=(const SpareStorageUser&) = default;
    ~SpareStorageUser() {
        if (--users() == 0) {
            delete spare_frame_slot();
            spare_frame_slot() = nullptr;
        }
    }

  private:
    static void join() {
        if (users() == 0) spare_frame_slot() = new std::vector<int>;
        ++users();
    }
    static std::size_t& users() {
        static std::size_t n = 0;
        return n;
    }
};

// The instance the scaler modules own: adds the one-frame buffer and the filter order.
template <class Gen>
class Scaler3 : public Scaler<Gen, Scaler3_Config<Gen>> {
  public:
    bool fbuffer_reset = true;
    FrameB<int> fbuffer;

    ~Scaler3() override = default;

    FrameB<int> process_bypass(const FrameB<int>& in) override {
        fbuffer_reset = true;
        return in;
    }

    // With fbuffer_en the output is the previous input (all zeros after a reset), scaled
    // with the current registers; the buffer always takes the current input.
    FrameB<int> filt_process(const FrameB<int>& in) override {
        const Scaler3_Config<Gen>& c = this->config;
        const bool vertical_first = c.filter_swap != 0;
        // Each pass clips, so the second pass starts from clipped samples.
        if (c.fbuffer_en != 0) {
            if (fbuffer_reset) fbuffer = zero_frame(in);
            FrameB<int> result = this->both_passes(fbuffer, vertical_first);
            fbuffer_reset = false;
            fbuffer = in;
            return result;
        }
        // The source is the input itself, so the pending zero frame of a reset is needed only
        // if the passes fail. The buffer takes the samples of an expendable input (aligned in
        // place while the passes read them, when so noted), or else a copy written while the
        // passes read them (aligned on the way when so noted). The copy goes over the old
        // buffer's own samples when nothing can fail once the copy begins: the passes write it
        // only when they can no longer fail, and the range of aligned samples must be known.
        const bool aligning = this->noted(in) && this->note_.aligning;
        const InputAlign align = aligning ? this->note_.align : InputAlign{};
        Dim header = in;
        if (aligning) header.depth = static_cast<uint8_t>(Gen::bits);
        const bool take = this->noted(in) && this->note_.expendable && !derived();
        const bool shifts = align.left != 0 || align.right != 0;
        const bool over_old = !take && (!aligning || this->note_.aligned_within) &&
                              &in != &fbuffer && fbuffer.data.size() == in.data.size();
        std::vector<int>& samples = take       ? const_cast<FrameB<int>&>(in).data
                                    : over_old ? fbuffer.data
                                               : spare_frame_storage();
        // Samples changed in place no longer have the range noted for them.
        if (take && shifts) forget_known_range();
        FrameB<int> result;
        SampleRange range;
        try {
            if (!take) samples.resize(in.data.size());
            result =
                this->both_passes(in, vertical_first, !take || shifts ? samples.data() : nullptr,
                                  align, aligning ? &range : nullptr);
        } catch (...) {
            if (fbuffer_reset) fbuffer = zero_frame(header);
            throw;
        }
        if (aligning && !alignment_within(range, Gen::bits)) fail_input_check(header, samples);
        fbuffer_reset = false;
        static_cast<Dim&>(fbuffer) = header;
        fbuffer.data.swap(samples);
        return result;
    }

  private:
    SpareStorageUser spare_user_;

    static FrameB<int> zero_frame(const Dim& in) {
        FrameB<int> zero(in.width, in.height, in.layers, in.depth);
        zero.fixed_depth = in.fixed_depth;
        return zero;
    }

    // The input check of aligned samples whose range is known to be wrong: it fails with the
    // first sample out of range, and leaves the storage as it was.
    [[noreturn]] static void fail_input_check(const Dim& header, std::vector<int>& samples) {
        FrameB<int> aligned;
        static_cast<Dim&>(aligned) = header;
        aligned.data.swap(samples);
        try {
            aligned.assert_bits(static_cast<uint8_t>(Gen::bits));
        } catch (...) {
            samples.swap(aligned.data);
            throw;
        }
        samples.swap(aligned.data);
        MODEL_ERROR("Aligned samples out of range passed the input check");
    }

    // An instance of a derived type may still look at its input after filt_process, so its
    // input keeps its samples.
    bool derived() const { return typeid(*this) != typeid(Scaler3); }
};
