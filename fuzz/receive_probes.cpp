#include <span>

#include "probe_support.h"
#include "probes.h"

namespace Vel::Fuzz {

namespace {

constexpr std::size_t kLargestBatch = 48;

// Sentinel messages that differ from each other, so that a message landing in the wrong
// element shows as well.
std::unique_ptr<CCMSG[]> sentinelMessages(std::size_t count) {
  auto messages = exactArray<CCMSG>(count);
  for (std::size_t i = 0; i < count; ++i) {
    fillSentinel(messages[i]);
    messages[i].set_Tstamp(0x7E570000u + static_cast<uint32_t>(i));
  }
  return messages;
}

}  // namespace

void probeReceiveBatch(Session& session) {
  const bool noWait = session.input.ConsumeBool();
  if (noWait && session.input.ConsumeIntegralInRange(0, 7) == 0) {
    // No count to say how many may come: refused, and the driver is not asked.
    auto messages = sentinelMessages(1);
    const auto before = bytesOf(messages[0]);
    const std::span<CCMSG> span(messages.get(), 1);
    VEL_FUZZ_CHECK(session.channel.CanReadNoWait(span, nullptr) == CAN_INVALID_PARAMETER);
    VEL_FUZZ_CHECK(session.driver.answers().empty() && bytesOf(messages[0]) == before);
    return;
  }
  const Export entry = noWait ? Export::canReadNoWait : Export::canRead;
  const auto size = session.input.ConsumeIntegralInRange<std::size_t>(0, kLargestBatch);
  const uint32_t asked = batchCount(session.input, size);
  auto messages = sentinelMessages(size);
  const auto before = sentinelMessages(size);
  const std::span<CCMSG> span(messages.get(), size);

  uint32_t count = asked;
  const eErrorCodesCanChannel status =
      noWait ? session.channel.CanReadNoWait(span, &count) : session.channel.CanRead(span, count);

  const auto untouchedFrom = [&](std::size_t first) {
    for (std::size_t i = first; i < size; ++i) {
      VEL_FUZZ_CHECK(bytesOf(messages[i]) == bytesOf(before[i]));
    }
  };
  if (asked > size) {
    // The driver would fill elements that are not there: refused before any call.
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
    // CanRead works on a copy it hands back only after success; CanReadNoWait lends the
    // caller's own variable.
    VEL_FUZZ_CHECK(count == (noWait ? left : asked));
    return;
  }
  // Never more than were asked for, whatever count the driver claims.
  const uint32_t delivered = std::min(left, asked);
  VEL_FUZZ_CHECK(count == delivered);
  const auto records = recordsAsLeft<st_canmsg>(answer, 1, asked);
  for (std::size_t i = 0; i < delivered; ++i) {
    VEL_FUZZ_CHECK(holdsRecord(messages[i], records[i], before[i].get_Tstamp()));
  }
  untouchedFrom(delivered);
}

void probeReceiveOne(Session& session) {
  const bool noWait = session.input.ConsumeBool();
  const Export entry = noWait ? Export::canReadNoWait : Export::canRead;
  CCMSG message;
  fillSentinel(message);
  const auto before = bytesOf(message);
  const uint32_t keptTstamp = message.get_Tstamp();

  const eErrorCodesCanChannel status =
      noWait ? session.channel.CanReadNoWait(message) : session.channel.CanRead(message);

  const Answer& answer = onlyCall(session.driver, entry);
  VEL_FUZZ_CHECK(answer.countOnEntry == 1);
  checkPassedThrough(status, answer);
  if (answer.status != 0) {
    VEL_FUZZ_CHECK(bytesOf(message) == before);
    return;
  }
  // Status 0 alone says one message came, whatever count the driver left.
  const auto record = recordsAsLeft<st_canmsg>(answer, 1, 1).front();
  VEL_FUZZ_CHECK(holdsRecord(message, record, keptTstamp));
}

}  // namespace Vel::Fuzz
