// Register set of the scaler block: one member per register field, the two coefficient
// tables, access by byte address and by name, name lookup and the text dump.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

struct Config {
    // Entries of each coefficient table (i_hcoeff, i_vcoeff).
    static constexpr unsigned kCoeffTableSize = 2048;
    // Byte addresses of the first entry of each coefficient table.
    static constexpr uint32_t kHcoeffBase = 0x2000;
    static constexpr uint32_t kVcoeffBase = 0x4000;

    // Result of the name lookup; width 0 means the name was not found.
    struct Item {
        uint32_t address;
        uint32_t shift;
        uint32_t width;
    };

    // Reset state: every field at its reset value, both tables 0, both masks all ones.
    Config();

    // Word access by byte address; an unaligned address is a failure, an unmapped one a
    // warning. A write returns whether it needs immediate action, on which the top level runs
    // its register-change hooks; no register of this block needs it, so the result is false.
    bool write(unsigned address, unsigned value);
    unsigned read(unsigned address) const;

    // Write by name from a hexadecimal value text; sets found when something was stored.
    // Returns, as the write by address does, whether the write needs immediate action: false
    // for every register of this block.
    bool write(const std::string& name, const std::string& value, bool& found);
    // Address, bit offset and width of a named field or table entry.
    Item item(const std::string& name) const;
    // Dump of every register whose name begins with the filter's base name.
    bool save(std::ostream& os, const std::string& filter) const;

    // i_rescaler.top.
    uint8_t scaler_bits;

    // i_rescaler.config.
    uint16_t res_irqstat;
    uint8_t video_out_syncmode;  // word 0x004, bits 0 to 6
    uint8_t fbuffer_en;
    uint8_t stall_en;
    uint8_t clear_alarms;
    uint8_t timeout_enable;
    uint8_t field_in_toggle_sel;
    uint8_t filter_swap;
    uint16_t res_height;
    uint16_t res_width;
    uint16_t res_oheight;
    uint16_t res_owidth;
    uint32_t res_hfilt_tinc;
    uint8_t res_hfilt_coefset;
    uint32_t res_vfilt_tinc;
    uint8_t res_vfilt_coefset;
    uint8_t res_imgrst;
    uint16_t res_maxwidth;
    uint16_t res_maxheight;
    uint32_t res_vbicontrol;
    uint32_t res_hbicontrol;
    uint16_t res_fifo_rdlatency;
    uint32_t res_bank0_control;
    uint32_t res_bank1_control;
    uint32_t res_bank2_control;
    uint32_t res_line_offset;
    uint8_t res_axi_enable;
    uint8_t res_axi_frame_write_on;
    uint8_t res_axi_frame_read_on;
    uint8_t res_axi_frame_write_cancel;
    uint8_t res_axi_frame_read_cancel;
    uint32_t res_blk_config;
    uint32_t res_blk_status;

    // i_rescaler.testing_config.
    uint8_t tb_stall_en;
    uint16_t tb_stall_max_int;
    uint16_t tb_stall_min_int;
    uint16_t tb_stall_max_dur;
    uint16_t tb_stall_min_dur;
    uint8_t tb_vclk_vo_en;
    uint8_t user_rxact_outstanding_limit;
    uint8_t user_default_arready;
    uint16_t user_arvalid_arready_dly;
    uint16_t user_default_arready_dly;
    uint16_t user_read_rvalid_dly;
    uint16_t user_nxt_rvalid_dly1;
    uint16_t user_nxt_rvalid_dly2;
    uint16_t user_nxt_rvalid_dly3;
    uint16_t user_nxt_rvalid_dly4;
    uint16_t user_nxt_rvalid_dly5;
    uint16_t user_nxt_rvalid_dly6;
    uint16_t user_nxt_rvalid_dly7;
    uint16_t user_nxt_rvalid_dly8;
    uint16_t user_nxt_rvalid_dly9;
    uint16_t user_nxt_rvalid_dly10;
    uint16_t user_nxt_rvalid_dly11;
    uint16_t user_nxt_rvalid_dly12;
    uint16_t user_nxt_rvalid_dly13;
    uint16_t user_nxt_rvalid_dly14;
    uint16_t user_nxt_rvalid_dly15;
    uint16_t user_nxt_rvalid_dly16;
    uint8_t user_wxact_limit;
    uint8_t user_default_awready;
    uint16_t user_awvalid_awready_dly;
    uint16_t user_default_awready_dly;
    uint16_t user_default_bvalid_dly;
    uint8_t user_allow_wdata_bfore_addr;
    uint8_t user_default_wready;
    uint16_t user_nxt_wvalid_wready_dly1;
    uint16_t user_nxt_wvalid_wready_dly2;
    uint16_t user_nxt_wvalid_wready_dly3;
    uint16_t user_nxt_wvalid_wready_dly4;
    uint16_t user_nxt_wvalid_wready_dly5;
    uint16_t user_nxt_wvalid_wready_dly6;
    uint16_t user_nxt_wvalid_wready_dly7;
    uint16_t user_nxt_wvalid_wready_dly8;
    uint16_t user_nxt_wvalid_wready_dly9;
    uint16_t user_nxt_wvalid_wready_dly10;
    uint16_t user_nxt_wvalid_wready_dly11;
    uint16_t user_nxt_wvalid_wready_dly12;
    uint16_t user_nxt_wvalid_wready_dly13;
    uint16_t user_nxt_wvalid_wready_dly14;
    uint16_t user_nxt_wvalid_wready_dly15;
    uint16_t user_nxt_wvalid_wready_dly16;
    uint16_t user_nxt_default_wready_dly1;
    uint16_t user_nxt_default_wready_dly2;
    uint16_t user_nxt_default_wready_dly3;
    uint16_t user_nxt_default_wready_dly4;
    uint16_t user_nxt_default_wready_dly5;
    uint16_t user_nxt_default_wready_dly6;
    uint16_t user_nxt_default_wready_dly7;
    uint16_t user_nxt_default_wready_dly8;
    uint16_t user_nxt_default_wready_dly9;
    uint16_t user_nxt_default_wready_dly10;
    uint16_t user_nxt_default_wready_dly11;
    uint16_t user_nxt_default_wready_dly12;
    uint16_t user_nxt_default_wready_dly13;
    uint16_t user_nxt_default_wready_dly14;
    uint16_t user_nxt_default_wready_dly15;
    uint16_t user_nxt_default_wready_dly16;

    // Coefficient tables i_hcoeff and i_vcoeff; each mask is ANDed into every value written.
    std::array<uint32_t, kCoeffTableSize> hcoeff;
    uint32_t hcoeff_mask;
    std::array<uint32_t, kCoeffTableSize> vcoeff;
    uint32_t vcoeff_mask;
};

// Index of a name text "base[hex]"; -1 when it has none.
int get_index(const std::string& name);
// Item n (from 0) of a comma-separated hexadecimal value text.
unsigned get_item(const std::string& value, unsigned n);
// Number of items of a value text as the write by name counts them.
unsigned get_items_num(const std::string& value);
