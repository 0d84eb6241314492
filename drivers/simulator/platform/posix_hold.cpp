// A process's hold on an object and its marks, as POSIX offers them: byte-range locks. On Linux
// they are open-file-description locks (F_OFD_*), which belong to this process's opening of the
// object and to none of its threads, and which no PID namespace changes. Elsewhere they are the
// classic locks of the process, which end when it closes any descriptor of the object: the
// simulator opens its bus once in a process and keeps that opening.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix_marks.h"

namespace Vel::Sim::Platform {

namespace {

int descriptorOf(intptr_t handle) { return static_cast<int>(handle); }

struct flock lockOn(uint32_t mark, short type) {
  return byteLock(kMarkOffset + static_cast<off_t>(mark), type);
}

// The opening's share of the object's holders: taken once for the opening's life.
void holdAsOneOfItsHolders(int fd) {
  struct flock lock = byteLock(kHoldersOffset, F_RDLCK);
  fcntl(fd, kSetLock, &lock);
}

// Every hold of this process, by the mapping it belongs to. Calls on the bus find theirs
// without a lock, the confirmed transmission of every frame among them; keeping and dropping
// take the mutex, and so do the fork handlers around fork, so a child never finds it held by
// a thread that it does not have.
struct Kept {
  std::atomic<const void*> mapping{nullptr};
  ProcessHold* hold = nullptr;
};

// A process attaches one bus; a few more are for tests that attach it again.
constexpr size_t kMaxHolds = 16;

struct Holds {
  std::mutex mutex;
  Kept kept[kMaxHolds];
};

Holds& holds() {
  static Holds registry;
  return registry;
}

void lockHolds() { holds().mutex.lock(); }
void unlockHolds() { holds().mutex.unlock(); }

// A forked child shares its parent's openings, and with them their locks: were it to keep
// them, the marks of a parent that dies would live on in its child.
void reopenHoldsInChild() {
  for (Kept& kept : holds().kept) {
    if (kept.mapping.load(std::memory_order_relaxed) != nullptr) {
      kept.hold->reopenInChild();
    }
  }
  unlockHolds();
}

// "/proc/self/fd/<fd>", built without allocating: the fork handler may not allocate.
void procPathOf(int fd, char (&path)[32]) {
  static constexpr char kPrefix[] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (unsigned rest = static_cast<unsigned>(fd); count == 0 || rest != 0; rest /= 10) {
    digits[count++] = static_cast<char>('0' + rest % 10);
  }
  size_t at = 0;
  for (const char c : kPrefix) {
    if (c != '\0') {
      path[at++] = c;
    }
  }
  while (count > 0) {
    path[at++] = digits[--count];
  }
  path[at] = '\0';
}

}  // namespace

// An opening of its own, not a duplicate of the object's descriptor: a mapping keeps the
// opening it was made from, and a forked child inherits the mapping, so marks on that opening
// would outlive this process in its child.
ProcessHold::ProcessHold(const SharedObject& object) : path_(object.path()) {
  struct stat info {};
  if (fstat(descriptorOf(object.handle_), &info) == 0) {
    fileId_[0] = static_cast<uint64_t>(info.st_dev);
    fileId_[1] = static_cast<uint64_t>(info.st_ino);
    handle_ = openAnew(object.handle_);
    if (handle_ >= 0) {
      holdAsOneOfItsHolders(descriptorOf(handle_));
    }
  }
}

ProcessHold::~ProcessHold() {
  if (handle_ >= 0) {
    close(descriptorOf(handle_));
  }
}

void ProcessHold::keep(const SharedObject& object, const void* mapping) {
  static const bool handlersSet = [] {
    return pthread_atfork(lockHolds, unlockHolds, reopenHoldsInChild) == 0;
  }();
  static_cast<void>(handlersSet);
  const std::lock_guard<std::mutex> guard(holds().mutex);
  for (Kept& kept : holds().kept) {
    if (kept.mapping.load(std::memory_order_relaxed) == nullptr) {
      kept.hold = new ProcessHold(object);
      kept.mapping.store(mapping, std::memory_order_release);
      return;
    }
  }
  // No room: the process has no hold on this mapping and so opens no handles on it.
}

ProcessHold* ProcessHold::of(const void* mapping) {
  for (const Kept& kept : holds().kept) {
    if (kept.mapping.load(std::memory_order_acquire) == mapping) {
      return kept.hold;
    }
  }
  return nullptr;
}

void ProcessHold::drop(const void* mapping) {
  const std::lock_guard<std::mutex> guard(holds().mutex);
  for (Kept& kept : holds().kept) {
    if (kept.mapping.load(std::memory_order_relaxed) == mapping) {
      kept.mapping.store(nullptr, std::memory_order_relaxed);
      delete kept.hold;
      kept.hold = nullptr;
    }
  }
}

ProcessHold::Take ProcessHold::take(uint32_t mark) {
  if (handle_ < 0) {
    return Take::kFailed;
  }
  struct flock lock = lockOn(mark, F_WRLCK);
  if (fcntl(descriptorOf(handle_), kSetLock, &lock) == 0) {
    return Take::kTaken;
  }
  return errno == EAGAIN || errno == EACCES ? Take::kHeldElsewhere : Take::kFailed;
}

void ProcessHold::release(uint32_t mark) {
  struct flock lock = lockOn(mark, F_UNLCK);
  if (handle_ >= 0) {
    fcntl(descriptorOf(handle_), kSetLock, &lock);
  }
}

bool ProcessHold::heldElsewhere(uint32_t mark) const {
  struct flock lock = lockOn(mark, F_WRLCK);
  if (handle_ < 0 || fcntl(descriptorOf(handle_), kGetLock, &lock) != 0) {
    return true;
  }
  return lock.l_type != F_UNLCK;
}

// Only calls that are safe between fork and exec: the fork handler uses it. The file is opened
// anew through the descriptor where /proc allows, which finds it even after it was removed,
// else by its path; either way only the very same file will do.
intptr_t ProcessHold::openAnew(intptr_t handle) const {
  auto openIfSame = [this](const char* path, int flags) {
    const int opened = ::open(path, O_RDWR | O_CLOEXEC | flags);
    struct stat info {};
    if (opened >= 0 &&
        (fstat(opened, &info) != 0 || static_cast<uint64_t>(info.st_dev) != fileId_[0] ||
         static_cast<uint64_t>(info.st_ino) != fileId_[1])) {
      close(opened);
      return -1;
    }
    return opened;
  };
  char procPath[32];
  procPathOf(descriptorOf(handle), procPath);
  const int opened = openIfSame(procPath, 0);
  return opened >= 0 ? opened : openIfSame(path_.c_str(), O_NOFOLLOW);
}

void ProcessHold::reopenInChild() {
  if (handle_ < 0) {
    return;
  }
  const int fd = descriptorOf(handle_);
  const int fresh = descriptorOf(openAnew(handle_));
  if (fresh < 0 || dup2(fresh, fd) < 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    // Without an opening of its own the child takes no marks and so opens no handles, but it
    // no longer keeps its parent's marks either.
    close(fd);
    handle_ = -1;
  } else {
    holdAsOneOfItsHolders(fd);
  }
  if (fresh >= 0) {
    close(fresh);
  }
}

}  // namespace Vel::Sim::Platform
