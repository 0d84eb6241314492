#include <cerrno>
#include <type_traits>

#include "clock/driver_clock.h"
#include "config/notice.h"
#include "frames/frames.h"
#include "handles/handle_table.h"
#include "kit/status.h"

namespace Vel::SocketCan {

namespace {

// A count, not below zero, and a buffer whenever the count is above zero.
template <typename Record>
bool validFrameRequest(const Record* frames, const int32_t* count) {
  return count != nullptr && *count >= 0 && (*count == 0 || frames != nullptr);
}

template <typename Record>
int32_t receiveInto(const void* value, Record* frames, int32_t* count, bool mayWait) {
  if (!validFrameRequest(frames, count)) {
    return CAN_INVALID_PARAMETER;
  }
  const std::shared_ptr<Handle> handle = findHandle(value);
  if (handle == nullptr) {
    return CAN_INVALID_HANDLE;
  }
  const int32_t wanted = *count;
  *count = 0;
  if (wanted == 0) {
    return CAN_SUCCESS;
  }
  std::unique_lock<std::mutex> held(handle->lock);
  if (std::is_same_v<Record, st_canmsg> && handle->fdMode) {
    return CAN_INVALID_PARAMETER;
  }
  bool mayStillWait = mayWait;
  if (mayWait && handle->breakPending) {
    handle->breakPending = false;
    mayStillWait = false;
  }
  const uint32_t breakSeen = handle->breakSeq;
  uint64_t deadline = 0;
  bool deadlineSet = false;
  for (;;) {
    if (handle->closed) {
      return CAN_INVALID_HANDLE;
    }
    const int taken = handle->take(frames, wanted);
    if (taken > 0) {
      *count = taken;
      return CAN_SUCCESS;
    }
    if (taken < 0) {
      return taken;
    }
    if (!mayStillWait) {
      return CAN_RX_TIMEOUT;
    }
    if (!deadlineSet) {
      deadline = deadlineAfter(handle->rxTimeoutMs);
      deadlineSet = true;
    }
    if (monotonicMicros() >= deadline) {
      return CAN_RX_TIMEOUT;
    }
    // A socket on an interface that is down waits for nothing; one that goes down while it
    // waits wakes with an error that take() then reports.
    if (!interfaceUp(handle->socket.fd(), handle->interface)) {
      notice(handle->interface + ": the interface is down");
      return CAN_NET_NOT_AVAILABLE;
    }
    ++handle->waitingReads;
    handle->wait(held, deadline);
    --handle->waitingReads;
    if (handle->closed) {
      return CAN_INVALID_HANDLE;
    }
    if (handle->breakSeq != breakSeen) {
      return CAN_RX_TIMEOUT;
    }
  }
}

}  // namespace

int32_t receiveFrames(const void* value, st_canmsg* frames, int32_t* count, bool mayWait) {
  return receiveInto(value, frames, count, mayWait);
}

int32_t receiveFdFrames(const void* value, st_canmsgfd* frames, int32_t* count, bool mayWait) {
  return receiveInto(value, frames, count, mayWait);
}

int32_t breakReception(const void* value) {
  const std::shared_ptr<Handle> handle = findHandle(value);
  if (handle == nullptr) {
    return CAN_INVALID_HANDLE;
  }
  const std::lock_guard<std::mutex> guard(handle->lock);
  if (handle->waitingReads > 0) {
    ++handle->breakSeq;
  } else {
    handle->breakPending = true;
  }
  handle->wake();
  return CAN_SUCCESS;
}

int32_t clearReception(const void* value) {
  const std::shared_ptr<Handle> handle = findHandle(value);
  if (handle == nullptr) {
    return CAN_INVALID_HANDLE;
  }
  const std::lock_guard<std::mutex> guard(handle->lock);
  handle->clear();
  return CAN_SUCCESS;
}

}  // namespace Vel::SocketCan
