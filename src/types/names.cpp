#include <vel/Names.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "abi/baud_table.h"
#include "abi/fd_lengths.h"
#include "abi/net_table.h"
#include "abi/status_table.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;

namespace {

// ASCII only: enumerator names and numbers are plain ASCII, and the C library's versions
// depend on the locale.
constexpr char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalsIgnoringCase(std::string_view text, std::string_view name) {
  if (text.size() != name.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (upperAscii(text[i]) != upperAscii(name[i])) {
      return false;
    }
  }
  return true;
}

// Above every net number and bit rate, and far below what a uint64_t holds, so that no run of
// digits can wrap.
constexpr uint64_t kNumberCeiling = 1'000'000'000'000;

// The value of a run of decimal digits, or nothing when the run is empty, holds anything but
// digits, or passes the ceiling.
std::optional<uint64_t> decimalValue(std::string_view digits) {
  if (digits.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (char c : digits) {
    if (!isDigit(c)) {
      return std::nullopt;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > kNumberCeiling) {
      return std::nullopt;
    }
  }
  return value;
}

// "500000", "500k", "10.4k", "1M" in bits per second.
std::optional<uint64_t> bitsPerSecond(std::string_view text) {
  uint64_t scale = 1;
  std::size_t maxDecimals = 0;
  if (!text.empty()) {
    const char suffix = upperAscii(text.back());
    if (suffix == 'K') {
      scale = 1'000;
      maxDecimals = 3;
    } else if (suffix == 'M') {
      scale = 1'000'000;
      maxDecimals = 6;
    }
    if (scale > 1) {
      text.remove_suffix(1);
    }
  }
  const std::size_t point = text.find('.');
  const auto whole = decimalValue(text.substr(0, point));
  if (!whole) {
    return std::nullopt;
  }
  if (point == std::string_view::npos) {
    return *whole * scale;
  }
  const std::string_view decimals = text.substr(point + 1);
  const auto fraction = decimalValue(decimals);
  if (!fraction || decimals.size() > maxDecimals) {
    return std::nullopt;
  }
  uint64_t fractionScale = 1;
  for (std::size_t i = 0; i < decimals.size(); ++i) {
    fractionScale *= 10;
  }
  return *whole * scale + *fraction * (scale / fractionScale);
}

// Stands for no net, so the net table has no entry for it; but it is an enumerator, and names
// and parses like one.
constexpr std::string_view kNoNetName = "NO_NET_NUMBER";

}  // namespace

std::string_view StatusName(eErrorCodesCanChannel status) {
  const Abi::StatusEntry* entry = Abi::findStatus(status);
  return entry != nullptr ? entry->name : std::string_view{};
}

std::string_view NetName(eNetNumbers net) {
  if (net == NO_NET_NUMBER) {
    return kNoNetName;
  }
  const Abi::NetEntry* entry = Abi::findNet(net);
  return entry != nullptr ? entry->name : std::string_view{};
}

std::optional<eNetNumbers> ParseNet(std::string_view text) {
  if (equalsIgnoringCase(text, kNoNetName)) {
    return NO_NET_NUMBER;
  }
  for (const Abi::NetEntry& entry : Abi::kNets) {
    if (equalsIgnoringCase(text, entry.name)) {
      return entry.number;
    }
  }
  const auto number = decimalValue(text);
  if (!number || *number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;  // checked before narrowing, so no number wraps onto a net
  }
  if (*number == static_cast<uint64_t>(NO_NET_NUMBER)) {
    return NO_NET_NUMBER;
  }
  const Abi::NetEntry* entry = Abi::findNet(static_cast<int32_t>(*number));
  return entry != nullptr ? std::optional(entry->number) : std::nullopt;
}

std::string_view NetLogName(eNetNumbers net) {
  const Abi::NetEntry* entry = Abi::findNet(net);
  return entry != nullptr ? entry->logName : std::string_view{};
}

std::optional<eNetNumbers> ParseNetLogName(std::string_view text) {
  for (const Abi::NetEntry& entry : Abi::kNets) {
    if (equalsIgnoringCase(text, entry.logName)) {
      return entry.number;
    }
  }
  return std::nullopt;
}

std::string_view BaudrateName(eBaudrates baudrate) {
  const Abi::BaudEntry* entry = Abi::findBaudrate(baudrate);
  return entry != nullptr ? entry->name : std::string_view{};
}

uint32_t BaudrateBitRate(eBaudrates baudrate) {
  const Abi::BaudEntry* entry = Abi::findBaudrate(baudrate);
  return entry != nullptr ? entry->bitsPerSecond : 0;
}

std::optional<eBaudrates> ParseBaudrate(std::string_view text) {
  for (const Abi::BaudEntry& entry : Abi::kBaudrates) {
    if (equalsIgnoringCase(text, entry.name)) {
      return entry.code;
    }
  }
  const auto bits = bitsPerSecond(text);
  if (!bits) {
    return std::nullopt;
  }
  for (const Abi::BaudEntry& entry : Abi::kBaudrates) {
    if (entry.bitsPerSecond == *bits) {
      return entry.code;
    }
  }
  return std::nullopt;
}

std::optional<uint32_t> ParseBitRate(std::string_view text) {
  const auto bits = bitsPerSecond(text);
  if (!bits || *bits == 0 || *bits > std::numeric_limits<uint32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(*bits);
}

bool IsFdLength(uint32_t length) { return Abi::isFdLength(length); }

std::optional<uint8_t> FdDlc(uint32_t length) { return Abi::fdDlcOfLength(length); }

std::optional<uint8_t> FdLengthOfDlc(uint32_t dlc) {
  if (dlc >= Abi::kFdLengthOfDlc.size()) {
    return std::nullopt;
  }
  return Abi::kFdLengthOfDlc[dlc];
}

std::optional<uint8_t> FdPaddedLength(uint32_t length) { return Abi::fdPaddedLength(length); }

}  // namespace Vel::VelAPI_Interface
