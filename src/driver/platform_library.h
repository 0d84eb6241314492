#pragma once

namespace Vel::Driver {

// The platform's dynamic-library interface, as the loader needs it. Reached through a table so
// that the loader's tests can count the platform calls it makes.
struct PlatformLibraryApi {
  // VELDRV32.dll by its bare file name: the platform's search decides, and on POSIX systems a
  // shared library tries the folder it lies in last.
  void* (*load)();
  void* (*symbol)(void* library, const char* exportName);
  void (*release)(void* library);
};

const PlatformLibraryApi& nativeLibraryApi();

// The table the loader uses; the native one unless a test installed its own. Returns the
// previous table.
const PlatformLibraryApi* useLibraryApi(const PlatformLibraryApi* api);
const PlatformLibraryApi& libraryApi();

}  // namespace Vel::Driver
