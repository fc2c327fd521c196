// The 10-bit generation of the scaler block as a module of the graph.
#pragma once

#include "scaler/scaler_module.h"

extern template class ModuleImplBase<Scaler3_Config<Scaler10_Gen>>;
extern template class ModuleImplFF<Scaler3_Config<Scaler10_Gen>>;
extern template class Scaler<Scaler10_Gen, Scaler3_Config<Scaler10_Gen>>;
extern template class Scaler3<Scaler10_Gen>;
extern template class ScalerModule<Scaler10_Gen>;

class Scaler10_Module : public ScalerModule<Scaler10_Gen> {
  public:
    Scaler10_Module();
    ~Scaler10_Module() override;
};
