#if !defined(_WIN32)

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <string_view>

#include "driver/platform_library.h"

namespace Vel::Driver {
namespace {

constexpr char kDriverFile[] = "VELDRV32.dll";
constexpr int kLoadMode = RTLD_NOW | RTLD_LOCAL;

// The folder of the shared library this code is part of, with its trailing '/'; empty when the
// code is part of the program itself (a static build), where the program's own search applies.
std::string libraryFolder() {
  Dl_info info{};
  link_map* self = nullptr;
  if (dladdr1(&kDriverFile, &info, reinterpret_cast<void**>(&self), RTLD_DL_LINKMAP) == 0 ||
      self == nullptr) {
    return {};
  }
  const std::string_view path = self->l_name;  // the program's own entry has no name
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

void* loadDriver() {
  if (void* library = dlopen(kDriverFile, kLoadMode)) {
    return library;
  }
  // A bare name is searched along the run path of the object that calls dlopen, which is meant to
  // be this library with its $ORIGIN. A sanitizer's dlopen interceptor makes itself the caller,
  // and its runtime has no run path, so the driver beside the library goes unseen. Asking for it
  // there by its full path, after everything the search tried, keeps a driver first on
  // LD_LIBRARY_PATH first and the one beside the library the default.
  const std::string folder = libraryFolder();
  return folder.empty() ? nullptr : dlopen((folder + kDriverFile).c_str(), kLoadMode);
}

void* findExport(void* library, const char* exportName) { return dlsym(library, exportName); }
void releaseDriver(void* library) { dlclose(library); }

}  // namespace

const PlatformLibraryApi& nativeLibraryApi() {
  static constexpr PlatformLibraryApi api{loadDriver, findExport, releaseDriver};
  return api;
}

}  // namespace Vel::Driver

#endif
