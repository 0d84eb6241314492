// Rates, time-outs, timers and net ownership.
#include <algorithm>
#include <limits>

#include "handles/handle_call.h"
#include "kit/arguments.h"
#include "kit/exports.h"
#include "nets/nets.h"

using namespace Vel;
using namespace Vel::Sim;

namespace {

int32_t setBaud(void* handle, int32_t baudrate, bool force) {
  return withHandle(handle, [&](HandleCall& call) {
    // An owner that died must not keep the net from being reconfigured.
    reapDeadHandles(call.bus, call.wakes);
    return setHandleBaud(call.bus, call.slot, call.id, baudrate, force, call.wakes);
  });
}

}  // namespace

extern "C" {

int32_t VEL_STDCALL canSetBaudrate(void* handle, int32_t baudrate) {
  return setBaud(handle, baudrate, false);
}

int32_t VEL_STDCALL canSetBaudrateForce(void* handle, int32_t baudrate) {
  return setBaud(handle, baudrate, true);
}

int32_t VEL_STDCALL canGetTimeout(void* handle, e_TimeoutType kind, int32_t* timeout) {
  if (const int32_t status = Kit::Arguments::canGetTimeout(kind, timeout); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    *timeout = kind == e_TIMEOUT_TYPE_RX ? call.slot.rxTimeoutMs : call.slot.txTimeoutMs;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canSetTimeout(void* handle, e_TimeoutType kind, int32_t timeout) {
  if (const int32_t status = Kit::Arguments::canSetTimeout(kind); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    (kind == e_TIMEOUT_TYPE_RX ? call.slot.rxTimeoutMs : call.slot.txTimeoutMs) = timeout;
    return CAN_SUCCESS;
  });
}

// Taken bit for bit, like the time-outs of canOpen: from 2^31 on it waits without limit.
int32_t VEL_STDCALL canSetTxTimeout(void* handle, uint32_t timeout) {
  return withHandle(handle, [&](HandleCall& call) {
    call.slot.txTimeoutMs = static_cast<int32_t>(timeout);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canSetTxDelay(void* handle, int32_t delay) {
  if (const int32_t status = Kit::Arguments::canSetTxDelay(delay); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    call.slot.txDelayUs = delay;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canIsNetOwner(void* handle) {
  return withHandle(handle, [](HandleCall& call) {
    reapDeadHandles(call.bus, call.wakes);
    return ownsNet(call.bus, call.slot, call.id) ? CAN_SUCCESS : CAN_NO_OWNER_RIGHTS;
  });
}

int32_t VEL_STDCALL canSetOwner(int32_t netNumber, void* handle) {
  return withHandle(handle, [&](HandleCall& call) {
    return takeOwnership(call.bus, netNumber, call.slot, call.id);
  });
}

int32_t VEL_STDCALL canGetSyncTimer(void* handle, uint32_t* timer, int64_t* counter) {
  if (const int32_t status = Kit::Arguments::canGetSyncTimer(timer, counter);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    const uint64_t now = busNow(call.bus);
    *timer = static_cast<uint32_t>(now);
    *counter = static_cast<int64_t>(now);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canGetSystemTime(uint64_t* currentTime, uint64_t* startTime) {
  if (const int32_t status = Kit::Arguments::canGetSystemTime(currentTime, startTime);
      status != CAN_SUCCESS) {
    return status;
  }
  return withBus([&](BusCall& call) {
    const uint64_t sinceStart = busNow(call.bus);
    *startTime = call.bus.header.epochUs;
    *currentTime = *startTime + sinceStart;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canGetDiffTimeLastFrame(void* handle, int32_t* diffTime) {
  if (const int32_t status = Kit::Arguments::canGetDiffTimeLastFrame(diffTime);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    const uint64_t now = busNow(call.bus);
    const uint64_t since = now > call.slot.lastRxUs ? now - call.slot.lastRxUs : 0;
    *diffTime =
        static_cast<int32_t>(std::min<uint64_t>(since, std::numeric_limits<int32_t>::max()));
    return CAN_SUCCESS;
  });
}

}  // extern "C"
