#include "frame/sample_storage.h"

#include <cstdint>
#include <utility>

#include "frame/frame.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Storages kept until the owner of the frames says how many its units hold at rest.
constexpr std::size_t kKeptUntilTold = 4;

std::size_t& kept_limit() {
    static std::size_t limit = kKeptUntilTold;
    return limit;
}

// Only the pool's functions give storage back, and no static frame gives its storage back
// when it goes, so nothing comes back while the statics go.
std::vector<Samples>& kept_storages() {
    static std::vector<Samples> kept;
    return kept;
}

// The smallest kept storage with room for n samples, unless it is far larger: that one stays
// for frames of its own size.
std::vector<Samples>::iterator best_fit(std::vector<Samples>& kept, uint64_t n) {
    auto best = kept.end();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        const uint64_t room = it->capacity();
        if (room < n || room / 2 > n) continue;
        if (best == kept.end() || room < best->capacity()) best = it;
    }
    return best;
}

// The huge page of x86-64 and of most 64-bit Linux systems.
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void advise_large_storage(const void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole huge pages inside the storage, so that nothing around it changes.
    const std::uintptr_t begin =
        (reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHugePage - 1);
    if (p != nullptr && end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

Samples sample_pool::take(uint64_t n) {
    std::vector<Samples>& kept = kept_storages();
    Samples samples;
    const auto fit = best_fit(kept, n);
    if (fit != kept.end()) {
        samples = std::move(*fit);
        kept.erase(fit);
    }
    resize_samples_for_overwrite(samples, n);
    return samples;
}

void sample_pool::give_back(Samples&& samples) {
    if (samples.capacity() == 0) return;
    std::vector<Samples>& kept = kept_storages();
    const std::size_t limit = kept_limit();
    while (!kept.empty() && kept.size() >= limit) kept.erase(kept.begin());
    if (limit != 0) kept.push_back(std::move(samples));
    samples = Samples();
}

void sample_pool::give_back(std::vector<FrameB<int>>& frames) {
    for (auto& f : frames) give_back(f.release_samples());
}

std::size_t sample_pool::keep_at_most(std::size_t storages) {
    const std::size_t old = kept_limit();
    kept_limit() = storages;
    std::vector<Samples>& kept = kept_storages();
    if (kept.size() > storages)
        kept.erase(kept.begin(),
                   kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - storages));
    return old;
}

void sample_pool::release() {
    std::vector<Samples>().swap(kept_storages());
}

uint64_t sample_pool::kept_room() {
    uint64_t room = 0;
    for (const Samples& v : kept_storages()) room += v.capacity();
    return room;
}
