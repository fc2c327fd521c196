/*
 * Provides the 8-bit instantiations that the header's extern template declarations rely on, and
 * names the module scaler8.
 */
#include "scaler/scaler8_module.h"

template class ModuleImplBase<Scaler3_Config<Scaler8_Gen>>;
template class ModuleImplFF<Scaler3_Config<Scaler8_Gen>>;
template class Scaler<Scaler8_Gen, Scaler3_Config<Scaler8_Gen>>;
template class Scaler3<Scaler8_Gen>;
template class ScalerModule<Scaler8_Gen>;

Scaler8_Module::Scaler8_Module() : ScalerModule<Scaler8_Gen>("scaler8") {}

Scaler8_Module::~Scaler8_Module() = default;
