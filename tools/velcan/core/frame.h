#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace velcan {

// One classic CAN frame as the tool handles it, apart from the library's CCMSG so that parsing
// and formatting need no driver.
struct Frame {
  static constexpr uint32_t kMaxStandardId = 0x7FF;
  static constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;
  static constexpr uint8_t kMaxData = 8;

  uint32_t id = 0;
  bool extended = false;
  bool remote = false;
  // The length code as carried: for data frames the number of data bytes, which a driver may
  // report above 8; only the first 8 bytes exist.
  uint8_t len = 0;
  std::array<uint8_t, kMaxData> data{};
  // Frames the driver lost before this one (0 when none; 255 stands for 255 or more).
  uint8_t lost = 0;

  // The data bytes that exist: len of them, at most 8; none in a remote frame.
  std::span<const uint8_t> payload() const {
    return remote ? std::span<const uint8_t>()
                  : std::span(data).first(len < kMaxData ? len : kMaxData);
  }
  bool operator==(const Frame&) const = default;
};

}  // namespace velcan
