#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/st_canmsg.h"

// How long a frame occupies the wire, for bus load and pacing. CAN frames are counted from
// start of frame to the end of the interframe space, with the stuff bits their actual bit
// pattern needs; K-Line frames as UART bytes.
namespace Vel::Sim {

// CAN CRC-15 (polynomial 0x4599, initial value 0) over a sequence of bits, each 0 or 1.
uint16_t canCrc15(const uint8_t* bits, size_t count);

// Data bytes a frame carries on the wire: none for a remote frame. Every count and load of
// every frame asks, so it is defined here.
inline uint32_t dataBytesOf(const st_canmsg& frame) {
  constexpr uint32_t kMaxDataBytes = 8;
  if (frame.remote != 0) {
    return 0;
  }
  return frame.len < kMaxDataBytes ? frame.len : kMaxDataBytes;
}

uint32_t canFrameBits(const st_canmsg& frame);
uint32_t canFrameBitsUnstuffed(const st_canmsg& frame);

// A start bit, eight data bits and a stop bit per byte.
uint32_t kLineFrameBits(const st_canmsg& frame);

}  // namespace Vel::Sim
