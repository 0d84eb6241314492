// A VELDRV32.dll that does no work at all: every export returns 0 at once and writes nothing, so
// a receive leaves the count as the caller asked. Timing the library against it leaves only
// what the library itself adds to a driver call.

#include <cstdint>

#include "abi/calling_convention.h"
#include "abi/driver_records.h"

#if defined(_WIN32)
#define VELNULL_EXPORT __declspec(dllexport)
#else
#define VELNULL_EXPORT __attribute__((visibility("default")))
#endif

// The benchmarks look this up to make sure the library search found this driver and not the
// simulator, whose numbers would otherwise pass for the library's.
extern "C" VELNULL_EXPORT int32_t velbench_null_driver() { return 1; }

namespace {
template <typename... Arguments>
void ignore(const Arguments&...) {}
}  // namespace

#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments)  \
  extern "C" VELNULL_EXPORT int32_t VEL_STDCALL exportName parameters { \
    ignore arguments;                                                   \
    return 0;                                                           \
  }
#include "abi/driver_exports.def"
#undef VEL_DRIVER_EXPORT
