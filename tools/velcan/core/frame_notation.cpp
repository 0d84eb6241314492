#include "frame_notation.h"

#include <algorithm>
#include <vector>

#include "errors.h"
#include "numbers.h"
#include "text.h"

namespace velcan {
namespace {

constexpr std::size_t kStandardIdDigits = 3;
constexpr std::size_t kExtendedIdDigits = 8;

[[noreturn]] void reject(std::string_view text, std::string_view why) {
  throw ArgumentError("frame '" + std::string(text) + "' " + std::string(why) +
                      " (expected ID#DATA such as 123#DEADBEEF, 1ABCDEF0#01.02 or 7FF#R, or an FD "
                      "frame ID##FLAGSDATA such as 123##1DEADBEEF)");
}

std::string hexDigits(uint32_t value, std::size_t width) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(width, '0');
  // Fills from the right, four bits a step: 0x1A3 at width 3 writes 3, then A, then 1. Bits beyond
  // the width are dropped, so the caller must choose a width that fits.
  for (std::size_t i = width; i-- > 0; value >>= 4) {
    text[i] = kDigits[value & 0x0F];
  }
  return text;
}

// The digit after "##": bit 0 BRS, bit 1 ESI. Some candump builds write the kernel's FD marker
// (bit 2) and further flag bits as well; they say nothing a frame here could carry.
constexpr int kBrsFlag = 0x1;
constexpr int kEsiFlag = 0x2;

std::vector<uint8_t> dataBytes(std::string_view text, std::string_view dataText, std::size_t most) {
  std::vector<uint8_t> bytes;
  try {
    bytes = parseHexBytes(dataText, most, "data");
  } catch (const ArgumentError& error) {
    reject(text, std::string("has bad data: ") + error.what());
  }
  if (dataText.find(' ') != std::string_view::npos) {
    reject(text, "has a space in its data");
  }
  return bytes;
}

// FLAGSDATA of an FD frame: one hex digit of flags, then 0 to 64 bytes, padded with zero bytes
// to the next length an FD frame can have, as cansend does.
void parseFdPart(std::string_view text, std::string_view flagsAndData, Frame& frame) {
  if (flagsAndData.empty()) {
    reject(text, "has no flags digit after '##' (0 for none, 1 BRS, 2 ESI, 3 both)");
  }
  const int flags = hexDigitValue(flagsAndData.front());
  if (flags < 0) {
    reject(text, "has a flags digit after '##' that is not hex (an FD frame has no remote form)");
  }
  const std::vector<uint8_t> bytes = dataBytes(text, flagsAndData.substr(1), Frame::kMaxFdData);
  frame.fd = true;
  frame.brs = (flags & kBrsFlag) != 0;
  frame.esi = (flags & kEsiFlag) != 0;
  std::copy(bytes.begin(), bytes.end(), frame.data.begin());
  frame.len = fdLengthFor(bytes.size());
}

}  // namespace

Frame parseFrame(std::string_view text) {
  const std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) {
    reject(text, "has no '#'");
  }
  const std::string_view idText = text.substr(0, hash);
  std::string_view dataText = text.substr(hash + 1);

  Frame frame;
  if (idText.size() != kStandardIdDigits && idText.size() != kExtendedIdDigits) {
    reject(text, "needs an identifier of 3 hex digits (standard) or 8 (extended)");
  }
  if (!std::all_of(idText.begin(), idText.end(), [](char c) { return hexDigitValue(c) >= 0; })) {
    reject(text, "has an identifier that is not hex");
  }
  frame.extended = idText.size() == kExtendedIdDigits;
  const uint64_t id = parseHex(idText, UINT32_MAX, "identifier");
  if (id > (frame.extended ? Frame::kMaxExtendedId : Frame::kMaxStandardId)) {
    reject(text, frame.extended ? "has an extended identifier above 1FFFFFFF"
                                : "has a standard identifier above 7FF");
  }
  frame.id = static_cast<uint32_t>(id);

  if (!dataText.empty() && dataText.front() == '#') {
    parseFdPart(text, dataText.substr(1), frame);
    return frame;
  }
  if (!dataText.empty() && (dataText.front() == 'R' || dataText.front() == 'r')) {
    frame.remote = true;
    dataText.remove_prefix(1);
    if (dataText.size() > 1 || (dataText.size() == 1 && !isDecimalDigit(dataText.front())) ||
        (dataText.size() == 1 && dataText.front() > '8')) {
      reject(text, "has a remote length that is not 0 to 8");
    }
    frame.len = dataText.empty() ? 0 : static_cast<uint8_t>(dataText.front() - '0');
    return frame;
  }

  const std::vector<uint8_t> bytes = dataBytes(text, dataText, Frame::kMaxData);
  std::copy(bytes.begin(), bytes.end(), frame.data.begin());
  frame.len = static_cast<uint8_t>(bytes.size());
  return frame;
}

std::string formatId(const Frame& frame) {
  const bool wide = frame.extended || frame.id > Frame::kMaxStandardId;
  return hexDigits(frame.id, wide ? kExtendedIdDigits : kStandardIdDigits);
}

std::string formatFrame(const Frame& frame) {
  std::string text = formatId(frame);
  text += '#';
  if (frame.fd) {
    static constexpr char kFlagDigits[] = "0123";
    text += '#';
    text += kFlagDigits[(frame.brs ? kBrsFlag : 0) | (frame.esi ? kEsiFlag : 0)];
    text += formatHexBytes(frame.payload(), '\0');
  } else if (frame.remote) {
    text += 'R';
    if (frame.len > 0) {
      text += std::to_string(frame.len);
    }
  } else {
    text += formatHexBytes(frame.payload(), '\0');
  }
  return text;
}

}  // namespace velcan
