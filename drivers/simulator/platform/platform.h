#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything the simulator asks of the operating system: the clock, process identity, waiting
// on a word in shared memory, a lock in shared memory that survives its holder, and named
// shared-memory objects. The rest of the simulator is written against these alone; the POSIX
// implementation is platform_posix.cpp.
namespace Vel::Sim::Platform {

// The clock every process of the machine shares, in microseconds from an arbitrary start.
uint64_t monotonicMicros();

// Sleeps until the clock reaches wakeAt; returns at once when it already has.
void sleepUntilMicros(uint64_t wakeAt);

// This process's id. Cheap: the hot paths ask it to tell their own handles from others'.
int32_t currentPid();

// False only when there is certainly no process of that id.
bool processAlive(int32_t pid);

inline constexpr uint64_t kWaitForever = UINT64_MAX;

// Sleeps while the word holds `expected`, at most timeoutUs, until another process or thread
// wakes the word. May return early; callers check their condition again.
void waitWhileEqual(std::atomic<uint32_t>& word, uint32_t expected, uint64_t timeoutUs);
void wakeAllWaiters(std::atomic<uint32_t>& word);

static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4,
              "a word to wait on must be a plain 32-bit word");

// A lock in shared memory, shared by every process that maps it. When its holder dies the
// next locker gets it with kOwnerDied: it repairs what the dead one may have left half done
// and calls markConsistent before going on. The storage has room for the system's lock on
// every platform we build for, so the layout of the shared memory does not depend on it.
struct alignas(8) SharedLock {
  unsigned char storage[64];
};

enum class LockResult { kLocked, kOwnerDied, kFailed };

// On zeroed storage that no process uses yet.
bool initializeLock(SharedLock& lock);
LockResult lock(SharedLock& lock);
void markConsistent(SharedLock& lock);
void unlock(SharedLock& lock);

// The current user's identity as it goes into object names: every user has objects of their own.
std::string userTag();

enum class FileRead { kOk, kNotFound, kTooLarge, kFailed };

// The whole contents of a regular file of at most maxBytes. Anything else at the path (nothing,
// a directory, a FIFO, a device) is kNotFound, and finding that out never waits: the file is
// opened without blocking and judged by what was opened, so a FIFO put there a moment before
// cannot hold the caller up. kFailed when it cannot be opened or read.
FileRead readRegularFile(const char* path, size_t maxBytes, std::vector<uint8_t>& contents);

enum class Access { kReadWrite, kReadOnly };

// A named shared-memory object of the current user, open while this lives. Others never get
// any access to an object created here.
class SharedObject {
 public:
  enum class Result { kOk, kExists, kDenied, kFailed };

  SharedObject() = default;
  ~SharedObject();
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  // A new object, owner-only whatever the process's file-creation mask says; kExists when
  // there is one of that name already.
  static Result create(const std::string& name, SharedObject& created);
  // Opens read-write, creating the object (owner-only) when there is none; kDenied when
  // the object's access refuses writing.
  static Result openOrCreate(const std::string& name, SharedObject& opened);
  static Result open(const std::string& name, Access access, SharedObject& opened);
  static void remove(const std::string& name);

  // Its size, when it belongs to this user and nobody else may touch it; nothing otherwise.
  std::optional<uint64_t> trustedSize() const;
  bool resize(uint64_t size);
  // The owner's access from now on; others have none.
  bool setAccess(Access access);
  // Maps `size` bytes read-write, shared with every process that maps the object; null when
  // that fails. The mapping outlives the object's opening here.
  void* map(size_t size) const;
  static void unmap(void* address, size_t size);

 private:
  void adopt(intptr_t handle);
  intptr_t handle_ = -1;
};

}  // namespace Vel::Sim::Platform
