// FD mode of a handle and the data bit rate of its net.
#include <cerrno>

#include "config/notice.h"
#include "frames/frames.h"
#include "handles/handle_call.h"
#include "handles/handle_table.h"
#include "kit/status.h"
#include "link/link_info.h"
#include "nets/nets.h"

namespace Vel::SocketCan {

namespace {

// A controller's interface has rates of its own; vcan has none and takes what it is told.
bool hasRates(const LinkInfo& link) { return link.bitRate != 0 || link.kind == "can"; }

int32_t setDataBitRate(Handle& handle, const LinkInfo& link, uint32_t dataBitRate) {
  if (!hasRates(link)) {
    if (dataBitRate < bitRateOfNet(handle.netIndex, link) || dataBitRate > kMaxDataBitRate) {
      return CAN_INVALID_PARAMETER;
    }
    setNominalDataBitRate(handle.netIndex, dataBitRate);
    return CAN_SUCCESS;
  }
  if (link.fdMode && link.dataBitRate == dataBitRate) {
    return CAN_SUCCESS;
  }
  const int32_t status =
      setTiming(handle.interface, handle.ifindex, TimingChange{link.bitRate, dataBitRate});
  if (status == CAN_SUCCESS) {
    forgetDownAndUp(handle.netIndex);
  }
  return status;
}

}  // namespace

int32_t setFdMode(const void* value, bool on, uint32_t dataBitRate) {
  return withHandleUnlocked(value, [&](Handle& handle) -> int32_t {
    LinkInfo link;
    if (const int32_t status = queryLink(handle.interface, link); status != CAN_SUCCESS) {
      return status;
    }
    if (!link.found) {
      notice(handle.interface + ": the interface is gone");
      return CAN_NET_NOT_AVAILABLE;
    }
    // An interface that carries classic frames only stays so: vcan until its MTU is raised, which
    // is the system's to do.
    if (on && !hasRates(link) && !carriesFd(link)) {
      return CAN_NOT_SUPPORTED;
    }
    if (dataBitRate != 0) {
      if (const int32_t status = setDataBitRate(handle, link, dataBitRate); status != CAN_SUCCESS) {
        return status;
      }
      if (hasRates(link) && queryLink(handle.interface, link) != CAN_SUCCESS) {
        return CAN_DRIVER_ERROR;
      }
    }
    if (on && !carriesFd(link)) {
      return CAN_NOT_SUPPORTED;
    }
    const std::lock_guard<std::mutex> guard(handle.lock);
    if (handle.closed) {
      return CAN_INVALID_HANDLE;
    }
    if (handle.fdMode != on) {
      if (!handle.socket.setFdFrames(on)) {
        return handle.socketFailure(errno);
      }
      handle.fdMode = on;
    }
    return CAN_SUCCESS;
  });
}

int32_t getFdMode(const void* value, uint8_t* on, uint32_t* dataBitRate) {
  if (on == nullptr || dataBitRate == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  return withHandleUnlocked(value, [&](Handle& handle) -> int32_t {
    LinkInfo link;
    if (const int32_t status = queryLink(handle.interface, link); status != CAN_SUCCESS) {
      return status;
    }
    const std::lock_guard<std::mutex> guard(handle.lock);
    if (handle.closed) {
      return CAN_INVALID_HANDLE;
    }
    *on = handle.fdMode ? 1 : 0;
    *dataBitRate = dataBitRateOfNet(handle.netIndex, link);
    return CAN_SUCCESS;
  });
}

}  // namespace Vel::SocketCan
