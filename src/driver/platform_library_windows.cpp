#if defined(_WIN32)

#include <windows.h>

#include <cwchar>
#include <string>

#include "driver/platform_library.h"

namespace Vel::Driver {
namespace {

constexpr const wchar_t* kDriverFile = L"VELDRV32.dll";

void* loadDriver() { return LoadLibraryW(kDriverFile); }

void* findExport(void* library, const char* exportName) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(library), exportName);
  return reinterpret_cast<void*>(address);
}

void releaseDriver(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

// Windows' wide text as UTF-8, the encoding of every other text the library hands out.
std::string utf8(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, converted.data(), size, nullptr, nullptr);
  return converted;
}

std::string loadFailure() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  // The texts of a failed load have one insert, the file ("%1 is not a valid Win32
  // application"); it is filled in afterwards, as an argument list would fault on any other.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string failure = length > 0 ? utf8(text, static_cast<int>(length)) : std::string();
  LocalFree(text);
  const std::string file = utf8(kDriverFile, static_cast<int>(std::wcslen(kDriverFile)));
  for (size_t at = failure.find("%1"); at != std::string::npos;
       at = failure.find("%1", at + file.size())) {
    failure.replace(at, 2, file);
  }
  while (!failure.empty() && (failure.back() == '\n' || failure.back() == '\r' ||
                              failure.back() == ' ' || failure.back() == '.')) {
    failure.pop_back();
  }
  if (failure.empty()) failure = "Windows gave no text";
  failure += " (error " + std::to_string(code) + ")";
  if (code == ERROR_BAD_EXE_FORMAT) {
    failure += ": no DLL for this " + std::to_string(sizeof(void*) * 8) +
               "-bit program, built for another word size or no DLL at all";
  }
  return failure;
}

std::string location(void* library) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(library), path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? utf8(path, static_cast<int>(length)) : std::string();
}

}  // namespace

const PlatformLibraryApi& nativeLibraryApi() {
  static constexpr PlatformLibraryApi api{loadDriver, findExport, releaseDriver, loadFailure,
                                          location};
  return api;
}

}  // namespace Vel::Driver

#endif
