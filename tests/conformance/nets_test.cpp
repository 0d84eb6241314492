// Nets: who owns one, within a process and across processes, and the rates a CAN net takes.
#include <string>

#include "peer_process.h"
#include "session.h"

namespace Vel::Conformance {
namespace {

using TestSupport::PeerProcess;

TEST(Ownership, TheFirstHandleOwnsAndSetOwnerTakesOver) {
  auto first = openChannel();
  auto second = openChannel();
  auto elsewhere = openChannel(driver().siblingNet);
  EXPECT_EQ(first->CanIsNetOwner(), CAN_SUCCESS);
  EXPECT_EQ(second->CanIsNetOwner(), CAN_NO_OWNER_RIGHTS);
  EXPECT_EQ(elsewhere->CanIsNetOwner(), CAN_SUCCESS) << "each net has its own owner";

  EXPECT_EQ(second->CanSetBaudrate(KBITS250), CAN_NO_OWNER_RIGHTS);
  EXPECT_EQ(statusOf(*first).get_Baud(), KBITS500) << "a refused rate changes nothing";
  EXPECT_EQ(first->CanSetBaudrate(KBITS250), CAN_SUCCESS);
  EXPECT_EQ(statusOf(*second).get_Baud(), KBITS250);

  ASSERT_EQ(second->CanSetOwner(), CAN_SUCCESS);
  EXPECT_EQ(second->CanIsNetOwner(), CAN_SUCCESS);
  EXPECT_EQ(first->CanIsNetOwner(), CAN_NO_OWNER_RIGHTS);
  EXPECT_EQ(first->CanSetBaudrate(KBITS500), CAN_NO_OWNER_RIGHTS);
  EXPECT_EQ(second->CanSetBaudrate(KBITS500), CAN_SUCCESS);
}

TEST(Ownership, ForceSetsTheRateWithoutOwnership) {
  auto owner = openChannel();
  auto other = openChannel();
  ASSERT_EQ(other->CanSetBaudrateForce(KBITS125), CAN_SUCCESS);
  EXPECT_EQ(statusOf(*owner).get_Baud(), KBITS125);
  EXPECT_EQ(other->CanIsNetOwner(), CAN_NO_OWNER_RIGHTS) << "forcing takes no ownership";
}

TEST(Ownership, PassesToTheEarliestOpenedHandleWhenTheOwnerCloses) {
  auto first = openChannel();
  auto second = openChannel();
  auto third = openChannel();
  ASSERT_EQ(third->CanSetOwner(), CAN_SUCCESS);
  ASSERT_EQ(third->CanClose(), CAN_SUCCESS);
  EXPECT_EQ(first->CanIsNetOwner(), CAN_SUCCESS);
  EXPECT_EQ(second->CanIsNetOwner(), CAN_NO_OWNER_RIGHTS);
  ASSERT_EQ(first->CanClose(), CAN_SUCCESS);
  EXPECT_EQ(second->CanIsNetOwner(), CAN_SUCCESS);
  ASSERT_EQ(second->CanClose(), CAN_SUCCESS);
  auto later = openChannel();
  EXPECT_EQ(later->CanIsNetOwner(), CAN_SUCCESS) << "a net nobody holds goes to the next opener";
}

TEST(Ownership, NeedsAnOpenHandle) {
  CCanChannel neverOpened;
  EXPECT_EQ(neverOpened.CanSetOwner(), CAN_INVALID_HANDLE);
  EXPECT_EQ(neverOpened.CanIsNetOwner(), CAN_INVALID_HANDLE);
}

TEST(Rates, CodesThatDoNotSuitACanNetAreRefused) {
  auto can = openChannel();
  for (const eBaudrates rate :
       {KLINE10400, static_cast<eBaudrates>(7), static_cast<eBaudrates>(-1)}) {
    EXPECT_EQ(can->CanSetBaudrateForce(rate), CAN_INVALID_PARAMETER) << rate;
    EXPECT_EQ(can->CanSetBaudrate(rate), CAN_INVALID_PARAMETER) << rate;
  }
  EXPECT_EQ(statusOf(*can).get_Baud(), KBITS500) << "refused rates change nothing";
  CCanChannel refused;
  EXPECT_EQ(refused.CanOpen(driver().net, KLINE9600, ECHO_OFF, 100, 100, "x"),
            CAN_INVALID_PARAMETER);
}

// Another application on the net: the peer program with a channel of its own, which answers
// the commands of peerCommand with the status of the call.
class CrossProcess : public testing::Test {
 protected:
  static PeerProcess startPeer(const std::vector<std::string>& arguments) {
    return PeerProcess(VEL_CONFORMANCE_PEER_PATH, arguments);
  }
  static std::string netArgument(eNetNumbers net) { return std::to_string(static_cast<int>(net)); }
  // A command to a peer in "owner" mode: "owner", "take", "baud <code>" or "close"; its status.
  static std::string ask(PeerProcess& peer, const std::string& command) {
    const std::string line = command + "\n";
    EXPECT_TRUE(peer.write(line.data(), line.size()));
    return peer.readLine();
  }
  static std::string status(eErrorCodesCanChannel code) {
    return std::to_string(static_cast<int>(code));
  }
};

TEST_F(CrossProcess, TheNetHasOneOwnerAmongAllApplications) {
  PeerProcess peer = startPeer({"owner", netArgument(driver().net)});
  ASSERT_EQ(peer.readLine(), "0 0") << "opened, and the owner as the first";
  auto local = openChannel();
  EXPECT_EQ(local->CanIsNetOwner(), CAN_NO_OWNER_RIGHTS) << "the peer opened first";
  EXPECT_EQ(local->CanSetBaudrate(KBITS250), CAN_NO_OWNER_RIGHTS);
  EXPECT_EQ(ask(peer, "baud " + std::to_string(int{KBITS125})), status(CAN_SUCCESS));

  ASSERT_EQ(local->CanSetOwner(), CAN_SUCCESS);
  EXPECT_EQ(local->CanIsNetOwner(), CAN_SUCCESS);
  EXPECT_EQ(ask(peer, "owner"), status(CAN_NO_OWNER_RIGHTS)) << "taken over";
  EXPECT_EQ(ask(peer, "baud " + std::to_string(int{KBITS500})), status(CAN_NO_OWNER_RIGHTS));
  EXPECT_EQ(local->CanSetBaudrate(KBITS500), CAN_SUCCESS);

  EXPECT_EQ(ask(peer, "take"), status(CAN_SUCCESS));
  EXPECT_EQ(local->CanIsNetOwner(), CAN_NO_OWNER_RIGHTS) << "and back";
  EXPECT_EQ(ask(peer, "owner"), status(CAN_SUCCESS));
}

TEST_F(CrossProcess, TheRateTheOwnerSetsIsTheNetsForEveryApplication) {
  PeerProcess peer = startPeer({"owner", netArgument(driver().net)});
  ASSERT_EQ(peer.readLine(), "0 0");
  auto local = openChannel();
  EXPECT_EQ(ask(peer, "baud " + std::to_string(int{KBITS125})), status(CAN_SUCCESS));
  EXPECT_EQ(statusOf(*local).get_Baud(), KBITS125);
}

// What the owner's process held passes on when it gives the net up, and when it dies without a
// word: a killed process closes nothing.
TEST_F(CrossProcess, OwnershipPassesOnWhenTheOwnerClosesOrDies) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "closed");
    PeerProcess peer = startPeer({"owner", netArgument(driver().net)});
    ASSERT_EQ(peer.readLine(), "0 0");
    auto local = openChannel();
    EXPECT_EQ(local->CanIsNetOwner(), CAN_NO_OWNER_RIGHTS);
    if (killed) {
      peer.killNow();
      EXPECT_EQ(peer.wait(), -1);
    } else {
      EXPECT_EQ(ask(peer, "close"), status(CAN_SUCCESS));
    }
    EXPECT_EQ(local->CanIsNetOwner(), CAN_SUCCESS) << "the one application left";
    EXPECT_EQ(local->CanSetBaudrate(KBITS250), CAN_SUCCESS);
    EXPECT_EQ(statusOf(*local).get_NetCounter(), 1) << "the peer's handle is gone";
  }
}

