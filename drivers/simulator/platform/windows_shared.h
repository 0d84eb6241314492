#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Shared by the Windows files of the platform: the user's identity, the security of the named
// objects, and where a word in a mapping lives, so that objects beside it can be named after it.
namespace Vel::Sim::Platform::Windows {

// The current user's SID as text ("S-1-5-21-..."), or empty when the system does not tell.
const std::string& userSid();
// The owner that the process's token gives the objects it makes: the user, or a group of the
// user's such as Administrators; empty when the system does not tell.
const std::string& defaultOwnerSid();

// Security attributes that give the current user all access and nobody else any, or null (the
// system's default, which on its own gives others none in the session's namespace) when no such
// descriptor can be made. `readOnly` leaves the owner reading, and writing only the attributes.
SECURITY_ATTRIBUTES* ownerOnly(bool readOnly = false);

// A kernel object's name for `name` in the namespace prefix `prefix`. A backslash would open
// another namespace level, which the session's namespace does not have, so it becomes a '/',
// which no name of the simulator holds: no two names meet.
std::string kernelName(const std::string& prefix, const std::string& name);

// The mapping that `address` lies in, as its object's kernel name and the offset in it; nothing
// when the address lies in no mapping made by SharedObject::map.
struct MappedAt {
  std::string objectName;
  size_t offset;
};
std::optional<MappedAt> mappingOf(const void* address);

// The name that the kernel objects beside the object of the open file `file` start with, after
// the file's identity (volume and index); empty when the system does not tell it.
std::string objectNameOf(HANDLE file);

// The system's message for an error code, without its line end.
std::string errorText(DWORD error);

// Closes a kernel handle when it goes.
struct OwnedHandle {
  HANDLE handle = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : handle(h) {}
  ~OwnedHandle() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
};

}  // namespace Vel::Sim::Platform::Windows
