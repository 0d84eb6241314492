#include <span>

#include "probe_support.h"
#include "probes.h"

namespace Vel::Fuzz {

namespace {

constexpr std::size_t kLargestBuffer = 96;
constexpr std::size_t kFrameBytes = 8;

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

}  // namespace Vel::Fuzz
