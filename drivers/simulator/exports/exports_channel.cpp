// Opening and closing handles.
#include "handles/handle_call.h"
#include "kit/arguments.h"
#include "kit/exports.h"

using namespace Vel;
using namespace Vel::Sim;

extern "C" {

int32_t VEL_STDCALL canOpen(int32_t netNumber, int32_t reserved, int32_t echo, int32_t txTimeout,
                            int32_t rxTimeout, const char* applicationName, const char* text2,
                            const char* text3, void** handle) {
  static_cast<void>(reserved);
  if (const int32_t status = Kit::Arguments::canOpen(echo, applicationName, text2, text3, handle);
      status != CAN_SUCCESS) {
    return status;
  }
  const int netIndex = netIndexOf(netNumber);
  if (netIndex < 0) {
    return CAN_INVALID_NETNUMBER;
  }
  return withBus([&](BusCall& call) {
    SlotId opened{};
    const int32_t status =
        openHandle(call.bus, {netIndex, echo, txTimeout, rxTimeout}, opened, call.wakes);
    if (status == CAN_SUCCESS) {
      *handle = encodeHandle(opened);
      setApiRunning(true);
    }
    return status;
  });
}

int32_t VEL_STDCALL canClose(void* handle) {
  return withHandle(handle, [](HandleCall& call) {
    closeHandle(call.bus, call.id.slotPlusOne - 1, call.wakes);
    return CAN_SUCCESS;
  });
}

}  // extern "C"
