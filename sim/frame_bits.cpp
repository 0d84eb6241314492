#include "frame_bits.h"

#include <array>

namespace Vel::Sim {

namespace {

constexpr uint16_t kCrcPolynomial = 0x4599;
constexpr uint16_t kCrcMask = 0x7FFF;
constexpr int kCrcBits = 15;
constexpr int kStuffRun = 5;
constexpr uint32_t kMaxDataBytes = 8;
// CRC delimiter, ACK slot, ACK delimiter, 7 bits end of frame, 3 bits interframe space.
constexpr uint32_t kUnstuffedTrailer = 13;
constexpr uint32_t kUartBitsPerByte = 10;
constexpr uint32_t kStandardIdBits = 11;
constexpr uint32_t kExtensionIdBits = 18;
constexpr uint32_t kDlcBits = 4;

// Start of frame to the end of the CRC: at most 1 + 11 + 1 + 1 + 18 + 1 + 1 + 1 + 4 + 64 + 15.
constexpr size_t kMaxStuffedRegion = 118;

class BitWriter {
 public:
  void put(uint32_t value, uint32_t width) {
    for (uint32_t i = width; i > 0; --i) {
      bits_[count_++] = static_cast<uint8_t>((value >> (i - 1)) & 1U);
    }
  }
  const uint8_t* data() const { return bits_.data(); }
  size_t size() const { return count_; }

 private:
  std::array<uint8_t, kMaxStuffedRegion> bits_{};
  size_t count_ = 0;
};

bool isRemote(const st_canmsg& frame) { return frame.remote != 0; }

// The bits from start of frame to the end of the CRC, before stuffing.
BitWriter stuffedRegion(const st_canmsg& frame) {
  BitWriter writer;
  const uint32_t remote = isRemote(frame) ? 1 : 0;
  writer.put(0, 1);  // start of frame
  if (frame.extended != 0) {
    writer.put(frame.id >> kExtensionIdBits, kStandardIdBits);
    writer.put(1, 1);  // substitute remote request
    writer.put(1, 1);  // identifier extension
    writer.put(frame.id, kExtensionIdBits);
    writer.put(remote, 1);
    writer.put(0, 2);  // r1, r0
  } else {
    writer.put(frame.id, kStandardIdBits);
    writer.put(remote, 1);
    writer.put(0, 2);  // identifier extension, r0
  }
  writer.put(frame.len, kDlcBits);
  const uint32_t bytes = dataBytesOf(frame);
  for (uint32_t i = 0; i < bytes; ++i) {
    writer.put(frame.data[i], 8);
  }
  writer.put(canCrc15(writer.data(), writer.size()), kCrcBits);
  return writer;
}

uint32_t countStuffBits(const uint8_t* bits, size_t count) {
  uint32_t stuffed = 0;
  uint8_t last = 2;
  int run = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bits[i] == last) {
      ++run;
    } else {
      last = bits[i];
      run = 1;
    }
    if (run == kStuffRun) {
      // The inserted bit is the complement and starts the next run itself.
      ++stuffed;
      last = static_cast<uint8_t>(1U - last);
      run = 1;
    }
  }
  return stuffed;
}

}  // namespace

uint16_t canCrc15(const uint8_t* bits, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    const bool feedback = ((bits[i] ^ (crc >> (kCrcBits - 1))) & 1U) != 0;
    crc = static_cast<uint16_t>((crc << 1) & kCrcMask);
    if (feedback) {
      crc ^= kCrcPolynomial;
    }
  }
  return crc;
}

uint32_t dataBytesOf(const st_canmsg& frame) {
  if (isRemote(frame)) {
    return 0;
  }
  return frame.len < kMaxDataBytes ? frame.len : kMaxDataBytes;
}

uint32_t canFrameBitsUnstuffed(const st_canmsg& frame) {
  return static_cast<uint32_t>(stuffedRegion(frame).size()) + kUnstuffedTrailer;
}

uint32_t canFrameBits(const st_canmsg& frame) {
  const BitWriter region = stuffedRegion(frame);
  return static_cast<uint32_t>(region.size()) + countStuffBits(region.data(), region.size()) +
         kUnstuffedTrailer;
}

uint32_t kLineFrameBits(const st_canmsg& frame) {
  const uint32_t bytes = frame.len < kMaxDataBytes ? frame.len : kMaxDataBytes;
  return bytes * kUartBitsPerByte;
}

}  // namespace Vel::Sim
