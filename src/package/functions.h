// The module-level functions of vorp._native, registered by functions.cpp.
#pragma once

#include "frame/module.h"

namespace vorp {

void add_functions(ModuleDef& m);

}  // namespace vorp
