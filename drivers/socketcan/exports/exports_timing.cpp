// Rates, time-outs, timers and net ownership.
#include <algorithm>
#include <limits>

#include "abi/baud_table.h"
#include "clock/driver_clock.h"
#include "config/notice.h"
#include "handles/handle_call.h"
#include "kit/arguments.h"
#include "kit/exports.h"
#include "link/link_info.h"
#include "nets/nets.h"

using namespace Vel;
using namespace Vel::SocketCan;

namespace {

// A controller's rate goes through netlink; an interface without one (vcan) takes the rate as
// it is, so that bus load and status have one to go by.
int32_t setBaud(void* value, int32_t code, bool force) {
  return withHandleUnlocked(value, [&](Handle& handle) -> int32_t {
    const Abi::BaudEntry* entry = Abi::findBaudrate(code);
    if (entry == nullptr || entry->kind != Abi::NetKind::Can) {
      return CAN_INVALID_PARAMETER;
    }
    if (!force && !ownsNet(handle.netIndex, value, handle.interface)) {
      return CAN_NO_OWNER_RIGHTS;
    }
    LinkInfo link;
    if (const int32_t status = queryLink(handle.interface, link); status != CAN_SUCCESS) {
      return status;
    }
    if (!link.found) {
      notice(handle.interface + ": the interface is gone");
      return CAN_NET_NOT_AVAILABLE;
    }
    if (link.bitRate == 0 && link.kind != "can") {
      setNominalBaud(handle.netIndex, code);
      return CAN_SUCCESS;
    }
    if (link.bitRate == entry->bitsPerSecond) {
      return CAN_SUCCESS;
    }
    const int32_t status =
        setTiming(handle.interface, handle.ifindex, TimingChange{entry->bitsPerSecond, 0});
    if (status == CAN_SUCCESS) {
      forgetDownAndUp(handle.netIndex);
    }
    return status;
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
  return withHandle(handle, [&](Handle& h) -> int32_t {
    *timeout = kind == e_TIMEOUT_TYPE_RX ? h.rxTimeoutMs : h.txTimeoutMs.load();
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canSetTimeout(void* handle, e_TimeoutType kind, int32_t timeout) {
  if (const int32_t status = Kit::Arguments::canSetTimeout(kind); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](Handle& h) -> int32_t {
    if (kind == e_TIMEOUT_TYPE_RX) {
      h.rxTimeoutMs = timeout;
    } else {
      h.txTimeoutMs = timeout;
    }
    return CAN_SUCCESS;
  });
}

// Taken bit for bit, like the time-outs of canOpen: from 2^31 on it waits without limit.
int32_t VEL_STDCALL canSetTxTimeout(void* handle, uint32_t timeout) {
  return withHandle(handle, [&](Handle& h) -> int32_t {
    h.txTimeoutMs = static_cast<int32_t>(timeout);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canSetTxDelay(void* handle, int32_t delay) {
  if (const int32_t status = Kit::Arguments::canSetTxDelay(delay); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](Handle& h) -> int32_t {
    h.txDelayUs = delay;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canIsNetOwner(void* handle) {
  return withHandleUnlocked(handle, [&](Handle& h) -> int32_t {
    return ownsNet(h.netIndex, handle, h.interface) ? CAN_SUCCESS : CAN_NO_OWNER_RIGHTS;
  });
}

int32_t VEL_STDCALL canSetOwner(int32_t netNumber, void* handle) {
  return withHandleUnlocked(handle, [&](Handle& h) -> int32_t {
    const int netIndex = netIndexOf(netNumber);
    if (netIndex < 0) {
      return CAN_INVALID_NETNUMBER;
    }
    if (netIndex != h.netIndex) {
      return CAN_INVALID_PARAMETER;
    }
    takeNet(netIndex, handle, h.interface);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canGetSyncTimer(void* handle, uint32_t* timer, int64_t* counter) {
  if (const int32_t status = Kit::Arguments::canGetSyncTimer(timer, counter);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandleUnlocked(handle, [&](Handle&) -> int32_t {
    const uint64_t now = driverMicros();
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
  *startTime = startMicros();
  *currentTime = std::max(systemMicros(), *startTime);
  return CAN_SUCCESS;
}

int32_t VEL_STDCALL canGetDiffTimeLastFrame(void* handle, int32_t* diffTime) {
  if (const int32_t status = Kit::Arguments::canGetDiffTimeLastFrame(diffTime);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](Handle& h) -> int32_t {
    const uint64_t now = driverMicros();
    const uint64_t since = now > h.lastRxUs ? now - h.lastRxUs : 0;
    *diffTime =
        static_cast<int32_t>(std::min<uint64_t>(since, std::numeric_limits<int32_t>::max()));
    return CAN_SUCCESS;
  });
}

}  // extern "C"
