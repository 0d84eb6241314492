/*
 * Converts frames to and from compact text. parseFrame splits at the first '#', checks the
 * identifier, then reads the rest as a remote length or as data bytes; faults go to reject(),
 * which throws ArgumentError quoting the whole input. Formatting writes the identifier by formatId
 * and the data by payload(), so a length code above 8 does not read past the array.
 */
#include "frame_notation.h"

#include <algorithm>

#include "errors.h"
#include "numbers.h"
#include "text.h"

namespace velcan {
namespace {

constexpr std::size_t kStandardIdDigits = 3;
constexpr std::size_t kExtendedIdDigits = 8;

[[noreturn]] void reject(std::string_view text, std::string_view why) {
  throw ArgumentError("frame '" + std::string(text) + "' " + std::string(why) +
                      " (expected ID#DATA such as 123#DEADBEEF, 1ABCDEF0#01.02 or 7FF#R)");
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

}  // namespace

Frame parseFrame(std::string_view text) {
  const std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) {
    reject(text, "has no '#'");
  }
  const std::string_view idText = text.substr(0, hash);
  std::string_view dataText = text.substr(hash + 1);
  if (!dataText.empty() && dataText.front() == '#') {
    reject(text, "is a CAN FD frame, which classic CAN drivers do not carry");
  }

  Frame frame;
  if (idText.size() != kStandardIdDigits && idText.size() != kExtendedIdDigits) {
    reject(text, "needs an identifier of 3 hex digits (standard) or 8 (extended)");
  }
  if (!std::all_of(idText.begin(), idText.end(), [](char c) { return hexDigitValue(c) >= 0; })) {
    reject(text, "has an identifier that is not hex");
  }
  frame.extended = idText.size() == kExtendedIdDigits;
  // Eight hex digits always fit 32 bits, so it is the check below that refuses 20000000.
  const uint64_t id = parseHex(idText, UINT32_MAX, "identifier");
  if (id > (frame.extended ? Frame::kMaxExtendedId : Frame::kMaxStandardId)) {
    reject(text, frame.extended ? "has an extended identifier above 1FFFFFFF"
                                : "has a standard identifier above 7FF");
  }
  frame.id = static_cast<uint32_t>(id);

  // R is not a hex digit, so it cannot be mistaken for the start of data.
  if (!dataText.empty() && (dataText.front() == 'R' || dataText.front() == 'r')) {
    frame.remote = true;
    dataText.remove_prefix(1);
    // At most one digit may follow: R gives length 0 and R8 gives 8, while R9 and R10 are refused.
    if (dataText.size() > 1 || (dataText.size() == 1 && !isDecimalDigit(dataText.front())) ||
        (dataText.size() == 1 && dataText.front() > '8')) {
      reject(text, "has a remote length that is not 0 to 8");
    }
    frame.len = dataText.empty() ? 0 : static_cast<uint8_t>(dataText.front() - '0');
    return frame;
  }

  std::vector<uint8_t> bytes;
  try {
    bytes = parseHexBytes(dataText, Frame::kMaxData, "data");
  } catch (const ArgumentError& error) {
    // Thrown anew so that the message shows the whole frame along with the fault in its data.
    reject(text, std::string("has bad data: ") + error.what());
  }
  // Spaces are refused here, whatever parseHexBytes makes of them, so that a frame stays one word.
  if (dataText.find(' ') != std::string_view::npos) {
    reject(text, "has a space in its data");
  }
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
  if (frame.remote) {
    text += 'R';
    // Length 0 is left out, since a bare R reads back as 0.
    if (frame.len > 0) {
      text += std::to_string(frame.len);
    }
  } else {
    text += formatHexBytes(frame.payload(), '\0');
  }
  return text;
}

}  // namespace velcan