TEST_F(CrossProcess, FramesGoBothWaysInOrder) {
  constexpr int kFrames = 20;
  auto local = openChannel({.rxTimeoutMs = 10'000});
  auto listener = openChannel({.rxTimeoutMs = 10'000});
  PeerProcess peer = startPeer({"echo", netArgument(driver().net), std::to_string(kFrames)});
  ASSERT_EQ(peer.readLine(), "ready");

  std::vector<CCMSG> sent;
  for (int i = 0; i < kFrames; ++i) {
    const auto b = static_cast<uint8_t>(i);
    sent.push_back(message(0x100U + 2U * static_cast<uint32_t>(i), {b, 0xA5, b}, i % 2 == 1));
  }
  sendAll(*local, sent);

  const std::vector<CCMSG> echoes = readFrames(*local, sent.size());
  ASSERT_EQ(echoes.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    CCMSG expected = sent[i];
    expected.set_Id(sent[i].get_Id() + 1);
    EXPECT_TRUE(sameFrame(expected, echoes[i])) << i;
  }
  EXPECT_EQ(peer.wait(), 0);

  // The listener heard both processes, each in its order, every answer after its question (the
  // peer may answer the first frames while the last are still on their way).
  const std::vector<CCMSG> heard = readFrames(*listener, size_t{2} * kFrames);
  ASSERT_EQ(heard.size(), size_t{2} * kFrames);
  size_t questions = 0;
  size_t answers = 0;
  for (const CCMSG& m : heard) {
    if (m.get_Id() % 2 == 0) {
      ASSERT_LT(questions, sent.size());
      EXPECT_TRUE(sameFrame(sent[questions], m)) << questions;
      ++questions;
    } else {
      ASSERT_LT(answers, questions) << "an answer before its question";
      EXPECT_TRUE(sameFrame(echoes[answers], m)) << answers;
      ++answers;
    }
  }
}

}  // namespace
}  // namespace Vel::Conformance
