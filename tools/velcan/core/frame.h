#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velcan {

// One CAN frame, classic or FD, as the tool handles it, apart from the library's CCMSG and
// CCMSGFD so that parsing and formatting need no driver.
struct Frame {
  static constexpr uint32_t kMaxStandardId = 0x7FF;
  static constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;
  static constexpr uint8_t kMaxData = 8;     // a classic frame's bytes
  static constexpr uint8_t kMaxFdData = 64;  // an FD frame's

  uint32_t id = 0;
  bool extended = false;
  bool remote = false;  // classic frames only
  // The length as carried: for classic data frames the number of data bytes, which a driver may
  // report above 8 (only the first 8 bytes exist); for FD frames 0 to 64.
  uint8_t len = 0;
  std::array<uint8_t, kMaxFdData> data{};
  // Frames the driver lost before this one (0 when none; 255 stands for 255 or more).
  uint8_t lost = 0;
  bool fd = false;
  bool brs = false;  // FD: the data phase at the data bit rate
  bool esi = false;  // FD: the sender was error-passive (received frames only)

  // The data bytes that exist: len of them, at most 8 in a classic frame and 64 in an FD one;
  // none in a remote frame.
  std::span<const uint8_t> payload() const {
    const uint8_t most = fd ? kMaxFdData : kMaxData;
    return remote ? std::span<const uint8_t>() : std::span(data).first(len < most ? len : most);
  }
  bool operator==(const Frame&) const = default;
};

// The lengths an FD frame can have: 0 to 8, 12, 16, 20, 24, 32, 48 and 64 bytes.
inline constexpr std::array<uint8_t, 16> kFdLengths = {0, 1,  2,  3,  4,  5,  6,  7,
                                                       8, 12, 16, 20, 24, 32, 48, 64};

constexpr bool isFdLength(std::size_t bytes) {
  for (const uint8_t length : kFdLengths) {
    if (length == bytes) {
      return true;
    }
  }
  return false;
}

// The smallest FD length that holds `bytes` (at most 64), to which an FD frame is padded.
constexpr uint8_t fdLengthFor(std::size_t bytes) {
  for (const uint8_t length : kFdLengths) {
    if (length >= bytes) {
      return length;
    }
  }
  return Frame::kMaxFdData;
}

}  // namespace velcan
