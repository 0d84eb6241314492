// The bus between processes: a process killed in the middle of sending, and pacing.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <thread>

#include "peer_command.h"
#include "sim_session.h"

namespace Vel::SimTest {
namespace {

constexpr eNetNumbers kNet = VIRTUAL_DEVICE_1_CH1;

std::string netArgument() { return std::to_string(static_cast<int>(kNet)); }

// The kill can land while the peer holds the bus lock, with a frame half put on the bus; the
// others must carry on, and what the dead process held must pass on.
TEST(CrossProcess, AProcessKilledWhileSendingLeavesTheBusWorking) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PeerProcess peer(kPeer, {"spam", netArgument()});
    ASSERT_EQ(peer.readLine(), "ready");
    auto a = openChannel(kNet, {.txTimeoutMs = 50, .rxTimeoutMs = 10'000});
    EXPECT_EQ(a->CanIsNetOwner(), CAN_NO_OWNER_RIGHTS) << "the peer opened first";
    CCMSG m;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(a->CanRead(m), CAN_SUCCESS) << "the peer is sending";
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
    peer.killNow();
    EXPECT_EQ(peer.wait(), -1);

    EXPECT_EQ(a->CanConfirmedTransmit(message(1)), CAN_TX_TIMEOUT)
        << "a dead process acknowledges nothing";
    CStatusData status;
    ASSERT_EQ(a->CanStatus(status), CAN_SUCCESS);
    EXPECT_EQ(status.get_NetCounter(), 1) << "the dead handle is gone";
    EXPECT_EQ(a->CanIsNetOwner(), CAN_SUCCESS) << "ownership passes on from the dead";

    auto b = openChannel(kNet, {.txTimeoutMs = 5'000, .rxTimeoutMs = 10'000});
    ASSERT_EQ(a->CanClearBuffer(), CAN_SUCCESS);
    ASSERT_EQ(b->CanConfirmedTransmit(message(0x7AB, {1, 2, 3})), CAN_SUCCESS);
    ASSERT_EQ(a->CanRead(m), CAN_SUCCESS);
    EXPECT_TRUE(sameFrame(message(0x7AB, {1, 2, 3}), m));
    EXPECT_EQ(m.get_MsgLost(), 0);
    EXPECT_EQ(a->CanSetBaudrate(KBITS250), CAN_SUCCESS);
  }
}

// On a paced bus (what the simulator makes unless told VELSIM_PACING=0; said here, as the
// other tests run unpaced) a frame takes its bit time on the wire, and a send returns once its
// last frame has gone out.
struct PacedCase {
  eBaudrates baud;
  uint32_t frameMicros;  // 53 bits, stuff bits included
};

class Pacing : public testing::TestWithParam<PacedCase> {};

TEST_P(Pacing, ASendLastsTheBitTimeOfItsFrames) {
  constexpr int kFrames = 50;
  const std::string instance = instanceName() + "-paced";
#ifndef _WIN32
  // A file that outlives its processes; on Windows the bus ends with the last of them.
  struct RemoveBus {
    std::string object;
    ~RemoveBus() { unlink(object.c_str()); }
  } removeBus{busObjectPath(instance)};
#endif
  PeerProcess peer(kPeer,
                   {"paced", netArgument(), std::to_string(static_cast<int>(GetParam().baud)),
                    std::to_string(kFrames)},
                   {{"VELSIM_INSTANCE", instance}, {"VELSIM_PACING", "1"}});
  ASSERT_EQ(peer.readLine(), "ready");
  const std::string took = peer.readLine();
  ASSERT_FALSE(took.empty());
  // The bus time has whole microseconds, so the first frame may start up to one early.
  EXPECT_GE(std::stoll(took), int64_t{kFrames} * GetParam().frameMicros - 1);
  EXPECT_EQ(peer.readLine(), "received " + std::to_string(kFrames));
  EXPECT_EQ(peer.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, Pacing,
                         testing::Values(PacedCase{KBITS125, 424}, PacedCase{KBITS500, 106}),
                         [](const testing::TestParamInfo<PacedCase>& param) {
                           return std::to_string(param.param.frameMicros) + "us";
                         });

}  // namespace
}  // namespace Vel::SimTest
