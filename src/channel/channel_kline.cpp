#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include <vel/CCanChannel.h>
#include "channel/channel_status.h"
#include "driver/entry_points.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;

namespace {

// The K-Line unit reassembles the stream from these marks in each frame's remote byte.
constexpr uint8_t KLINE_FLAG_FRAME = 0x80;
constexpr uint8_t KLINE_FLAG_FIRST = 0x01;
constexpr uint8_t KLINE_FLAG_LAST = 0x02;

constexpr std::size_t kFrameBytes = sizeof(st_canmsg{}.data);

}  // namespace

eErrorCodesCanChannel CCanChannel::CanSendKLine(std::span<const uint8_t> arrData, uint32_t ulLen) {
  if (ulLen == 0) {
    return CAN_SUCCESS;
  }
  if (arrData.size() < ulLen) {
    return CAN_INVALID_PARAMETER;
  }
  st_canmsg frame{};
  std::size_t remaining = ulLen;
  std::size_t position = 0;
  bool first = true;
  for (;;) {
    frame.id = 0;
    frame.msgLost = 0;
    frame.extended = 0;
    frame.tstamp = 0;
    const bool last = remaining <= kFrameBytes;
    const std::size_t bytes = last ? remaining : kFrameBytes;
    std::copy_n(arrData.data() + position, bytes, frame.data);
    position += bytes;
    remaining -= bytes;
    frame.len = static_cast<uint8_t>(bytes);
    uint8_t flags = KLINE_FLAG_FRAME;
    if (first) {
      flags |= KLINE_FLAG_FIRST;
    }
    if (last) {
      flags |= KLINE_FLAG_LAST;
    }
    frame.remote = flags;
    // The last frame is confirmed, so the call returns only once the whole stream is out.
    int32_t count = 1;
    const int32_t status = last ? Driver::lpfncanConfirmedTransmit(m_vpHandle, &frame, &count)
                                : Driver::lpfncanSend(m_vpHandle, &frame, &count);
    if (status != 0 || remaining == 0) {
      return channelStatus(status);
    }
    first = false;
  }
}

eErrorCodesCanChannel CCanChannel::CanReadKLine(std::span<uint8_t> arrData, uint32_t* pulLen) {
  if (pulLen == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  const uint32_t wanted = *pulLen;
  if (wanted == 0) {
    *pulLen = 0;
    return CAN_SUCCESS;
  }
  // Frames are taken whole, so up to one frame less one byte may arrive beyond the wanted length.
  if (arrData.size() < wanted || arrData.size() - wanted < kFrameBytes - 1) {
    return CAN_INVALID_PARAMETER;
  }
  st_canmsg frame{};
  std::size_t received = 0;
  int32_t status = 0;
  while (received < wanted) {
    int32_t count = 1;
    status = Driver::lpfncanRead(m_vpHandle, &frame, &count);
    if (status != 0) {
      break;
    }
    // A length above 8 still brings only the record's eight data bytes.
    const std::size_t bytes = std::min<std::size_t>(frame.len, kFrameBytes);
    std::copy_n(frame.data, bytes, arrData.data() + received);
    received += bytes;
  }
  *pulLen = static_cast<uint32_t>(received);
  return channelStatus(status);
}

}  // namespace Vel::VelAPI_Interface
