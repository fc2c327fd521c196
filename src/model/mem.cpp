#include "model/mem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <locale>
#include <new>

#include "frame/file_access.h"
#include "frame/output_file.h"
#include "model/crossplatform.h"

namespace {

// Size of the bus address space; ends of ranges are kept in 64 bits so that a range
// reaching the top address does not wrap to 0.
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;
constexpr std::uint64_t kMaxSize = std::numeric_limits<std::uint32_t>::max();
constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kBytesPer32 = 4;
constexpr unsigned kNibbleBits = 4;
constexpr std::uint64_t kNibbleMask = (std::uint64_t{1} << kNibbleBits) - 1;

// Appends v in hexadecimal, at least min_digits digits, zero-filled.
void append_hex(std::string& out, std::uint64_t v, int min_digits, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[16];
    int n = 0;
    do {
        buf[n++] = digits[v & kNibbleMask];
        v >>= kNibbleBits;
    } while (v != 0);
    for (int i = n; i < min_digits; ++i) out.push_back('0');
    while (n > 0) out.push_back(buf[--n]);
}

// Little-endian value of up to 4 bytes.
std::uint32_t pack_le(const std::uint8_t* bytes, unsigned count) {
    std::uint32_t v = 0;
    for (unsigned k = 0; k < count; ++k) v |= std::uint32_t{bytes[k]} << (kBitsPerByte * k);
    return v;
}

// A written transaction must carry its bytes; anything else would read past its buffer.
void check_write_data(const std::vector<MemTransaction>& transactions) {
    for (const MemTransaction& t : transactions) {
        if (t.data.size() < t.size) {
            std::string addr;
            append_hex(addr, t.addr, 8, false);
            MODEL_ERROR("Memory write at 0x" << addr << " of " << t.size << " bytes holds only "
                                             << t.data.size() << " data bytes");
        }
    }
}

// Bytes of a burst [addr, addr + size) that lie below the top of the address space.
std::uint32_t below_top(std::uint32_t addr, std::uint32_t size) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kAddressSpace - addr));
}

// First chunk whose end is at or after addr (a range starting at a chunk's end touches it).
template <class Store>
auto first_reaching(Store& store, std::uint32_t addr) -> decltype(store.begin()) {
    auto it = store.upper_bound(addr);
    if (it != store.begin()) {
        auto before = std::prev(it);
        if (before->second.end() >= addr) return before;
    }
    return it;
}

// A memory image for which the memory model has no room fails with the file and the system's
// reason, so that the message is there also where the failure only skips a script line.
[[noreturn]] void no_memory_for_image(const char* direction, const std::string& file) {
    MODEL_ERROR("Unable to " << direction << " the memory image " << file << ": "
                             << std::strerror(ENOMEM));
}

}  // namespace

std::uint64_t MemWord::value() const {
    std::uint64_t v = 0;
    for (unsigned k = 0; k < kMemWordBytes; ++k) v |= std::uint64_t{bytes[k]} << (kBitsPerByte * k);
    return v;
}

MemTransaction::MemTransaction(std::uint32_t addr, std::uint32_t size)
    : addr(addr), size(size), data(size, 0) {}

std::size_t MemTransaction::word_count() const {
    return (std::size_t{size} + kMemWordBytes - 1) / kMemWordBytes;
}

void MemTransaction::allocate_data() {
    const std::size_t words = word_count();
    bursts.resize(words);
    data.resize(words * kMemWordBytes, 0);
}

void MemTransaction::update_bursts() {
    const std::size_t words = word_count();
    bursts.resize(words);
    const std::size_t bytes = std::min<std::size_t>(size, data.size());
    for (std::size_t i = 0; i * kMemWordBytes < bytes; ++i) {
        const std::size_t first = i * kMemWordBytes;
        std::memcpy(bursts[i].bytes, data.data() + first,
                    std::min<std::size_t>(kMemWordBytes, bytes - first));
    }
}

void MemTransaction::update_data() {
    data.resize(bursts.size() * kMemWordBytes, 0);
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        std::memcpy(data.data() + i * kMemWordBytes, bursts[i].bytes, kMemWordBytes);
    }
}

Memory::Chunk::Chunk(std::uint32_t addr, std::uint32_t size, const std::uint8_t* bytes)
    : addr(addr), size(size), data(bytes, bytes + size) {}

Memory::~Memory() = default;

void Memory::relink(Store::iterator it) {
    Chunk& c = it->second;
    c.prev = it == store_.begin() ? nullptr : &std::prev(it)->second;
    const auto after = std::next(it);
    c.next = after == store_.end() ? nullptr : &after->second;
    if (c.prev) c.prev->next = &c;
    if (c.next) c.next->prev = &c;
}

