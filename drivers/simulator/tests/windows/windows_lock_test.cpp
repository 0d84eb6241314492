// The Windows lock's answers to what other processes may do to it: a holder that never lets go,
// one that dies holding it, one that stalls and goes on, and a stray write over its name. The
// other process is a thread here, which sees the lock through a view of its own, at another
// address, as a process does: the lock tells its lockers apart by the place they see it at.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "platform/platform.h"

namespace Vel::Sim::Platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kShortPatienceUs = 100'000;
constexpr uint64_t kOneHourUs = 3'600'000'000;
constexpr uint64_t kOneMinuteUs = 60'000'000;

class WindowsLock : public testing::Test {
 protected:
  void SetUp() override {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  sizeof(SharedLock), nullptr);
    ASSERT_NE(mapping_, nullptr);
    mine_ = view();
    theirs_ = view();
    ASSERT_NE(mine_, nullptr);
    ASSERT_NE(theirs_, nullptr);
    ASSERT_NE(mine_, theirs_);
    ASSERT_TRUE(initializeLock(*mine_));
  }
  void TearDown() override {
    UnmapViewOfFile(mine_);
    UnmapViewOfFile(theirs_);
    CloseHandle(mapping_);
  }

  SharedLock* view() const {
    return static_cast<SharedLock*>(
        MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedLock)));
  }

  // The other process: takes the lock through its own view, says so, then does `then`.
  template <typename Then>
  std::thread holder(std::promise<LockResult>& took, Then then) {
    return std::thread([this, &took, then] {
      took.set_value(lock(*theirs_));
      then(*theirs_);
    });
  }

  HANDLE mapping_ = nullptr;
  SharedLock* mine_ = nullptr;
  SharedLock* theirs_ = nullptr;
};

TEST_F(WindowsLock, AHolderThatNeverLetsGoMakesLockersGiveUp) {
  std::promise<LockResult> took;
  std::promise<void> letGo;
  std::thread other = holder(took, [&](SharedLock& lock) {
    letGo.get_future().wait();
    unlock(lock);
  });
  ASSERT_EQ(took.get_future().get(), LockResult::kLocked);
  EXPECT_EQ(lock(*mine_, kShortPatienceUs), LockResult::kFailed);
  const auto start = Clock::now();
  EXPECT_EQ(lock(*mine_, kOneHourUs), LockResult::kFailed) << "found just as it was given up on";
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "waited for it again";
  letGo.set_value();
  other.join();
  ASSERT_EQ(lock(*mine_, kOneMinuteUs), LockResult::kLocked) << "once it let go";
  unlock(*mine_);
}

// The system hands a mutex whose holder ended without letting go to the next waiter as
// abandoned: that locker is told, to repair, and the lock goes on as usual after it.
TEST_F(WindowsLock, AHolderThatEndedHoldingTheLockLeavesItToTheNextLocker) {
  std::promise<LockResult> took;
  std::thread other = holder(took, [](SharedLock&) {});
  ASSERT_EQ(took.get_future().get(), LockResult::kLocked);
  other.join();
  ASSERT_EQ(lock(*mine_, kOneMinuteUs), LockResult::kOwnerDied);
  markConsistent(*mine_);
  unlock(*mine_);
  ASSERT_EQ(lock(*mine_, kOneMinuteUs), LockResult::kLocked) << "taken over once, then as usual";
  unlock(*mine_);
}

// A holder that stalled past a locker's patience and then went on takes the lock again: it is
// waited for as any live holder, not given up on at once as the stalled one was.
TEST_F(WindowsLock, AHolderThatResumedIsWaitedForAgain) {
  std::promise<LockResult> took;
  std::promise<void> goOn;
  std::promise<LockResult> tookAgain;
  std::thread other = holder(took, [&](SharedLock& lock) {
    goOn.get_future().wait();
    unlock(lock);
    tookAgain.set_value(Platform::lock(lock));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    unlock(lock);
  });
  ASSERT_EQ(took.get_future().get(), LockResult::kLocked);
  ASSERT_EQ(lock(*mine_, kShortPatienceUs), LockResult::kFailed) << "the stall";
  goOn.set_value();
  ASSERT_EQ(tookAgain.get_future().get(), LockResult::kLocked);
  const LockResult result = lock(*mine_, kOneMinuteUs);
  EXPECT_EQ(result, LockResult::kLocked);
  if (result == LockResult::kLocked) {
    unlock(*mine_);
  }
  other.join();
}

// The lock's storage holds the mutex's name, which any process of the user can write over: a
// name that no lock was made with is answered at once, and no mutex of another name is waited
// for. The storage begins with a mark (4 bytes), a word (4), then the name in 32 hex digits and
// its end.
TEST_F(WindowsLock, AStorageNoLockWasMadeWithIsRefusedAtOnce) {
  constexpr size_t kNameAt = 8;
  constexpr size_t kNameLength = 32;
  struct Case {
    const char* what;
    void (*spoil)(SharedLock& lock);
  };
  const Case cases[] = {
      {"the mark", [](SharedLock& lock) { lock.storage[0] ^= 0xFF; }},
      {"a name that is no hex", [](SharedLock& lock) { lock.storage[kNameAt + 5] = 'Z'; }},
      {"a name without its end",
       [](SharedLock& lock) { lock.storage[kNameAt + kNameLength] = 'a'; }},
      {"all of it", [](SharedLock& lock) { std::memset(lock.storage, 0x5A, sizeof lock.storage); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(mine_->storage, 0, sizeof mine_->storage);
    ASSERT_TRUE(initializeLock(*mine_));
    c.spoil(*mine_);
    const auto start = Clock::now();
    EXPECT_EQ(lock(*mine_, kOneHourUs), LockResult::kDamaged);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  }
  // A lock made anew over it works again.
  std::memset(mine_->storage, 0, sizeof mine_->storage);
  ASSERT_TRUE(initializeLock(*mine_));
  ASSERT_EQ(lock(*mine_, kOneMinuteUs), LockResult::kLocked);
  unlock(*mine_);
}

}  // namespace
}  // namespace Vel::Sim::Platform
