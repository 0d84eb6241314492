#pragma once

// Test side of the recording driver: the Recorder inside the VELDRV32.dll that the library
// loaded. Loading the same file name again gives the already loaded library.

#include <stdexcept>

#include "driver/platform_library.h"
#include "recorder.h"

namespace VelRec {

inline Recorder& driverRecorder() {
  const Vel::Driver::PlatformLibraryApi& platform = Vel::Driver::nativeLibraryApi();
  void* library = platform.load();
  if (library == nullptr) throw std::runtime_error("recording driver VELDRV32.dll not found");
  auto instance =
      reinterpret_cast<VelRecInstanceFunction>(platform.symbol(library, VELREC_INSTANCE_EXPORT));
  if (instance == nullptr) throw std::runtime_error("VELDRV32.dll is not the recording driver");
  return *instance();
}

}  // namespace VelRec
