// The scaler block's top level: three generations of the datapath behind one start
// module, and the switch that passes on the generation chosen by scaler_bits.
#pragma once

#include "model/module.h"
#include "model/switches.h"
#include "scaler/scaler10_module.h"
#include "scaler/scaler12_module.h"
#include "scaler/scaler8_module.h"

class Top : public TopLevel {
  public:
    Top();
    ~Top() override;

    // Selects the generation for the unit: the switch follows i_rescaler.top.scaler_bits.
    void process_config_pre(const Config& cfg) override;
    void process_config_volatile(Config& cfg) override;

    Scaler12_Module scaler12;
    Scaler10_Module scaler10;
    sw_Switch sw;
    Scaler8_Module scaler8;
    Interrupt irq;
};
