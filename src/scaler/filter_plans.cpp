#include "scaler/filter_plans.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>

#include "model/crossplatform.h"
#include "scaler/polyphase.h"

namespace {

// Which set tap feeds tap slot t (slots read input ipos + t - centre).
enum class TapOrder {
    reverse,    // horizontal: slot t takes set tap T-1-t
    forward,    // vertical, scaling down: slot t takes set tap t
    shifted_up  // vertical, 1:1 and enlarging: slot 0 unused, slot t takes set tap t-1
};

int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

[[noreturn]] void fail_empty_positions() {
    Dim d;
    d.height = 1;
    d.layers = 1;
    MODEL_ERROR("Wrong FrameB formats: " << d.size_str());
}

// Where output i of a pass reads: the input position of its centre tap and the row of the
// coefficient set that weighs it.
struct OutputTaps {
    int32_t ipos;
    uint64_t phase;
};

OutputTaps output_taps(uint32_t tinc, uint64_t phases, uint64_t i, int32_t offset) {
    const int32_t p = static_cast<int32_t>(phases);
    const int32_t pos = wrap_add(filter_position(tinc, phases, i), offset);
    const int32_t ipos = pos / p;
    int32_t phase = static_cast<int32_t>(static_cast<uint32_t>(pos) -
                                         static_cast<uint32_t>(ipos) * static_cast<uint32_t>(p));
    if (phase < 0) phase += p;  // a negative row index counts from the end of the set
    return {ipos, static_cast<uint64_t>(phase)};
}

PassPlan make_plan(const FrameB<int>& coefs, uint64_t n, uint32_t tinc, bool half_phase,
                   TapOrder order, uint64_t in_size) {
    const uint64_t taps = coefs.width;
    const uint64_t phases = coefs.height;
    const int32_t offset = half_phase ? static_cast<int32_t>(phases / 2) : 0;
    const int32_t centre = static_cast<int32_t>(taps / 2);
    const int32_t last = static_cast<int32_t>(in_size - 1);
    const unsigned first_slot = order == TapOrder::shifted_up ? 1 : 0;

    PassPlan plan;
    plan.taps = static_cast<unsigned>(taps) - first_slot;
    plan.index.reserve(n * plan.taps);
    plan.coef.reserve(n * plan.taps);
    for (uint64_t i = 0; i < n; ++i) {
        const OutputTaps o = output_taps(tinc, phases, i, offset);
        const int32_t ipos = o.ipos;
        const int* row = coefs.data.data() + taps * o.phase;
        for (unsigned t = first_slot; t < taps; ++t) {
            int32_t x = wrap_add(ipos, static_cast<int32_t>(t) - centre);
            x = x > last ? last : x;
            x = x < 0 ? 0 : x;
            const unsigned k = order == TapOrder::reverse   ? static_cast<unsigned>(taps) - 1 - t
                               : order == TapOrder::forward ? t
                                                            : t - 1;
            plan.index.push_back(x);
            plan.coef.push_back(static_cast<uint32_t>(row[k]));
        }
    }
    return plan;
}

}  // namespace

void check_pass_inputs(const Dim& in, const FrameB<int>& coefs, uint64_t n) {
    if (n == 0) fail_empty_positions();
    if (coefs.empty()) MODEL_ERROR("Wrong FrameB format " << coefs.size_str());
    if (in.empty()) MODEL_ERROR("Wrong FrameB format " << in.size_str());
}

PassPlan hplan_for(const FrameB<int>& coefs, uint64_t out_width, uint32_t tinc, uint64_t width) {
    return make_plan(coefs, out_width, tinc, true, TapOrder::reverse, width);
}

PassPlan vplan_for(const FrameB<int>& coefs, uint64_t out_height, uint32_t tinc, uint64_t height) {
    const bool down = vfilt_down_mode(tinc);
    return make_plan(coefs, out_height, tinc, down, down ? TapOrder::forward : TapOrder::shifted_up,
                     height);
}

RowPlan make_row_plan(const FrameB<int>& coefs, uint64_t n, uint32_t tinc, uint64_t in_width) {
    const uint64_t phases = coefs.height;
    const int32_t offset = static_cast<int32_t>(phases / 2);
    constexpr int32_t centre = kFilterTaps / 2;
    // Positions beyond these read only replicated edge samples.
    const int32_t lowest = centre - kRowPad;
    const int32_t highest = static_cast<int32_t>(in_width) - 1 + kRowPad - centre - 1;
    RowPlan plan;
    plan.n = n;
    plan.groups = (n + kOutGroup - 1) / kOutGroup;
    plan.start.assign(plan.groups * kOutGroup, 0);
    plan.coef32.resize(n * kFilterTaps);
    constexpr uint64_t kPatternLanes = kOutGroup * kGroupLanes;
    std::vector<int16_t> group_coefs(plan.groups * kPatternLanes, 0);
    for (uint64_t i = 0; i < n; ++i) {
        const OutputTaps o = output_taps(tinc, phases, i, offset);
        const int32_t ipos = o.ipos;
        const int* row = coefs.data.data() + kFilterTaps * o.phase;
        plan.start[group_slot(i)] = std::min(std::max(ipos, lowest), highest) - centre + kRowPad;
        int16_t* c16 = group_coefs.data() + group_slot(i) * kGroupLanes;
        for (unsigned t = 0; t < kFilterTaps; ++t) {
            const int c = row[kFilterTaps - 1 - t];
            plan.coef32[i * kFilterTaps + t] = static_cast<uint32_t>(c);
            c16[t] = static_cast<int16_t>(c);
            if (c < INT16_MIN || c > INT16_MAX) plan.coefs16 = false;
        }
    }
    std::map<std::array<int16_t, kPatternLanes>, uint32_t> offsets;
    plan.pattern.resize(plan.groups);
    for (uint64_t g = 0; g < plan.groups; ++g) {
        const int16_t* c = group_coefs.data() + g * kPatternLanes;
        std::array<int16_t, kPatternLanes> key;
        std::copy(c, c + kPatternLanes, key.begin());
        const auto [it, added] = offsets.emplace(key, static_cast<uint32_t>(plan.coef16.size()));
        if (added) plan.coef16.insert(plan.coef16.end(), c, c + kPatternLanes);
        plan.pattern[g] = it->second;
    }
    return plan;
}

