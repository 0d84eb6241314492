#include <atomic>
#include <mutex>

#include "driver/entry_points.h"
#include "driver/platform_library.h"

namespace Vel::Driver {
namespace {

std::mutex& loaderLock() {
  static std::mutex lock;
  return lock;
}

std::atomic<const PlatformLibraryApi*> installedApi{nullptr};

void clearTable() {
#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments) variable = nullptr;
#include "abi/driver_exports.def"
#undef VEL_DRIVER_EXPORT
}

void unloadLocked() {
  if (hVELDRV32API != nullptr) {
    libraryApi().release(hVELDRV32API);  // the platform's result tells us nothing we can act on
    hVELDRV32API = nullptr;
  }
  clearTable();
}

}  // namespace

const PlatformLibraryApi* useLibraryApi(const PlatformLibraryApi* api) {
  return installedApi.exchange(api);
}

const PlatformLibraryApi& libraryApi() {
  const PlatformLibraryApi* api = installedApi.load();
  return api != nullptr ? *api : nativeLibraryApi();
}

int32_t LoadQXAPI() {
  std::lock_guard guard(loaderLock());
  if (hVELDRV32API == nullptr) {
    hVELDRV32API = libraryApi().load();
    if (hVELDRV32API == nullptr) {
      return 1;
    }
  }
  // Resolved in the order of the export list; an entry already set is kept. One missing export
  // makes the whole library unusable, so it is released again and the table cleared.
#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments)                      \
  if ((variable) == nullptr) {                                                              \
    (variable) =                                                                            \
        reinterpret_cast<PFN_##exportName>(libraryApi().symbol(hVELDRV32API, #exportName)); \
    if ((variable) == nullptr) {                                                            \
      unloadLocked();                                                                       \
      return 2;                                                                             \
    }                                                                                       \
  }
#include "abi/driver_exports.def"
#undef VEL_DRIVER_EXPORT
  return 0;
}

void UnloadQXAPI() {
  std::lock_guard guard(loaderLock());
  unloadLocked();
}

}  // namespace Vel::Driver
