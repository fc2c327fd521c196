// A unit that cuts a 64x48 RGB 12-bit frame to 32x48 with every generation: its output record
// is about 9 KiB, enough to pass a small file size limit.
#pragma once

#include <string>

#include "frame/frame.h"

namespace half_width_unit {

// The script lines that program the registers and load in.frm from the script's directory.
inline const std::string kScript =
    "wr i_hcoeff[20] 40000000\n"
    "wr i_vcoeff[0] 00400000\n"
    "wr i_rescaler.config.res_width 40\n"
    "wr i_rescaler.config.res_height 30\n"
    "wr i_rescaler.config.res_owidth 20\n"
    "wr i_rescaler.config.res_oheight 30\n"
    "wr i_rescaler.config.res_hfilt_tinc 200000\n"
    "wr i_rescaler.config.res_vfilt_tinc 100000\n"
    "indata in.frm\n";

// Writes the input frame file, samples of a ramp within 12 bits.
inline void write_input(const std::string& path) {
    FrameB<int> input(64, 48, 3, 12);
    for (std::size_t i = 0; i < input.data.size(); ++i) input.data[i] = static_cast<int>(i & 0xFFF);
    input.save(path, false, 0);
}

}  // namespace half_width_unit
