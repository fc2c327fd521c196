/*
 * Holds the single instantiation of the 12-bit scaler templates that the header declares extern,
 * and names the module scaler12.
 */
#include "scaler/scaler12_module.h"

template class ModuleImplBase<Scaler3_Config<Scaler12_Gen>>;
template class ModuleImplFF<Scaler3_Config<Scaler12_Gen>>;
template class Scaler<Scaler12_Gen, Scaler3_Config<Scaler12_Gen>>;
template class Scaler3<Scaler12_Gen>;
template class ScalerModule<Scaler12_Gen>;

Scaler12_Module::Scaler12_Module() : ScalerModule<Scaler12_Gen>("scaler12") {}

Scaler12_Module::~Scaler12_Module() = default;
