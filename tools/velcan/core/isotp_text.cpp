#include "core/isotp_text.h"

#include <cctype>
#include <ctime>

#include "core/errors.h"

namespace velcan {

namespace {

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendHex(std::string& text, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text += kDigits[byte >> 4];
  text += kDigits[byte & 0x0F];
}

std::string hex2(uint8_t byte) {
  std::string text;
  appendHex(text, byte);
  return text;
}

// isotpdump's numbers: a field at least width wide, left-aligned, then a space.
std::string leftAligned(const std::string& value, std::size_t width) {
  return value.size() >= width ? value + " " : value + std::string(width - value.size(), ' ') + " ";
}

// The data area before -a's characters is as wide as seven bytes and a space on each side, so
// the characters of classic frames line up.
constexpr std::size_t kDataColumns = 1 + 7 * 3 + 1;

std::string flowStatusName(uint8_t status) {
  switch (status) {
    case 0:
      return "CTS";
    case 1:
      return "WT";
    case 2:
      return "OVFLW";
    default:
      return "reserved";
  }
}

std::string stMinText(uint8_t stMin) {
  if (stMin <= 0x7F) return std::to_string(stMin) + " ms";
  if (stMin >= 0xF1 && stMin <= 0xF9) return std::to_string((stMin - 0xF0) * 100) + " us";
  return "reserved";
}

}  // namespace

std::vector<uint8_t> readIsoTpMessage(std::FILE* stream, std::string_view source,
                                      std::size_t maxBytes) {
  std::vector<uint8_t> bytes;
  std::size_t line = 1;
  std::size_t column = 0;
  int value = -1;
  int digits = 0;
  auto where = [&] {
    return std::string(source) + ":" + std::to_string(line) + ":" + std::to_string(column);
  };
  auto finishValue = [&] {
    if (digits == 0) return;
    if (bytes.size() == maxBytes) {
      throw ArgumentError(std::string(source) + ": more than " + std::to_string(maxBytes) +
                          " bytes");
    }
    bytes.push_back(static_cast<uint8_t>(value));
    value = -1;
    digits = 0;
  };
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
    ++column;
    if (std::isspace(c) != 0) {
      finishValue();
      if (c == '\n') {
        ++line;
        column = 0;
      }
      continue;
    }
    const int digit = hexValue(c);
    if (digit < 0) {
      throw ArgumentError(where() + ": '" + std::string(1, static_cast<char>(c)) +
                          "' is no hex digit (bytes are hex values such as 11 22 33)");
    }
    if (digits == 2) {
      throw ArgumentError(where() + ": a byte has at most two hex digits");
    }
    value = digits == 0 ? digit : value * 16 + digit;
    ++digits;
  }
  if (std::ferror(stream) != 0) throw ToolError("reading " + std::string(source) + " failed");
  finishValue();
  return bytes;
}

std::string formatIsoTpMessage(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3 + 1);
  for (const uint8_t byte : bytes) {
    appendHex(text, byte);
    text += ' ';
  }
  text += '\n';
  return text;
}

std::string formatIsoTpFrame(std::string_view interface, uint32_t id, bool extended,
                             std::span<const uint8_t> data, bool fd, const IsoTpDumpStyle& style) {
  std::string line = " " + std::string(interface) + "  ";
  char idText[16];
  std::snprintf(idText, sizeof idText, extended ? "%08X" : "%03X", static_cast<unsigned>(id));
  line += idText;
  std::size_t at = 0;
  if (style.addressByte) {
    line += "{" + hex2(data.empty() ? 0 : data[0]) + "}";
    at = 1;
  }
  char lengthText[16];
  std::snprintf(lengthText, sizeof lengthText, fd ? " [%02u]  " : "  [%u]  ",
                static_cast<unsigned>(data.size()));
  line += lengthText;

  // Bytes the frame does not have read as 0, as isotpdump shows a frame cut short.
  auto byteAt = [&](std::size_t i) -> uint8_t { return i < data.size() ? data[i] : 0; };
  const uint8_t pci = byteAt(at);
  std::size_t payload = at + 1;
  switch (pci >> 4) {
    case 0: {
      uint32_t length = pci & 0x0F;
      if (length == 0) {  // the escape form of CAN FD
        length = byteAt(at + 1);
        payload = at + 2;
      }
      line += "[SF] ln: " + leftAligned(std::to_string(length), 4) + "data:";
      break;
    }
    case 1: {
      uint32_t length = ((pci & 0x0FU) << 8) | byteAt(at + 1);
      payload = at + 2;
      if (length == 0) {
        for (std::size_t i = 0; i < 4; ++i) length = (length << 8) | byteAt(at + 2 + i);
        payload = at + 6;
      }
      line += "[FF] ln: " + leftAligned(std::to_string(length), 4) + "data:";
      break;
    }
    case 2: {
      char sn[4];
      std::snprintf(sn, sizeof sn, "%X", pci & 0x0F);
      line += "[CF] sn: " + leftAligned(sn, 4) + "data:";
      break;
    }
    case 3: {
      const uint8_t bs = byteAt(at + 1);
      const uint8_t stMin = byteAt(at + 2);
      line += "[FC] FC: " + std::to_string(pci & 0x0F) + " = " + flowStatusName(pci & 0x0F) +
              " # BS: " + std::to_string(bs) + (bs == 0 ? " = off" : "") + " # STmin: 0x" +
              hex2(stMin) + " = " + stMinText(stMin);
      return line;
    }
    default:
      line += "[??]";
      return line;
  }
  if (payload >= data.size()) return line;
  const auto bytes = data.subspan(payload);
  std::string area = " ";
  for (const uint8_t byte : bytes) {
    appendHex(area, byte);
    area += ' ';
  }
  line += area;
  if (style.ascii) {
    if (area.size() < kDataColumns) line += std::string(kDataColumns - area.size(), ' ');
    line += "-  '";
    for (const uint8_t byte : bytes) {
      line += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    }
    line += "'";
  }
  return line;
}

std::string formatIsoTpStamp(char form, uint64_t micros, uint64_t previousMicros,
                             uint64_t firstMicros) {
  uint64_t shown = micros;
  if (form == 'd') shown = previousMicros == 0 ? 0 : micros - previousMicros;
  if (form == 'z') shown = micros - firstMicros;
  char text[64];
  if (form == 'A') {
    const auto seconds = static_cast<std::time_t>(micros / 1000000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text, sizeof text, "(%s.%06u) ", date, static_cast<unsigned>(micros % 1000000));
  } else {
    std::snprintf(text, sizeof text, "(%llu.%06u) ",
                  static_cast<unsigned long long>(shown / 1000000),
                  static_cast<unsigned>(shown % 1000000));
  }
  return text;
}

}  // namespace velcan
