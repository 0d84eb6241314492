#pragma once

#include <cstdint>

#include "abi/calling_convention.h"
#include "abi/driver_records.h"

// One function-pointer type per export, PFN_ plus the export name, from the export lists.
namespace Vel::Abi {

#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) \
  using PFN_##exportName = int32_t(VEL_STDCALL*) parameters;
#include "abi/driver_exports.def"
#include "abi/driver_optional_exports.def"
#undef VEL_DRIVER_EXPORT

// How many exports the list has; a driver library must have every one of them.
inline constexpr int kExportCount = 0
#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) +1
#include "abi/driver_exports.def"
#undef VEL_DRIVER_EXPORT
    ;

// How many exports the loader looks up beyond those; a driver library may lack any of them.
inline constexpr int kOptionalExportCount = 0
#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) +1
#include "abi/driver_optional_exports.def"
#undef VEL_DRIVER_EXPORT
    ;

}  // namespace Vel::Abi
