// CAN FD: FD mode per handle, the data bit rate per net, and the frames in FD records.
#include "frames/frames.h"
#include "handles/handle_call.h"
#include "kit/exports.h"
#include "nets/nets.h"

using namespace Vel;
using namespace Vel::Sim;

extern "C" {

int32_t VEL_STDCALL canSetFdMode(void* handle, uint8_t on, uint32_t dataBitRate) {
  return withHandle(handle, [&](HandleCall& call) {
    if (isKLineNet(call.netIndex)) {
      return CAN_NOT_SUPPORTED;
    }
    if (dataBitRate != 0) {
      if (!dataBitRateSuits(dataBitRate, bitRateOf(readOnce(call.slot.baud)))) {
        return CAN_INVALID_PARAMETER;
      }
      call.net().dataBitRate = dataBitRate;
    }
    call.slot.fdMode = on != 0 ? 1 : 0;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canGetFdMode(void* handle, uint8_t* on, uint32_t* dataBitRate) {
  if (on == nullptr || dataBitRate == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  return withHandle(handle, [&](HandleCall& call) {
    *dataBitRate = dataBitRateOf(call.net());
    *on = call.slot.fdMode != 0 ? 1 : 0;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canSendFd(void* handle, const st_canmsgfd* messages, int32_t* count) {
  return withAttachedBus([&](BusMemory& bus) {
    return transmitFdFrames(bus, handle, messages, count, Transmission::Queued);
  });
}

int32_t VEL_STDCALL canConfirmedTransmitFd(void* handle, const st_canmsgfd* messages,
                                           int32_t* count) {
  return withAttachedBus([&](BusMemory& bus) {
    return transmitFdFrames(bus, handle, messages, count, Transmission::Confirmed);
  });
}

int32_t VEL_STDCALL canReadFd(void* handle, st_canmsgfd* messages, int32_t* count) {
  return withAttachedBus(
      [&](BusMemory& bus) { return receiveFdFrames(bus, handle, messages, count, true); });
}

int32_t VEL_STDCALL canReadFdNoWait(void* handle, st_canmsgfd* messages, int32_t* count) {
  return withAttachedBus(
      [&](BusMemory& bus) { return receiveFdFrames(bus, handle, messages, count, false); });
}

}  // extern "C"
