#if !defined(_WIN32)

#include <dlfcn.h>

#include "driver/platform_library.h"

namespace Vel::Driver {
namespace {

void* loadDriver() { return dlopen("VELDRV32.dll", RTLD_NOW | RTLD_LOCAL); }
void* findExport(void* library, const char* exportName) { return dlsym(library, exportName); }
void releaseDriver(void* library) { dlclose(library); }

}  // namespace

const PlatformLibraryApi& nativeLibraryApi() {
  static constexpr PlatformLibraryApi api{loadDriver, findExport, releaseDriver};
  return api;
}

}  // namespace Vel::Driver

#endif