Memory::Store::iterator Memory::merge(Store::iterator it, std::uint32_t begin, std::uint64_t end,
                                      Store::iterator stop) {
    Chunk& k = it->second;
    if (end - begin > kMaxSize) {
        MODEL_ERROR("Memory store can't hold a range of 4 GiB or more");
    }
    const std::uint32_t new_size = static_cast<std::uint32_t>(end - begin);
    const std::uint32_t front = k.addr - begin;
    // The only allocation comes first, so a failure leaves the store as it was.
    if (front == 0) {
        k.data.resize(new_size);
    } else {
        std::vector<std::uint8_t> grown(new_size);
        std::copy(k.data.begin(), k.data.end(), grown.begin() + front);
        k.data.swap(grown);
    }
    for (auto d = std::next(it); d != stop; ++d) {
        const Chunk& dc = d->second;
        std::copy(dc.data.begin(), dc.data.end(), k.data.begin() + (dc.addr - begin));
    }
    store_.erase(std::next(it), stop);
    k.size = new_size;
    if (front != 0) {
        auto node = store_.extract(it);
        node.key() = begin;
        node.mapped().addr = begin;
        it = store_.insert(std::move(node)).position;
    }
    relink(it);
    return it;
}

void Memory::write_range(std::uint32_t addr, std::uint32_t size, const std::uint8_t* bytes) {
    const std::uint64_t end = std::uint64_t{addr} + size;
    auto k = first_reaching(store_, addr);
    if (k == store_.end() || end < k->second.addr) {
        // Apart from every chunk: a chunk of its own.
        auto it = store_.try_emplace(k, addr, addr, size, bytes);
        relink(it);
        return;
    }
    // Overlaps or touches k: grow k over the burst and every chunk it reaches.
    const std::uint32_t begin = std::min(addr, k->second.addr);
    std::uint64_t last = std::max(end, k->second.end());
    auto stop = std::next(k);
    while (stop != store_.end() && stop->second.addr <= last) {
        last = std::max(last, stop->second.end());
        ++stop;
    }
    if (begin != k->second.addr || last != k->second.end()) {
        k = merge(k, begin, last, stop);
    }
    Chunk& c = k->second;
    if (size != 0) std::memcpy(c.data.data() + (addr - c.addr), bytes, size);
}

void Memory::read_range(std::uint32_t addr, std::uint32_t size, std::uint8_t* out) const {
    const std::uint64_t end = std::uint64_t{addr} + size;
    for (auto it = first_reaching(store_, addr); it != store_.end() && it->second.addr < end;
         ++it) {
        const Chunk& c = it->second;
        const std::uint64_t from = std::max<std::uint64_t>(addr, c.addr);
        const std::uint64_t to = std::min(end, c.end());
        if (from >= to) continue;
        std::memcpy(out + (from - addr), c.data.data() + (from - c.addr), to - from);
    }
}

void Memory::write(const std::vector<MemTransaction>& transactions) {
    check_write_data(transactions);
    for (const MemTransaction& t : transactions) {
        // Addresses wrap around at the top of the 32-bit bus.
        const std::uint32_t low = below_top(t.addr, t.size);
        write_range(t.addr, low, t.data.data());
        if (low != t.size) write_range(0, t.size - low, t.data.data() + low);
    }
}

void Memory::read(std::vector<MemTransaction>& transactions) const {
    for (MemTransaction& t : transactions) {
        t.data.assign(t.size, 0);
        const std::uint32_t low = below_top(t.addr, t.size);
        read_range(t.addr, low, t.data.data());
        if (low != t.size) read_range(0, t.size - low, t.data.data() + low);
        t.update_bursts();
    }
}

unsigned Memory::read32(unsigned address) const {
    std::vector<MemTransaction> v{MemTransaction(address, kBytesPer32)};
    read(v);
    return pack_le(v[0].data.data(), kBytesPer32);
}

void Memory::write32(unsigned address, unsigned value) {
    std::vector<MemTransaction> v{MemTransaction(address, kBytesPer32)};
    for (unsigned k = 0; k < kBytesPer32; ++k) {
        v[0].data[k] = static_cast<std::uint8_t>(value >> (kBitsPerByte * k));
    }
    write(v);
}

void Memory::save(const std::string& file, unsigned address, unsigned length, bool text) const {
    // Text and byte form differ only in what is written; lines end in a line feed.
    OutputFile f(file, OutputFile::Mode::replace);
    if (!f.opened()) MODEL_ERROR("Unable to open the input file " << file);
    std::vector<MemTransaction> v(1);
    v[0].addr = address;
    v[0].size = length;
    try {
        read(v);
    } catch (const std::bad_alloc&) {
        no_memory_for_image("write", file);
    }
    const std::uint8_t* data = v[0].data.data();
    if (text) {
        // The text is over twice the size of the range, so it goes out a piece
        // at a time instead of being built whole.
        constexpr std::size_t kPieceChars = std::size_t{1} << 16;
        constexpr std::size_t kLineChars = 9;  // 8 digits and the line end
        const unsigned whole = length & ~(kBytesPer32 - 1);
        std::string out;
        try {
            out.reserve(kPieceChars + kLineChars);
        } catch (const std::bad_alloc&) {
            no_memory_for_image("write", file);
        }
        const auto line = [&](unsigned word) {
            append_hex(out, word, 8, true);
            out.push_back('\n');
            if (out.size() >= kPieceChars) {
                f.write(out);
                out.clear();
            }
        };
        for (unsigned i = 0; i < whole; i += kBytesPer32) line(pack_le(data + i, kBytesPer32));
        if (whole != length) line(pack_le(data + whole, length - whole));
        f.write(out);
    } else {
        f.write(data, length);
    }
    if (!f.commit()) MODEL_ERROR("Unable to write the memory image " << file << ": " << f.reason());
}

