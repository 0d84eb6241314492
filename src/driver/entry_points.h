#pragma once

#include <cstdint>

#include "abi/driver_functions.h"

// The process-wide driver entry-point table: one typed function pointer per export, null until
// the loader has resolved it. Generated from driver_exports.def and driver_optional_exports.def
// so that names, order and parameter lists are written down once. An optional entry stays null
// after a load when the driver lacks it.
namespace Vel::Driver {

#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) \
  using Abi::PFN_##exportName;                                         \
  inline PFN_##exportName variable = nullptr;
#include "abi/driver_exports.def"
#include "abi/driver_optional_exports.def"
#undef VEL_DRIVER_EXPORT

// The platform's handle of the loaded driver library; null while none is loaded.
inline void* hVELDRV32API = nullptr;

// 0: loaded and all required entries set (each optional one set if the driver has it); 1: library
// not loadable; 2: an export is missing (the library has been released again and the table
// cleared). Serialised by a lock.
int32_t LoadQXAPI();

// Releases the library if loaded and clears the handle and every entry.
void UnloadQXAPI();

}  // namespace Vel::Driver
