#include "numbers.h"

#include <algorithm>

#include "errors.h"
#include "text.h"

namespace velcan {
namespace {

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

uint64_t parseDigits(std::string_view digits, unsigned base, uint64_t max, std::string_view what,
                     std::string_view original) {
  if (digits.empty()) {
    throw ArgumentError(std::string(what) + " " + quoted(original) + " is not a number");
  }
  uint64_t value = 0;
  for (char c : digits) {
    const int digit = base == 16 ? hexDigitValue(c) : (isDecimalDigit(c) ? c - '0' : -1);
    if (digit < 0) {
      throw ArgumentError(std::string(what) + " " + quoted(original) + " is not a " +
                          (base == 16 ? "hex " : "") + "number");
    }
    const auto d = static_cast<uint64_t>(digit);
    if (d > max || value > (max - d) / base) {
      throw ArgumentError(std::string(what) + " " + quoted(original) + " is larger than " +
                          std::to_string(max));
    }
    value = value * base + d;
  }
  return value;
}

bool hasHexPrefix(std::string_view text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

uint64_t parseUnsigned(std::string_view text, uint64_t max, std::string_view what) {
  if (hasHexPrefix(text)) {
    return parseDigits(text.substr(2), 16, max, what, text);
  }
  return parseDigits(text, 10, max, what, text);
}

uint64_t parseMillisAsMicros(std::string_view text, std::string_view what) {
  constexpr uint64_t kMaxMillis = 3'600'000;
  constexpr std::size_t kMaxDecimals = 3;
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (point != std::string_view::npos && (decimals.empty() || decimals.size() > kMaxDecimals)) {
    throw ArgumentError(std::string(what) + " " + quoted(text) +
                        " needs 1 to 3 digits after the point (milliseconds)");
  }
  uint64_t micros = parseDigits(whole, 10, kMaxMillis, what, text) * 1000;
  uint64_t scale = 100;
  for (char c : decimals) {
    if (!isDecimalDigit(c)) {
      throw ArgumentError(std::string(what) + " " + quoted(text) + " is not a number");
    }
    micros += static_cast<uint64_t>(c - '0') * scale;
    scale /= 10;
  }
  return micros;
}

uint64_t parseHex(std::string_view text, uint64_t max, std::string_view what) {
  return parseDigits(hasHexPrefix(text) ? text.substr(2) : text, 16, max, what, text);
}

std::vector<uint8_t> parseHexBytes(std::string_view text, std::size_t maxBytes,
                                   std::string_view what) {
  std::vector<uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!bytes.empty() && (text[i] == '.' || text[i] == ' ')) {
      ++i;
      if (i == text.size()) {
        throw ArgumentError(std::string(what) + " " + quoted(text) + " ends with a separator");
      }
    }
    if (i + 1 == text.size()) {
      throw ArgumentError(std::string(what) + " " + quoted(text) +
                          " has an odd number of hex digits");
    }
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) {
      throw ArgumentError(std::string(what) + " " + quoted(text) +
                          " is not hex bytes (pairs of hex digits)");
    }
    if (bytes.size() == maxBytes) {
      throw ArgumentError(std::string(what) + " " + quoted(text) + " has more than " +
                          std::to_string(maxBytes) + " bytes");
    }
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    i += 2;
  }
  return bytes;
}

std::string formatHexBytes(std::span<const uint8_t> bytes, char separator) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && separator != '\0') {
      text += separator;
    }
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string formatHexNumber(uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0x0F]);
    value >>= 4;
  } while (value != 0);
  return text;
}

std::string formatHexDump(uint32_t firstAddress, std::span<const uint8_t> bytes) {
  constexpr std::size_t kBytesPerLine = 16;
  std::string text;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kBytesPerLine) {
    const auto address = static_cast<uint32_t>(firstAddress + offset);
    const uint8_t addressBytes[] = {
        static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
        static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    text +=
        formatHexBytes(addressBytes, '\0') + "  " +
        formatHexBytes(bytes.subspan(offset, std::min(kBytesPerLine, bytes.size() - offset)), ' ') +
        "\n";
  }
  return text;
}

}  // namespace velcan
