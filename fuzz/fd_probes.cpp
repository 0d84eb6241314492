// The FD operations against the hostile driver. The channel stays in classic mode (no probe
// switches FD mode on, which would make the classic reads of the other probes refuse), so an
// FD frame is one that a send must refuse before the driver sees it.
#include <span>

#include <vel/CCMSGFD.h>

#include "probe_support.h"
#include "probes.h"

namespace Vel::Fuzz {

namespace {

constexpr std::size_t kLargestBatch = 48;

std::unique_ptr<CCMSGFD[]> sentinelFdMessages(std::size_t count) {
  auto messages = exactArray<CCMSGFD>(count);
  for (std::size_t i = 0; i < count; ++i) {
    fillSentinel(messages[i]);
  }
  return messages;
}

uint8_t flag(uint8_t flags, uint8_t bit) { return (flags & bit) != 0 ? 1 : 0; }

// A received message holds every value of its record, the time stamp too, each flag as 0 or 1.
bool holdsFdRecord(const CCMSGFD& message, const st_canmsgfd& record) {
  bool same = message.get_Id() == record.id && message.get_Len() == record.len &&
              message.get_MsgLost() == record.msgLost && message.get_Tstamp() == record.tstamp &&
              message.get_Extended() == flag(record.flags, 0x01) &&
              message.get_Remote() == flag(record.flags, 0x02) &&
              message.get_Fd() == flag(record.flags, 0x04) &&
              message.get_Brs() == flag(record.flags, 0x08) &&
              message.get_Esi() == flag(record.flags, 0x10);
  for (uint16_t k = 0; k < 64; ++k) {
    same = same && message.get_Data(k) == record.data[k];
  }
  return same;
}

// What a channel in classic mode sends: classic frames of at most 8 bytes without BRS.
bool sendableInClassicMode(const CCMSGFD& message) {
  return message.get_Fd() == 0 && message.get_Brs() == 0 && message.get_Len() <= 8;
}

// The record the driver must find: the message's values, its flags from Extended and Remote,
// zeros for what the receiver fills.
st_canmsgfd recordOf(const CCMSGFD& message) {
  st_canmsgfd record{};
  record.id = message.get_Id();
  record.len = message.get_Len();
  record.flags = static_cast<uint8_t>((message.get_Extended() != 0 ? 0x01 : 0) |
                                      (message.get_Remote() != 0 ? 0x02 : 0));
  for (uint16_t k = 0; k < 64; ++k) {
    record.data[k] = message.get_Data(k);
  }
  return record;
}

}  // namespace

void probeReceiveFdBatch(Session& session) {
  const bool noWait = session.input.ConsumeBool();
  const Export entry = noWait ? Export::canReadFdNoWait : Export::canReadFd;
  const auto read = [&](std::span<CCMSGFD> span, uint32_t* count) {
    return noWait ? session.channel.CanReadFdNoWait(span, count)
                  : session.channel.CanReadFd(span, count);
  };
  if (session.input.ConsumeIntegralInRange(0, 7) == 0) {
    auto messages = sentinelFdMessages(1);
    const auto before = bytesOf(messages[0]);
    VEL_FUZZ_CHECK(read(std::span(messages.get(), 1), nullptr) == CAN_INVALID_PARAMETER);
    VEL_FUZZ_CHECK(session.driver.answers().empty() && bytesOf(messages[0]) == before);
    return;
  }
  const auto size = session.input.ConsumeIntegralInRange<std::size_t>(0, kLargestBatch);
  const uint32_t asked = batchCount(session.input, size);
  auto messages = sentinelFdMessages(size);
  const auto before = sentinelFdMessages(size);
  uint32_t count = asked;
  const eErrorCodesCanChannel status = read(std::span(messages.get(), size), &count);

  const auto untouchedFrom = [&](std::size_t first) {
    for (std::size_t i = first; i < size; ++i) {
      VEL_FUZZ_CHECK(bytesOf(messages[i]) == bytesOf(before[i]));
    }
  };
  if (asked > size) {
    VEL_FUZZ_CHECK(session.driver.answers().empty());
    VEL_FUZZ_CHECK(status == CAN_INVALID_PARAMETER && count == asked);
    untouchedFrom(0);
    return;
  }
  const Answer& answer = onlyCall(session.driver, entry);
  VEL_FUZZ_CHECK(answer.countOnEntry == static_cast<int32_t>(asked));
  checkPassedThrough(status, answer);
  const auto left = static_cast<uint32_t>(*answer.countLeft);
  if (answer.status != 0) {
    untouchedFrom(0);
    VEL_FUZZ_CHECK(count == left);
    return;
  }
  const uint32_t delivered = std::min(left, asked);
  VEL_FUZZ_CHECK(count == delivered);
  const auto records = recordsAsLeft<st_canmsgfd>(answer, 1, asked);
  for (std::size_t i = 0; i < delivered; ++i) {
    VEL_FUZZ_CHECK(holdsFdRecord(messages[i], records[i]));
  }
  untouchedFrom(delivered);
}

void probeTransmitFdBatch(Session& session) {
  FuzzedDataProvider& input = session.input;
  const bool confirmed = input.ConsumeBool();
  const Export entry = confirmed ? Export::canConfirmedTransmitFd : Export::canSendFd;
  const auto size = input.ConsumeIntegralInRange<std::size_t>(0, kLargestBatch);
  const uint32_t asked = batchCount(input, size);
  auto messages = exactArray<CCMSGFD>(size);
  for (std::size_t i = 0; i < size; ++i) {
    std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(sizeof(CCMSGFD));
    bytes.resize(sizeof(CCMSGFD), kSentinel);
    std::memcpy(&messages[i], bytes.data(), sizeof(CCMSGFD));  // every byte pattern is a message
    if (input.ConsumeIntegralInRange(0, 7) != 0) {
      // Mostly a frame that can go, so that batches reach the driver.
      messages[i].set_Fd(0);
      messages[i].set_Brs(0);
      messages[i].set_Len(static_cast<uint8_t>(messages[i].get_Len() % 9));
    }
  }
  const std::span<const CCMSGFD> span(messages.get(), size);
  uint32_t count = asked;
  const eErrorCodesCanChannel status = confirmed
                                           ? session.channel.CanConfirmedTransmitFd(span, &count)
                                           : session.channel.CanSendFd(span, &count);
  if (asked > size) {
    VEL_FUZZ_CHECK(session.driver.answers().empty());
    VEL_FUZZ_CHECK(status == CAN_INVALID_PARAMETER && count == asked);
    return;
  }
  if (!std::all_of(messages.get(), messages.get() + asked, sendableInClassicMode)) {
    // One message that cannot go stops the batch before the driver.
    VEL_FUZZ_CHECK(session.driver.answers().empty());
    VEL_FUZZ_CHECK(status == CAN_INVALID_PARAMETER && count == asked);
    return;
  }
  const Answer& answer = onlyCall(session.driver, entry);
  VEL_FUZZ_CHECK(answer.countOnEntry == static_cast<int32_t>(asked));
  checkPassedThrough(status, answer);
  VEL_FUZZ_CHECK(count == static_cast<uint32_t>(*answer.countLeft));
  VEL_FUZZ_CHECK(answer.received.size() == asked * sizeof(st_canmsgfd));
  for (std::size_t i = 0; i < asked; ++i) {
    const st_canmsgfd expected = recordOf(messages[i]);
    VEL_FUZZ_CHECK(std::memcmp(answer.received.data() + i * sizeof(st_canmsgfd), &expected,
                               sizeof(st_canmsgfd)) == 0);
  }
}

}  // namespace Vel::Fuzz
