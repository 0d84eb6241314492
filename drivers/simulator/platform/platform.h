#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything the simulator asks of the operating system: the clock, process identity, waiting
// on a word in shared memory, a lock in shared memory that survives its holder, the user's
// directory of shared-memory objects, the objects, the marks that tell whether their users
// live, and messages on the standard error. The rest of the simulator is written against these
// alone; the POSIX implementation is the posix_*.cpp files here.
namespace Vel::Sim::Platform {

// The clock every process of the machine shares, in microseconds from an arbitrary start.
uint64_t monotonicMicros();

// Sleeps until the clock reaches wakeAt; returns at once when it already has.
void sleepUntilMicros(uint64_t wakeAt);

// This process on the shared objects: a random number, never 0, made when first asked and made
// anew in a forked child. Unlike a process id it names one process in every PID namespace and
// is never reused. Cheap: the hot paths ask it to tell their own handles from others'.
uint64_t processToken();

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
//
// Any process of the user can write that memory, so lock() first checks that the storage still
// holds a lock as initializeLock made it, one that the system itself could have left so
// (kDamaged otherwise, and nothing waits); a holder that keeps the lock for patienceUs makes it
// give up with kFailed, and so does at once a lock still exactly as it was when this process
// last gave up on it. While held, the lock's memory is the holder's: unlock() puts back what a
// stray write changed of it but the lock word, so that the system's unlocking follows no
// pointer it did not write. A stray write over the lock word itself while the lock is taken
// cannot be told from the system's own changes to it: it can let two holders in, or leave the
// lock held by nobody.
struct alignas(8) SharedLock {
  unsigned char storage[64];
};

enum class LockResult { kLocked, kOwnerDied, kFailed, kDamaged };

// Far longer than any holder keeps the lock: holders give it up to wait and work only on memory.
inline constexpr uint64_t kLockPatienceUs = 5'000'000;

// On zeroed storage that no process uses yet.
bool initializeLock(SharedLock& lock);
LockResult lock(SharedLock& lock, uint64_t patienceUs = kLockPatienceUs);
void markConsistent(SharedLock& lock);
void unlock(SharedLock& lock);

// Why an object could not be used as it was. A driver has no channel for messages but its
// statuses, so each reason is written to the standard error once per process, as one line
// "velsim: <text>".
enum class Problem {
  kInstanceName,   // the instance's name cannot name an object
  kForeignOwner,   // a directory or object belongs to another user
  kOpenToOthers,   // a directory or object gives group or others access
  kNotADirectory,  // a symbolic link or a file where a directory belongs
  kNoFallback,     // another user took the directory's name, and no fallback can be had
  kLayout,         // a bus laid out by another simulator, or by one of another word size
  kNoSpace,        // no room for an object's memory
  kSystem,         // the system refused for another reason
  kCorruptBus,     // a bus holds a value that no simulator writes
  kBusLockHeld,    // a bus's lock is held, and not let go, by a holder this process cannot help
  kCount
};
void reportOnce(Problem problem, const std::string& text);

// A directory that holds shared objects of the current user and nobody else, open while this
// lives: owned by the user, with no access for group or others, and no symbolic link.
class ObjectDirectory {
 public:
  // The directory `path`, created owner-only when it is missing; nothing (the reason
  // reported) when it is another user's, open to others, or no directory.
  static std::optional<ObjectDirectory> at(const std::string& path);
  // The user's directory in `base`, "velsim-<uid>", created owner-only when it is missing. A
  // name there can be taken by any user first, so when another user has taken this one, the
  // objects go to "velsim-<uid>-<token>" in `base` instead, whose random token is kept in the
  // owner-only file ".velsim-fallback" in the user's `home`, and made anew whenever another
  // user takes that name too: no other user can name it ahead.
  static std::optional<ObjectDirectory> ofUser(const std::string& base, const std::string& home);
  // ofUser in the system's folder for shared memory (/dev/shm) with the home of $HOME.
  static std::optional<ObjectDirectory> ofCurrentUser();

  ObjectDirectory(ObjectDirectory&& other) noexcept;
  ObjectDirectory& operator=(ObjectDirectory&& other) noexcept;
  ~ObjectDirectory();

  const std::string& path() const { return path_; }
  intptr_t handle() const { return handle_; }
  // The path of the object `name` here, as the user would name it to remove it.
  std::string pathOf(const std::string& name) const;

