#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/st_canmsg.h"

// A frame on the wire: which frames a controller can send, how many bits each takes and how
// long it occupies the wire, for bus load and pacing. CAN frames are counted from start of frame
// to the end of the interframe space, with the stuff bits their actual bit pattern needs;
// K-Line frames as UART bytes.
namespace Vel::Kit {

inline constexpr uint32_t kMaxDataBytes = 8;
inline constexpr uint32_t kMaxStandardId = 0x7FF;
inline constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;

// At most 8 data bytes, and the extended flag 0 or 1; on CAN also the remote flag 0 or 1 and an
// identifier that fits its kind. A K-Line frame carries its flag byte where a CAN frame has the
// remote flag, and no identifier goes on its wire.
inline bool sendable(const st_canmsg& frame, bool kLine) {
  constexpr uint8_t kTrue = 1;
  if (frame.len > kMaxDataBytes || frame.extended > kTrue) {
    return false;
  }
  return kLine || (frame.remote <= kTrue &&
                   frame.id <= (frame.extended != 0 ? kMaxExtendedId : kMaxStandardId));
}

// Data bytes a frame carries on the wire: none for a remote frame. Every count and load of
// every frame asks, so it is defined here.
inline uint32_t dataBytesOf(const st_canmsg& frame) {
  if (frame.remote != 0) {
    return 0;
  }
  return frame.len < kMaxDataBytes ? frame.len : kMaxDataBytes;
}

// CAN CRC-15 (polynomial 0x4599, initial value 0) over a sequence of bits, each 0 or 1.
uint16_t canCrc15(const uint8_t* bits, size_t count);

uint32_t canFrameBits(const st_canmsg& frame);
uint32_t canFrameBitsUnstuffed(const st_canmsg& frame);

// A start bit, eight data bits and a stop bit per byte.
uint32_t kLineFrameBits(const st_canmsg& frame);

inline uint32_t wireBits(const st_canmsg& frame, bool kLine) {
  return kLine ? kLineFrameBits(frame) : canFrameBits(frame);
}

// The wire time of `bits` bits, rounded to the nearest nanosecond; 0 at rate 0.
uint64_t busyNanosOf(uint32_t bits, uint32_t bitRate);

// A rate's bit time, worked out once for the frames of one call: at every CAN rate it is a
// whole number of nanoseconds, and a frame's wire time then a product instead of a division.
struct BitTime {
  uint32_t bitRate;
  uint64_t wholeNanos;  // 0 when the bit time is no whole number of nanoseconds
};

BitTime bitTimeOf(uint32_t bitRate);

// The same as busyNanosOf(bits, time.bitRate).
inline uint64_t busyNanosOf(uint32_t bits, const BitTime& time) {
  return time.wholeNanos != 0 ? uint64_t{bits} * time.wholeNanos : busyNanosOf(bits, time.bitRate);
}

}  // namespace Vel::Kit
