// Reference form of the two polyphase passes, computed on whole frames with frame
// expressions, subsets and tiling; the fast form must give the same integers.
#pragma once

#include <cstdint>

#include "frame/frame.h"

FrameB<int> hfilt_ref(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_width,
                      uint32_t tinc);
FrameB<int> vfilt_ref(const FrameB<int>& in, const FrameB<int>& coefs, uint64_t out_height,
                      uint32_t tinc);
