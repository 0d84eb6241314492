#include "baud_names.h"

#include <array>
#include <string>

#include "errors.h"
#include "text.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

struct BaudEntry {
  eBaudrates code;
  std::string_view name;
  uint32_t bitsPerSecond;
};

#define VELCAN_BAUD(name, bits) \
  BaudEntry { name, #name, bits }
constexpr std::array kBaudrates{
    VELCAN_BAUD(KBITS1000, 1000000), VELCAN_BAUD(KBITS800, 800000),
    VELCAN_BAUD(KBITS500, 500000),   VELCAN_BAUD(KBITS250, 250000),
    VELCAN_BAUD(KBITS125, 125000),   VELCAN_BAUD(KBITS100, 100000),
    VELCAN_BAUD(KBITS50, 50000),     VELCAN_BAUD(KLINE6400, 6400),
    VELCAN_BAUD(KLINE9600, 9600),    VELCAN_BAUD(KLINE10400, 10400),
    VELCAN_BAUD(KLINE57600, 57600),  VELCAN_BAUD(KLINE115200, 115200),
};
#undef VELCAN_BAUD

const BaudEntry* findCode(int32_t baudrate) {
  for (const auto& entry : kBaudrates) {
    if (entry.code == baudrate) {
      return &entry;
    }
  }
  return nullptr;
}

// "500000", "500k", "10.4k", "1M" in bits per second; nullopt when the text is no such number.
std::optional<uint64_t> parseBitRate(std::string_view text) {
  uint64_t scale = 1;
  if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) {
    scale = 1000;
    text.remove_suffix(1);
  } else if (!text.empty() && text.back() == 'M') {
    scale = 1000000;
    text.remove_suffix(1);
  }
  uint64_t whole = 0;
  uint64_t fraction = 0;
  uint64_t fractionScale = 1;
  bool inFraction = false;
  bool anyDigit = false;
  for (char c : text) {
    if (c == '.' && !inFraction && scale > 1) {
      inFraction = true;
      continue;
    }
    if (!isDecimalDigit(c) || whole > 100000000) {
      return std::nullopt;
    }
    anyDigit = true;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (inFraction) {
      if (fractionScale >= scale) {
        return std::nullopt;  // finer than one bit per second
      }
      fraction = fraction * 10 + digit;
      fractionScale *= 10;
    } else {
      whole = whole * 10 + digit;
    }
  }
  if (!anyDigit) {
    return std::nullopt;
  }
  return whole * scale + fraction * (scale / fractionScale);
}

}  // namespace

std::optional<std::string_view> baudName(int32_t baudrate) {
  const BaudEntry* entry = findCode(baudrate);
  return entry != nullptr ? std::optional(entry->name) : std::nullopt;
}

std::optional<uint32_t> bitRate(int32_t baudrate) {
  const BaudEntry* entry = findCode(baudrate);
  return entry != nullptr ? std::optional(entry->bitsPerSecond) : std::nullopt;
}

std::optional<uint32_t> canBitRate(int32_t baudrate) {
  if (baudrate < KBITS1000 || baudrate > KBITS50) {
    return std::nullopt;
  }
  return bitRate(baudrate);
}

eBaudrates parseBaudrate(std::string_view text) {
  for (const auto& entry : kBaudrates) {
    if (equalsIgnoringCase(text, entry.name)) {
      return entry.code;
    }
  }
  if (auto bits = parseBitRate(text)) {
    for (const auto& entry : kBaudrates) {
      if (entry.bitsPerSecond == *bits) {
        return entry.code;
      }
    }
    throw ArgumentError("no baud rate of " + std::to_string(*bits) +
                        " bit/s: the driver knows 1000k, 800k, 500k, 250k, 125k, 100k and 50k "
                        "(CAN) and 6400, 9600, 10400, 57600 and 115200 (K-Line)");
  }
  throw ArgumentError("unknown baud rate '" + std::string(text) +
                      "': give a name such as KBITS500 or a bit rate such as 500000 or 500k");
}

}  // namespace velcan
