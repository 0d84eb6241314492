#include "bus_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "clock.h"
#include "file_descriptor.h"
#include "kit/status.h"

namespace Vel::Sim {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
// How long an opener waits for a creator that is still setting the bus up.
constexpr uint64_t kCreatorGraceUs = 2'000'000;
constexpr uint64_t kPollUs = 1'000;

BusMemory* mapBus(int fd) {
  void* address = mmap(nullptr, sizeof(BusMemory), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return address == MAP_FAILED ? nullptr : static_cast<BusMemory*>(address);
}

int32_t createBus(const std::string& name, int fd, bool pacing, Attachment& attachment) {
  // The mode of shm_open is filtered by the umask; the bus is owner-only whatever it is.
  if (fchmod(fd, kOwnerOnly) != 0 || ftruncate(fd, sizeof(BusMemory)) != 0) {
    shm_unlink(name.c_str());
    return Status::kNoSharedMemory;
  }
  BusMemory* bus = mapBus(fd);
  if (bus == nullptr || !initializeBus(*bus, pacing)) {
    if (bus != nullptr) {
      munmap(bus, sizeof(BusMemory));
    }
    shm_unlink(name.c_str());
    return Status::kNoSharedMemory;
  }
  attachment = {bus, true};
  return Status::kSuccess;
}

// A creator makes the object, then sizes it, then fills it: wait for each step in turn.
int32_t openExistingBus(int fd, Attachment& attachment) {
  const uint64_t giveUpAt = monotonicMicros() + kCreatorGraceUs;
  struct stat info {};
  for (;;) {
    if (fstat(fd, &info) != 0 || !ownedAndPrivate(info)) {
      return Status::kNoSharedMemory;
    }
    if (info.st_size != 0 || monotonicMicros() >= giveUpAt) {
      break;
    }
    sleepUntilMicros(monotonicMicros() + kPollUs);
  }
  if (static_cast<uint64_t>(info.st_size) != sizeof(BusMemory)) {
    return Status::kNoSharedMemory;
  }
  BusMemory* bus = mapBus(fd);
  if (bus == nullptr) {
    return Status::kNoSharedMemory;
  }
  while (bus->header.ready.load(std::memory_order_acquire) == 0 && monotonicMicros() < giveUpAt) {
    sleepUntilMicros(monotonicMicros() + kPollUs);
  }
  if (bus->header.ready.load(std::memory_order_acquire) == 0 || bus->header.magic != kBusMagic ||
      bus->header.layoutVersion != kBusLayoutVersion ||
      bus->header.layoutSize != sizeof(BusMemory)) {
    munmap(bus, sizeof(BusMemory));
    return Status::kNoSharedMemory;
  }
  attachment = {bus, false};
  return Status::kSuccess;
}

}  // namespace

std::optional<std::string> busNameFor(std::string_view instance) {
  if (instance.empty() || instance.size() > kMaxInstanceLength ||
      instance.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  return "/velsim-" + std::to_string(geteuid()) + "-" + std::string(instance);
}

int32_t attachBus(const std::string& name, bool pacing, Attachment& attachment) {
  {
    FileDescriptor created(
        shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly));
    if (created.get() >= 0) {
      return createBus(name, created.get(), pacing, attachment);
    }
    if (errno != EEXIST) {
      return Status::kNoSharedMemory;
    }
  }
  FileDescriptor existing(shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0));
  if (existing.get() < 0) {
    return Status::kNoSharedMemory;
  }
  return openExistingBus(existing.get(), attachment);
}

}  // namespace Vel::Sim
