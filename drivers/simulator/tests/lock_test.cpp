#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <linux/futex.h>
#endif

#include "handles/handles.h"
#include "platform/platform.h"
#include "segment/segment.h"
#include "shared_test_bus.h"

namespace Vel::Sim::Platform {
namespace {

using Clock = std::chrono::steady_clock;

// A lock, and words it guards, in memory that forked children share.
struct Shared {
  SharedLock lock;
  uint64_t counter;
  uint64_t first;   // written first and ...
  uint64_t second;  // ... second by each holder; they differ only where one died between
};

constexpr uint64_t kShortPatienceUs = 100'000;

class LockTest : public testing::Test {
 protected:
  void SetUp() override {
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    shared = static_cast<Shared*>(memory);
    ASSERT_TRUE(initializeLock(shared->lock));
  }
  void TearDown() override { munmap(shared, sizeof(Shared)); }

  // A child that takes the lock and then does what `then` says; returns once it holds it.
  pid_t holdInChild(void (*then)()) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      const char byte = lock(shared->lock) == LockResult::kLocked ? 1 : 0;
      static_cast<void>(write(ready[1], &byte, 1));
      then();
      _exit(0);
    }
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 1) << "the child could not lock";
    close(ready[0]);
    close(ready[1]);
    return child;
  }

  Shared* shared = nullptr;
};

void dieAtOnce() { raise(SIGKILL); }
void stayForever() {
  for (;;) {
    pause();
  }
}

TEST_F(LockTest, ExcludesProcessesAndThreads) {
  constexpr int kChildren = 4;
  constexpr int kThreads = 2;
  constexpr int kRounds = 20'000;
  auto work = [this] {
    for (int i = 0; i < kRounds; ++i) {
      if (lock(shared->lock) != LockResult::kLocked) {
        _exit(2);
      }
      shared->counter = shared->counter + 1;  // torn by any second holder
      unlock(shared->lock);
    }
  };
  std::vector<pid_t> children;
  children.reserve(kChildren);
  for (int c = 0; c < kChildren; ++c) {
    const pid_t child = fork();
    if (child == 0) {
      std::vector<std::thread> threads;
      threads.reserve(kThreads);
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(work);
      }
      for (std::thread& thread : threads) {
        thread.join();
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(shared->counter, uint64_t{kChildren} * kThreads * kRounds);
}

TEST_F(LockTest, AHolderThatDiedLeavesTheLockToTheNextLocker) {
  const pid_t child = holdInChild(dieAtOnce);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(lock(shared->lock), LockResult::kOwnerDied);
  markConsistent(shared->lock);
  unlock(shared->lock);
  EXPECT_EQ(lock(shared->lock), LockResult::kLocked) << "taken over once, then as usual";
  unlock(shared->lock);
}

// A live holder that never lets go (stopped, or named by a stray write) makes lockers give up
// after their patience, and the lock found just as it was given up on is given up on at once.
TEST_F(LockTest, ALiveHolderThatNeverLetsGoMakesLockersGiveUp) {
  const pid_t child = holdInChild(stayForever);
  EXPECT_EQ(lock(shared->lock, kShortPatienceUs), LockResult::kFailed);
  const auto start = Clock::now();
  constexpr uint64_t kAnHour = 3'600'000'000;
  EXPECT_EQ(lock(shared->lock, kAnHour), LockResult::kFailed);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60)) << "waited for it again";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(lock(shared->lock), LockResult::kOwnerDied) << "its end ends the giving up";
  markConsistent(shared->lock);
  unlock(shared->lock);
}

