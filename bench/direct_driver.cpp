#include "direct_driver.h"

#include <dlfcn.h>

#include <stdexcept>

namespace VelBench {

namespace {

void* exportOf(void* library, const char* name) {
  void* entry = dlsym(library, name);
  if (entry == nullptr) {
    throw std::runtime_error(std::string("VELDRV32.dll has no export ") + name);
  }
  return entry;
}

}  // namespace

DirectDriver::DirectDriver() : library_(dlopen("VELDRV32.dll", RTLD_NOW | RTLD_LOCAL)) {
  if (library_ == nullptr) {
    throw std::runtime_error(std::string("cannot load VELDRV32.dll: ") + dlerror());
  }
  canSend = reinterpret_cast<Vel::Abi::PFN_canSend>(exportOf(library_, "canSend"));
  canRead = reinterpret_cast<Vel::Abi::PFN_canRead>(exportOf(library_, "canRead"));
}

DirectDriver::~DirectDriver() { dlclose(library_); }

bool DirectDriver::isNullDriver() const {
  return dlsym(library_, "velbench_null_driver") != nullptr;
}

std::string DirectDriver::path() const {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(canSend), &info) == 0 || info.dli_fname == nullptr) {
    return "?";
  }
  return info.dli_fname;
}

}  // namespace VelBench
