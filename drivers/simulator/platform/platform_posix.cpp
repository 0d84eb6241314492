// The operating system as POSIX offers it: CLOCK_MONOTONIC, robust process-shared mutexes,
// shm_open objects, and futexes on Linux.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>

#include "platform/platform.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>

#include <climits>
#endif

namespace Vel::Sim::Platform {

namespace {

constexpr uint64_t kMicrosPerSecond = 1'000'000;
constexpr uint64_t kNanosPerMicro = 1'000;
constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;

timespec spanOf(uint64_t micros) {
  timespec span{};
  span.tv_sec = static_cast<time_t>(micros / kMicrosPerSecond);
  span.tv_nsec = static_cast<long>((micros % kMicrosPerSecond) * kNanosPerMicro);
  return span;
}

std::atomic<int32_t> cachedPid{0};

void forgetPid() { cachedPid.store(0, std::memory_order_relaxed); }

static_assert(sizeof(pthread_mutex_t) <= sizeof(SharedLock::storage) &&
              alignof(pthread_mutex_t) <= alignof(SharedLock));

pthread_mutex_t* mutexOf(SharedLock& lock) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(lock.storage));
}

int descriptorOf(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

uint64_t monotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * kMicrosPerSecond +
         static_cast<uint64_t>(now.tv_nsec) / kNanosPerMicro;
}

void sleepUntilMicros(uint64_t wakeAt) {
  const timespec until = spanOf(wakeAt);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// Cached, and forgotten in a forked child, which has an id of its own.
int32_t currentPid() {
  int32_t pid = cachedPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    static const bool registered = [] {
      return pthread_atfork(nullptr, nullptr, forgetPid) == 0;
    }();
    static_cast<void>(registered);
    pid = static_cast<int32_t>(getpid());
    cachedPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

bool processAlive(int32_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

#if defined(__linux__)

namespace {
uint32_t* futexAddress(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }
}  // namespace

// Not FUTEX_PRIVATE_FLAG: the word is shared with other processes.
void waitWhileEqual(std::atomic<uint32_t>& word, uint32_t expected, uint64_t timeoutUs) {
  if (timeoutUs == kWaitForever) {
    syscall(SYS_futex, futexAddress(word), FUTEX_WAIT, expected, nullptr, nullptr, 0);
    return;
  }
  const timespec span = spanOf(timeoutUs);
  syscall(SYS_futex, futexAddress(word), FUTEX_WAIT, expected, &span, nullptr, 0);
}

void wakeAllWaiters(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, futexAddress(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

#else

// Without a futex a short sleep stands in, which only makes waking less prompt.
namespace {
constexpr uint64_t kPollMicros = 200;
}  // namespace

void waitWhileEqual(std::atomic<uint32_t>& word, uint32_t expected, uint64_t timeoutUs) {
  if (word.load(std::memory_order_acquire) != expected) {
    return;
  }
  const timespec span = spanOf(timeoutUs < kPollMicros ? timeoutUs : kPollMicros);
  nanosleep(&span, nullptr);
}

void wakeAllWaiters(std::atomic<uint32_t>&) {}

#endif

bool initializeLock(SharedLock& lock) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    return false;
  }
  auto* mutex = new (lock.storage) pthread_mutex_t;
  const bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                  pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

LockResult lock(SharedLock& lock) {
  const int result = pthread_mutex_lock(mutexOf(lock));
  if (result == 0) {
    return LockResult::kLocked;
  }
  return result == EOWNERDEAD ? LockResult::kOwnerDied : LockResult::kFailed;
}

void markConsistent(SharedLock& lock) { pthread_mutex_consistent(mutexOf(lock)); }

void unlock(SharedLock& lock) { pthread_mutex_unlock(mutexOf(lock)); }

std::string userTag() { return std::to_string(geteuid()); }

namespace {

// Closes a descriptor when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

}  // namespace

FileRead readRegularFile(const char* path, size_t maxBytes, std::vector<uint8_t>& contents) {
  // A look first, so that no device is opened only to be turned away; the look after opening
  // is the one that counts, since the path may name something else by then.
  struct stat info {};
  if (stat(path, &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FileRead::kNotFound : FileRead::kFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    return FileRead::kNotFound;
  }
  const Descriptor file{open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) {
    // ENXIO: a socket, or a FIFO opened for writing elsewhere, swapped in meanwhile.
    return errno == ENOENT || errno == ENOTDIR || errno == ENXIO ? FileRead::kNotFound
                                                                 : FileRead::kFailed;
  }
  if (fstat(file.fd, &info) != 0) {
    return FileRead::kFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    return FileRead::kNotFound;
  }
  if (static_cast<uint64_t>(info.st_size) > maxBytes) {
    return FileRead::kTooLarge;
  }
  // One byte more than allowed tells a file that grew since fstat.
  contents.resize(static_cast<size_t>(info.st_size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == contents.size()) {
      if (contents.size() > maxBytes) {
        return FileRead::kTooLarge;
      }
      contents.resize(std::min(maxBytes + 1, 2 * contents.size()));
    }
    const ssize_t n = read(file.fd, contents.data() + got, contents.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return FileRead::kFailed;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  contents.resize(got);
  return FileRead::kOk;
}

SharedObject::~SharedObject() {
  if (handle_ >= 0) {
    close(descriptorOf(handle_));
  }
}

void SharedObject::adopt(intptr_t handle) {
  if (handle_ >= 0) {
    close(descriptorOf(handle_));
  }
  handle_ = handle;
}

SharedObject::Result SharedObject::create(const std::string& name, SharedObject& created) {
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerReadWrite);
  if (fd < 0) {
    return errno == EEXIST ? Result::kExists : Result::kFailed;
  }
  created.adopt(fd);
  // The mode of shm_open is filtered by the file-creation mask; this is not.
  if (fchmod(fd, kOwnerReadWrite) != 0) {
    created.adopt(-1);
    shm_unlink(name.c_str());
    return Result::kFailed;
  }
  return Result::kOk;
}

SharedObject::Result SharedObject::openOrCreate(const std::string& name, SharedObject& opened) {
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kOwnerReadWrite);
  if (fd < 0) {
    return errno == EACCES ? Result::kDenied : Result::kFailed;
  }
  opened.adopt(fd);
  return Result::kOk;
}

SharedObject::Result SharedObject::open(const std::string& name, Access access,
                                        SharedObject& opened) {
  const int flags = (access == Access::kReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  const int fd = shm_open(name.c_str(), flags, 0);
  if (fd < 0) {
    return errno == EACCES ? Result::kDenied : Result::kFailed;
  }
  opened.adopt(fd);
  return Result::kOk;
}

void SharedObject::remove(const std::string& name) { shm_unlink(name.c_str()); }

std::optional<uint64_t> SharedObject::trustedSize() const {
  struct stat info {};
  if (fstat(descriptorOf(handle_), &info) != 0 || info.st_uid != geteuid() ||
      (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(info.st_size);
}

bool SharedObject::resize(uint64_t size) {
  return ftruncate(descriptorOf(handle_), static_cast<off_t>(size)) == 0;
}

bool SharedObject::setAccess(Access access) {
  return fchmod(descriptorOf(handle_), access == Access::kReadOnly ? S_IRUSR : kOwnerReadWrite) ==
         0;
}

void* SharedObject::map(size_t size) const {
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptorOf(handle_), 0);
  return address == MAP_FAILED ? nullptr : address;
}

void SharedObject::unmap(void* address, size_t size) { munmap(address, size); }

}  // namespace Vel::Sim::Platform
