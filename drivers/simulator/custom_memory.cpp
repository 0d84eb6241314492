#include "custom_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_descriptor.h"
#include "kit/status.h"

namespace Vel::Sim {

namespace {

constexpr unsigned kHighShift = 32;
constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;

bool validName(const char* name) {
  if (name == nullptr) {
    return false;
  }
  const size_t length = std::strlen(name);
  return length > 0 && length <= kMaxCustomNameLength && std::strchr(name, '/') == nullptr;
}

// The object's state, if it is one the simulator trusts.
bool statTrusted(int fd, struct stat& info) {
  return fstat(fd, &info) == 0 && ownedAndPrivate(info);
}

// Opens the object for writing, creating it if need be. One that an earlier call made
// read-only refuses writing even to its owner, so it is made writable first.
int openWritable(const std::string& object) {
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kOwnerReadWrite);
  if (fd >= 0 || errno != EACCES) {
    return fd;
  }
  const FileDescriptor readOnly(shm_open(object.c_str(), O_RDONLY | O_CLOEXEC, 0));
  struct stat info {};
  if (readOnly.get() < 0 || !statTrusted(readOnly.get(), info) ||
      fchmod(readOnly.get(), kOwnerReadWrite) != 0) {
    return -1;
  }
  return shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
}

}  // namespace

int32_t createCustomMemory(const std::string& busName, const char* name, uint32_t sizeHigh,
                           uint32_t sizeLow, uint32_t protect) {
  const uint64_t size = uint64_t{sizeHigh} << kHighShift | sizeLow;
  if (!validName(name) || size == 0 || size > kMaxCustomMemoryBytes ||
      (protect != 0 && protect != kPageReadOnly && protect != kPageReadWrite)) {
    return Status::kInvalidParameter;
  }
  const std::string object = busName + "." + name;
  const FileDescriptor fd(openWritable(object));
  if (fd.get() < 0) {
    return Status::kCannotCreateSharedMemory;
  }
  struct stat info {};
  bool ok = statTrusted(fd.get(), info);
  if (ok && static_cast<uint64_t>(info.st_size) < size) {
    ok = ftruncate(fd.get(), static_cast<off_t>(size)) == 0;
  }
  // The protection comes last, so that sizing never meets a read-only object; the mode of
  // shm_open is filtered by the umask, this is not.
  if (ok) {
    ok = fchmod(fd.get(), protect == kPageReadOnly ? S_IRUSR : kOwnerReadWrite) == 0;
  }
  return ok ? Status::kSuccess : Status::kCannotCreateSharedMemory;
}

}  // namespace Vel::Sim
