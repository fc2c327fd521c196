#include "model/config.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/crossplatform.h"
#include "model/number_text.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Register table: every register of the block described once, in address order.

using Getter = uint32_t (*)(const Config&);
using Setter = void (*)(Config&, uint32_t);

template <auto Member>
uint32_t get_member(const Config& c) {
    return c.*Member;
}

template <auto Member>
void set_member(Config& c, uint32_t value) {
    using Field = std::remove_reference_t<decltype(c.*Member)>;
    c.*Member = static_cast<Field>(value);
}

enum class Access : uint8_t { kReadWrite, kReadOnly };

struct Register {
    const char* name;  // full name: group prefix and field name
    uint32_t address;
    uint8_t shift;
    uint8_t width;
    Access access;
    uint32_t reset;
    // Both null for a whole-word name, whose value is composed of the fields at its address.
    Getter get;
    Setter set;
};

constexpr uint32_t kWordBits = 32;
constexpr uint32_t kBitsPerHexDigit = 4;

constexpr uint32_t field_mask(uint32_t width) {
    return width >= kWordBits ? ~0u : (1u << width) - 1u;
}

#define QX_FIELD(group, field, address, shift, width, access, reset)                             \
    Register {                                                                                   \
        group #field, address, shift, width, Access::access, reset, &get_member<&Config::field>, \
            &set_member<&Config::field>                                                          \
    }
#define QX_CFG(field, address, width, reset) \
    QX_FIELD("i_rescaler.config.", field, address, 0, width, kReadWrite, reset)
#define QX_CFG_RO(field, address, width) \
    QX_FIELD("i_rescaler.config.", field, address, 0, width, kReadOnly, 0)
#define QX_FLAG(field, bit) QX_FIELD("i_rescaler.config.", field, 0x004, bit, 1, kReadWrite, 0)
#define QX_TB(field, address, width, reset) \
    QX_FIELD("i_rescaler.testing_config.", field, address, 0, width, kReadWrite, reset)
