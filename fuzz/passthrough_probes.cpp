/*
 * Each probe here draws an operation and its arguments from the fuzz input, makes one call on the
 * channel under test, and compares the outcome with the one answer the fake driver recorded. The
 * status must come back unchanged, the arguments must have arrived as given, and the caller's
 * memory must match the recorded writes byte for byte. This relies on the answers being cleared
 * before each probe, since a second recorded call fails the check. Neither probe changes the
 * session's handle or net.
 */
#include "probe_support.h"
#include "probes.h"

// Operations that hand the caller's pointers to the driver: the driver writes through them,
// the library itself writes nothing, whatever the status. A value the fake wrote showing up
// in the caller's variable proves the pointer went through unchanged.
namespace Vel::Fuzz {

namespace {

// The caller's variable on the heap, exactly its size, holding the sentinel.
template <typename T>
std::unique_ptr<T[]> sentinelVariable() {
  // A heap array of one element, not a local, lets ASan report a write wider than T. Its content
  // is indeterminate until the fill.
  auto variable = exactArray<T>(1);
  fillSentinel(variable[0]);
  return variable;
}

// The variable holds what the fake wrote through `parameter`, or the sentinel if it wrote
// nothing.
template <typename T>
void checkLeftByDriver(const Answer& answer, std::size_t parameter, const T& variable) {
  // For uint32_t the fallback is 0x5A5A5A5A. A recorded write whose size differs from sizeof(T)
  // also counts as none, so the sentinel is expected then too.
  T expected;
  fillSentinel(expected);
  VEL_FUZZ_CHECK(variable == answer.written<T>(parameter).value_or(expected));
}

}  // namespace

// Parameter positions below count in the driver export's list, not in the channel method's.
void probePassedPointers(Session& session) {
  VelAPI_Interface::CCanChannel& channel = session.channel;
  const HostileDriver& driver = session.driver;
  auto first = sentinelVariable<uint32_t>();
  auto wide = sentinelVariable<uint64_t>();
  auto wideSecond = sentinelVariable<uint64_t>();
  auto counter = sentinelVariable<int64_t>();

  switch (session.input.ConsumeIntegralInRange(0, 7)) {
    case 0: {
      const auto status = channel.CanGetIdOffset(first.get());
      const Answer& answer = onlyCall(driver, Export::canGetIdOffset);
      checkPassedThrough(status, answer);
      checkLeftByDriver(answer, 1, first[0]);
      break;
    }
    case 1: {
      const auto kind = static_cast<eTimeoutTypes>(session.input.ConsumeIntegral<int32_t>());
      const auto status = channel.CanGetTimeout(kind, first.get());
      const Answer& answer = onlyCall(driver, Export::canGetTimeout);
      checkPassedThrough(status, answer);
      // Receive is kind 0; every other value asks for the transmit time-out, kind 1.
      VEL_FUZZ_CHECK(answer.values == std::vector<int64_t>{kind == TIMEOUT_TYPE_RX ? 0 : 1});
      checkLeftByDriver(answer, 2, first[0]);
      break;
    }
    case 2: {
      const auto status = channel.CanGetSyncTimer(first.get(), counter.get());
      const Answer& answer = onlyCall(driver, Export::canGetSyncTimer);
      checkPassedThrough(status, answer);
      checkLeftByDriver(answer, 1, first[0]);
      checkLeftByDriver(answer, 2, counter[0]);
      break;
    }
    case 3: {
      // The outputs sit at positions 0 and 1 here. Two separate variables make swapped pointers
      // show whenever the written values differ.
      const auto status = channel.CanGetSystemTime(wide.get(), wideSecond.get());
      const Answer& answer = onlyCall(driver, Export::canGetSystemTime);
      checkPassedThrough(status, answer);
      checkLeftByDriver(answer, 0, wide[0]);
      checkLeftByDriver(answer, 1, wideSecond[0]);
      break;
    }
    case 4: {
      const auto status = channel.CanGetDiffTimeLastFrame(first.get());
      const Answer& answer = onlyCall(driver, Export::canGetDiffTimeLastFrame);
      checkPassedThrough(status, answer);
      checkLeftByDriver(answer, 1, first[0]);
      break;
    }
    case 5: {
      const auto status = channel.CanGetNumberOfConnectedDevices(first.get());
      const Answer& answer = onlyCall(driver, Export::canGetNumberOfConnectedDevices);
      checkPassedThrough(status, answer);
      // The count is recorded in countLeft, not looked up among the writes, so this holds even if
      // the fake left it untouched. The cast compares bit patterns: -1 matches 0xFFFFFFFF.
      VEL_FUZZ_CHECK(first[0] == static_cast<uint32_t>(*answer.countLeft));
      break;
    }
    case 6: {
      const auto area = session.input.ConsumeIntegral<uint32_t>();
      const auto status = channel.CanGetEepromAccess(area, first.get());
      const Answer& answer = onlyCall(driver, Export::canGetEepromAccess);
      checkPassedThrough(status, answer);
      // The area is expected zero-extended: 0xFFFFFFFF must be recorded as 4294967295, not -1.
      VEL_FUZZ_CHECK(answer.values == std::vector<int64_t>{area});
      checkLeftByDriver(answer, 2, first[0]);
      break;
    }
    default: {
      const auto status = channel.CanInstruction(first.get());
      const Answer& answer = onlyCall(driver, Export::canInstruction);
      checkPassedThrough(status, answer);
      checkLeftByDriver(answer, 1, first[0]);
      break;
    }
  }
}

void probeEeprom(Session& session) {
  constexpr uint32_t kLargestQuantity = 64;
  const auto address = session.input.ConsumeIntegral<uint32_t>();
  // Zero is a valid draw: the buffer then has no elements, and touching even one byte is an error.
  const auto quantity = session.input.ConsumeIntegralInRange<uint32_t>(0, kLargestQuantity);
  auto buffer = exactArray<uint8_t>(quantity);
  // Unlike the area above, these are expected sign-extended: address 0xFFFFFFFF is recorded as -1.
  const std::vector<int64_t> expectedValues = {static_cast<int32_t>(address),
                                               static_cast<int32_t>(quantity)};
  if (session.input.ConsumeBool()) {
    for (uint32_t i = 0; i < quantity; ++i) {
      buffer[i] = session.input.ConsumeIntegral<uint8_t>();
    }
    const auto status = session.channel.CanWriteEeprom(address, quantity, buffer.get());
    const Answer& answer = onlyCall(session.driver, Export::canWriteEeprom);
    checkPassedThrough(status, answer);
    VEL_FUZZ_CHECK(answer.values == expectedValues);
    // With both ends given, the lengths must agree too, so a short read by the fake fails.
    VEL_FUZZ_CHECK(std::equal(answer.received.begin(), answer.received.end(), buffer.get(),
                              buffer.get() + quantity));
    return;
  }
  std::memset(buffer.get(), kSentinel, quantity);
  const auto status = session.channel.CanReadEeprom(address, quantity, buffer.get());
  const Answer& answer = onlyCall(session.driver, Export::canReadEeprom);
  checkPassedThrough(status, answer);
  VEL_FUZZ_CHECK(answer.values == expectedValues);
  // With quantity 4 and recorded bytes 01 02, the expected buffer is 01 02 5A 5A. The copy needs a
  // write no longer than quantity.
  std::vector<uint8_t> expected(quantity, kSentinel);
  if (const Written* write = answer.find(3)) {
    std::copy(write->bytes.begin(), write->bytes.end(), expected.begin());
  }
  VEL_FUZZ_CHECK(std::equal(expected.begin(), expected.end(), buffer.get()));
}

}  // namespace Vel::Fuzz
