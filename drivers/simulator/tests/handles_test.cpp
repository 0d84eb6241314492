#include "handles/handle_call.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <thread>

#include "frames/frames.h"
#include "kit/status.h"
#include "nets/nets.h"
#include "segment/segment.h"
#include "shared_test_bus.h"

namespace Vel::Sim {
namespace {

constexpr int32_t kNet = 27;

class HandlesTest : public testing::Test {
 protected:
  void* open(int32_t netNumber = kNet, int32_t timeoutMs = 100) {
    return open(bus(), netNumber, timeoutMs);
  }
  static void* open(BusMemory& on, int32_t netNumber = kNet, int32_t timeoutMs = 100) {
    BusLock lock(on, repairAfterOwnerDeath);
    SlotId id{};
    WakeList wakes;
    EXPECT_EQ(openHandle(on, {netIndexOf(netNumber), 0, timeoutMs, timeoutMs}, id, wakes),
              CAN_SUCCESS);
    return encodeHandle(id);
  }
  void close(void* handle) {
    WakeList wakes;
    {
      BusLock lock(bus(), repairAfterOwnerDeath);
      const FoundHandle found = findHandle(bus(), handle);
      ASSERT_NE(found.slot, nullptr);
      closeHandle(bus(), found.id.slotIndex(), wakes);
    }
    wakes.wake(bus());
  }
  bool valid(void* handle) {
    BusLock lock(bus(), repairAfterOwnerDeath);
    return findHandle(bus(), handle).slot != nullptr;
  }
  NetState& net() { return bus().nets[netIndexOf(kNet)]; }
  BusMemory& bus() { return shared.bus(); }
  SharedTestBus shared;
};

TEST_F(HandlesTest, AClosedHandleStaysInvalidWhenItsSlotIsReused) {
  void* first = open();
  close(first);
  void* second = open();
  EXPECT_EQ(decodeHandle(first).slotPlusOne, decodeHandle(second).slotPlusOne);
  EXPECT_FALSE(valid(first));
  EXPECT_TRUE(valid(second));
}

TEST_F(HandlesTest, ValuesThatAreNoHandleAreRejected) {
  for (const uintptr_t value :
       {uintptr_t{0}, uintptr_t{1}, uintptr_t{0x10000}, uintptr_t{0x1FFFF}, ~uintptr_t{0}}) {
    EXPECT_FALSE(valid(reinterpret_cast<void*>(value))) << value;
  }
}

TEST_F(HandlesTest, AHandleBelongsToTheProcessThatOpenedIt) {
  void* handle = open();
  EXPECT_EQ(runInChild([&] { return valid(handle) ? 1 : 0; }), 0);
  EXPECT_TRUE(valid(handle));
}

TEST_F(HandlesTest, HandlesOfADeadProcessAreReclaimed) {
  ASSERT_EQ(runInChild([&] {
              open();  // owns the net, then the process ends without closing
              return 0;
            }),
            0);
  EXPECT_EQ(net().openHandles, 1U);
  void* mine = open();
  EXPECT_EQ(net().openHandles, 1U) << "the dead handle is gone";
  BusLock lock(bus(), repairAfterOwnerDeath);
  const FoundHandle found = findHandle(bus(), mine);
  ASSERT_NE(found.slot, nullptr);
  EXPECT_TRUE(ownsNet(bus(), *found.slot, found.id)) << "ownership did not stay with the dead";
}

// A handle belongs to its process, not to the thread that opened it.
TEST_F(HandlesTest, AHandleOpenedByAThreadThatHasEndedStaysOpen) {
  void* handle = nullptr;
  std::thread([&] { handle = open(); }).join();
  EXPECT_EQ(runInChild([&] {
              open();  // reclaims what is dead
              return static_cast<int>(net().openHandles);
            }),
            2);
  EXPECT_TRUE(valid(handle));
}

// A forked child shares its parent's opening of the bus until it has one of its own; were it
// to keep it, the handles of a parent that died would live on in its child. The parent here
// opens the bus itself, as a process of its own does.
TEST_F(HandlesTest, HandlesOfAProcessWhoseForkedChildLivesOnAreReclaimed) {
  int forked[2];  // the grandchild says that fork has returned in it
  int release[2];
  ASSERT_EQ(pipe(forked), 0);
  ASSERT_EQ(pipe(release), 0);
  ASSERT_EQ(runInChild([&] {
              open(shared.attachAgain());
              if (fork() == 0) {
                char byte = 0;
                _exit(write(forked[1], &byte, 1) == 1 && read(release[0], &byte, 1) == 1 ? 0 : 1);
              }
              return 0;
            }),
            0);
  char byte = 0;
  ASSERT_EQ(read(forked[0], &byte, 1), 1);
  open();
  EXPECT_EQ(net().openHandles, 1U) << "the dead parent's handle is gone";
  EXPECT_EQ(write(release[1], &byte, 1), 1);
  for (const int end : {forked[0], forked[1], release[0], release[1]}) {
    ::close(end);
  }
}

TEST_F(HandlesTest, ConfirmedTransmitDoesNotCountADeadListener) {
  void* sender = open();
  ASSERT_EQ(runInChild([&] {
              open();
              return 0;
            }),
            0);
  st_canmsg frame{};
  int32_t count = 1;
  EXPECT_EQ(transmitFrames(bus(), sender, &frame, &count, Transmission::Confirmed), CAN_TX_TIMEOUT);
  EXPECT_EQ(count, 0);
}

TEST_F(HandlesTest, TooManyHandles) {
  for (int i = 0; i < kMaxHandles; ++i) {
    open();
  }
  BusLock lock(bus(), repairAfterOwnerDeath);
  SlotId id{};
  WakeList wakes;
  EXPECT_EQ(openHandle(bus(), {0, 0, 0, 0}, id, wakes), CAN_TOO_MANY_HANDLES);
}

// A call that waits gives the bus up and finds its handle again afterwards: a handle closed
// meanwhile ends the call at once, whatever it was waiting for.
TEST_F(HandlesTest, AWaitingCallWhoseHandleIsClosedEndsWithInvalidHandle) {
  struct Case {
    const char* what;
    int32_t (*wait)(BusMemory& bus, void* handle, int32_t& count);
  };
  for (const Case& c : {
           Case{"read",
                [](BusMemory&bus, void*handle, int32_t&count) {
                  st_canmsg frame{};
                  return receiveFrames(bus, handle, &frame, &count, true);
                }},
           Case{"confirmed transmit",
                [](BusMemory&bus, void*handle, int32_t&count) {
                  const st_canmsg frame{};
                  return transmitFrames(bus, handle, &frame, &count, Transmission::Confirmed);
                }},
       }) {
    constexpr int32_t kLongTimeoutMs = 20'000;  // far beyond the test, were the close missed
    void* handle = open(kNet, kLongTimeoutMs);
    int32_t count = 1;
    std::future<int32_t> waiting =
        std::async(std::launch::async, [&] { return c.wait(bus(), handle, count); });
    while (net().waiters.load() == 0) {
      ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(1)), std::future_status::timeout)
          << c.what << " ended before it waited";
    }
    close(handle);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.what;
    EXPECT_EQ(waiting.get(), CAN_INVALID_HANDLE) << c.what;
    EXPECT_EQ(count, 0) << c.what;
  }
}

// A process killed while it holds the bus leaves it usable: the next locker repairs what
// it may have left half done.
TEST_F(HandlesTest, AProcessKilledHoldingTheBusLeavesItUsable) {
  void* receiver = open();
  const pid_t child = fork();
  if (child == 0) {
    const BusLock lock(bus(), repairAfterOwnerDeath);
    net().openHandles += 5;  // a tally it had no time to finish
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  void* sender = open();
  EXPECT_EQ(net().openHandles, 2U) << "tallies rebuilt from the slots";
  st_canmsg frame{};
  frame.id = 0x55;
  frame.len = 1;
  int32_t count = 1;
  ASSERT_EQ(transmitFrames(bus(), sender, &frame, &count, Transmission::Confirmed), CAN_SUCCESS);
  st_canmsg received{};
  count = 1;
  ASSERT_EQ(receiveFrames(bus(), receiver, &received, &count, true), CAN_SUCCESS);
  EXPECT_EQ(received.id, 0x55U);
}

}  // namespace
}  // namespace Vel::Sim
