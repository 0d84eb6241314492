#include <algorithm>
#include <cstdint>
#include <span>

#include <vel/CCanChannel.h>
#include "channel/channel_status.h"
#include "channel/scratch_records.h"
#include "driver/entry_points.h"
#include "types/conversions.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;
using Channel::allocateRecords;
using Channel::allocateRecordsToFill;

namespace {

// canWrite and canConfirmedTransmit share canSend's parameter list, canReadNoWait canRead's.
using SendEntry = Driver::PFN_canSend;
using ReadEntry = Driver::PFN_canRead;

// The driver reads and writes the caller's unsigned count as its signed one, bit for bit.
int32_t* asDriverCount(uint32_t* count) { return reinterpret_cast<int32_t*>(count); }

// A count beyond the span would make the driver read or fill elements that are not there.
bool fitsSpan(const uint32_t* count, std::size_t elements) {
  return count != nullptr && *count <= elements;
}

eErrorCodesCanChannel sendOne(SendEntry entry, void* handle, const CCMSG& message) {
  st_canmsg record;
  Types::toRecord(message, record);
  int32_t count = 1;  // whatever the driver leaves here is of no interest for one message
  return channelStatus(entry(handle, &record, &count));
}

// Sends the leading *count messages in one driver call; *count is the driver's count, so it
// holds what the driver left in it, after success and failure alike.
eErrorCodesCanChannel sendBatch(SendEntry entry, void* handle, std::span<const CCMSG> messages,
                                uint32_t* count) {
  if (!fitsSpan(count, messages.size())) {
    return CAN_INVALID_PARAMETER;
  }
  const uint32_t wanted = *count;
  const auto records = allocateRecordsToFill(wanted);
  if (!records) {
    return CAN_NO_MEMORY_AVAILABLE;
  }
  for (uint32_t i = 0; i < wanted; ++i) {
    Types::toRecord(messages[i], records[i]);
  }
  return channelStatus(entry(handle, records.get(), asDriverCount(count)));
}

// The conversion of a received record, and the driver's time stamp if the caller asked for it.
void receive(const st_canmsg& record, CCMSG& message, bool driverTimestamps) {
  Types::fromRecord(record, message);
  if (driverTimestamps) {
    message.set_Tstamp(record.tstamp);
  }
}

eErrorCodesCanChannel readOne(ReadEntry entry, void* handle, CCMSG& message,
                              bool driverTimestamps) {
  st_canmsg record{};
  int32_t count = 1;  // status 0 alone says that one message arrived
  const int32_t status = entry(handle, &record, &count);
  if (status == 0) {
    receive(record, message, driverTimestamps);
  }
  return channelStatus(status);
}

// Receives at most *count messages into the leading elements in one driver call; *count is the
// driver's count. After success it says how many elements were written: never more than were
// asked for, even if the driver claims more.
eErrorCodesCanChannel readBatch(ReadEntry entry, void* handle, std::span<CCMSG> messages,
                                uint32_t* count, bool driverTimestamps) {
  if (!fitsSpan(count, messages.size())) {
    return CAN_INVALID_PARAMETER;
  }
  const uint32_t wanted = *count;
  const auto records = allocateRecords(wanted);
  if (!records) {
    return CAN_NO_MEMORY_AVAILABLE;
  }
  const int32_t status = entry(handle, records.get(), asDriverCount(count));
  if (status != 0) {
    return channelStatus(status);
  }
#if defined(VEL_FUZZ_PLANTED_OOB)
  // Fuzzing self-check, never defined in a product build: one message too many when the driver
  // claims more than were asked for, so the hostile-driver fuzzer must report an overflow.
  const uint32_t delivered = std::min(*count, wanted + 1);
#else
  const uint32_t delivered = std::min(*count, wanted);
#endif
  for (uint32_t i = 0; i < delivered; ++i) {
    receive(records[i], messages[i], driverTimestamps);
  }
  *count = delivered;
  return CAN_SUCCESS;
}

}  // namespace

