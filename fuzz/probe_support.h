#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include <vel/CCMSG.h>
#include <vel/Enumerations.h>

#include "abi/st_canmsg.h"
#include "fuzz_check.h"
#include "hostile_driver.h"

namespace Vel::Fuzz {

using namespace VelAPI_Interface::VelAPI_InterfaceTypes;

// Before an operation its target holds this byte everywhere, so that any write shows.
inline constexpr uint8_t kSentinel = 0x5A;

template <typename T>
std::array<uint8_t, sizeof(T)> bytesOf(const T& object) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::array<uint8_t, sizeof(T)> bytes;
  std::memcpy(bytes.data(), &object, sizeof(T));
  return bytes;
}

// A copy that keeps every byte of the original, padding too: a member-wise copy need not, and
// the checks compare whole byte images.
template <typename T>
T byteCopy(const T& object) {
  static_assert(std::is_trivially_copyable_v<T>);
  T copy;
  std::memcpy(&copy, &object, sizeof(T));
  return copy;
}

// Only for types whose every byte pattern is a value (no bool, no pointer inside).
template <typename T>
void fillSentinel(T& object) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memset(&object, kSentinel, sizeof(T));
}

// Exactly `count` elements on the heap, so that ASan reports a single element too far.
template <typename T>
std::unique_ptr<T[]> exactArray(std::size_t count) {
  return std::unique_ptr<T[]>(new T[count]);
}

// The driver records of one buffer as the fake left them: zeros (the library hands the driver
// zero-filled buffers), overwritten by what the fake wrote through `parameter`.
template <typename Record>
std::vector<Record> recordsAsLeft(const Answer& answer, std::size_t parameter, std::size_t count) {
  std::vector<Record> records(count, Record{});
  if (const Written* write = answer.find(parameter)) {
    VEL_FUZZ_CHECK(write->bytes.size() <= count * sizeof(Record));
    std::memcpy(records.data(), write->bytes.data(), write->bytes.size());
  }
  return records;
}

inline void checkPassedThrough(eErrorCodesCanChannel returned, const Answer& answer) {
  VEL_FUZZ_CHECK(static_cast<int32_t>(returned) == answer.status);
}

// The one call the operation made, which must have gone to `entry`.
inline const Answer& onlyCall(const HostileDriver& driver, Export entry) {
  VEL_FUZZ_CHECK(driver.answers().size() == 1);
  VEL_FUZZ_CHECK(driver.answers().front().entry == entry);
  return driver.answers().front();
}

// Received messages carry everything of the record but its time stamp, which stays.
inline bool holdsRecord(const CCMSG& message, const st_canmsg& record, uint32_t keptTstamp) {
  bool same = message.get_Id() == record.id && message.get_Len() == record.len &&
              message.get_MsgLost() == record.msgLost &&
              message.get_Extended() == record.extended && message.get_Remote() == record.remote &&
              message.get_Tstamp() == keptTstamp;
  for (uint16_t k = 0; k < 8; ++k) {
    same = same && message.get_Data(k) == record.data[k];
  }
  return same;
}

// A batch count for an array of `size` elements: mostly one that fits, sometimes one just
// beyond, sometimes any.
inline uint32_t batchCount(FuzzedDataProvider& input, std::size_t size) {
  const auto elements = static_cast<uint32_t>(size);
  switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return input.ConsumeIntegral<uint32_t>();
    case 1:
      return elements + input.ConsumeIntegralInRange<uint32_t>(1, 3);
    default:
      return input.ConsumeIntegralInRange<uint32_t>(0, elements);
  }
}

}  // namespace Vel::Fuzz
