#include "driver_choice.h"

#include <dlfcn.h>
#include <unistd.h>
#include <vel/VelAPI_Interface.h>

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
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Vel::VelAPI_Interface::StatusName), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  const fs::path library = fs::canonical(info.dli_fname, error);
  return error ? fs::path(info.dli_fname).parent_path() : library.parent_path();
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

}  // namespace

int startWithChosenDriver(int argc, char** argv) {
  if (argc < 2) {
    return -1;
  }
  std::string choice;
  int used = 0;
  const std::string first = argv[1];
  if (first == "--driver") {
    if (argc < 3) {
      std::fputs("velcan: --driver needs socketcan, simulator or a folder\n", stderr);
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
  const fs::path folder = folderOf(choice);
  if (!holdsDriver(folder)) {
    std::fprintf(stderr, "velcan: --driver %s: no %s in %s\n", choice.c_str(), kDriverFile,
                 folder.c_str());
    return kExitFailure;
  }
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

}  // namespace velcan
