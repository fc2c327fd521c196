// The scaler datapath instance: register copy, one-frame-in one-frame-out protocol, input
// checks, the two polyphase passes with their coefficient sets, and the frame buffer that
// can delay the output by one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/frame.h"
#include "frame/frame_facts.h"
#include "frame/sample_storage.h"
#include "model/crossplatform.h"
#include "scaler/coeff.h"
#include "scaler/depth_align.h"
#include "scaler/filters.h"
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
        const FrameFacts* facts = facts_of(in);
        if (facts && facts->pending) {
            // Without a range known to fit, the frame is aligned first, with the alignment's
            // warning, and processed as a frame of its own.
            if (!known_within(facts, Gen::max_sample)) {
                SampleRange r;
                const FrameB<int> a = aligned(in, *facts->pending, &r);
                alignment_within(r, Gen::bits);
                return process(a);
            }
            if (!accepts(in, true)) return aligned(in, *facts->pending);
            return filt_process(in);
        }
        if (!accepts(in, known_within(facts, Gen::max_sample))) return in;
        return filt_process(in);
    }

    virtual FrameB<int> filt_process(const FrameB<int>& in) {
        return vfilt_process(hfilt_process(in));
    }

    // Horizontal pass with the set named by res_hfilt_coefset, clipped to the precision.
    FrameB<int> hfilt_process(const FrameB<int>& in) const {
        const Cfg& c = this->config;
        return checked(hfilt_fast(in, hcoefs(), c.res_owidth, c.res_hfilt_tinc, Gen::max_sample));
    }

    // Vertical pass with the set named by res_vfilt_coefset, clipped to the precision.
    FrameB<int> vfilt_process(const FrameB<int>& in) const {
        const Cfg& c = this->config;
        return checked(vfilt_fast(in, vcoefs(), c.res_oheight, c.res_vfilt_tinc, Gen::max_sample));
    }

    // hfilt_process then vfilt_process (or the reverse with vertical_first) in one go,
    // without the intermediate frame, of in as the tap reads it, with the samples of carried
    // carried over on the way where the route allows (see scale_fast).
    FrameB<int> both_passes(const FrameB<int>& in, bool vertical_first, const InputTap& tap = {},
                            CarriedSamples* carried = nullptr) const {
        const Cfg& c = this->config;
        const FrameB<int> h = hcoefs(), v = vcoefs();
        const ScaleSetup setup{{h, c.res_owidth, c.res_hfilt_tinc},
                               {v, c.res_oheight, c.res_vfilt_tinc},
                               Gen::max_sample,
                               vertical_first};
        return checked(scale_fast(in, setup, tap, carried));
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

    // full_processing(frames) with what the caller knows of the frame among them that facts
    // describe (see FrameFacts), in force for this call only. With a pending shift the frame
    // is aligned on the instance's way through it.
    std::vector<FrameB<int>> full_processing_with(const std::vector<FrameB<int>>& frames,
                                                  const FrameFacts& facts) {
        struct Scope {
            const FrameFacts*& slot;
            ~Scope() { slot = nullptr; }
        } scope{facts_};
        facts_ = &facts;
        return this->full_processing(frames);
    }

  protected:
    // What the caller of the current full_processing_with knows of in, or null.
    const FrameFacts* facts_of(const FrameB<int>& in) const {
        return facts_ != nullptr && facts_->frame == &in ? facts_ : nullptr;
    }

    // The input checks of process; false when the frame is to come back unchanged. With
    // in_range the caller has already found every sample within 0..max_sample.
    bool accepts(const FrameB<int>& in, bool in_range) const {
        // The exact check (and its message) only when the quick scan finds a fault.
        if (!in_range && (in.empty() || !samples_within(in, Gen::max_sample)))
            in.assert_bits(static_cast<uint8_t>(Gen::bits));
        if (in.width <= 1 || in.height <= 1) {
            MODEL_WARNING("Scaler can't process frame with such resolution: "
                          << in.size_str() << " frame is returned without changing");
            return false;
        }
        const Cfg& c = this->config;
        if (static_cast<uint64_t>(c.res_width) != in.width ||
            static_cast<uint64_t>(c.res_height) != in.height) {
            MODEL_WARNING("Active width and height "
                          << c.res_width << "x" << c.res_height
                          << " is different to input frame resolution: " << in.size_str()
                          << " actual size will be used");
        }
        return true;
    }

    // The frame of in's samples shifted by shift, at the instance's precision; the range of
    // the shifted samples goes to range unless it is null.
    static FrameB<int> aligned(const FrameB<int>& in, SampleShift shift,
                               SampleRange* range = nullptr) {
        FrameB<int> a;
        static_cast<Dim&>(a) = in;
        a.depth = static_cast<uint8_t>(Gen::bits);
        a.data = sample_pool::take(in.data.size());
        const SampleRange r = shift_into(in.data.data(), in.data.size(), shift, a.data.data());
        if (range) *range = r;
        return a;
    }

  private:
    const FrameFacts* facts_ = nullptr;

    // The coefficient set named by coefset, decoded from its words of the table.
    static FrameB<int> coefficients(const unsigned int* table, uint32_t coefset) {
        return decode_coeff_set(table, coefset);
    }
    FrameB<int> hcoefs() const {
        return coefficients(this->config.i_hcoeff, this->config.res_hfilt_coefset);
    }
    FrameB<int> vcoefs() const {
        return coefficients(this->config.i_vcoeff, this->config.res_vfilt_coefset);
    }

    static FrameB<int> checked(FrameB<int> r) {
        if (r.empty()) MODEL_ERROR("Wrong FrameB format " << r.size_str());
        return r;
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
    // with the current registers; the buffer always takes the current input, aligned when the
    // caller left a shift pending.
    FrameB<int> filt_process(const FrameB<int>& in) override {
        const Scaler3_Config<Gen>& c = this->config;
        const bool vertical_first = c.filter_swap != 0;
        const FrameFacts* facts = this->facts_of(in);
        FrameB<int>* consumable = facts ? facts->consumable : nullptr;
        const SampleShift shift = facts && facts->pending ? *facts->pending : SampleShift{};
        Dim header = in;
        if (facts && facts->pending) header.depth = static_cast<uint8_t>(Gen::bits);
        // Each pass clips, so the second pass starts from clipped samples.
        if (c.fbuffer_en != 0) {
            if (fbuffer_reset) fbuffer = zero_frame(header);
            // The new buffer's samples are carried over on the passes' way through the old one:
            // shifted where they lie when the owner gave them up, else over the old buffer's
            // samples behind the passes when they are as many, else into storage from the pool.
            // Never into samples that the passes read before. The storage of the pool is had
            // after every other storage of the passes, so that a failure leaves what a failure
            // of keep after the passes would.
            Samples pooled;
            Samples* to = consumable ? &consumable->data
                          : &in != &fbuffer && in.data.size() == fbuffer.data.size() ? &fbuffer.data
                                                                                     : &pooled;
            CarriedSamples carried{&in.data, shift, to};
            const bool carries = consumable != &fbuffer;
            FrameB<int> result;
            try {
                result =
                    this->both_passes(fbuffer, vertical_first, {}, carries ? &carried : nullptr);
            } catch (...) {
                if (carried.started) fbuffer_reset = false;
                sample_pool::give_back(std::move(pooled));
                throw;
            }
            fbuffer_reset = false;
            if (!carried.made) {
                keep(in, header, consumable, shift);
                return result;
            }
            static_cast<Dim&>(fbuffer) = header;
            if (to != &fbuffer.data) {
                Samples samples = consumable ? consumable->release_samples() : std::move(pooled);
                fbuffer.data.swap(samples);
                sample_pool::give_back(std::move(samples));
            }
            return result;
        }
        // The source is the input itself, so the pending zero frame of a reset is needed only
        // if the passes fail. The passes write the new buffer's samples (the input's, shifted as
        // read) only once nothing can fail any more, so a failure leaves the old buffer as it
        // was.
        Samples pooled;
        Samples* samples = nullptr;
        // Samples that the owner gave up need no copy when they stay as they are.
        const bool copies = consumable == nullptr || shift.moves();
        FrameB<int> result;
        try {
            samples = &buffer_storage(in, consumable, pooled);
            result = this->both_passes(in, vertical_first, {shift, copies ? samples : nullptr});
        } catch (...) {
            sample_pool::give_back(std::move(pooled));
            if (fbuffer_reset) fbuffer = zero_frame(header);
            throw;
        }
        fbuffer_reset = false;
        if (samples != &fbuffer.data) {
            // Samples taken from the input leave its frame empty; the replaced buffer's storage
            // goes to the pool.
            Samples taken = samples == &pooled ? std::move(pooled) : consumable->release_samples();
            fbuffer.data.swap(taken);
            sample_pool::give_back(std::move(taken));
        }
        static_cast<Dim&>(fbuffer) = header;
        return result;
    }

  private:
    static FrameB<int> zero_frame(const Dim& in) {
        FrameB<int> zero(in.width, in.height, in.layers, in.depth);
        zero.fixed_depth = in.fixed_depth;
        return zero;
    }

    // Where the new buffer's samples go: into the input's own storage when its owner gave it
    // up, else over the old buffer's samples when they are as many, else into storage from the
    // pool (held in pooled).
    Samples& buffer_storage(const FrameB<int>& in, FrameB<int>* consumable, Samples& pooled) {
        if (consumable != nullptr) return consumable->data;
        if (&in != &fbuffer && fbuffer.data.size() == in.data.size()) return fbuffer.data;
        pooled = sample_pool::take(in.data.size());
        return pooled;
    }

    // fbuffer = in as the instance reads it: its samples shifted by shift, with header.
    void keep(const FrameB<int>& in, const Dim& header, FrameB<int>* consumable,
              SampleShift shift) {
        Samples samples;
        if (consumable != nullptr) {
            samples = consumable->release_samples();
            if (shift.moves()) shift_into(samples.data(), samples.size(), shift, samples.data());
        } else {
            samples = sample_pool::take(in.data.size());
            shift_into(in.data.data(), in.data.size(), shift, samples.data());
        }
        static_cast<Dim&>(fbuffer) = header;
        fbuffer.data.swap(samples);
        sample_pool::give_back(std::move(samples));
    }
};
