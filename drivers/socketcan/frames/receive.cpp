#include <cerrno>
#include <type_traits>

#include "clock/driver_clock.h"
#include "config/notice.h"
#include "frames/frames.h"
#include "handles/handle_table.h"
#include "kit/arguments.h"
#include "kit/receive_loop.h"
#include "kit/status.h"

namespace Vel::SocketCan {

namespace {

// The handle's socket as the kit's receive loop reads it, with the handle's lock held; a read
// on an interface that is down waits for nothing.
template <typename Record>
class SocketSource {
 public:
  SocketSource(Handle& handle, std::unique_lock<std::mutex>& held, Record* frames, int32_t wanted)
      : handle_(handle), held_(held), frames_(frames), wanted_(wanted) {}

  int32_t take() {
    if (handle_.closed) {
      return CAN_INVALID_HANDLE;
    }
    delivered_ = handle_.take(frames_, wanted_);
    return delivered_;
  }
  int32_t delivered() const { return delivered_; }
  static uint64_t now() { return monotonicMicros(); }
  // One that goes down while the read waits wakes it with an error that take() then reports.
  int32_t mayWait() const {
    if (!interfaceUp(handle_.socket.fd(), handle_.interface)) {
      notice(handle_.interface + ": the interface is down");
      return CAN_NET_NOT_AVAILABLE;
    }
    return CAN_SUCCESS;
  }
  int32_t wait(uint64_t now, uint64_t deadline) {
    static_cast<void>(now);
    handle_.wait(held_, deadline);
    return handle_.closed ? CAN_INVALID_HANDLE : CAN_SUCCESS;
  }

 private:
  Handle& handle_;
  std::unique_lock<std::mutex>& held_;
  Record* frames_;
  int32_t wanted_;
  int32_t delivered_ = 0;
};
static_assert(Kit::kNoDeadline == kNoDeadline);

template <typename Record>
int32_t receiveInto(const void* value, Record* frames, int32_t* count, bool mayWait) {
  if (const int32_t status = Kit::Arguments::frameRequest(frames, count); status != CAN_SUCCESS) {
    return status;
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
  SocketSource<Record> source(*handle, held, frames, wanted);
  const int32_t status = Kit::receiveLoop(source, handle->reads, mayWait, handle->rxTimeoutMs);
  if (status == CAN_SUCCESS) {
    *count = source.delivered();
  }
  return status;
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
  Kit::breakReads(handle->reads);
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
