#include <span>

#include "probe_support.h"
#include "probes.h"

namespace Vel::Fuzz {

namespace {

constexpr std::size_t kLargestBatch = 48;

// What the driver must find for one message: its values, zeros for what the driver fills.
st_canmsg recordOf(const CCMSG& message) {
  st_canmsg record{};
  record.id = message.get_Id();
  record.len = message.get_Len();
  record.extended = message.get_Extended();
  record.remote = message.get_Remote();
  for (uint16_t k = 0; k < 8; ++k) {
    record.data[k] = message.get_Data(k);
  }
  return record;
}

}  // namespace

void probeTransmitBatch(Session& session) {
  FuzzedDataProvider& input = session.input;
  const int kind = input.ConsumeIntegralInRange(0, 2);
  const Export entry = kind == 0   ? Export::canSend
                       : kind == 1 ? Export::canWrite
                                   : Export::canConfirmedTransmit;
  const auto size = input.ConsumeIntegralInRange<std::size_t>(0, kLargestBatch);
  const uint32_t asked = batchCount(input, size);
  auto messages = exactArray<CCMSG>(size);
  for (std::size_t i = 0; i < size; ++i) {
    std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(sizeof(CCMSG));
    bytes.resize(sizeof(CCMSG), kSentinel);
    std::memcpy(&messages[i], bytes.data(), sizeof(CCMSG));  // every byte pattern is a message
  }
  const std::span<const CCMSG> span(messages.get(), size);

  if (kind != 0 && input.ConsumeIntegralInRange(0, 7) == 0) {
    // No count to say how many to send: refused, and the driver is not asked.
    const auto status = kind == 1 ? session.channel.CanWrite(span, nullptr)
                                  : session.channel.CanConfirmedTransmit(span, nullptr);
    VEL_FUZZ_CHECK(status == CAN_INVALID_PARAMETER && session.driver.answers().empty());
    return;
  }

  uint32_t count = asked;
  eErrorCodesCanChannel status = CAN_SUCCESS;
  switch (kind) {
    case 0:
      status = session.channel.CanSend(span, count);
      break;
    case 1:
      status = session.channel.CanWrite(span, &count);
      break;
    default:
      status = session.channel.CanConfirmedTransmit(span, &count);
      break;
  }

  if (asked > size) {
    // The driver would read elements that are not there: refused before any call.
    VEL_FUZZ_CHECK(session.driver.answers().empty());
    VEL_FUZZ_CHECK(status == CAN_INVALID_PARAMETER && count == asked);
    return;
  }
  const Answer& answer = onlyCall(session.driver, entry);
  VEL_FUZZ_CHECK(answer.countOnEntry == static_cast<int32_t>(asked));
  checkPassedThrough(status, answer);
  // The driver's count comes back after success and failure alike.
  VEL_FUZZ_CHECK(count == static_cast<uint32_t>(*answer.countLeft));
  VEL_FUZZ_CHECK(answer.received.size() == asked * sizeof(st_canmsg));
  for (std::size_t i = 0; i < asked; ++i) {
    const st_canmsg expected = recordOf(messages[i]);
    VEL_FUZZ_CHECK(std::memcmp(answer.received.data() + i * sizeof(st_canmsg), &expected,
                               sizeof(st_canmsg)) == 0);
  }
}

}  // namespace Vel::Fuzz
