// libFuzzer target: the library against a driver that answers with whatever the input says.
// Each input opens one channel and runs a series of probes on it, then destroys it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "hostile_driver.h"
#include "probes.h"

namespace {

using namespace Vel::Fuzz;

constexpr std::array<Probe, 20> kProbes = {
    &probeOpen,           &probeClose,     &probeReceiveBatch,   &probeReceiveOne,
    &probeTransmitBatch,  &probeReadKLine, &probeSendKLine,      &probeDeviceList,
    &probeHwSerialNumber, &probeStatus,    &probeCounters,       &probeBusload,
    &probeLevelHistogram, &probeIdStatus,  &probeFilterMode,     &probeAllIdsEnabled,
    &probePassedPointers, &probeEeprom,    &probeReceiveFdBatch, &probeTransmitFdBatch};

constexpr int kMaxProbesPerInput = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  installHostileDriver();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  HostileDriver driver(input);
  useHostileDriver(&driver);
  void* heldAtEnd = nullptr;
  {
    // The table is complete, so construction finds the library loaded.
    Vel::VelAPI_Interface::CCanChannel channel;
    Session session{input, driver, channel};
    for (int step = 0; step < kMaxProbesPerInput && input.remaining_bytes() > 0; ++step) {
      const Probe probe = kProbes[input.ConsumeIntegralInRange<std::size_t>(0, kProbes.size() - 1)];
      driver.beginProbe();
      driver.expectHandle(session.heldHandle);
      probe(session);
    }
    driver.beginProbe();
    driver.expectHandle(session.heldHandle);
    heldAtEnd = session.heldHandle;
  }
  // The destructor closes a held handle, and nothing else.
  VEL_FUZZ_CHECK(driver.calls(Export::canClose) == (heldAtEnd != nullptr ? 1u : 0u));
  VEL_FUZZ_CHECK(driver.answers().size() == driver.calls(Export::canClose));
  useHostileDriver(nullptr);
  return 0;
}