// Holders killed at random points: the next locker is told exactly when its predecessor died
// holding the lock, so that it repairs, and the words are whole whenever it is not told.
TEST_F(LockTest, ALockerIsToldExactlyWhenItsPredecessorDiedHoldingTheLock) {
  constexpr int kKills = 150;
  std::mt19937 random(7);
  int ownerDeaths = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int running[2];
    ASSERT_EQ(pipe(running), 0);
    const pid_t child = fork();
    if (child == 0) {
      for (uint64_t n = 1;; ++n) {
        const LockResult result = lock(shared->lock);
        if (result == LockResult::kOwnerDied) {
          shared->second = shared->first;  // repaired
          markConsistent(shared->lock);
        } else if (result != LockResult::kLocked) {
          _exit(2);
        }
        if (shared->first != shared->second) {
          _exit(1);  // left half done without a word
        }
        shared->first = n;
        shared->second = n;
        unlock(shared->lock);
        if (n == 1) {
          const char byte = 1;
          static_cast<void>(write(running[1], &byte, 1));
        }
      }
    }
    // The kill comes at a random point of the child's round, however long a loaded machine
    // takes to start it.
    char byte = 0;
    ASSERT_EQ(read(running[0], &byte, 1), 1);
    close(running[0]);
    close(running[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child found the words half written, untold";
    const LockResult result = lock(shared->lock);
    ASSERT_TRUE(result == LockResult::kLocked || result == LockResult::kOwnerDied);
    if (result == LockResult::kOwnerDied) {
      ++ownerDeaths;
      shared->second = shared->first;
      markConsistent(shared->lock);
    }
    EXPECT_EQ(shared->first, shared->second);
    unlock(shared->lock);
  }
  RecordProperty("killed_holding_the_lock", ownerDeaths);
  EXPECT_GT(ownerDeaths, 0) << "no kill landed inside the lock";
}

#if defined(__GLIBC__) && defined(__linux__)

// The lock's memory as another process of the user may leave it. The system's mutex aborts,
// waits for ever or unlocks through wild pointers on most of these; the lock answers each.
TEST_F(LockTest, BytesThatNoLockHoldsAreAnsweredNotTrusted) {
  const auto self = static_cast<int>(gettid());
  constexpr int kNoThread = 0x3FFFFFF0;  // beyond any thread id the kernel hands out
  struct Case {
    const char* what;
    void (*write)(__pthread_mutex_s& data, int self);
    LockResult expected;
  };
  const Case cases[] = {
      {"an unknown kind", [](__pthread_mutex_s& d, int) { d.__kind = 0x5A5A; },
       LockResult::kDamaged},
      {"a mutex given up for good", [](__pthread_mutex_s& d, int) { d.__owner = INT32_MAX - 1; },
       LockResult::kDamaged},
      {"this very thread as holder", [](__pthread_mutex_s& d, int s) { d.__lock = s; },
       LockResult::kFailed},
      {"a holder that is no thread", [](__pthread_mutex_s& d, int) { d.__lock = kNoThread; },
       LockResult::kFailed},
      {"a dead holder's bit and a holder that is no thread",
       [](__pthread_mutex_s& d, int) { d.__lock = static_cast<int>(FUTEX_OWNER_DIED) | kNoThread; },
       LockResult::kOwnerDied},
      {"a dead holder's bit alone",
       [](__pthread_mutex_s& d, int) { d.__lock = static_cast<int>(FUTEX_OWNER_DIED); },
       LockResult::kOwnerDied},
      {"a waiters' bit and no holder",
       [](__pthread_mutex_s& d, int) { d.__lock = static_cast<int>(FUTEX_WAITERS); },
       LockResult::kDamaged},
      {"wild pointers in the holder's list",
       [](__pthread_mutex_s& d, int) { std::memset(&d.__list, 0x5A, sizeof d.__list); },
       LockResult::kLocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(&shared->lock, 0, sizeof shared->lock);
    ASSERT_TRUE(initializeLock(shared->lock));
    auto* mutex = reinterpret_cast<pthread_mutex_t*>(shared->lock.storage);
    c.write(mutex->__data, self);
    const LockResult result = lock(shared->lock, kShortPatienceUs);
    EXPECT_EQ(result, c.expected);
    if (result == LockResult::kOwnerDied) {
      markConsistent(shared->lock);
    }
    if (result == LockResult::kLocked || result == LockResult::kOwnerDied) {
      unlock(shared->lock);
      EXPECT_EQ(lock(shared->lock, kShortPatienceUs), LockResult::kLocked) << "and then as usual";
      unlock(shared->lock);
    }
  }
}

// While this process holds the lock, a stray write over all of it but the lock word (which
// the system itself changes meanwhile) changes nothing of the unlocking: the next locker gets
// it as usual.
TEST_F(LockTest, AStrayWriteOverAHeldLockIsPutBackAtUnlocking) {
  std::mt19937_64 random(11);
  for (int round = 0; round < 50; ++round) {
    ASSERT_EQ(lock(shared->lock), LockResult::kLocked) << "round " << round;
    for (size_t i = sizeof(int); i < sizeof shared->lock.storage; ++i) {
      shared->lock.storage[i] = static_cast<unsigned char>(random());
    }
    unlock(shared->lock);
    const int locked = runInChild([this] {
      const LockResult result = lock(shared->lock, kShortPatienceUs);
      if (result == LockResult::kLocked) {
        unlock(shared->lock);
      }
      return result == LockResult::kLocked ? 0 : 1;
    });
    EXPECT_EQ(locked, 0) << "round " << round;
  }
}

#endif

// Whatever bytes another process writes over a free lock, a locker answers within its patience,
// and neither aborts nor follows a wild pointer.
TEST_F(LockTest, AnyBytesOverAFreeLockAreAnsweredInTime) {
  std::mt19937_64 random(20240601);
  for (int round = 0; round < 200; ++round) {
    std::memset(&shared->lock, 0, sizeof shared->lock);
    ASSERT_TRUE(initializeLock(shared->lock));
    // Random over all of it, or over the first words only, where the kind still passes.
    const size_t spoiled = round % 2 == 0 ? sizeof shared->lock.storage : 2 * sizeof(int);
    for (size_t i = 0; i < spoiled; ++i) {
      shared->lock.storage[i] = static_cast<unsigned char>(random());
    }
    const auto start = Clock::now();
    const int answered = runInChild([this] {
      constexpr uint64_t kPatienceUs = 20'000;
      const LockResult result = lock(shared->lock, kPatienceUs);
      if (result == LockResult::kOwnerDied) {
        markConsistent(shared->lock);
      }
      if (result == LockResult::kLocked || result == LockResult::kOwnerDied) {
        unlock(shared->lock);
      }
      return 0;
    });
    EXPECT_EQ(answered, 0) << "round " << round << ": the locker crashed";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "round " << round;
  }
}

}  // namespace
}  // namespace Vel::Sim::Platform

