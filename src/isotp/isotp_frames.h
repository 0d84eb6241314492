#pragma once

// The frames of ISO-TP (ISO 15765-2) as bytes: building single, first, consecutive and
// flow-control frames, and reading a received frame's protocol control information. No I/O and
// no state, so that the unit tests and the fuzzer reach every case without a bus.
//
// A frame's bytes are its CAN data field from byte 0: with extended or mixed addressing byte 0
// is the address and the protocol control information (PCI) starts at byte 1.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Vel::IsoTp {

// The largest CAN FD data field; a classic frame uses the first 8 bytes.
inline constexpr std::size_t kMaxFrameBytes = 64;
using FrameBytes = std::array<uint8_t, kMaxFrameBytes>;

// The largest length a first frame's 12-bit field holds; longer messages take the 32-bit form.
inline constexpr uint32_t kMaxShortLength = 4095;
// The byte a frame is filled with up to a CAN FD length when padding is off, as ISO asks.
inline constexpr uint8_t kDefaultFill = 0xCC;

enum class FrameType : uint8_t { Single = 0, First = 1, Consecutive = 2, FlowControl = 3 };

enum class FlowStatus : uint8_t { ContinueToSend = 0, Wait = 1, Overflow = 2 };

// How this side lays out the frames it sends.
struct TxLayout {
  uint8_t addressBytes = 0;  // 1 with extended or mixed addressing
  uint8_t address = 0;       // the address byte, when there is one
  uint8_t txDl = 8;          // the data field of a full frame: 8, or a CAN FD length up to 64
  bool padding = false;      // fill every frame to 8 bytes (classic) with padByte
  uint8_t padByte = kDefaultFill;
};

// The smallest CAN FD data length (0-8, 12, 16, 20, 24, 32, 48, 64) that holds n bytes;
// 64 for anything larger.
uint8_t fdLengthFor(std::size_t n);
// Whether n is a data length a CAN FD frame can have.
bool isFdLength(std::size_t n);

// The most message bytes a single frame of this layout carries.
std::size_t singleFrameCapacity(const TxLayout& layout);

// Each builder writes the frame into out and returns its length in bytes.

// A single frame of the whole message; the message must fit (singleFrameCapacity).
std::size_t buildSingle(const TxLayout& layout, std::span<const uint8_t> message, FrameBytes& out);
// The first frame of the whole message (its length in the 12-bit field up to 4095 bytes, in
// the 32-bit one beyond), with as many of its leading bytes as fit; *carried tells how many.
std::size_t buildFirst(const TxLayout& layout, std::span<const uint8_t> message,
                       std::size_t* carried, FrameBytes& out);
// A consecutive frame with sequence number sn (its low 4 bits) and as many of rest's bytes as
// fit; *carried tells how many.
std::size_t buildConsecutive(const TxLayout& layout, uint8_t sn, std::span<const uint8_t> rest,
                             std::size_t* carried, FrameBytes& out);
std::size_t buildFlowControl(const TxLayout& layout, FlowStatus status, uint8_t blockSize,
                             uint8_t stMin, FrameBytes& out);

// Why a received frame is no valid ISO-TP frame.
enum class ParseFault : uint8_t {
  None,
  NoPci,        // too short to hold the address byte and the PCI
  UnknownType,  // PCI type 4 to 15
  BadLength,    // a length field or frame length the frame type does not allow
};

struct ParsedFrame {
  FrameType type = FrameType::Single;
  uint32_t messageLength = 0;  // SF_DL or FF_DL
  uint8_t payloadOffset = 0;   // where the message bytes begin in the frame
  uint8_t payloadSize = 0;     // how many message bytes the frame carries (a CF: up to its end)
  uint8_t sequence = 0;        // a CF's SN
  uint8_t flowStatus = 0;      // an FC's FS as sent, 0 to 15: FlowStatus or an invalid one
  uint8_t blockSize = 0;       // an FC's BS
  uint8_t stMin = 0;           // an FC's STmin as sent
};

struct ParseResult {
  ParseFault fault = ParseFault::None;
  ParsedFrame frame;
};

// Reads the PCI of a frame whose data field is frame (its length is the frame's CAN_DL).
// A valid result's payload lies within frame.
ParseResult parseFrame(std::span<const uint8_t> frame, uint8_t addressBytes);

// STmin as sent (0x00-0x7F milliseconds, 0xF1-0xF9 hundreds of microseconds) in
// microseconds; a reserved value counts as the longest, 127 ms, as ISO asks of a sender.
uint32_t stMinMicros(uint8_t stMin);
// Whether an STmin value is one ISO defines (not reserved).
bool isValidStMin(uint8_t stMin);

}  // namespace Vel::IsoTp