void Memory::load(const std::string& file, unsigned address, bool text) {
    std::ifstream f;
    if (!open_for_reading(f, file, text ? std::ios::in : std::ios::binary)) {
        MODEL_ERROR("Unable to open the input file " << file);
    }
    std::vector<std::uint8_t> data;
    // A failed read is no end of the image: it fails the load with the file and the reason.
    try {
        if (text) {
            // Extraction stops quietly at the first token that is not a 32-bit hex number.
            f.exceptions(std::ios::badbit);
            unsigned word = 0;
            while (f >> std::hex >> word) {
                if (data.size() + kBytesPer32 > kMaxSize) {
                    MODEL_ERROR("Memory image of 4 GiB or more: " << file);
                }
                for (unsigned k = 0; k < kBytesPer32; ++k) {
                    data.push_back(static_cast<std::uint8_t>(word >> (kBitsPerByte * k)));
                }
            }
        } else {
            f.exceptions(std::ios::failbit | std::ios::badbit);
            f.seekg(0, std::ios::end);
            const std::streamoff length = f.tellg();
            f.seekg(0, std::ios::beg);
            if (static_cast<std::uint64_t>(length) > kMaxSize) {
                MODEL_ERROR("Memory image of 4 GiB or more: " << file);
            }
            data.resize(static_cast<std::size_t>(length));
            f.read(reinterpret_cast<char*>(data.data()), length);
        }
        f.close();
    } catch (const std::ios_base::failure& e) {
        MODEL_ERROR("Unable to read the memory image " << file << ": " << e.what());
    } catch (const std::bad_alloc&) {
        std::vector<std::uint8_t>().swap(data);
        no_memory_for_image("read", file);
    }
    std::vector<MemTransaction> v(1);
    v[0].addr = address;
    v[0].size = static_cast<std::uint32_t>(data.size());
    v[0].data = std::move(data);
    try {
        write(v);
    } catch (const std::bad_alloc&) {
        std::vector<MemTransaction>().swap(v);
        no_memory_for_image("read", file);
    }
}

Memory::Chunk* Memory::find_nearest(unsigned address) const {
    auto it = first_reaching(store_, address);
    return it == store_.end() ? nullptr : const_cast<Chunk*>(&it->second);
}

const Memory::Chunk* Memory::chunks() const {
    return store_.empty() ? nullptr : &store_.begin()->second;
}

namespace {

// Calls a host callback. A host written in C++ may let an exception out of it: its text is
// reported as the memory's failure, so that it reaches the error stream also where the failure
// only skips a script line. An allocation failure stays what it is.
void serve(quorix_mem_callback_t callback, const char* direction, std::uint8_t* data,
           std::uint32_t addr, std::uint32_t size) {
    try {
        callback(data, addr, size);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        if (is_model_error(e)) throw;
        MODEL_ERROR("Memory " << direction << " callback failed: " << e.what());
    }
}

}  // namespace

void ExternalMemory::write(const std::vector<MemTransaction>& transactions) {
    if (!write_callback) {
        Memory::write(transactions);
        return;
    }
    check_write_data(transactions);
    for (const MemTransaction& t : transactions) {
        // The host only reads the buffer.
        serve(write_callback, "write", const_cast<std::uint8_t*>(t.data.data()), t.addr, t.size);
    }
}

void ExternalMemory::read(std::vector<MemTransaction>& transactions) const {
    if (!read_callback) {
        Memory::read(transactions);
        return;
    }
    for (MemTransaction& t : transactions) {
        t.allocate_data();
        serve(read_callback, "read", t.data.data(), t.addr, t.size);
        t.update_bursts();
    }
}

std::ostream& operator<<(std::ostream& s, const std::vector<MemTransaction>& v) {
    s << std::hex;
    s.fill('0');
    std::string line;
    for (const MemTransaction& t : v) {
        line.clear();
        append_hex(line, t.addr, 8, false);
        line.push_back(' ');
        append_hex(line, static_cast<std::uint64_t>(t.bursts.size()) - 1, 1, false);
        line.push_back(' ');
        for (const MemWord& w : t.bursts) append_hex(line, w.value(), 16, false);
        line.push_back('\n');
        s.write(line.data(), static_cast<std::streamsize>(line.size()));
        s.flush();
    }
    s << std::dec;
    return s;
}

std::ostream& operator<<(std::ostream& s, const Memory& m) {
    s << "Chunks:" << std::endl;
    std::string line;
    for (const Memory::Chunk* c = m.chunks(); c != nullptr; c = c->next) {
        line.clear();
        append_hex(line, c->addr, 1, false);
        line.push_back(' ');
        append_hex(line, c->size, 1, false);
        line.push_back('\n');
        s.write(line.data(), static_cast<std::streamsize>(line.size()));
        s.flush();
    }
    s << std::dec;
    return s;
}
