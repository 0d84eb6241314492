// Sending and receiving frames.
#include "frames/frames.h"
#include "handles/handle_call.h"
#include "kit/exports.h"

using namespace Vel;
using namespace Vel::Sim;

extern "C" {

int32_t VEL_STDCALL canSend(void* handle, const st_canmsg* messages, int32_t* count) {
  return withAttachedBus([&](BusMemory& bus) {
    return transmitFrames(bus, handle, messages, count, Transmission::Queued);
  });
}

// The simulated controller has no transmit queue that could be full, so writing is sending.
int32_t VEL_STDCALL canWrite(void* handle, const st_canmsg* messages, int32_t* count) {
  return withAttachedBus([&](BusMemory& bus) {
    return transmitFrames(bus, handle, messages, count, Transmission::Queued);
  });
}

int32_t VEL_STDCALL canConfirmedTransmit(void* handle, const st_canmsg* messages, int32_t* count) {
  return withAttachedBus([&](BusMemory& bus) {
    return transmitFrames(bus, handle, messages, count, Transmission::Confirmed);
  });
}

int32_t VEL_STDCALL canRead(void* handle, st_canmsg* messages, int32_t* count) {
  return withAttachedBus(
      [&](BusMemory& bus) { return receiveFrames(bus, handle, messages, count, true); });
}

int32_t VEL_STDCALL canReadNoWait(void* handle, st_canmsg* messages, int32_t* count) {
  return withAttachedBus(
      [&](BusMemory& bus) { return receiveFrames(bus, handle, messages, count, false); });
}

int32_t VEL_STDCALL canBreakcanRead(void* handle) {
  return withAttachedBus([&](BusMemory& bus) { return breakReception(bus, handle); });
}

int32_t VEL_STDCALL canClearBuffer(void* handle) {
  return withAttachedBus([&](BusMemory& bus) { return clearReception(bus, handle); });
}

}  // extern "C"
