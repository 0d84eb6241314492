// The simulator under the suite: every test process on a bus of its own.
#include <time.h>

#include <cstdio>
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
// The bus of an instance in the simulator's folder of this user's objects.
std::string busObject() {
  const char* local = std::getenv("LOCALAPPDATA");
  return std::string(local == nullptr ? "" : local) + "\\velsim\\" + instanceName();
}
#else
std::string instanceName() { return "conf-" + std::to_string(getpid()); }
std::string busObject() {
  return "/dev/shm/velsim-" + std::to_string(geteuid()) + "/" + instanceName();
}
#endif

// With one process per test (ctest) tests run in parallel without meeting on a bus; the peers
// of the cross-process cases inherit the instance and join this process's bus.
class OwnBus : public testing::Environment {
 public:
  void SetUp() override {
    // A process that had this pid before may have left its bus behind; start afresh.
    std::remove(busObject().c_str());
#ifdef _WIN32
    _putenv_s("VELSIM_INSTANCE", instanceName().c_str());
    _putenv_s("VELSIM_DIR", "");
#else
    setenv("VELSIM_INSTANCE", instanceName().c_str(), 1);
    unsetenv("VELSIM_DIR");
#endif
  }
  // Windows refuses while this process still maps the bus; the next process of this pid
  // removes it then.
  void TearDown() override { std::remove(busObject().c_str()); }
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
