#if defined(_WIN32)

#include <windows.h>

#include "driver/platform_library.h"

namespace Vel::Driver {
namespace {

void* loadDriver() { return LoadLibraryW(L"VELDRV32.dll"); }

void* findExport(void* library, const char* exportName) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(library), exportName);
  return reinterpret_cast<void*>(address);
}

void releaseDriver(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace

const PlatformLibraryApi& nativeLibraryApi() {
  static constexpr PlatformLibraryApi api{loadDriver, findExport, releaseDriver};
  return api;
}

}  // namespace Vel::Driver

#endif
