// CAN FD frames between processes, and paced FD frames at their exact wire time.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "peer_command.h"
#include "sim_session.h"

namespace Vel::SimTest {
namespace {

constexpr eNetNumbers kNet = VIRTUAL_DEVICE_2_CH1;

std::string netArgument() { return std::to_string(static_cast<int>(kNet)); }

CCMSGFD fdFrame(uint32_t id, uint8_t len, bool brs, bool extended, uint8_t seed) {
  CCMSGFD frame;
  frame.set_Id(id);
  frame.set_Len(len);
  frame.set_Fd(1);
  frame.set_Brs(brs ? 1 : 0);
  frame.set_Extended(extended ? 1 : 0);
  for (uint16_t k = 0; k < len; ++k) frame.set_Data(k, static_cast<uint8_t>(seed * 7 + k * 13));
  return frame;
}

TEST(CrossProcessFd, FramesOfEveryFdLengthGoThereAndBackByteForByte) {
  const uint8_t kLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  std::vector<CCMSGFD> sent;
  uint8_t seed = 0;
  for (const uint8_t len : kLengths) {
    for (const bool brs : {false, true}) {
      for (const bool extended : {false, true}) {
        const uint32_t id = extended ? 0x18DA0000U + seed * 2U : 0x100U + seed * 2U;
        sent.push_back(fdFrame(id, len, brs, extended, seed++));
      }
    }
  }
  auto local = openChannel(kNet, {.rxTimeoutMs = 10'000});
  ASSERT_EQ(local->CanSetFdMode(true, 0), CAN_SUCCESS);
  PeerProcess peer(kPeer, {"fdecho", netArgument(), std::to_string(sent.size())});
  ASSERT_EQ(peer.readLine(), "ready");
  // One at a time, so that the peer's ring never overflows however slowly it starts.
  for (const CCMSGFD& frame : sent) {
    ASSERT_EQ(local->CanSendFd(frame), CAN_SUCCESS);
    CCMSGFD echo;
    ASSERT_EQ(local->CanReadFd(echo), CAN_SUCCESS) << "echo of " << frame.get_Id();
    EXPECT_EQ(echo.get_Id(), frame.get_Id() + 1);
    EXPECT_EQ(echo.get_Len(), frame.get_Len());
    EXPECT_EQ(echo.get_Fd(), 1);
    EXPECT_EQ(echo.get_Brs(), frame.get_Brs());
    EXPECT_EQ(echo.get_Extended(), frame.get_Extended());
    EXPECT_EQ(echo.get_Esi(), 0);
    EXPECT_EQ(echo.get_MsgLost(), 0);
    for (uint16_t k = 0; k < 64; ++k) {
      ASSERT_EQ(echo.get_Data(k), k < frame.get_Len() ? frame.get_Data(k) : 0)
          << "byte " << k << " of " << frame.get_Id();
    }
  }
  EXPECT_EQ(peer.wait(), 0);
}

// With pacing, consecutive frames of a burst are stamped one wire time apart. The frame's bits
// were counted by hand: 36 to BRS, 6 stuff bits and 13 after the CRC at the nominal rate; 5 +
// 512 + stuff count, CRC-21 and 7 fixed stuff bits, 549, at the data rate.
struct PacedFdCase {
  const char* name;
  eBaudrates baud;
  uint32_t nominal;
  uint32_t dataRate;
};

class PacingFd : public testing::TestWithParam<PacedFdCase> {};

TEST_P(PacingFd, APacedBurstIsStampedAtTheFramesExactWireTime) {
  constexpr int kFrames = 40;
  const std::string instance = instanceName() + "-fdpaced";
#ifndef _WIN32
  struct RemoveBus {
    std::string object;
    ~RemoveBus() { unlink(object.c_str()); }
  } removeBus{busObjectPath(instance)};
#endif
  const PacedFdCase& c = GetParam();
  PeerProcess peer(kPeer,
                   {"fdpaced", netArgument(), std::to_string(static_cast<int>(c.baud)),
                    std::to_string(c.dataRate), std::to_string(kFrames)},
                   {{"VELSIM_INSTANCE", instance}, {"VELSIM_PACING", "1"}});
  std::istringstream gaps(peer.readLine());
  const double wireMicros = 55.0 * 1e6 / c.nominal + 549.0 * 1e6 / c.dataRate;
  int count = 0;
  for (uint32_t gap = 0; gaps >> gap; ++count) {
    EXPECT_NEAR(gap, wireMicros, wireMicros * 0.02) << "gap " << count;
  }
  EXPECT_EQ(count, kFrames - 1);
  EXPECT_EQ(peer.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, PacingFd,
                         testing::Values(PacedFdCase{"500k_2M", KBITS500, 500'000, 2'000'000},
                                         PacedFdCase{"1M_5M", KBITS1000, 1'000'000, 5'000'000},
                                         PacedFdCase{"250k_250k", KBITS250, 250'000, 250'000}),
                         [](const testing::TestParamInfo<PacedFdCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace Vel::SimTest
