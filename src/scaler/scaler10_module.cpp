/*
 * Instantiates the 10-bit scaler templates here once, for every includer of the header's extern
 * declarations, and names the module scaler10.
 */
#include "scaler/scaler10_module.h"

template class ModuleImplBase<Scaler3_Config<Scaler10_Gen>>;
template class ModuleImplFF<Scaler3_Config<Scaler10_Gen>>;
template class Scaler<Scaler10_Gen, Scaler3_Config<Scaler10_Gen>>;
template class Scaler3<Scaler10_Gen>;
template class ScalerModule<Scaler10_Gen>;

Scaler10_Module::Scaler10_Module() : ScalerModule<Scaler10_Gen>("scaler10") {}

Scaler10_Module::~Scaler10_Module() = default;
