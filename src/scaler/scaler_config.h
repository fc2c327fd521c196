// The scaler instance's private copy of the block's registers.
#pragma once

#include <cstdint>

#include "scaler/polyphase.h"

// Every member is an unsigned 32-bit value (narrower registers zero-extended), all 0 when
// built. Only the sizes, increments, coefficient sets and tables, fbuffer_en and filter_swap
// steer the processing; the rest is copied in every frame and read by nothing.
template <class Gen>
struct Scaler3_Config {
    uint32_t clear_alarms = 0;
    uint32_t field_in_toggle_sel = 0;
    uint32_t res_height = 0;
    uint32_t i_hcoeff[kCoeffTableWords] = {};
    uint32_t res_hfilt_coefset = 0;
    uint32_t res_hfilt_tinc = 0;
    uint32_t res_imgrst = 0;
    uint32_t res_irqstat = 0;  // written back to the register set, never copied in
    uint32_t res_oheight = 0;
    uint32_t res_owidth = 0;
    uint32_t timeout_enable = 0;
    uint32_t i_vcoeff[kCoeffTableWords] = {};
    uint32_t res_vfilt_coefset = 0;
    uint32_t res_vfilt_tinc = 0;
    uint32_t res_width = 0;
    uint32_t res_axi_enable = 0;
    uint32_t res_axi_frame_read_cancel = 0;
    uint32_t res_axi_frame_read_on = 0;
    uint32_t res_axi_frame_write_cancel = 0;
    uint32_t res_axi_frame_write_on = 0;
    uint32_t res_bank0_control = 0;
    uint32_t res_bank1_control = 0;
    uint32_t res_bank2_control = 0;
    uint32_t res_blk_config = 0;
    uint32_t res_blk_status = 0;
    uint32_t fbuffer_en = 0;
    uint32_t res_fifo_rdlatency = 0;  // written back to the register set, never copied in
    uint32_t filter_swap = 0;
    uint32_t res_hbicontrol = 0;
    uint32_t res_line_offset = 0;
    uint32_t res_maxheight = 0;
    uint32_t res_maxwidth = 0;
    uint32_t stall_en = 0;
    uint32_t res_vbicontrol = 0;
    uint32_t video_out_syncmode = 0;
};
