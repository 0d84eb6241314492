#include <algorithm>
#include <cstdint>
#include <span>

#include <vel/CCanChannel.h>
#include "abi/fd_frame_rules.h"
#include "channel/channel_status.h"
#include "channel/scratch_records.h"
#include "driver/entry_points.h"
#include "types/conversions.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;

namespace {

// canConfirmedTransmitFd shares canSendFd's parameter list, canReadFdNoWait canReadFd's.
using SendFdEntry = Driver::PFN_canSendFd;
using ReadFdEntry = Driver::PFN_canReadFd;

int32_t* asDriverCount(uint32_t* count) { return reinterpret_cast<int32_t*>(count); }

bool fitsSpan(const uint32_t* count, std::size_t elements) {
  return count != nullptr && *count <= elements;
}

// An entry is null when the driver lacks the FD exports (the maker's has none): every FD
// operation then answers CAN_NOT_SUPPORTED before it looks at anything else.
eErrorCodesCanChannel sendOne(SendFdEntry entry, void* handle, const CCMSGFD& message,
                              bool fdMode) {
  if (entry == nullptr) {
    return CAN_NOT_SUPPORTED;
  }
  st_canmsgfd record;
  Types::toRecord(message, record);
  if (!Abi::fdRecordSendable(record, fdMode)) {
    return CAN_INVALID_PARAMETER;
  }
  int32_t count = 1;
  return channelStatus(entry(handle, &record, &count));
}

// Every message is converted and checked before the driver sees any, so a batch with one
// message that cannot be sent sends nothing.
eErrorCodesCanChannel sendBatch(SendFdEntry entry, void* handle, std::span<const CCMSGFD> messages,
                                uint32_t* count, bool fdMode) {
  if (entry == nullptr) {
    return CAN_NOT_SUPPORTED;
  }
  if (!fitsSpan(count, messages.size())) {
    return CAN_INVALID_PARAMETER;
  }
  const uint32_t wanted = *count;
  const auto records = Channel::allocateRecordsToFill<st_canmsgfd>(wanted);
  if (!records) {
    return CAN_NO_MEMORY_AVAILABLE;
  }
  for (uint32_t i = 0; i < wanted; ++i) {
    Types::toRecord(messages[i], records[i]);
    if (!Abi::fdRecordSendable(records[i], fdMode)) {
      return CAN_INVALID_PARAMETER;
    }
  }
  return channelStatus(entry(handle, records.get(), asDriverCount(count)));
}

eErrorCodesCanChannel readOne(ReadFdEntry entry, void* handle, CCMSGFD& message) {
  if (entry == nullptr) {
    return CAN_NOT_SUPPORTED;
  }
  st_canmsgfd record{};
  int32_t count = 1;
  const int32_t status = entry(handle, &record, &count);
  if (status == 0) {
    Types::fromRecord(record, message);
  }
  return channelStatus(status);
}

// As the classic batch read: never more elements written than were asked for, and *count says
// how many after success.
eErrorCodesCanChannel readBatch(ReadFdEntry entry, void* handle, std::span<CCMSGFD> messages,
                                uint32_t* count) {
  if (entry == nullptr) {
    return CAN_NOT_SUPPORTED;
  }
  if (!fitsSpan(count, messages.size())) {
    return CAN_INVALID_PARAMETER;
  }
  const uint32_t wanted = *count;
  const auto records = Channel::allocateRecords<st_canmsgfd>(wanted);
  if (!records) {
    return CAN_NO_MEMORY_AVAILABLE;
  }
  const int32_t status = entry(handle, records.get(), asDriverCount(count));
  if (status != 0) {
    return channelStatus(status);
  }
  const uint32_t delivered = std::min(*count, wanted);
  for (uint32_t i = 0; i < delivered; ++i) {
    Types::fromRecord(records[i], messages[i]);
  }
  *count = delivered;
  return CAN_SUCCESS;
}

}  // namespace

eErrorCodesCanChannel CCanChannel::CanSetFdMode(bool bOn, uint32_t ulDataBitRate) {
  if (Driver::lpfncanSetFdMode == nullptr) {
    return CAN_NOT_SUPPORTED;
  }
  const int32_t status = Driver::lpfncanSetFdMode(m_vpHandle, bOn ? 1 : 0, ulDataBitRate);
  if (status == 0) {
    m_bFdMode = bOn;
  }
  return channelStatus(status);
}

eErrorCodesCanChannel CCanChannel::CanGetFdMode(bool* pbOn, uint32_t* pulDataBitRate) {
  if (Driver::lpfncanGetFdMode == nullptr) {
    return CAN_NOT_SUPPORTED;
  }
  if (pbOn == nullptr || pulDataBitRate == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  uint8_t on = 0;
  uint32_t rate = 0;
  const int32_t status = Driver::lpfncanGetFdMode(m_vpHandle, &on, &rate);
  if (status == 0) {
    *pbOn = on != 0;
    *pulDataBitRate = rate;
  }
  return channelStatus(status);
}

eErrorCodesCanChannel CCanChannel::CanSendFd(const CCMSGFD& cmsgMessage) {
  return sendOne(Driver::lpfncanSendFd, m_vpHandle, cmsgMessage, m_bFdMode);
}

eErrorCodesCanChannel CCanChannel::CanSendFd(std::span<const CCMSGFD> acmsgMessage,
                                             uint32_t* pulLen) {
  return sendBatch(Driver::lpfncanSendFd, m_vpHandle, acmsgMessage, pulLen, m_bFdMode);
}

eErrorCodesCanChannel CCanChannel::CanConfirmedTransmitFd(const CCMSGFD& cmsgMessage) {
  return sendOne(Driver::lpfncanConfirmedTransmitFd, m_vpHandle, cmsgMessage, m_bFdMode);
}

eErrorCodesCanChannel CCanChannel::CanConfirmedTransmitFd(std::span<const CCMSGFD> acmsgMessage,
                                                          uint32_t* pulLen) {
  return sendBatch(Driver::lpfncanConfirmedTransmitFd, m_vpHandle, acmsgMessage, pulLen, m_bFdMode);
}

eErrorCodesCanChannel CCanChannel::CanReadFd(CCMSGFD& cmsgMessage) {
  return readOne(Driver::lpfncanReadFd, m_vpHandle, cmsgMessage);
}

eErrorCodesCanChannel CCanChannel::CanReadFd(std::span<CCMSGFD> acmsgMessage, uint32_t* pulLen) {
  return readBatch(Driver::lpfncanReadFd, m_vpHandle, acmsgMessage, pulLen);
}

eErrorCodesCanChannel CCanChannel::CanReadFdNoWait(CCMSGFD& cmsgMessage) {
  return readOne(Driver::lpfncanReadFdNoWait, m_vpHandle, cmsgMessage);
}

eErrorCodesCanChannel CCanChannel::CanReadFdNoWait(std::span<CCMSGFD> acmsgMessage,
                                                   uint32_t* pulLen) {
  return readBatch(Driver::lpfncanReadFdNoWait, m_vpHandle, acmsgMessage, pulLen);
}

}  // namespace Vel::VelAPI_Interface
