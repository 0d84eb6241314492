#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include "driver/entry_points.h"
#include "driver/load_error.h"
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
#include "abi/driver_optional_exports.def"
#undef VEL_DRIVER_EXPORT
}

void unloadLocked() {
  if (hVELDRV32API != nullptr) {
    libraryApi().release(hVELDRV32API);  // the platform's result tells us nothing we can act on
    hVELDRV32API = nullptr;
  }
  clearTable();
}

// Reasons are built while the loader still has to clean up; running out of memory for the text
// must not stop that. The fallback fits the string's inner buffer and allocates nothing.
template <typename Build>
std::string reasonOrOutOfMemory(Build build) noexcept {
  try {
    return build();
  } catch (...) {
    return "out of memory";
  }
}

std::string missingExportReason(const char* exportName) noexcept {
  return reasonOrOutOfMemory([exportName] {
    // The file's path says which VELDRV32.dll the platform's search came upon.
    const std::string file = libraryApi().location(hVELDRV32API);
    return (file.empty() ? std::string("VELDRV32.dll") : file) + " lacks the export " + exportName;
  });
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
      setLoadError(reasonOrOutOfMemory(
          [] { return "cannot load VELDRV32.dll: " + libraryApi().loadFailure(); }));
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
      std::string reason = missingExportReason(#exportName);                                \
      unloadLocked();                                                                       \
      setLoadError(std::move(reason));                                                      \
      return 2;                                                                             \
    }                                                                                       \
  }
#include "abi/driver_exports.def"
#undef VEL_DRIVER_EXPORT
  // Our own additions: a driver without them (the maker's) is complete, and the operations over
  // them find a null entry.
#define VEL_DRIVER_EXPORT(exportName, variable, parameters, arguments)                      \
  if ((variable) == nullptr) {                                                              \
    (variable) =                                                                            \
        reinterpret_cast<PFN_##exportName>(libraryApi().symbol(hVELDRV32API, #exportName)); \
  }
#include "abi/driver_optional_exports.def"
#undef VEL_DRIVER_EXPORT
  setLoadError(std::string());
  return 0;
}

void UnloadQXAPI() {
  std::lock_guard guard(loaderLock());
  unloadLocked();
}

}  // namespace Vel::Driver
