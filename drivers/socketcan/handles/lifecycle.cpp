#include "handles/lifecycle.h"

#include <atomic>
#include <mutex>

#include "handles/handle_table.h"
#include "kit/status.h"
#include "load/load_tap.h"
#include "nets/nets.h"

namespace Vel::SocketCan {

namespace {

std::atomic<bool> running{false};

}  // namespace

int32_t closeHandle(const void* value) {
  const std::shared_ptr<Handle> handle = removeHandle(value);
  if (handle == nullptr) {
    return CAN_INVALID_HANDLE;
  }
  {
    const std::lock_guard<std::mutex> guard(handle->lock);
    handle->closed = true;
    handle->wake();
  }
  setFilteredLoad(handle->netIndex, handle.get(), e_FILTERED_BUSLOAD_OFF, handle->filters);
  netClosed(handle->netIndex, value, handle->interface);
  if (openOnNet(handle->netIndex) == 0) {
    stopLoad(handle->netIndex);
  }
  return CAN_SUCCESS;
}

void closeAllHandles() {
  for (const std::shared_ptr<Handle>& handle : openHandles()) {
    closeHandle(handle->value);
  }
}

void setApiRunning(bool on) { running.store(on); }

bool apiRunning() { return running.load(); }

}  // namespace Vel::SocketCan
