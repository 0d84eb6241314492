// The simulator under the suite: every test process on a bus of its own.
#include <time.h>

#include <cstdlib>
#include <string>

#include "session.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace Vel::Conformance {
namespace {

#ifdef _WIN32
std::string instanceName() { return "conf-" + std::to_string(GetCurrentProcessId()); }
#else
std::string instanceName() { return "conf-" + std::to_string(getpid()); }
// The bus of an instance in the simulator's folder of this user's objects.
std::string busObject() {
  return "/dev/shm/velsim-" + std::to_string(geteuid()) + "/" + instanceName();
}
#endif

// With one process per test (ctest) tests run in parallel without meeting on a bus; the peers
// of the cross-process cases inherit the instance and join this process's bus.
class OwnBus : public testing::Environment {
 public:
#ifdef _WIN32
  // The bus is a named object that ends with the last process that has it open.
  void SetUp() override {
    _putenv_s("VELSIM_INSTANCE", instanceName().c_str());
    _putenv_s("VELSIM_DIR", "");
  }
#else
  void SetUp() override {
    unlink(busObject().c_str());  // left behind by a process that had this pid before
    setenv("VELSIM_INSTANCE", instanceName().c_str(), 1);
    unsetenv("VELSIM_DIR");
  }
  void TearDown() override { unlink(busObject().c_str()); }
#endif
};

const testing::Environment* const ownBus = testing::AddGlobalTestEnvironment(new OwnBus);

// Bus time: the monotonic clock every process of the machine shares.
uint64_t monotonicMicros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000 + static_cast<uint64_t>(now.tv_nsec) / 1'000;
}

}  // namespace

const DriverUnderTest& driverUnderTest() {
  static const DriverUnderTest simulator{
      .name = "simulator",
      .net = VIRTUAL_DEVICE_1_CH1,
      .siblingNet = VIRTUAL_DEVICE_1_CH2,
      .countedNet = DUSKO_1_CH1,
      .countedSiblingNet = DUSKO_1_CH2,
      .floodFrames = 3 * 2048,
      .heldFrames = 2048,
      .systemClockMicros = monotonicMicros,
      .notMet = {},
  };
  return simulator;
}

}  // namespace Vel::Conformance
