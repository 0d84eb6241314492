#if !defined(_WIN32)

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#include "driver/platform_library.h"

namespace Vel::Driver {
namespace {

void* loadDriver() { return dlopen("VELDRV32.dll", RTLD_NOW | RTLD_LOCAL); }
void* findExport(void* library, const char* exportName) { return dlsym(library, exportName); }
void releaseDriver(void* library) { dlclose(library); }

std::string loadFailure() {
  const char* text = dlerror();
  std::string failure = text != nullptr ? text : "the dynamic loader gave no reason";
  // The loader's own words for a library of the other word size are easily misread.
  if (std::strstr(failure.c_str(), "wrong ELF class") != nullptr) {
    failure += " (a library built for another word size than this " +
               std::to_string(sizeof(void*) * 8) + "-bit program)";
  }
  return failure;
}

std::string location(void* library) {
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    return {};
  }
  return map->l_name;
}

}  // namespace

const PlatformLibraryApi& nativeLibraryApi() {
  static constexpr PlatformLibraryApi api{loadDriver, findExport, releaseDriver, loadFailure,
                                          location};
  return api;
}

}  // namespace Vel::Driver

#endif
