// Sparse model of the system memory behind the block's bus (32-bit byte addresses, 64-bit data
// words), its bus transactions, memory image files and the host-served variant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#ifndef QUORIX_MEM_CALLBACK_T_DEFINED
#define QUORIX_MEM_CALLBACK_T_DEFINED
extern "C" {
// Host callback serving one memory transaction: data points to the transaction's
// byte buffer, valid only during the call.
typedef void (*quorix_mem_callback_t)(void* data, uint32_t address, uint32_t size);
}
#endif

// Bytes per beat of the 64-bit data bus.
constexpr unsigned kMemWordBytes = 8;

// One 64-bit bus word; byte k is the k-th byte in memory order.
struct MemWord {
    std::uint8_t bytes[kMemWordBytes] = {};

    // The word read as a little-endian 64-bit number.
    std::uint64_t value() const;
};

// One burst: its start address, byte count, bytes and bus words.
struct MemTransaction {
    std::uint32_t addr = 0;
    std::uint32_t size = 0;
    std::vector<MemWord> bursts;
    std::vector<std::uint8_t> data;

    // A plain record: address and size are set by the user, both arrays empty.
    MemTransaction() = default;
    // data holds size zero bytes, bursts is empty.
    MemTransaction(std::uint32_t addr, std::uint32_t size);

    // Number of bus words the burst occupies: ceil(size / 8).
    std::size_t word_count() const;
    // Sizes bursts to the word count and data to whole words; added elements are zero.
    void allocate_data();
    // Copies the first size bytes of data into the bus words.
    void update_bursts();
    // Copies the bus words into data, whole words.
    void update_data();
};

class Memory {
  public:
    // One contiguous stored range; the chunks form an address-ordered doubly linked list.
    struct Chunk {
        Chunk* next = nullptr;
        Chunk* prev = nullptr;
        std::uint32_t addr;
        std::uint32_t size;
        std::vector<std::uint8_t> data;  // exactly size bytes

        // A chunk holding size bytes copied from bytes.
        Chunk(std::uint32_t addr, std::uint32_t size, const std::uint8_t* bytes);
        Chunk(const Chunk&) = delete;
        Chunk& operator=(const Chunk&) = delete;
        // One past the last byte; 2^32 for a chunk that reaches the top of the address space.
        std::uint64_t end() const { return std::uint64_t{addr} + size; }
    };

    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    virtual ~Memory();

    // Stores the transactions in order; each needs at least size bytes of data.
    // A burst that runs past the top of the address space wraps around to address 0.
    virtual void write(const std::vector<MemTransaction>& transactions);
    // Fills data (size bytes, 0 where nothing was written) and bursts of each transaction.
    virtual void read(std::vector<MemTransaction>& transactions) const;

    // Little-endian 4-byte access through the virtual read and write; no alignment needed.
    unsigned read32(unsigned address) const;
    void write32(unsigned address, unsigned value);

    // Memory image files: text form is one upper-case hex word per line, byte form raw bytes.
    void save(const std::string& file, unsigned address, unsigned length, bool text) const;
    void load(const std::string& file, unsigned address, bool text);

    // First chunk whose end is at or after address, or null.
    Chunk* find_nearest(unsigned address) const;
    // First chunk of the list, or null when nothing was written.
    const Chunk* chunks() const;
    std::size_t chunk_count() const { return store_.size(); }

  private:
    using Store = std::map<std::uint32_t, Chunk>;

    // Stores size bytes at addr, where addr + size does not pass 2^32.
    void write_range(std::uint32_t addr, std::uint32_t size, const std::uint8_t* bytes);
    // Copies the stored bytes of [addr, addr + size), which does not pass 2^32, to out.
    void read_range(std::uint32_t addr, std::uint32_t size, std::uint8_t* out) const;
    // Grows the chunk at it to [begin, end), absorbing the chunks up to stop; returns its
    // new position.
    Store::iterator merge(Store::iterator it, std::uint32_t begin, std::uint64_t end,
                          Store::iterator stop);
    void relink(Store::iterator it);

    Store store_;  // keyed by chunk address
};

// Memory of the C interface: each direction goes to the host's callback when installed.
class ExternalMemory : public Memory {
  public:
    quorix_mem_callback_t read_callback = nullptr;
    quorix_mem_callback_t write_callback = nullptr;

    void write(const std::vector<MemTransaction>& transactions) override;
    void read(std::vector<MemTransaction>& transactions) const override;
};

// Transaction stream text: per transaction "addr words-1 word0word1..." in lower-case hex.
std::ostream& operator<<(std::ostream& s, const std::vector<MemTransaction>& v);
// Chunk dump: "Chunks:" then "addr size" per chunk in lower-case hex.
std::ostream& operator<<(std::ostream& s, const Memory& m);
