#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "abi/st_canmsgfd.h"
#include "kit/frame_bits.h"

// A CAN FD frame on the wire (ISO 11898-1:2015): how many bits it takes at the nominal rate and
// how many at the data rate, and its exact bit sequence.
//
// An FD frame: start of frame, identifier (with SRR and IDE in the extended format), RRS, IDE,
// FDF, res, BRS, ESI, the length code and the data, all stuffed dynamically (a complement after
// five equal bits, also after the last data bit); then a fixed stuff bit, the stuff count (the
// dynamic stuff bits modulo 8 in three bits of Gray code and an even parity bit), and the CRC
// (17 bits up to 16 data bytes, 21 above, over the dynamically stuffed bits and the stuff
// count, register starting at a single 1), with a fixed stuff bit, the complement of the bit
// before, in front of the stuff count and after every fourth bit from it; then the CRC
// delimiter, acknowledgement, end of frame and interframe space, 13 bits, as in classic CAN.
// With BRS the data phase runs at the data rate from ESI to the last CRC bit; the switches
// happen at the sample points of BRS and of the CRC delimiter, and both bits are counted whole
// at the nominal rate. A classic frame in an st_canmsgfd counts as frame_bits.h counts it.
namespace Vel::Kit {

struct PhaseBits {
  uint32_t nominal;  // at the nominal rate
  uint32_t fast;     // at the data rate: 0 unless the frame is an FD frame with BRS
};

// The frame's bits by phase; a frame whose length is no FD length counts as its padded length.
PhaseBits fdWireBits(const st_canmsgfd& frame);

// The wire time of bits at their two rates, each rounded as busyNanosOf rounds.
inline uint64_t busyNanosOf(const PhaseBits& bits, const BitTime& nominal, const BitTime& data) {
  return busyNanosOf(bits.nominal, nominal) + (bits.fast == 0 ? 0 : busyNanosOf(bits.fast, data));
}

// The data bytes an FD record carries on the wire: none for a remote frame, at most 8 for a
// classic frame, the padded FD length for an FD frame.
uint32_t fdDataBytesOf(const st_canmsgfd& frame);

// The same frame as a classic record, for what looks only at identifier, kind and the first
// eight data bytes (filters, counters of kinds); its len is min(len, 8).
st_canmsg classicView(const st_canmsgfd& frame);

// The longest FD frame: 41 + 512 header and data bits, 136 dynamic stuff bits at most, 4 + 21 +
// 7 stuff count, CRC and fixed stuff bits, 13 after.
inline constexpr std::size_t kMaxFdFrameBits = 41 + 512 + 136 + 4 + 21 + 7 + 13;

// An FD frame's exact bit sequence, start of frame to the end of the interframe space, each
// bit 0 (dominant) or 1 (recessive), with the acknowledgement slot as a receiver makes it (0).
// For FD frames only; BRS or not, the data phase is where the data rate would apply.
struct FdWireSequence {
  std::array<uint8_t, kMaxFdFrameBits> bits;
  uint32_t count;
  uint32_t dataPhaseBegin;  // the first bit after BRS: a stuff bit or ESI
  uint32_t dataPhaseEnd;    // index of the CRC delimiter
  uint32_t stuffCount;      // dynamic stuff bits
  uint32_t crc;
};
FdWireSequence fdWireSequence(const st_canmsgfd& frame);

// CAN FD's CRC over a sequence of bits, each 0 or 1: width 17 (polynomial 0x1685B) or 21
// (0x102899). A frame's register starts at kFdCrcStart(width), a 1 followed by zeros.
uint32_t canFdCrc(const uint8_t* bits, std::size_t count, unsigned width, uint32_t start);
constexpr uint32_t kFdCrcStart(unsigned width) { return uint32_t{1} << (width - 1); }

}  // namespace Vel::Kit
