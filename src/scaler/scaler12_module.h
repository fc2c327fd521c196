// The 12-bit generation of the scaler block as a module of the graph.
#pragma once

#include "scaler/scaler_module.h"

extern template class ModuleImplBase<Scaler3_Config<Scaler12_Gen>>;
extern template class ModuleImplFF<Scaler3_Config<Scaler12_Gen>>;
extern template class Scaler<Scaler12_Gen, Scaler3_Config<Scaler12_Gen>>;
extern template class Scaler3<Scaler12_Gen>;
extern template class ScalerModule<Scaler12_Gen>;

class Scaler12_Module : public ScalerModule<Scaler12_Gen> {
  public:
    Scaler12_Module();
    ~Scaler12_Module() override;
};
