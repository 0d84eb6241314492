#include <span>

#include "probe_support.h"
#include "probes.h"

namespace Vel::Fuzz {

namespace {

constexpr std::size_t kLargestBuffer = 96;
constexpr std::size_t kLargestStream = 40;
constexpr std::size_t kFrameBytes = 8;

// The marks of a frame in its remote byte.
constexpr uint8_t kFrameFlag = 0x80;
constexpr uint8_t kFirstFlag = 0x01;
constexpr uint8_t kLastFlag = 0x02;

// The length to ask for: mostly one the buffer may take, sometimes any.
uint32_t wantedLength(FuzzedDataProvider& input, std::size_t size) {
  return input.ConsumeIntegralInRange(0, 5) == 0
             ? input.ConsumeIntegral<uint32_t>()
             : input.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(size));
}

}  // namespace

void probeReadKLine(Session& session) {
  const auto size = session.input.ConsumeIntegralInRange<std::size_t>(0, kLargestBuffer);
  const uint32_t wanted = wantedLength(session.input, size);
  auto buffer = exactArray<uint8_t>(size);
  std::memset(buffer.get(), kSentinel, size);

  uint32_t length = wanted;
  const eErrorCodesCanChannel status =
      session.channel.CanReadKLine(std::span<uint8_t>(buffer.get(), size), &length);

  const HostileDriver& driver = session.driver;
  const auto untouchedFrom = [&](std::size_t first) {
    for (std::size_t i = first; i < size; ++i) {
      VEL_FUZZ_CHECK(buffer[i] == kSentinel);
    }
  };
  if (wanted == 0) {
    VEL_FUZZ_CHECK(driver.answers().empty() && status == CAN_SUCCESS && length == 0);
    untouchedFrom(0);
    return;
  }
  // Room for the wanted length plus the most a last frame taken whole brings beyond it.
  if (size < std::size_t{wanted} + kFrameBytes - 1) {
    VEL_FUZZ_CHECK(driver.answers().empty() && status == CAN_INVALID_PARAMETER);
    VEL_FUZZ_CHECK(length == wanted);
    untouchedFrom(0);
    return;
  }

  // Replays the frames: one record, zeroed once and reused, so a call that writes nothing
  // leaves the previous frame in it. Reading stops at the first failure or once enough came.
  st_canmsg frame{};
  std::vector<uint8_t> expected;
  int32_t lastStatus = 0;
  const std::vector<Answer>& answers = driver.answers();
  VEL_FUZZ_CHECK(!answers.empty());
  for (std::size_t k = 0; k < answers.size(); ++k) {
    const Answer& answer = answers[k];
    VEL_FUZZ_CHECK(answer.entry == Export::canRead && answer.countOnEntry == 1);
    VEL_FUZZ_CHECK(expected.size() < wanted);  // no call once enough had come
    if (const auto written = answer.written<st_canmsg>(1)) {
      frame = *written;
    }
    lastStatus = answer.status;
    if (answer.status != 0) {
      VEL_FUZZ_CHECK(k + 1 == answers.size());
      break;
    }
    const std::size_t bytes = std::min<std::size_t>(frame.len, kFrameBytes);
    expected.insert(expected.end(), frame.data, frame.data + bytes);
  }
  VEL_FUZZ_CHECK(lastStatus != 0 || expected.size() >= wanted);
  checkPassedThrough(status, answers.back());
  VEL_FUZZ_CHECK(length == expected.size());
  VEL_FUZZ_CHECK(std::equal(expected.begin(), expected.end(), buffer.get()));
  untouchedFrom(expected.size());
}

void probeSendKLine(Session& session) {
  FuzzedDataProvider& input = session.input;
  const auto size = input.ConsumeIntegralInRange<std::size_t>(0, kLargestStream);
  // Mostly a length the stream holds, sometimes one just beyond it.
  const uint32_t length =
      input.ConsumeIntegralInRange(0, 5) == 0
          ? static_cast<uint32_t>(size) + input.ConsumeIntegralInRange(1u, 9u)
          : input.ConsumeIntegralInRange<uint32_t>(0, static_cast<uint32_t>(size));
  auto stream = exactArray<uint8_t>(size);
  for (std::size_t i = 0; i < size; ++i) {
    stream[i] = input.ConsumeIntegral<uint8_t>();
  }

  const eErrorCodesCanChannel status =
      session.channel.CanSendKLine(std::span<const uint8_t>(stream.get(), size), length);

  const std::vector<Answer>& answers = session.driver.answers();
  if (length == 0 || length > size) {
    // Nothing to send, or more than the stream holds: no frame leaves.
    VEL_FUZZ_CHECK(answers.empty());
    VEL_FUZZ_CHECK(status == (length == 0 ? CAN_SUCCESS : CAN_INVALID_PARAMETER));
    return;
  }
  // Frames of 8 bytes, the last of the rest, one record each; the first failure ends the stream.
  const std::size_t frames = (length + kFrameBytes - 1) / kFrameBytes;
  VEL_FUZZ_CHECK(!answers.empty() && answers.size() <= frames);
  for (std::size_t k = 0; k < answers.size(); ++k) {
    const Answer& answer = answers[k];
    const bool last = k + 1 == frames;
    VEL_FUZZ_CHECK(answer.entry == (last ? Export::canConfirmedTransmit : Export::canSend));
    VEL_FUZZ_CHECK(answer.countOnEntry == 1 && answer.received.size() == sizeof(st_canmsg));
    VEL_FUZZ_CHECK(k + 1 == answers.size() || answer.status == 0);
    st_canmsg frame;
    std::memcpy(&frame, answer.received.data(), sizeof(frame));
    const std::size_t bytes = last ? length - k * kFrameBytes : kFrameBytes;
    const uint8_t flags =
        static_cast<uint8_t>(kFrameFlag | (k == 0 ? kFirstFlag : 0) | (last ? kLastFlag : 0));
    VEL_FUZZ_CHECK(frame.id == 0 && frame.msgLost == 0 && frame.extended == 0 &&
                   frame.tstamp == 0 && frame.len == bytes && frame.remote == flags);
    VEL_FUZZ_CHECK(std::equal(frame.data, frame.data + bytes, stream.get() + k * kFrameBytes));
  }
  VEL_FUZZ_CHECK(answers.size() == frames || answers.back().status != 0);
  checkPassedThrough(status, answers.back());
}

}  // namespace Vel::Fuzz