bool ring_fits(const PassPlan& vplan) {
    if (vplan.taps == 0) return false;
    int32_t prev_first = 0;
    for (uint64_t i = 0; i < vplan.index.size(); i += vplan.taps) {
        const int32_t first = vplan.index[i], last = vplan.index[i + vplan.taps - 1];
        if (first < prev_first || last - first >= static_cast<int32_t>(kRingRows)) return false;
        prev_first = first;
    }
    return true;
}

std::vector<uint32_t> tap_pairs(const PassPlan& plan) {
    const unsigned pairs = (plan.taps + 1) / 2;
    const uint64_t outputs = plan.taps == 0 ? 0 : plan.coef.size() / plan.taps;
    std::vector<uint32_t> words(outputs * pairs);
    for (uint64_t i = 0; i < outputs; ++i) {
        const uint32_t* c = plan.coef.data() + i * plan.taps;
        for (unsigned k = 0; k < pairs; ++k) {
            const int32_t c0 = static_cast<int32_t>(c[2 * k]);
            const int32_t c1 = 2 * k + 1 < plan.taps ? static_cast<int32_t>(c[2 * k + 1]) : 0;
            if (c0 < INT16_MIN || c0 > INT16_MAX || c1 < INT16_MIN || c1 > INT16_MAX) return {};
            words[i * pairs + k] =
                (static_cast<uint32_t>(c0) & 0xFFFFu) | (static_cast<uint32_t>(c1) << 16);
        }
    }
    return words;
}

namespace {

// A plan kept with everything it is made of. The plan builders read the set's shape and values,
// the number of outputs, the increment and the input size along the pass, and nothing else, so
// a plan made of the same is the same plan.
template <class Plan>
struct KeptPlan {
    uint64_t taps = 0, phases = 0;
    std::vector<int> coefs;
    uint64_t n = 0;
    uint32_t tinc = 0;
    uint64_t in_size = 0;
    std::shared_ptr<const Plan> plan;

    bool made_of(const FrameB<int>& c, uint64_t n_, uint32_t tinc_, uint64_t in_size_) const {
        return plan != nullptr && n == n_ && tinc == tinc_ && in_size == in_size_ &&
               taps == c.width && phases == c.height &&
               std::equal(coefs.begin(), coefs.end(), c.data.begin(), c.data.end());
    }
};

// The kept plan when it is made of these, else a new one made by make, which then is kept. The
// new plan and its key are made whole before the kept one is replaced, so that a failure (a
// refused allocation) leaves the kept plan as it was.
template <class Plan, class Make>
std::shared_ptr<const Plan> kept_or_made(KeptPlan<Plan>& kept, const FrameB<int>& coefs, uint64_t n,
                                         uint32_t tinc, uint64_t in_size, const Make& make) {
    if (kept.made_of(coefs, n, tinc, in_size)) return kept.plan;
    KeptPlan<Plan> fresh;
    fresh.taps = coefs.width;
    fresh.phases = coefs.height;
    fresh.coefs.assign(coefs.data.begin(), coefs.data.end());
    fresh.n = n;
    fresh.tinc = tinc;
    fresh.in_size = in_size;
    fresh.plan = std::make_shared<const Plan>(make());
    kept = std::move(fresh);
    return kept.plan;
}

// One plan of each kind is kept: the model has one thread, and the C interface runs one call at
// a time.
KeptPlan<RowPlan>& kept_row_plan() {
    static KeptPlan<RowPlan> kept;
    return kept;
}
KeptPlan<VerticalPlan>& kept_vertical_plan() {
    static KeptPlan<VerticalPlan> kept;
    return kept;
}

}  // namespace

std::shared_ptr<const RowPlan> row_plan(const FrameB<int>& coefs, uint64_t n, uint32_t tinc,
                                        uint64_t in_width) {
    return kept_or_made(kept_row_plan(), coefs, n, tinc, in_width,
                        [&] { return make_row_plan(coefs, n, tinc, in_width); });
}

std::shared_ptr<const VerticalPlan> vertical_plan(const FrameB<int>& coefs, uint64_t out_height,
                                                  uint32_t tinc, uint64_t height) {
    return kept_or_made(kept_vertical_plan(), coefs, out_height, tinc, height, [&] {
        VerticalPlan v;
        v.pass = vplan_for(coefs, out_height, tinc, height);
        v.pairs = tap_pairs(v.pass);
        v.fits_ring = ring_fits(v.pass);
        return v;
    });
}

void forget_plans() {
    kept_row_plan() = {};
    kept_vertical_plan() = {};
}
