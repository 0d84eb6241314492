// The operating system as POSIX offers it: CLOCK_MONOTONIC, futexes on Linux, random process
// tokens and the standard error. The lock is in posix_lock.cpp; the objects, their directory
// and the marks on them are in posix_objects.cpp and posix_hold.cpp.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/platform.h"
#include "platform/posix_random.h"

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/random.h>
#include <sys/syscall.h>

#include <climits>
#endif

namespace Vel::Sim::Platform {

namespace {

constexpr uint64_t kMicrosPerSecond = 1'000'000;
constexpr uint64_t kNanosPerMicro = 1'000;
constexpr uint64_t kNanosPerSecond = 1'000'000'000;

timespec spanOf(uint64_t micros) {
  timespec span{};
  span.tv_sec = static_cast<time_t>(micros / kMicrosPerSecond);
  span.tv_nsec = static_cast<long>((micros % kMicrosPerSecond) * kNanosPerMicro);
  return span;
}

std::atomic<uint64_t> cachedToken{0};

void forgetToken() { cachedToken.store(0, std::memory_order_relaxed); }

// Fills `size` bytes by calls of read(next, left), which may give fewer or fail with EINTR.
template <typename Read>
bool fillBy(void* bytes, size_t size, Read read) {
  auto* next = static_cast<unsigned char*>(bytes);
  for (size_t left = size; left > 0;) {
    const ssize_t got = read(next, left);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    next += got;
    left -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool fillRandom(void* bytes, size_t size) {
#if defined(__linux__)
  if (fillBy(bytes, size, [](void* next, size_t left) { return getrandom(next, left, 0); })) {
    return true;
  }
#endif
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool filled =
      fillBy(bytes, size, [fd](void* next, size_t left) { return read(fd, next, left); });
  close(fd);
  return filled;
}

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

// Cached, and forgotten in a forked child, which is a process of its own.
uint64_t processToken() {
  const uint64_t cached = cachedToken.load(std::memory_order_relaxed);
  if (cached != 0) {
    return cached;
  }
  static const bool registered = [] {
    return pthread_atfork(nullptr, nullptr, forgetToken) == 0;
  }();
  static_cast<void>(registered);
  uint64_t token = 0;
  if (!fillRandom(&token, sizeof token)) {
    // Without the kernel's randomness the clock and the process id still tell this process
    // from the others of this moment.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    token =
        (static_cast<uint64_t>(now.tv_sec) * kNanosPerSecond + static_cast<uint64_t>(now.tv_nsec)) ^
        static_cast<uint64_t>(getpid()) << 40U;
  }
  token = token == 0 ? 1 : token;
  // Threads that ask at once all get the token that came first.
  uint64_t expected = 0;
  return cachedToken.compare_exchange_strong(expected, token, std::memory_order_relaxed) ? token
                                                                                         : expected;
}

void reportOnce(Problem problem, const std::string& text) {
  static std::atomic<bool> reported[static_cast<size_t>(Problem::kCount)];
  if (reported[static_cast<size_t>(problem)].exchange(true)) {
    return;
  }
  // The line in one write where the system allows, so that lines of several processes on one
  // terminal do not interleave.
  const std::string line = "velsim: " + text + "\n";
  for (size_t done = 0; done < line.size();) {
    const ssize_t wrote = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return;
    }
    done += static_cast<size_t>(wrote);
  }
}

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
    // A name longer than the system takes names no file.
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? FileRead::kNotFound
                                                                        : FileRead::kFailed;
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

}  // namespace Vel::Sim::Platform