 private:
  ObjectDirectory(intptr_t handle, std::string path);
  intptr_t handle_ = -1;
  std::string path_;
};

// The command line that removes the object at `path` ("rm <path>" on POSIX), for messages
// that tell the user how to start afresh.
std::string removalCommand(const std::string& path);

enum class FileRead { kOk, kNotFound, kTooLarge, kFailed };

// The whole contents of a regular file of at most maxBytes. Anything else at the path (nothing,
// a directory, a FIFO, a device) is kNotFound, and finding that out never waits: the file is
// opened without blocking and judged by what was opened, so a FIFO put there a moment before
// cannot hold the caller up. kFailed when it cannot be opened or read.
FileRead readRegularFile(const char* path, size_t maxBytes, std::vector<uint8_t>& contents);

enum class Access { kReadWrite, kReadOnly };

// A shared-memory object, a file of the current user in an ObjectDirectory, open while this
// lives. Others never get any access to an object created here.
class SharedObject {
 public:
  enum class Result { kOk, kExists, kDenied, kFailed };

  SharedObject() = default;
  ~SharedObject();
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  // A new object, owner-only whatever the process's file-creation mask says; kExists when
  // there is one of that name already.
  static Result create(const ObjectDirectory& directory, const std::string& name,
                       SharedObject& created);
  // Opens read-write, creating the object (owner-only) when there is none; kDenied when
  // the object's access refuses writing.
  static Result openOrCreate(const ObjectDirectory& directory, const std::string& name,
                             SharedObject& opened);
  static Result open(const ObjectDirectory& directory, const std::string& name, Access access,
                     SharedObject& opened);
  static void remove(const ObjectDirectory& directory, const std::string& name);

  const std::string& path() const { return path_; }
  // Its size, when it belongs to this user and nobody else may touch it; nothing (the reason
  // reported) otherwise.
  std::optional<uint64_t> trustedSize() const;
  // Makes the object at least `size` bytes with all its memory reserved, so that no access to
  // a mapping of it can fail later for want of room; false (the reason reported) when there
  // is no room, and the object keeps its size.
  bool reserve(uint64_t size);
  // The owner's access from now on; others have none.
  bool setAccess(Access access);
  // Maps `size` bytes read-write, shared with every process that maps the object; null when
  // that fails. The mapping outlives the object's opening here.
  void* map(size_t size) const;
  static void unmap(void* address, size_t size);

 private:
  friend class ProcessHold;
  void adopt(intptr_t handle, std::string path);
  intptr_t handle_ = -1;
  std::string path_;
};

// This process's hold on an object, kept until it is destroyed, with numbered marks that tell
// other processes that this one lives. A mark is a lock on one byte of the object that
// belongs to this process's opening of it: whichever thread takes it, it lasts until it is
// released or the process ends, however it ends, and every process that opens the object
// sees it, whatever its PID namespace. The hold has an opening of its own, apart from those
// that mappings keep, and a forked child gets another, so that a parent's marks end with the
// parent; the child holds none of them.
class ProcessHold {
 public:
  // Takes hold of `object` for `mapping`, a mapping of it, by which the hold is found.
  static void keep(const SharedObject& object, const void* mapping);
  // The hold kept for `mapping`, until it is dropped; null when there is none. Takes no lock.
  static ProcessHold* of(const void* mapping);
  // Only when no call uses the mapping any more.
  static void drop(const void* mapping);

  ~ProcessHold();
  ProcessHold(const ProcessHold&) = delete;
  ProcessHold& operator=(const ProcessHold&) = delete;

  enum class Take { kTaken, kHeldElsewhere, kFailed };
  Take take(uint32_t mark);
  void release(uint32_t mark);
  // Whether another process holds the mark; also when that cannot be told, so that nothing
  // of a process that may live is taken away.
  bool heldElsewhere(uint32_t mark) const;

  // For the fork handler only.
  void reopenInChild();

 private:
  explicit ProcessHold(const SharedObject& object);
  // Another opening of the very file that `handle` has open, or -1.
  intptr_t openAnew(intptr_t handle) const;

  intptr_t handle_ = -1;
  std::string path_;
  uint64_t fileId_[2] = {};  // which file it is, to tell it from another of the same name
};

}  // namespace Vel::Sim::Platform
