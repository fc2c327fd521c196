// The switch type of the top level; it routes exactly as the generic switch does.
#pragma once

#include "model/module.h"

class sw_Switch : public Switch {
  public:
    using Switch::Switch;
};
