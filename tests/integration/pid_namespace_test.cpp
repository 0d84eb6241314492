// Processes of one user in different PID namespaces share the bus: their process ids mean
// nothing to each other, and one id may stand for several processes at once.
#include <cstdlib>

#include "peer_command.h"
#include "sim_session.h"

namespace Vel::SimTest {
namespace {

constexpr eNetNumbers kNet = VIRTUAL_DEVICE_1_CH1;

std::string netArgument() { return std::to_string(static_cast<int>(kNet)); }

// The peer as the first process of a PID namespace of its own, process 1 there.
constexpr const char* kInANewPidNamespace = "exec unshare --pid --fork --mount-proc \"$0\" \"$@\"";

bool pidNamespacesAvailable() {
  static const bool available =
      std::system("unshare --pid --fork --mount-proc true >/dev/null 2>&1") == 0;
  return available;
}

class PidNamespaces : public testing::Test {
 protected:
  void SetUp() override {
    if (!pidNamespacesAvailable()) {
      GTEST_SKIP() << "needs unshare --pid (root)";
    }
  }
};

TEST_F(PidNamespaces, AProcessInAnotherLeavesTheHandlesOfThisOneOpen) {
  auto receiver = openChannel(kNet, {.rxTimeoutMs = 10'000});
  auto sender = openChannel(kNet);
  PeerProcess peer = peerThroughShell(kInANewPidNamespace, {"open", netArgument()});
  EXPECT_EQ(peer.readLine(), "0 3") << "the peer counts this process's handles too";
  EXPECT_EQ(peer.wait(), 0);
  ASSERT_EQ(sender->CanSend(message(0x123, {0x11})), CAN_SUCCESS);
  CCMSG m;
  ASSERT_EQ(receiver->CanRead(m), CAN_SUCCESS);
  EXPECT_TRUE(sameFrame(message(0x123, {0x11}), m));
}

// Both peers are process 1 of their namespaces: the second must not take the first one's
// handle for its own, nor for that of a living process.
TEST_F(PidNamespaces, ADeadProcessWhoseIdAnotherProcessHasLosesItsHandles) {
  PeerProcess dead = peerThroughShell(kInANewPidNamespace, {"abandon", netArgument()});
  EXPECT_EQ(dead.readLine(), "0");
  EXPECT_EQ(dead.wait(), 0);
  PeerProcess next = peerThroughShell(kInANewPidNamespace, {"open", netArgument()});
  EXPECT_EQ(next.readLine(), "0 1") << "the dead one's handle is reclaimed";
  EXPECT_EQ(next.wait(), 0);
}

// A process waiting for the bus must not look its holder up by thread id: that id means
// another thread, or none, in the waiter's namespace.
TEST_F(PidNamespaces, ProcessesInTwoNamespacesShareTheBusLock) {
  PeerProcess peer = peerThroughShell(
      "exec unshare --pid --kill-child --mount-proc \"$0\" \"$@\" 2>&1", {"spam", netArgument()});
  ASSERT_EQ(peer.readLine(), "ready");
  auto sender = openChannel(kNet, {.txTimeoutMs = 5'000});
  auto receiver = openChannel(kNet, {.rxTimeoutMs = 10'000});
  // The peer sends all the time: most of these sends wait for the lock while it holds it.
  const CCMSG ours = message(0x1ABCDEF0, {1, 2}, true);
  for (int i = 0; i < 20'000; ++i) {
    ASSERT_EQ(sender->CanSend(ours), CAN_SUCCESS) << i;
  }
  ASSERT_EQ(receiver->CanClearBuffer(), CAN_SUCCESS);
  CCMSG m;
  ASSERT_EQ(receiver->CanRead(m), CAN_SUCCESS) << "the peer sends no more: " << peer.readLine(0);
  EXPECT_EQ(m.get_Len(), 8) << "a frame of the peer's";
  peer.killNow();
  peer.wait();
}

}  // namespace
}  // namespace Vel::SimTest
