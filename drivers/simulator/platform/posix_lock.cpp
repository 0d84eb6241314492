// The shared lock as POSIX offers it: a robust, process-shared mutex. Its memory lies in the
// bus, which every process of the user can write, and the system's mutex trusts its memory: a
// kind it does not know, a holder given up for good or a list pointer that points anywhere. So
// before the system's mutex sees the memory it is checked against what a mutex made here with
// the same attributes holds, and while this process holds it, what a stray write changed of it
// is put back before the system's unlocking reads it.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/platform.h"

#if defined(__linux__)
#include <linux/futex.h>
#endif

#if defined(__SANITIZE_THREAD__)
#define VELSIM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELSIM_THREAD_SANITIZER 1
#endif
#endif

namespace Vel::Sim::Platform {

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(SharedLock::storage) &&
              alignof(pthread_mutex_t) <= alignof(SharedLock));

constexpr uint64_t kMicrosPerSecond = 1'000'000;
constexpr uint64_t kNanosPerMicro = 1'000;

pthread_mutex_t* mutexOf(SharedLock& lock) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(lock.storage));
}

bool initializeMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    return false;
  }
  // No priority inheritance: the kernel finds the holder of such a mutex by the thread id in
  // the lock word, read in the waiter's PID namespace, so a waiter in another namespace than
  // the holder's (a container sharing /dev/shm) gets an error the C library aborts on. A robust
  // mutex without it never looks the holder up: waiters sleep on the word, and the kernel wakes
  // one, with the dead holder's bit set, from the holder's own list when that dies.
  const bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                  pthread_mutex_init(mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

// What this thread holds: the lock's bytes as they were when it took it. Nothing but the lock
// word changes in a held mutex (waiters set a bit there), so the rest is put back as it was.
struct Held {
  const SharedLock* lock = nullptr;
  unsigned char bytes[sizeof(pthread_mutex_t)] = {};
};
// Initial-exec: the driver is loaded with dlopen, where the default model reaches the record
// through __tls_get_addr on every lock and unlock, and LeakSanitizer's walk of the threads at exit
// faults on such a dynamic block of a loaded library. The record's few bytes fit the static room
// that the loader keeps for libraries loaded later.
__attribute__((tls_model("initial-exec"))) thread_local Held held;

// A lock that this process gave up on, and its first word then: a lock found exactly so again is
// given up on at once, so that a lock nobody lets go costs one wait per process, not one per call.
std::atomic<const SharedLock*> stuckLock{nullptr};
std::atomic<uint32_t> stuckWord{0};

void remember(const SharedLock& lock, const SharedLock* holding) {
  held.lock = holding;
  if (holding != nullptr) {
    std::memcpy(held.bytes, lock.storage, sizeof held.bytes);
  }
}

// Waits for the lock at most patienceUs: pthread_mutex_timedlock, the one of the timed forms
// that every sanitizer we build with knows, with its moment on the realtime clock.
int lockWithin(pthread_mutex_t* mutex, uint64_t patienceUs) {
#if defined(VELSIM_THREAD_SANITIZER)
  // ThreadSanitizer's interceptor of the timed lock takes no lock that answers EOWNERDEAD for
  // taken, and then reports every later unlock of it as one of a lock not held; its plain lock
  // knows that answer. So under it a holder that never lets go is waited on for ever.
  static_cast<void>(patienceUs);
  return pthread_mutex_lock(mutex);
#else
  timespec at{};
  clock_gettime(CLOCK_REALTIME, &at);
  const uint64_t nanos =
      static_cast<uint64_t>(at.tv_nsec) + (patienceUs % kMicrosPerSecond) * kNanosPerMicro;
  at.tv_sec += static_cast<time_t>(patienceUs / kMicrosPerSecond + nanos / 1'000'000'000);
  at.tv_nsec = static_cast<long>(nanos % 1'000'000'000);
  return pthread_mutex_timedlock(mutex, &at);
#endif
}

LockResult resultOf(int error) {
  switch (error) {
    case 0:
      return LockResult::kLocked;
    case EOWNERDEAD:
      return LockResult::kOwnerDied;
    case ETIMEDOUT:
      return LockResult::kFailed;
    default:  // a kind the system refuses, a lock made unrecoverable
      return LockResult::kDamaged;
  }
}

#if defined(__GLIBC__) && defined(__linux__)

// glibc keeps the mutex as its public header lays it out: the lock word (the holder's thread
// id, a bit for waiters, a bit for a holder that died), then the holder again and the kind,
// which only pthread_mutex_init writes.
constexpr int kNotRecoverable = INT_MAX - 1;  // glibc's holder of a mutex given up for good

uint32_t lockWord(pthread_mutex_t* mutex) {
  return static_cast<uint32_t>(
      std::atomic_ref<int>(mutex->__data.__lock).load(std::memory_order_relaxed));
}

int expectedKind() {
  static const int kind = [] {
    pthread_mutex_t local;
    std::memset(&local, 0, sizeof local);
    const int made = initializeMutex(&local) ? local.__data.__kind : -1;
    pthread_mutex_destroy(&local);
    return made;
  }();
  return kind;
}

// Waiters on no holder is a word that glibc never writes (an unlocking clears all of it, a dying
// holder's kernel sets its bit with the waiters'), and one that nobody would ever wake from.
bool wordPossible(uint32_t word) {
  return (word & FUTEX_TID_MASK) != 0 || (word & FUTEX_WAITERS) == 0 ||
         (word & FUTEX_OWNER_DIED) != 0;
}

bool intact(pthread_mutex_t* mutex) {
  const auto* data = static_cast<const volatile __pthread_mutex_s*>(&mutex->__data);
  return data->__kind == expectedKind() && data->__owner != kNotRecoverable &&
         wordPossible(lockWord(mutex));
}

// The lock is taken, or its word holds something other than a free lock: the holder's thread
// id means nothing here (it may live in another PID namespace), so the kernel is left to wait.
LockResult lockBusy(SharedLock& lock, uint64_t patienceUs) {
  pthread_mutex_t* mutex = mutexOf(lock);
  const uint32_t word = lockWord(mutex);
  if (word != 0 && stuckLock.load(std::memory_order_relaxed) == &lock &&
      stuckWord.load(std::memory_order_relaxed) == word) {
    return LockResult::kFailed;
  }
  const int error = lockWithin(mutex, patienceUs);
  if (error == ETIMEDOUT) {
    stuckWord.store(lockWord(mutex), std::memory_order_relaxed);
    stuckLock.store(&lock, std::memory_order_relaxed);
  }
  return resultOf(error);
}

// What a stray write changed of a lock this thread holds is put back before the system's
// unlocking follows the pointers in it. A lock word that no longer names this thread is left
// alone: another locker may have taken the lock through it, and the system refuses to unlock
// it for this thread.
void restoreHeld(SharedLock& lock) {
  // The word as this thread took the lock names it: compared with that, no system call asks
  // for the thread's id on every unlock.
  uint32_t taken = 0;
  std::memcpy(&taken, held.bytes, sizeof taken);
  if (held.lock != &lock || ((lockWord(mutexOf(lock)) ^ taken) & FUTEX_TID_MASK) != 0) {
    return;
  }
  constexpr size_t kWord = sizeof(int);
  if (std::memcmp(lock.storage + kWord, held.bytes + kWord, sizeof held.bytes - kWord) != 0) {
    std::memcpy(lock.storage + kWord, held.bytes + kWord, sizeof held.bytes - kWord);
  }
}

#else

// Elsewhere the mutex's insides are the system's own business: only its answers are checked.
bool intact(pthread_mutex_t*) { return true; }

LockResult lockBusy(SharedLock& lock, uint64_t patienceUs) {
  return resultOf(lockWithin(mutexOf(lock), patienceUs));
}

void restoreHeld(SharedLock&) {}

#endif

}  // namespace

bool initializeLock(SharedLock& lock) {
  return initializeMutex(new (lock.storage) pthread_mutex_t);
}

LockResult lock(SharedLock& lock, uint64_t patienceUs) {
  pthread_mutex_t* mutex = mutexOf(lock);
  if (!intact(mutex)) {
    return LockResult::kDamaged;
  }
  // Trying first keeps the clock unread on every lock that is free.
  const int error = pthread_mutex_trylock(mutex);
  const LockResult result = error == EBUSY ? lockBusy(lock, patienceUs) : resultOf(error);
  if (result == LockResult::kLocked || result == LockResult::kOwnerDied) {
    remember(lock, &lock);
  }
  return result;
}

void markConsistent(SharedLock& lock) {
  pthread_mutex_consistent(mutexOf(lock));
  remember(lock, &lock);  // the system names the holder anew
}

void unlock(SharedLock& lock) {
  restoreHeld(lock);
  remember(lock, nullptr);
  pthread_mutex_unlock(mutexOf(lock));
}

}  // namespace Vel::Sim::Platform
