// The driver as a service: custom shared memory, the service application, start and stop.
#include "handles/handle_call.h"
#include "kit/exports.h"
#include "platform/platform.h"
#include "segment/custom_memory.h"

using namespace Vel;
using namespace Vel::Sim;

extern "C" {

int32_t VEL_STDCALL createCustomSharedMemory(const char* name, uint32_t maxSizeHigh,
                                             uint32_t maxSizeLow, uint32_t protect) {
  return withAttachedBus([&](BusMemory&) {
    return createCustomMemory(*processBusDirectory(), processBusName(), name, maxSizeHigh,
                              maxSizeLow, protect);
  });
}

// The service application of the simulator is the bus itself: starting it creates the bus,
// and a bus that exists already is an application already started.
int32_t VEL_STDCALL canAPIStartApplication(int32_t value) {
  static_cast<void>(value);
  BusMemory* bus = nullptr;
  bool created = false;
  const int32_t status = processBus(bus, &created);
  if (status != CAN_SUCCESS) {
    return status;
  }
  return created ? CAN_SUCCESS : CAN_EXE_ALREADYSTARTED;
}

int32_t VEL_STDCALL _startApi() {
  BusMemory* bus = nullptr;
  const int32_t status = processBus(bus);
  if (status == CAN_SUCCESS) {
    setApiRunning(true);
  }
  return status;
}

// Closes every handle of this process; the bus itself stays for the others.
int32_t VEL_STDCALL _stopApi() {
  setApiRunning(false);
  if (processBusName().empty()) {
    return CAN_SUCCESS;
  }
  return withBus([](BusCall& call) {
    closeHandlesOfProcess(call.bus, Platform::processToken(), call.wakes);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL _getApiRunning() { return apiRunning() ? CAN_SUCCESS : CAN_API_NOT_RUNNING; }

}  // extern "C"
