#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The data lengths an FD frame can have, by their 4-bit length code (DLC): 0 to 8 as in classic
// CAN, then 12, 16, 20, 24, 32, 48 and 64.
namespace Vel::Abi {

inline constexpr std::array<uint8_t, 16> kFdLengthOfDlc{0, 1,  2,  3,  4,  5,  6,  7,
                                                        8, 12, 16, 20, 24, 32, 48, 64};

inline constexpr uint8_t kFdMaxLength = 64;
inline constexpr uint8_t kClassicMaxLength = 8;

// The code of a length that an FD frame can have exactly, nullopt for one it cannot.
constexpr std::optional<uint8_t> fdDlcOfLength(uint32_t length) {
  for (uint8_t dlc = 0; dlc < kFdLengthOfDlc.size(); ++dlc) {
    if (kFdLengthOfDlc[dlc] == length) return dlc;
  }
  return std::nullopt;
}

constexpr bool isFdLength(uint32_t length) { return fdDlcOfLength(length).has_value(); }

// The smallest FD length that holds length bytes (what a sender pads to), nullopt above 64.
constexpr std::optional<uint8_t> fdPaddedLength(uint32_t length) {
  for (const uint8_t fdLength : kFdLengthOfDlc) {
    if (fdLength >= length) return fdLength;
  }
  return std::nullopt;
}

static_assert(fdDlcOfLength(8) == 8 && fdDlcOfLength(64) == 15 && !fdDlcOfLength(9));
static_assert(fdPaddedLength(9) == 12 && fdPaddedLength(33) == 48 && !fdPaddedLength(65));

}  // namespace Vel::Abi
