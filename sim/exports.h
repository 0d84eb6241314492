#pragma once

#include <cstdint>

#include "abi/calling_convention.h"
#include "abi/driver_records.h"

// The 58 exports, declared from the one export list. Their definitions sit in extern "C"
// blocks too, so a definition whose parameters differ from the list is a second C function of
// the same name and does not compile.
#define VEL_SIM_EXPORT extern "C" __attribute__((visibility("default")))

#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) \
  VEL_SIM_EXPORT int32_t VEL_STDCALL exportName parameters;
#include "abi/driver_exports.def"
#undef VEL_DRIVER_EXPORT
