// Generation tags of the scaler datapath: the three generations differ only in the
// internal sample precision.
#pragma once

#include <cstdint>
#include <string>

template <unsigned Bits>
struct ScalerGenBits {
    // Internal sample precision: alignment target, input check and clip bound.
    static constexpr unsigned bits = Bits;
    static constexpr int max_sample = static_cast<int>((1u << Bits) - 1u);
};

struct Scaler8_Gen : ScalerGenBits<8> {
    inline static const std::string name{"Scaler8"};
};

struct Scaler10_Gen : ScalerGenBits<10> {
    inline static const std::string name{"Scaler10"};
};

struct Scaler12_Gen : ScalerGenBits<12> {
    inline static const std::string name{"Scaler12"};
};
