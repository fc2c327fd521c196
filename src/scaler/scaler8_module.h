// The 8-bit generation of the scaler block as a module of the graph.
#pragma once

#include "scaler/scaler_module.h"

extern template class ModuleImplBase<Scaler3_Config<Scaler8_Gen>>;
extern template class ModuleImplFF<Scaler3_Config<Scaler8_Gen>>;
extern template class Scaler<Scaler8_Gen, Scaler3_Config<Scaler8_Gen>>;
extern template class Scaler3<Scaler8_Gen>;
extern template class ScalerModule<Scaler8_Gen>;

class Scaler8_Module : public ScalerModule<Scaler8_Gen> {
  public:
    Scaler8_Module();
    ~Scaler8_Module() override;
};
