#pragma once

#include <cstdint>

#include "abi/calling_convention.h"
#include "abi/driver_records.h"

// The 58 exports of a driver and our own optional ones, declared from the export lists with C
// linkage and the drivers' calling convention. A driver need not define the optional ones; one
// that does says so to vel_driver_exports(). A driver defines them in extern "C" blocks too, so a
// definition whose parameters differ from the list is a second C function of the same name and does
// not compile. Which names leave the library is the linker's business: vel_driver_exports() in
// DriverExports.cmake hands it the list.
#if defined(_WIN32)
#define VEL_KIT_EXPORT extern "C" __declspec(dllexport)
#else
#define VEL_KIT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) \
  VEL_KIT_EXPORT int32_t VEL_STDCALL exportName parameters;
#include "abi/driver_exports.def"
#include "abi/driver_optional_exports.def"
#undef VEL_DRIVER_EXPORT
