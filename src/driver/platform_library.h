#pragma once

#include <string>

namespace Vel::Driver {

// The platform's dynamic-library interface, as the loader needs it. Reached through a table so
// that the loader's tests can count the platform calls it makes.
struct PlatformLibraryApi {
  // VELDRV32.dll by its bare file name: the platform's search decides, and on POSIX systems a
  // shared library tries the folder it lies in last.
  void* (*load)();
  void* (*symbol)(void* library, const char* exportName);
  void (*release)(void* library);
  // Why the load just made on this thread gave no library, in the platform's words
  // (dlerror, FormatMessage); asked for at once, before any other platform call overwrites it.
  std::string (*loadFailure)();
  // The file a loaded library came from, so a message says which VELDRV32.dll the search
  // found; empty when the platform cannot tell.
  std::string (*location)(void* library);
};

const PlatformLibraryApi& nativeLibraryApi();

// The table the loader uses; the native one unless a test installed its own. Returns the
// previous table.
const PlatformLibraryApi* useLibraryApi(const PlatformLibraryApi* api);
const PlatformLibraryApi& libraryApi();

}  // namespace Vel::Driver
