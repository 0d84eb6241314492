#if !defined(_WIN32)

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "driver/platform_library.h"

namespace Vel::Driver {
namespace {

constexpr char kDriverFile[] = "VELDRV32.dll";
constexpr int kLoadMode = RTLD_NOW | RTLD_LOCAL;

// The folders a bare name is looked up in when this library itself asks for it: the library's
// own run path (with $ORIGIN expanded), then the system's. Empty when this code is part of the
// program (a static build), where the program's own search is the right one anyway.
std::vector<std::string> ownSearchFolders() {
  Dl_info info{};
  link_map* own = nullptr;
  if (dladdr1(&kDriverFile, &info, reinterpret_cast<void**>(&own), RTLD_DL_LINKMAP) == 0 ||
      own == nullptr || own->l_name == nullptr || own->l_name[0] == '\0') {
    return {};  // the program's own entry has no name
  }
  void* self = dlopen(own->l_name, RTLD_LAZY | RTLD_NOLOAD);
  if (self == nullptr) {
    return {};
  }
  std::vector<std::string> folders;
  Dl_serinfo size{};
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    // The structure is followed by the strings it points to, so it is one block of dls_size.
    std::vector<std::max_align_t> block(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* list = reinterpret_cast<Dl_serinfo*>(block.data());
    *list = size;
    if (dlinfo(self, RTLD_DI_SERINFO, list) == 0) {
      for (unsigned int i = 0; i < list->dls_cnt; ++i) {
        folders.emplace_back(list->dls_serpath[i].dls_name);
      }
    }
  }
  dlclose(self);
  return folders;
}

// A bare name is searched along the run path of the object that calls dlopen, which is meant to
// be this library. A sanitizer's dlopen interceptor makes itself the caller, and its runtime has
// no run path, so the driver installed for the library goes unseen. When the plain search finds
// nothing, the library's own search list is tried folder by folder, so that the result is what
// the library itself would have found; a driver first on LD_LIBRARY_PATH stays first. The
// platform's reason kept for the caller is that of the plain search.
thread_local std::string firstFailure;

void* loadDriver() {
  if (void* library = dlopen(kDriverFile, kLoadMode)) {
    return library;
  }
  const char* text = dlerror();
  firstFailure = text != nullptr ? text : "";
  for (const std::string& folder : ownSearchFolders()) {
    if (folder.empty()) {
      continue;  // an empty entry would mean the working folder, never a place to load code from
    }
    if (void* library = dlopen((folder + "/" + kDriverFile).c_str(), kLoadMode)) {
      return library;
    }
  }
  return nullptr;
}

void* findExport(void* library, const char* exportName) { return dlsym(library, exportName); }
void releaseDriver(void* library) { dlclose(library); }

std::string loadFailure() {
  std::string failure = !firstFailure.empty() ? firstFailure : "the dynamic loader gave no reason";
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
