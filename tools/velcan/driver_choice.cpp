#include "driver_choice.h"

#include <vel/VelAPI_Interface.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace velcan {

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kDriverFile = "VELDRV32.dll";

// The folder of the library this program runs with: the simulator lies beside it.
fs::path libraryFolder() {
#ifdef _WIN32
  HMODULE library = nullptr;
  wchar_t name[MAX_PATH];
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&Vel::VelAPI_Interface::StatusName), &library) == 0) {
    return {};
  }
  const DWORD length = GetModuleFileNameW(library, name, MAX_PATH);
  return length == 0 || length == MAX_PATH ? fs::path() : fs::path(name).parent_path();
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Vel::VelAPI_Interface::StatusName), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  const fs::path library = fs::canonical(info.dli_fname, error);
  return error ? fs::path(info.dli_fname).parent_path() : library.parent_path();
#endif
}

bool holdsDriver(const fs::path& folder) {
  std::error_code error;
  return !folder.empty() && fs::is_regular_file(folder / kDriverFile, error);
}

fs::path folderOf(const std::string& choice) {
  const fs::path library = libraryFolder();
  if (choice == "simulator") {
    // Beside the library in a build, in its folder velapi once installed.
    return holdsDriver(library / "velapi") ? library / "velapi" : library;
  }
  if (choice == "socketcan") {
    for (const fs::path& candidate :
         {library / "velapi" / "socketcan", library.parent_path() / "drivers" / "socketcan"}) {
      if (holdsDriver(candidate)) {
        return candidate;
      }
    }
    return library / "velapi" / "socketcan";
  }
  return fs::absolute(choice);
}

#ifdef _WIN32

// Windows looks in the program's own folder before any other, so no search path can put
// another driver first. But a module loaded already answers every later load of its bare name:
// the chosen file is loaded now, by its path, and velcan goes on without the option.
int useDriverIn(const fs::path& folder, int used, int& argc, char** argv) {
  if (LoadLibraryW((folder / kDriverFile).c_str()) == nullptr) {
    std::fprintf(stderr, "velcan: cannot load %s: error %lu\n",
                 (folder / kDriverFile).string().c_str(), GetLastError());
    return kExitFailure;
  }
  for (int i = 1; i + used < argc; ++i) {
    argv[i] = argv[i + used];
  }
  argc -= used;
  argv[argc] = nullptr;
  return -1;
}

#else

// The library loads the driver by its bare name, which the search path decides: velcan starts
// again with the chosen folder first on it.
int useDriverIn(const fs::path& folder, int used, int& argc, char** argv) {
  std::string path = folder.string();
  if (const char* before = std::getenv("LD_LIBRARY_PATH"); before != nullptr && *before != 0) {
    path += ":" + std::string(before);
  }
  setenv("LD_LIBRARY_PATH", path.c_str(), 1);
  std::vector<char*> arguments = {argv[0]};
  for (int i = 1 + used; i < argc; ++i) {
    arguments.push_back(argv[i]);
  }
  arguments.push_back(nullptr);
  execv("/proc/self/exe", arguments.data());
  std::fprintf(stderr, "velcan: cannot start again with the driver in %s: %s\n", folder.c_str(),
               std::strerror(errno));
  return kExitFailure;
}

#endif

}  // namespace

int startWithChosenDriver(int& argc, char** argv) {
  if (argc < 2) {
    return -1;
  }
  std::string choice;
  int used = 0;
  const std::string first = argv[1];
  if (first == "--driver") {
    if (argc < 3) {
      std::fprintf(stderr, "velcan: --driver needs %s\n", kDriverChoices);
      return kExitUsage;
    }
    choice = argv[2];
    used = 2;
  } else if (first.rfind("--driver=", 0) == 0) {
    choice = first.substr(std::strlen("--driver="));
    used = 1;
  } else {
    return -1;
  }
#ifdef _WIN32
  if (choice == "socketcan") {
    std::fputs("velcan: --driver socketcan: the SocketCAN driver is Linux's; Windows has none\n",
               stderr);
    return kExitUsage;
  }
#endif
  const fs::path folder = folderOf(choice);
  if (!holdsDriver(folder)) {
    std::fprintf(stderr, "velcan: --driver %s: no %s in %s\n", choice.c_str(), kDriverFile,
                 folder.string().c_str());
    return kExitFailure;
  }
  return useDriverIn(folder, used, argc, argv);
}

}  // namespace velcan
