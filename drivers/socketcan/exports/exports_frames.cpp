// Sending and receiving frames.
#include "frames/frames.h"
#include "kit/exports.h"

using namespace Vel::SocketCan;

extern "C" {

int32_t VEL_STDCALL canSend(void* handle, const st_canmsg* messages, int32_t* count) {
  return transmitFrames(handle, messages, count, Transmission::Queued);
}

// The kernel queues every frame it takes, so writing is sending.
int32_t VEL_STDCALL canWrite(void* handle, const st_canmsg* messages, int32_t* count) {
  return transmitFrames(handle, messages, count, Transmission::Queued);
}

int32_t VEL_STDCALL canConfirmedTransmit(void* handle, const st_canmsg* messages, int32_t* count) {
  return transmitFrames(handle, messages, count, Transmission::Confirmed);
}

int32_t VEL_STDCALL canRead(void* handle, st_canmsg* messages, int32_t* count) {
  return receiveFrames(handle, messages, count, true);
}

int32_t VEL_STDCALL canReadNoWait(void* handle, st_canmsg* messages, int32_t* count) {
  return receiveFrames(handle, messages, count, false);
}

int32_t VEL_STDCALL canBreakcanRead(void* handle) { return breakReception(handle); }

int32_t VEL_STDCALL canClearBuffer(void* handle) { return clearReception(handle); }

}  // extern "C"
