// The SocketCAN driver under the suite, on the guest's vcan0 to vcan3, mapped to the two nets of
// VIRTUAL_DEVICE_1 and the two of DUSKO_1, whose counters the library reads.
#include <stdlib.h>
#include <time.h>

#include "session.h"

namespace Vel::Conformance {
namespace {

// The clock of the kernel's time stamps.
uint64_t realtimeMicros() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1'000;
}

// Before the first call into the driver, which reads the map once.
class NetMap : public testing::Environment {
 public:
  void SetUp() override {
    setenv("VEL_SOCKETCAN_NETS",
           "VIRTUAL_DEVICE_1_CH1=vcan0,VIRTUAL_DEVICE_1_CH2=vcan1,DUSKO_1_CH1=vcan2,"
           "DUSKO_1_CH2=vcan3",
           1);
  }
};

const testing::Environment* const netMap = testing::AddGlobalTestEnvironment(new NetMap);

}  // namespace

const DriverUnderTest& driverUnderTest() {
  static const DriverUnderTest socketcan{
      .name = "socketcan",
      .net = VIRTUAL_DEVICE_1_CH1,
      .siblingNet = VIRTUAL_DEVICE_1_CH2,
      .countedNet = DUSKO_1_CH1,
      .countedSiblingNet = DUSKO_1_CH2,
      .floodFrames = 5000,
      .heldFrames = 0,
      .systemClockMicros = realtimeMicros,
      .notMet =
          {
              {"Frames.AConfirmedTransmitWithNoListenerFailsAfterTheTimeOut",
               "vcan acknowledges every frame: the kernel's loop-back confirms it with no "
               "listener"},
              {"OldestLost.*",
               "the kernel's queue drops the newest frames, not the oldest, and holds as many as "
               "its buffer's bytes allow"},
              {"Counters.AreTheNetsWhoeverAsks",
               "the kernel counts no frames per interface that a program could reset: the "
               "counters are each handle's own, of the frames it sent and took from its socket"},
              {"BusLoadAtTwoRates.*",
               "an interface has one bit rate: no handle on it sends at another"},
              {"CrossProcess.TheRateTheOwnerSetsIsTheNetsForEveryApplication",
               "vcan has no bit rate: the rate a program sets on one counts for that program's "
               "status and bus load only"},
          },
  };
  return socketcan;
}

}  // namespace Vel::Conformance