namespace Vel::Sim {
namespace {

bool waitersQueued(BusMemory& bus) {
#if defined(__GLIBC__) && defined(__linux__)
  auto* mutex = reinterpret_cast<pthread_mutex_t*>(bus.header.lock.storage);
  return (static_cast<uint32_t>(std::atomic_ref<int>(mutex->__data.__lock).load()) &
          FUTEX_WAITERS) != 0;
#else
  static_cast<void>(bus);
  return true;
#endif
}

// A holder that lives is waited for, one that died is taken over and its work repaired.
TEST(BusLockHolder, IsWaitedForWhileItLivesAndTakenOverOnceItDied) {
  SharedTestBus shared;
  BusMemory& bus = shared.bus();
  struct Case {
    const char* what;
    bool dies;
  };
  for (const Case c : {Case{"lives", false}, Case{"dies", true}}) {
    SCOPED_TRACE(c.what);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const uint32_t repairsBefore = bus.header.repairs;
    const pid_t child = fork();
    if (child == 0) {
      {
        BusLock lock(bus, repairAfterOwnerDeath);
        const char byte = lock.status() == CAN_SUCCESS ? 1 : 0;
        static_cast<void>(write(ready[1], &byte, 1));
        if (c.dies) {
          raise(SIGKILL);
        }
        // Lets go only once the parent waits in the kernel for it.
        while (!waitersQueued(bus)) {
          std::this_thread::yield();
        }
      }
      _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1) << "the child could not lock";
    close(ready[0]);
    close(ready[1]);
    {
      BusLock lock(bus, repairAfterOwnerDeath);
      EXPECT_EQ(lock.status(), CAN_SUCCESS);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (c.dies) {
      EXPECT_EQ(bus.header.repairs, repairsBefore + 1) << "the dead holder's work is repaired";
    } else {
      EXPECT_EQ(bus.header.repairs, repairsBefore) << "a live holder is not taken for dead";
      EXPECT_TRUE(WIFEXITED(status));
    }
  }
}

}  // namespace
}  // namespace Vel::Sim
