// The driver as a service: the kernel is the service, always running.
#include "config/settings.h"
#include "handles/lifecycle.h"
#include "kit/custom_memory.h"
#include "kit/exports.h"
#include "kit/status.h"

using namespace Vel;
using namespace Vel::SocketCan;

extern "C" {

// Custom memory belongs to a simulator's bus, beside which it lives; an interface of the kernel
// has nothing of the kind, and a program on SocketCAN shares memory through the system itself.
int32_t VEL_STDCALL createCustomSharedMemory(const char* name, uint32_t maxSizeHigh,
                                             uint32_t maxSizeLow, uint32_t protect) {
  if (const int32_t status =
          Kit::checkCustomMemoryArguments(name, maxSizeHigh, maxSizeLow, protect);
      status != CAN_SUCCESS) {
    return status;
  }
  return CAN_NOT_SUPPORTED;
}

// The kernel's CAN stack is the service application, and it runs already.
int32_t VEL_STDCALL canAPIStartApplication(int32_t value) {
  static_cast<void>(value);
  return CAN_EXE_ALREADYSTARTED;
}

int32_t VEL_STDCALL _startApi() {
  const NetMap* map = nullptr;
  const int32_t status = processNetMap(map);
  if (status == CAN_SUCCESS) {
    setApiRunning(true);
  }
  return status;
}

int32_t VEL_STDCALL _stopApi() {
  setApiRunning(false);
  closeAllHandles();
  return CAN_SUCCESS;
}

int32_t VEL_STDCALL _getApiRunning() { return apiRunning() ? CAN_SUCCESS : CAN_API_NOT_RUNNING; }

}  // extern "C"
