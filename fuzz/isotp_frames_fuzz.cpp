// libFuzzer target of ISO-TP's frames: every frame a peer can send goes through the parser, and
// what it accepts must lie within the frame and come out of the builders again unchanged, so
// that a receiver never takes bytes from outside a frame or a message of wrong bytes.
//
// Input: byte 0 chooses the address bytes (bit 0) and the transmit frame length of the rebuild
// (bits 1-3: 8, 12, ... 64); the rest is the frame, cut to 64 bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "isotp/isotp_frames.h"

namespace {

using namespace Vel::IsoTp;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "isotp fuzz: check failed: %s\n", what);
    std::abort();
  }
}

constexpr std::array<uint8_t, 8> kTxDls = {8, 12, 16, 20, 24, 32, 48, 64};

void checkParsed(std::span<const uint8_t> frame, uint8_t addressBytes, uint8_t txDl) {
  const ParseResult result = parseFrame(frame, addressBytes);
  if (result.fault != ParseFault::None) return;
  const ParsedFrame& f = result.frame;
  require(f.payloadOffset + f.payloadSize <= frame.size(), "payload beyond the frame");
  require(f.type == FrameType::FlowControl || f.payloadOffset > addressBytes,
          "payload over the PCI");
  const auto payload = frame.subspan(f.payloadOffset, f.payloadSize);
  TxLayout layout{addressBytes, addressBytes != 0 ? frame[0] : uint8_t{0}, txDl, false, 0};
  FrameBytes out{};
  switch (f.type) {
    case FrameType::Single: {
      require(f.payloadSize == f.messageLength && f.messageLength > 0, "single frame length");
      if (payload.size() > singleFrameCapacity(layout)) return;
      const std::size_t length = buildSingle(layout, payload, out);
      const ParseResult again = parseFrame(std::span(out).first(length), addressBytes);
      require(again.fault == ParseFault::None && again.frame.type == FrameType::Single,
              "a built single frame does not parse");
      require(std::equal(payload.begin(), payload.end(), out.begin() + again.frame.payloadOffset,
                         out.begin() + again.frame.payloadOffset + again.frame.payloadSize),
              "single frame does not round-trip");
      break;
    }
    case FrameType::First:
      require(f.messageLength > f.payloadSize, "a first frame holds the whole message");
      require(frame.size() >= 8, "a first frame shorter than 8");
      break;
    case FrameType::Consecutive: {
      require(f.payloadSize >= 1 && f.sequence <= 0x0F, "consecutive frame fields");
      std::size_t carried = 0;
      const std::size_t length = buildConsecutive(layout, f.sequence, payload, &carried, out);
      const ParseResult again = parseFrame(std::span(out).first(length), addressBytes);
      require(again.fault == ParseFault::None && again.frame.sequence == f.sequence,
              "a built consecutive frame does not parse");
      require(std::equal(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(carried),
                         out.begin() + again.frame.payloadOffset),
              "consecutive frame does not round-trip");
      break;
    }
    case FrameType::FlowControl: {
      if (f.flowStatus > 2) return;
      const std::size_t length = buildFlowControl(layout, static_cast<FlowStatus>(f.flowStatus),
                                                  f.blockSize, f.stMin, out);
      const ParseResult again = parseFrame(std::span(out).first(length), addressBytes);
      require(again.fault == ParseFault::None && again.frame.flowStatus == f.flowStatus &&
                  again.frame.blockSize == f.blockSize && again.frame.stMin == f.stMin,
              "flow control does not round-trip");
      break;
    }
  }
}

// A message cut into frames by the builders and joined again by the parser is the message.
void checkSegmented(std::span<const uint8_t> message, uint8_t addressBytes, uint8_t txDl) {
  if (message.empty()) return;
  const TxLayout layout{addressBytes, 0x5A, txDl, true, 0xAA};
  FrameBytes out{};
  std::vector<uint8_t> joined;
  if (message.size() <= singleFrameCapacity(layout)) {
    const std::size_t length = buildSingle(layout, message, out);
    const ParseResult r = parseFrame(std::span(out).first(length), addressBytes);
    require(r.fault == ParseFault::None, "own single frame refused");
    joined.assign(out.begin() + r.frame.payloadOffset,
                  out.begin() + r.frame.payloadOffset + r.frame.payloadSize);
  } else {
    std::size_t position = 0;
    std::size_t length = buildFirst(layout, message, &position, out);
    ParseResult r = parseFrame(std::span(out).first(length), addressBytes);
    require(r.fault == ParseFault::None && r.frame.type == FrameType::First,
            "own first frame refused");
    require(r.frame.messageLength == message.size(), "first frame length");
    joined.assign(out.begin() + r.frame.payloadOffset,
                  out.begin() + r.frame.payloadOffset + r.frame.payloadSize);
    uint8_t sn = 1;
    while (position < message.size()) {
      std::size_t carried = 0;
      length = buildConsecutive(layout, sn, message.subspan(position), &carried, out);
      r = parseFrame(std::span(out).first(length), addressBytes);
      require(r.fault == ParseFault::None && r.frame.sequence == sn, "own consecutive frame");
      const std::size_t taken =
          std::min<std::size_t>(r.frame.payloadSize, message.size() - joined.size());
      joined.insert(joined.end(), out.begin() + r.frame.payloadOffset,
                    out.begin() + r.frame.payloadOffset + static_cast<std::ptrdiff_t>(taken));
      position += carried;
      sn = static_cast<uint8_t>((sn + 1) & 0x0F);
    }
  }
  require(std::equal(joined.begin(), joined.end(), message.begin(), message.end()),
          "segmented message does not come back whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t addressBytes = data[0] & 0x01;
  const uint8_t txDl = kTxDls[(data[0] >> 1) & 0x07];
  const std::span<const uint8_t> rest(data + 1, size - 1);
  checkParsed(rest.first(std::min<std::size_t>(rest.size(), kMaxFrameBytes)), addressBytes, txDl);
  checkSegmented(rest, addressBytes, txDl);
  return 0;
}