eErrorCodesCanChannel CCanChannel::CanSend(const CCMSG& cmsgMessage) {
  return sendOne(Driver::lpfncanSend, m_vpHandle, cmsgMessage);
}

eErrorCodesCanChannel CCanChannel::CanSend(std::span<const CCMSG> acmsgMessage, uint32_t& puiLen) {
  // The driver works on a copy, which comes back whatever the status.
  uint32_t count = puiLen;
  const eErrorCodesCanChannel status =
      sendBatch(Driver::lpfncanSend, m_vpHandle, acmsgMessage, &count);
  puiLen = count;
  return status;
}

eErrorCodesCanChannel CCanChannel::CanWrite(const CCMSG& cmsgMessage) {
  return sendOne(Driver::lpfncanWrite, m_vpHandle, cmsgMessage);
}

eErrorCodesCanChannel CCanChannel::CanWrite(std::span<const CCMSG> acmsgMessage, uint32_t* pulLen) {
  return sendBatch(Driver::lpfncanWrite, m_vpHandle, acmsgMessage, pulLen);
}

eErrorCodesCanChannel CCanChannel::CanConfirmedTransmit(const CCMSG& cmsgMessage) {
  return sendOne(Driver::lpfncanConfirmedTransmit, m_vpHandle, cmsgMessage);
}

eErrorCodesCanChannel CCanChannel::CanConfirmedTransmit(std::span<const CCMSG> acmsgMessage,
                                                        uint32_t* pulLen) {
  return sendBatch(Driver::lpfncanConfirmedTransmit, m_vpHandle, acmsgMessage, pulLen);
}

eErrorCodesCanChannel CCanChannel::CanRead(CCMSG& cmsgMessage) {
  if (m_bFdMode) {
    return CAN_INVALID_PARAMETER;  // the driver may hold an FD frame, which no CCMSG can take
  }
  return readOne(Driver::lpfncanRead, m_vpHandle, cmsgMessage, m_bDriverTimestamps);
}

eErrorCodesCanChannel CCanChannel::CanRead(std::span<CCMSG> acmsgMessage, uint32_t& puiLen) {
  if (m_bFdMode) {
    return CAN_INVALID_PARAMETER;
  }
  // The driver works on a copy, which comes back only after success: a failed read leaves the
  // count that was asked for.
  uint32_t count = puiLen;
  const eErrorCodesCanChannel status =
      readBatch(Driver::lpfncanRead, m_vpHandle, acmsgMessage, &count, m_bDriverTimestamps);
  if (status == CAN_SUCCESS) {
    puiLen = count;
  }
  return status;
}

eErrorCodesCanChannel CCanChannel::CanReadNoWait(CCMSG& acmsgMessage) {
  if (m_bFdMode) {
    return CAN_INVALID_PARAMETER;
  }
  return readOne(Driver::lpfncanReadNoWait, m_vpHandle, acmsgMessage, m_bDriverTimestamps);
}

eErrorCodesCanChannel CCanChannel::CanReadNoWait(std::span<CCMSG> acmsgMessage, uint32_t* pulLen) {
  if (m_bFdMode) {
    return CAN_INVALID_PARAMETER;
  }
  return readBatch(Driver::lpfncanReadNoWait, m_vpHandle, acmsgMessage, pulLen,
                   m_bDriverTimestamps);
}

eErrorCodesCanChannel CCanChannel::CanSetDriverTimestamps(bool bOn) {
  m_bDriverTimestamps = bOn;
  return CAN_SUCCESS;
}

bool CCanChannel::CanGetDriverTimestamps() const { return m_bDriverTimestamps; }

eErrorCodesCanChannel CCanChannel::CanBreakcanRead() {
  return channelStatus(Driver::lpfncanBreakcanRead(m_vpHandle));
}

eErrorCodesCanChannel CCanChannel::CanClearBuffer() {
  return channelStatus(Driver::lpfncanClearBuffer(m_vpHandle));
}

}  // namespace Vel::VelAPI_Interface
