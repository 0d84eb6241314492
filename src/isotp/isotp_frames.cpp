#include "isotp/isotp_frames.h"

#include <algorithm>
#include <cstring>

namespace Vel::IsoTp {

namespace {

constexpr std::array<uint8_t, 7> kFdLengthsAbove8 = {12, 16, 20, 24, 32, 48, 64};

// Classic frames end where their content ends, or at 8 bytes with padding; CAN FD frames end at
// the next length CAN FD has, filled with the padding byte, or ISO's 0xCC without padding.
std::size_t finish(const TxLayout& layout, std::size_t used, FrameBytes& out) {
  std::size_t length = used;
  uint8_t fill = layout.padByte;
  if (layout.txDl > 8) {
    length = fdLengthFor(used);
    if (layout.padding) length = std::max<std::size_t>(length, 8);
    if (!layout.padding) fill = kDefaultFill;
  } else if (layout.padding) {
    length = 8;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(used),
            out.begin() + static_cast<std::ptrdiff_t>(length), fill);
  return length;
}

std::size_t copyPayload(std::span<const uint8_t> from, std::size_t room, std::size_t at,
                        FrameBytes& out) {
  const std::size_t count = std::min(room, from.size());
  if (count != 0) std::memcpy(out.data() + at, from.data(), count);
  return count;
}

uint8_t pci(FrameType type, uint8_t low) {
  return static_cast<uint8_t>((static_cast<uint8_t>(type) << 4) | (low & 0x0F));
}

std::size_t startFrame(const TxLayout& layout, FrameBytes& out) {
  if (layout.addressBytes != 0) out[0] = layout.address;
  return layout.addressBytes;
}

}  // namespace

uint8_t fdLengthFor(std::size_t n) {
  if (n <= 8) return static_cast<uint8_t>(n);
  for (const uint8_t length : kFdLengthsAbove8) {
    if (n <= length) return length;
  }
  return 64;
}

bool isFdLength(std::size_t n) { return n <= 64 && fdLengthFor(n) == n; }

std::size_t singleFrameCapacity(const TxLayout& layout) {
  if (layout.txDl > 8) return layout.txDl - 2U - layout.addressBytes;
  return 7U - layout.addressBytes;
}

std::size_t buildSingle(const TxLayout& layout, std::span<const uint8_t> message, FrameBytes& out) {
  std::size_t at = startFrame(layout, out);
  if (message.size() <= 7U - layout.addressBytes) {
    out[at++] = pci(FrameType::Single, static_cast<uint8_t>(message.size()));
  } else {
    // The escape form: CAN FD frames longer than 8 bytes carry SF_DL in a byte of its own.
    out[at++] = pci(FrameType::Single, 0);
    out[at++] = static_cast<uint8_t>(message.size());
  }
  at += copyPayload(message, message.size(), at, out);
  return finish(layout, at, out);
}

std::size_t buildFirst(const TxLayout& layout, std::span<const uint8_t> message,
                       std::size_t* carried, FrameBytes& out) {
  std::size_t at = startFrame(layout, out);
  const std::size_t total = message.size();
  if (total <= kMaxShortLength) {
    out[at++] = pci(FrameType::First, static_cast<uint8_t>(total >> 8));
    out[at++] = static_cast<uint8_t>(total);
  } else {
    out[at++] = pci(FrameType::First, 0);
    out[at++] = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
      out[at++] = static_cast<uint8_t>(total >> shift);
    }
  }
  *carried = copyPayload(message, layout.txDl - at, at, out);
  return finish(layout, at + *carried, out);
}

std::size_t buildConsecutive(const TxLayout& layout, uint8_t sn, std::span<const uint8_t> rest,
                             std::size_t* carried, FrameBytes& out) {
  std::size_t at = startFrame(layout, out);
  out[at++] = pci(FrameType::Consecutive, sn);
  *carried = copyPayload(rest, layout.txDl - at, at, out);
  return finish(layout, at + *carried, out);
}

std::size_t buildFlowControl(const TxLayout& layout, FlowStatus status, uint8_t blockSize,
                             uint8_t stMin, FrameBytes& out) {
  std::size_t at = startFrame(layout, out);
  out[at++] = pci(FrameType::FlowControl, static_cast<uint8_t>(status));
  out[at++] = blockSize;
  out[at++] = stMin;
  return finish(layout, at, out);
}

ParseResult parseFrame(std::span<const uint8_t> frame, uint8_t addressBytes) {
  ParseResult result;
  const std::size_t n = frame.size();
  const std::size_t a = addressBytes;
  if (n < a + 1) {
    result.fault = ParseFault::NoPci;
    return result;
  }
  ParsedFrame& f = result.frame;
  const uint8_t first = frame[a];
  const uint8_t low = first & 0x0F;
  auto bad = [&result] {
    result.fault = ParseFault::BadLength;
    return result;
  };
  switch (first >> 4) {
    case 0: {  // single frame
      f.type = FrameType::Single;
      if (n <= 8) {
        // SF_DL 0 is the escape form, which only a frame longer than 8 bytes may use.
        if (low == 0 || low > n - 1 - a) return bad();
        f.messageLength = low;
        f.payloadOffset = static_cast<uint8_t>(a + 1);
      } else {
        const uint8_t length = frame[a + 1];
        if (low != 0 || length == 0 || length > n - 2 - a) return bad();
        f.messageLength = length;
        f.payloadOffset = static_cast<uint8_t>(a + 2);
      }
      f.payloadSize = static_cast<uint8_t>(f.messageLength);
      return result;
    }
    case 1: {  // first frame: always a full frame, of at least 8 bytes
      f.type = FrameType::First;
      if (n < 8) return bad();
      uint32_t length = (static_cast<uint32_t>(low) << 8) | frame[a + 1];
      std::size_t offset = a + 2;
      if (length == 0) {
        length = 0;
        for (std::size_t i = 0; i < 4; ++i) length = (length << 8) | frame[a + 2 + i];
        offset = a + 6;
        // The 32-bit form is only for what the 12-bit field cannot hold.
        if (length <= kMaxShortLength) return bad();
      }
      // A message that a single frame of this size holds must not come segmented.
      const std::size_t singleCapacity = n <= 8 ? 7 - a : n - 2 - a;
      if (length <= singleCapacity) return bad();
      f.messageLength = length;
      f.payloadOffset = static_cast<uint8_t>(offset);
      f.payloadSize = static_cast<uint8_t>(std::min<std::size_t>(n - offset, length));
      return result;
    }
    case 2:  // consecutive frame
      f.type = FrameType::Consecutive;
      if (n < a + 2) return bad();
      f.sequence = low;
      f.payloadOffset = static_cast<uint8_t>(a + 1);
      f.payloadSize = static_cast<uint8_t>(n - a - 1);
      return result;
    case 3:  // flow control
      f.type = FrameType::FlowControl;
      if (n < a + 3) return bad();
      f.flowStatus = low;
      f.blockSize = frame[a + 1];
      f.stMin = frame[a + 2];
      return result;
    default:
      result.fault = ParseFault::UnknownType;
      return result;
  }
}

bool isValidStMin(uint8_t stMin) { return stMin <= 0x7F || (stMin >= 0xF1 && stMin <= 0xF9); }

uint32_t stMinMicros(uint8_t stMin) {
  if (stMin <= 0x7F) return stMin * 1000U;
  if (stMin >= 0xF1 && stMin <= 0xF9) return (stMin - 0xF0U) * 100U;
  return 127000;
}

}  // namespace Vel::IsoTp
