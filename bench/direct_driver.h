#pragma once

#include <string>

#include "abi/driver_functions.h"

namespace VelBench {

// The driver as a program without the library would reach it: opened by its bare file name
// through the platform's search and called through function pointers of its own.
class DirectDriver {
 public:
  // Throws std::runtime_error when the driver or one of the looked-up exports is missing.
  DirectDriver();
  ~DirectDriver();
  DirectDriver(const DirectDriver&) = delete;
  DirectDriver& operator=(const DirectDriver&) = delete;

  // True when the loaded driver is the benchmarks' null driver, whose exports do nothing.
  bool isNullDriver() const;
  // The file the driver was loaded from.
  std::string path() const;

  Vel::Abi::PFN_canSend canSend = nullptr;
  Vel::Abi::PFN_canRead canRead = nullptr;

 private:
  void* library_ = nullptr;
};

}  // namespace VelBench