#define QX_TB_ROW(field, address, width)                                                        \
    QX_TB(field##1, address + 0x00, width, 0), QX_TB(field##2, address + 0x04, width, 0),       \
        QX_TB(field##3, address + 0x08, width, 0), QX_TB(field##4, address + 0x0C, width, 0),   \
        QX_TB(field##5, address + 0x10, width, 0), QX_TB(field##6, address + 0x14, width, 0),   \
        QX_TB(field##7, address + 0x18, width, 0), QX_TB(field##8, address + 0x1C, width, 0),   \
        QX_TB(field##9, address + 0x20, width, 0), QX_TB(field##10, address + 0x24, width, 0),  \
        QX_TB(field##11, address + 0x28, width, 0), QX_TB(field##12, address + 0x2C, width, 0), \
        QX_TB(field##13, address + 0x30, width, 0), QX_TB(field##14, address + 0x34, width, 0), \
        QX_TB(field##15, address + 0x38, width, 0), QX_TB(field##16, address + 0x3C, width, 0)

constexpr Register kRegisters[] = {
    QX_CFG_RO(res_irqstat, 0x000, 12),
    QX_FLAG(video_out_syncmode, 0),
    QX_FLAG(fbuffer_en, 1),
    QX_FLAG(stall_en, 2),
    QX_FLAG(clear_alarms, 3),
    QX_FLAG(timeout_enable, 4),
    QX_FLAG(field_in_toggle_sel, 5),
    QX_FLAG(filter_swap, 6),
    Register{"i_rescaler.config.reg_video_out_syncmode", 0x004, 0, 32, Access::kReadWrite, 0,
             nullptr, nullptr},
    QX_CFG(res_height, 0x008, 16, 0),
    QX_CFG(res_width, 0x00C, 16, 0),
    QX_CFG(res_oheight, 0x010, 16, 0),
    QX_CFG(res_owidth, 0x014, 16, 0),
    QX_CFG(res_hfilt_tinc, 0x018, 24, 0),
    QX_CFG(res_hfilt_coefset, 0x01C, 4, 0),
    QX_CFG(res_vfilt_tinc, 0x020, 24, 0),
    QX_CFG(res_vfilt_coefset, 0x024, 4, 0),
    QX_CFG(res_imgrst, 0x028, 1, 0),
    QX_CFG(res_maxwidth, 0x02C, 16, 0x7D0),
    QX_CFG(res_maxheight, 0x030, 16, 0x7D0),
    QX_CFG(res_vbicontrol, 0x034, 32, 0xF000),
    QX_CFG(res_hbicontrol, 0x038, 32, 0x4),
    QX_CFG(res_fifo_rdlatency, 0x03C, 12, 0xFFF),
    QX_CFG(res_bank0_control, 0x040, 32, 0),
    QX_CFG(res_bank1_control, 0x044, 32, 0),
    QX_CFG(res_bank2_control, 0x048, 32, 0),
    QX_CFG(res_line_offset, 0x04C, 32, 0),
    QX_CFG(res_axi_enable, 0x050, 1, 0),
    QX_CFG(res_axi_frame_write_on, 0x054, 1, 0),
    QX_CFG(res_axi_frame_read_on, 0x058, 1, 0),
    QX_CFG(res_axi_frame_write_cancel, 0x05C, 1, 0),
    QX_CFG(res_axi_frame_read_cancel, 0x060, 1, 0),
    QX_CFG(res_blk_config, 0x064, 32, 0),
    QX_CFG_RO(res_blk_status, 0x068, 32),

    QX_TB(tb_stall_en, 0x200, 1, 0),
    QX_TB(tb_stall_max_int, 0x204, 16, 0),
    QX_TB(tb_stall_min_int, 0x208, 16, 0),
    QX_TB(tb_stall_max_dur, 0x20C, 16, 0),
    QX_TB(tb_stall_min_dur, 0x210, 16, 0),
    QX_TB(tb_vclk_vo_en, 0x214, 1, 1),
    QX_TB(user_rxact_outstanding_limit, 0x218, 8, 8),
    QX_TB(user_default_arready, 0x21C, 1, 1),
    QX_TB(user_arvalid_arready_dly, 0x220, 16, 0),
    QX_TB(user_default_arready_dly, 0x224, 16, 0),
    QX_TB(user_read_rvalid_dly, 0x228, 16, 0),
    QX_TB_ROW(user_nxt_rvalid_dly, 0x22C, 16),
    QX_TB(user_wxact_limit, 0x26C, 8, 8),
    QX_TB(user_default_awready, 0x270, 1, 1),
    QX_TB(user_awvalid_awready_dly, 0x274, 16, 0),
    QX_TB(user_default_awready_dly, 0x278, 16, 0),
    QX_TB(user_default_bvalid_dly, 0x27C, 16, 0),
    QX_TB(user_allow_wdata_bfore_addr, 0x280, 1, 1),
    QX_TB(user_default_wready, 0x284, 1, 1),
    QX_TB_ROW(user_nxt_wvalid_wready_dly, 0x288, 16),
    QX_TB_ROW(user_nxt_default_wready_dly, 0x2C8, 16),

    QX_FIELD("i_rescaler.top.", scaler_bits, 0x400, 0, 8, kReadWrite, 0xC),
};

#undef QX_TB_ROW
#undef QX_TB
#undef QX_FLAG
#undef QX_CFG_RO
#undef QX_CFG
#undef QX_FIELD

constexpr size_t kRegisterCount = sizeof(kRegisters) / sizeof(kRegisters[0]);
static_assert(kRegisterCount == 101, "register names of the map");

// The coefficient tables, named and addressed like registers.
struct CoeffTable {
    const char* name;
    uint32_t base;
    std::array<uint32_t, Config::kCoeffTableSize> Config::*entries;
    uint32_t Config::*mask;
};

constexpr CoeffTable kTables[] = {
    {"i_hcoeff", Config::kHcoeffBase, &Config::hcoeff, &Config::hcoeff_mask},
    {"i_vcoeff", Config::kVcoeffBase, &Config::vcoeff, &Config::vcoeff_mask},
};
constexpr size_t kTableCount = sizeof(kTables) / sizeof(kTables[0]);

constexpr uint32_t kBytesPerWord = 4;
constexpr uint32_t kTableBytes = Config::kCoeffTableSize * kBytesPerWord;
constexpr int kMaxTableIndex = Config::kCoeffTableSize - 1;
constexpr int kNoIndex = -1;

// Byte address of the last register word below the tables.
constexpr uint32_t kLastRegisterAddress = 0x400;
constexpr uint32_t kRegisterSlots = kLastRegisterAddress / kBytesPerWord + 1;

// ---------------------------------------------------------------------------------------------
// Lookup structures built once from the tables.

struct NameEntry {
    std::string_view name;
    bool is_table;
    uint8_t index;  // into kRegisters or kTables
};

struct RegisterIndex {
    std::vector<NameEntry> by_name;  // ascending byte order
    int16_t by_address[kRegisterSlots];
    // The composed whole word and the fields it is made of.
    size_t whole_word = kRegisterCount;
    std::vector<uint8_t> word_fields;

    RegisterIndex() {
        std::fill(std::begin(by_address), std::end(by_address), int16_t{-1});
        for (size_t i = 0; i < kRegisterCount; ++i) {
            by_name.push_back({kRegisters[i].name, false, static_cast<uint8_t>(i)});
            if (kRegisters[i].get == nullptr) whole_word = i;
        }
        for (size_t i = 0; i < kTableCount; ++i)
            by_name.push_back({kTables[i].name, true, static_cast<uint8_t>(i)});
        std::sort(by_name.begin(), by_name.end(),
                  [](const NameEntry& a, const NameEntry& b) { return a.name < b.name; });

        // A composed word answers for its address; its fields are reached by name only.
        for (size_t i = 0; i < kRegisterCount; ++i) {
            int16_t& slot = by_address[kRegisters[i].address / kBytesPerWord];
            if (slot < 0 || kRegisters[i].get == nullptr) slot = static_cast<int16_t>(i);
        }
        for (size_t i = 0; i < kRegisterCount; ++i)
            if (i != whole_word && kRegisters[i].address == kRegisters[whole_word].address)
                word_fields.push_back(static_cast<uint8_t>(i));
    }

    const NameEntry* find(std::string_view name) const {
        auto it =
            std::lower_bound(by_name.begin(), by_name.end(), name,
                             [](const NameEntry& e, std::string_view n) { return e.name < n; });
        return it != by_name.end() && it->name == name ? &*it : nullptr;
    }

    const Register* at_address(uint32_t address) const {
        if (address > kLastRegisterAddress) return nullptr;
        int16_t slot = by_address[address / kBytesPerWord];
        return slot < 0 ? nullptr : &kRegisters[slot];
    }
};

const RegisterIndex& register_index() {
    static const RegisterIndex index;
    return index;
}

uint32_t read_register(const Config& c, const Register& r) {
    if (r.get) return r.get(c);
    const RegisterIndex& index = register_index();
    uint32_t word = 0;
    for (uint8_t f : index.word_fields) word |= kRegisters[f].get(c) << kRegisters[f].shift;
    return word;
}

// Stores a value given as the whole register word: cut to the field, or spread over the
// fields of a composed word (the bits no field holds are dropped).
void write_register(Config& c, const Register& r, uint32_t value) {
    if (r.set) {
        r.set(c, value & field_mask(r.width));
        return;
    }
    for (uint8_t f : register_index().word_fields) {
        const Register& field = kRegisters[f];
        field.set(c, (value >> field.shift) & field_mask(field.width));
    }
}

// Coefficient table holding a byte address, or null.
const CoeffTable* table_at(uint32_t address) {
    for (const CoeffTable& t : kTables)
        if (address >= t.base && address - t.base < kTableBytes) return &t;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Hexadecimal number texts.

bool is_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// Skips the white space before a number text, as the standard conversions do.
std::string_view after_space(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    return text.substr(i);
}

// A text that is no number, or too large, fails as the standard conversion std::stoul (std::stoi
// for an index) fails, with the same exception and text, "stoul" ("stoi"): the exception goes to
// the caller as it is, and a host sees that text as the error line of its call.
uint32_t convert_item(std::string_view text) {
    const std::optional<NumberText> n = read_number(after_space(text), 16);
    if (!n) throw std::invalid_argument("stoul");
    if (n->magnitude > field_mask(kWordBits)) throw std::out_of_range("stoul");
    uint32_t value = static_cast<uint32_t>(n->magnitude);
    return n->negative ? 0u - value : value;
}

int convert_index(std::string_view text) {
    constexpr uint64_t kMaxPositive = 0x7FFFFFFF;
    const std::optional<NumberText> n = read_number(after_space(text), 16);
    if (!n) throw std::invalid_argument("stoi");
    if (n->magnitude > kMaxPositive + (n->negative ? 1 : 0)) throw std::out_of_range("stoi");
    int64_t value = static_cast<int64_t>(n->magnitude);
    return static_cast<int>(n->negative ? -value : value);
}

std::string_view base_name(std::string_view name) {
    return name.substr(0, name.find('['));
}

// Calls f(item text) for each item of a value text in order, split at every ','.
template <typename F>
void for_each_item(std::string_view value, F f) {
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(',', start);
        f(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) return;
        start = comma + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Dump text.

void append_hex(std::string& out, uint32_t value, unsigned min_digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buf[kWordBits / kBitsPerHexDigit];
    unsigned n = 0;
    do {
        buf[n++] = kDigits[value & 0xF];
        value >>= kBitsPerHexDigit;
    } while (value != 0);
    for (unsigned i = n; i < min_digits; ++i) out.push_back('0');
    while (n > 0) out.push_back(buf[--n]);
}

unsigned hex_digits(uint32_t width) {
    return (width + kBitsPerHexDigit - 1) / kBitsPerHexDigit;
}

// The dump lines of the registers and tables that a filter selects, gathered into one text that
// goes to the stream in one write.
class Dump {
  public:
    Dump(const Config& config, std::ostream& os, const std::string& filter, int index)
        : config_(config), os_(os), filter_(filter), index_(index) {}

    void add_register(const Register& r) {
        text_.append(r.name).push_back(' ');
        append_hex(text_, read_register(config_, r), hex_digits(r.width));
        text_.push_back('\n');
    }

    // The whole table, or the entry of the filter's index.
    void add_table(const CoeffTable& t) {
        const auto& entries = config_.*t.entries;
        const unsigned digits = hex_digits(kWordBits);
        if (index_ < 0) {
            text_.append(t.name).push_back(' ');
            text_.reserve(text_.size() + entries.size() * (digits + 1) + 1);
            for (size_t i = 0; i < entries.size(); ++i) {
                if (i != 0) text_.push_back(',');
                append_hex(text_, entries[i], digits);
            }
            text_.push_back('\n');
        } else if (index_ <= kMaxTableIndex) {
            text_.append(t.name).push_back('[');
            append_hex(text_, static_cast<uint32_t>(index_), 1);
            text_.append("] ");
            append_hex(text_, entries[index_], digits);
            text_.push_back('\n');
        } else {
            // The warning goes out in its place among the lines already written.
            write();
            MODEL_WARNING("Read LUT index is out of range in " << filter_);
        }
    }

    // Hands the lines gathered so far to the stream.
    void write() {
        os_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }

  private:
    const Config& config_;
    std::ostream& os_;
    const std::string& filter_;
    const int index_;
    std::string text_;
};

// Adds every register and table whose name begins with base, the composed whole word first;
// false when there is none.
bool add_matching(Dump& dump, std::string_view base) {
    const RegisterIndex& ri = register_index();
    const auto matches = [&](std::string_view name) { return name.substr(0, base.size()) == base; };
    bool matched = false;
    const Register& whole = kRegisters[ri.whole_word];
    if (matches(whole.name)) {
        matched = true;
        dump.add_register(whole);
    }
    for (auto it =
             std::lower_bound(ri.by_name.begin(), ri.by_name.end(), base,
                              [](const NameEntry&e, std::string_view n) { return e.name < n; });
         it != ri.by_name.end() && matches(it->name); ++it) {
        matched = true;
        if (it->is_table)
            dump.add_table(kTables[it->index]);
        else if (it->index != ri.whole_word)
            dump.add_register(kRegisters[it->index]);
    }
    return matched;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

Config::Config() {
    for (const Register& r : kRegisters)
        if (r.set) r.set(*this, r.reset);
    hcoeff.fill(0);
    vcoeff.fill(0);
    hcoeff_mask = field_mask(kWordBits);
    vcoeff_mask = field_mask(kWordBits);
}

bool Config::write(unsigned address, unsigned value) {
    if (address % kBytesPerWord != 0)
        MODEL_ERROR("Unaligned address 0x" << std::hex << std::uppercase << address);
    if (const Register* r = register_index().at_address(address);
        r != nullptr && r->access == Access::kReadWrite) {
        write_register(*this, *r, value);
        return false;
    }
    if (const CoeffTable* t = table_at(address)) {
        (this->*t->entries)[(address - t->base) / kBytesPerWord] = value & this->*t->mask;
        return false;
    }
    MODEL_WARNING("Wrong settings write address 0x" << std::hex << std::uppercase << address);
    return false;
}

unsigned Config::read(unsigned address) const {
    if (address % kBytesPerWord != 0)
        MODEL_ERROR("Unaligned address 0x" << std::hex << std::uppercase << address);
    if (const Register* r = register_index().at_address(address)) return read_register(*this, *r);
    if (const CoeffTable* t = table_at(address))
        return (this->*t->entries)[(address - t->base) / kBytesPerWord];
    MODEL_WARNING("Wrong settings read address 0x" << std::hex << std::uppercase << address);
    return 0;
}

bool Config::write(const std::string& name, const std::string& value, bool& found) {
    const std::string_view base = base_name(name);
    const int index = get_index(name);
    const unsigned count = get_items_num(value);
    const NameEntry* entry = register_index().find(base);

    if (count == 1 && index == kNoIndex) {
        if (entry && !entry->is_table && kRegisters[entry->index].access == Access::kReadWrite) {
            write_register(*this, kRegisters[entry->index], convert_item(value));
            found = true;
            return false;
        }
    } else if ((count == 1 && index >= 0 && index <= kMaxTableIndex) ||
               (count == kCoeffTableSize && index == kNoIndex)) {
        if (entry && entry->is_table) {
            const CoeffTable& t = kTables[entry->index];
            auto& entries = this->*t.entries;
            const uint32_t mask = this->*t.mask;
            if (index != kNoIndex) {
                entries[index] = convert_item(value) & mask;
            } else {
                size_t j = 0;
                for_each_item(value, [&](std::string_view item) {
                    if (j < entries.size()) entries[j++] = convert_item(item) & mask;
                });
            }
            found = true;
            return false;
        }
    }
    MODEL_WARNING("Can't write to " << base << ", index: " << index << " value: " << value);
    return false;
}

Config::Item Config::item(const std::string& name) const {
    const std::string_view base = base_name(name);
    const int index = get_index(name);
    const NameEntry* entry = register_index().find(base);
    if (entry) {
        if (index != kNoIndex) {
            if (entry->is_table && static_cast<unsigned>(index) <= kMaxTableIndex)
                return {kTables[entry->index].base + kBytesPerWord * static_cast<unsigned>(index),
                        0, kWordBits};
        } else if (!entry->is_table) {
            const Register& r = kRegisters[entry->index];
            return {r.address, r.shift, r.width};
        }
    }
    MODEL_WARNING("Wrong item access by name " << base);
    return {0, 0, 0};
}

bool Config::save(std::ostream& os, const std::string& filter) const {
    const std::string_view base = base_name(filter);
    const int index = get_index(filter);
    os.setf(std::ios_base::hex, std::ios_base::basefield);
    os.setf(std::ios_base::uppercase);
    os.fill('0');

    Dump dump(*this, os, filter, index);
    const bool matched = add_matching(dump, base);
    dump.write();

    os.setf(std::ios_base::dec, std::ios_base::basefield);
    os.unsetf(std::ios_base::uppercase);
    if (!matched) {
        MODEL_WARNING("Can't save " << base << " index " << index);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

int get_index(const std::string& name) {
    const size_t open = name.find('[');
    const size_t close = name.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open + 2)
        return kNoIndex;
    return convert_index(std::string_view(name).substr(open + 1, close - open - 1));
}

unsigned get_item(const std::string& value, unsigned n) {
    const std::string_view text(value);
    size_t start = 0;
    if (n != 0 && text.find(',') != std::string_view::npos) {
        for (unsigned k = 0; k < n; ++k) {
            const size_t comma = text.find(',', start);
            if (comma == std::string_view::npos) break;  // fewer than n commas: the last item
            start = comma + 1;
        }
    }
    const size_t end = text.find(',', start);
    return convert_item(text.substr(start, end == std::string_view::npos ? end : end - start));
}

unsigned get_items_num(const std::string& value) {
    if (value.empty()) return 1;
    return 1 + static_cast<unsigned>(std::count(value.begin() + 1, value.end(), ','));
}
