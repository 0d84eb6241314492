// CAN FD: a handle's FD mode and the net's data bit rate, FD frames out and in.
#include "frames/frames.h"
#include "kit/exports.h"

using namespace Vel::SocketCan;

extern "C" {

int32_t VEL_STDCALL canSetFdMode(void* handle, uint8_t on, uint32_t dataBitRate) {
  return setFdMode(handle, on != 0, dataBitRate);
}

int32_t VEL_STDCALL canGetFdMode(void* handle, uint8_t* on, uint32_t* dataBitRate) {
  return getFdMode(handle, on, dataBitRate);
}

int32_t VEL_STDCALL canSendFd(void* handle, const st_canmsgfd* messages, int32_t* count) {
  return transmitFdFrames(handle, messages, count, Transmission::Queued);
}

int32_t VEL_STDCALL canConfirmedTransmitFd(void* handle, const st_canmsgfd* messages,
                                           int32_t* count) {
  return transmitFdFrames(handle, messages, count, Transmission::Confirmed);
}

int32_t VEL_STDCALL canReadFd(void* handle, st_canmsgfd* messages, int32_t* count) {
  return receiveFdFrames(handle, messages, count, true);
}

int32_t VEL_STDCALL canReadFdNoWait(void* handle, st_canmsgfd* messages, int32_t* count) {
  return receiveFdFrames(handle, messages, count, false);
}

}  // extern "C"
