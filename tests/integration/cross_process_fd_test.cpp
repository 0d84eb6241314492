// Paced CAN FD frames at their exact wire time. (FD frames between processes are the drivers'
// contract: tests/conformance.)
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
