#include "custom_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "status.h"

namespace Vel::Sim {

namespace {

constexpr unsigned kHighShift = 32;

bool validName(const char* name) {
  if (name == nullptr) {
    return false;
  }
  const size_t length = std::strlen(name);
  return length > 0 && length <= kMaxCustomNameLength && std::strchr(name, '/') == nullptr;
}

}  // namespace

int32_t createCustomMemory(const std::string& busName, const char* name, uint32_t sizeHigh,
                           uint32_t sizeLow, uint32_t protect) {
  const uint64_t size = uint64_t{sizeHigh} << kHighShift | sizeLow;
  if (!validName(name) || size == 0 || size > kMaxCustomMemoryBytes ||
      (protect != 0 && protect != kPageReadOnly && protect != kPageReadWrite)) {
    return Status::kInvalidParameter;
  }
  const mode_t mode = protect == kPageReadOnly ? S_IRUSR : S_IRUSR | S_IWUSR;
  const std::string object = busName + "." + name;
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) {
    return Status::kCannotCreateSharedMemory;
  }
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && info.st_uid == geteuid() &&
            (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
  if (ok && static_cast<uint64_t>(info.st_size) < size) {
    ok = fchmod(fd, mode) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
  }
  close(fd);
  return ok ? Status::kSuccess : Status::kCannotCreateSharedMemory;
}

}  // namespace Vel::Sim
