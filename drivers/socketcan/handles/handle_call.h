#pragma once

#include <memory>
#include <mutex>

#include "handles/handle_table.h"
#include "kit/status.h"

// A call on an open handle of this process, with its lock held: any other value is
// CAN_INVALID_HANDLE.
namespace Vel::SocketCan {

template <typename Work>
int32_t withHandle(const void* value, Work&& work) {
  const std::shared_ptr<Handle> handle = findHandle(value);
  if (handle == nullptr) {
    return CAN_INVALID_HANDLE;
  }
  const std::lock_guard<std::mutex> guard(handle->lock);
  if (handle->closed) {
    return CAN_INVALID_HANDLE;
  }
  return work(*handle);
}

// The same without the lock, for calls that ask the kernel (netlink) and take the lock only
// for what they change.
template <typename Work>
int32_t withHandleUnlocked(const void* value, Work&& work) {
  const std::shared_ptr<Handle> handle = findHandle(value);
  if (handle == nullptr) {
    return CAN_INVALID_HANDLE;
  }
  return work(*handle);
}

}  // namespace Vel::SocketCan
