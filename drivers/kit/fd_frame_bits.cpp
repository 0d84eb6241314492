#include "kit/fd_frame_bits.h"

#include <algorithm>

#include "abi/fd_lengths.h"

namespace Vel::Kit {

namespace {

constexpr uint32_t kStuffRun = 5;
constexpr uint32_t kTrailerBits = 13;  // CRC delimiter, ACK slot and delimiter, EOF, IFS
constexpr uint32_t kStuffCountBits = 4;
constexpr uint32_t kFixedStuffEvery = 4;
constexpr unsigned kShortCrcBits = 17;
constexpr unsigned kLongCrcBits = 21;
constexpr uint32_t kShortCrcPolynomial = 0x1685B;
constexpr uint32_t kLongCrcPolynomial = 0x102899;
constexpr uint32_t kLongestShortCrcData = 16;
constexpr unsigned kExtensionIdBits = 18;
constexpr uint32_t kStandardIdMask = 0x7FF;
constexpr uint32_t kExtensionIdMask = 0x3FFFF;

bool isFd(const st_canmsgfd& frame) { return (frame.flags & e_CANFD_FD) != 0; }
bool hasBrs(const st_canmsgfd& frame) { return (frame.flags & e_CANFD_BRS) != 0; }

// The header from start of frame to the length code, most significant bit first, in at most
// 41 bits; `brsIndex` is the BRS bit's place.
struct Header {
  uint64_t bits;
  uint32_t count;
  uint32_t brsIndex;
};

Header headerOf(const st_canmsgfd& frame, uint8_t dlc) {
  const uint64_t brs = hasBrs(frame) ? 1 : 0;
  const uint64_t esi = (frame.flags & e_CANFD_ESI) != 0 ? 1 : 0;
  // RRS 0, IDE as the format says, FDF 1, res 0, then BRS, ESI and the length code.
  const uint64_t control = uint64_t{1} << 7 | brs << 5 | esi << 4 | dlc;
  if ((frame.flags & e_CANFD_EXTENDED) != 0) {
    // Start of frame, base identifier, SRR and IDE (both recessive), identifier extension,
    // then RRS, FDF, res, BRS, ESI and the length code.
    const uint64_t base = frame.id >> kExtensionIdBits & kStandardIdMask;
    const uint64_t extension = frame.id & kExtensionIdMask;
    const uint64_t bits = base << 29 | uint64_t{3} << 27 | extension << 9 | (control & 0xFF);
    return {bits, 41, 35};
  }
  // Start of frame, identifier, RRS, IDE (dominant), FDF, res, BRS, ESI, length code.
  const uint64_t id = frame.id & kStandardIdMask;
  return {id << 10 | (control & 0xFF), 22, 16};
}

// The FD data bytes a frame has on the wire: its padded FD length.
uint32_t fdLengthOf(const st_canmsgfd& frame) {
  const std::optional<uint8_t> padded = Abi::fdPaddedLength(frame.len);
  return padded ? *padded : Abi::kFdMaxLength;
}

// Dynamic stuffing, bit by bit: the last bit and the length of its run.
struct Stuffer {
  uint32_t last = 1;  // as if a recessive bus came before start of frame
  uint32_t run = 0;
  uint32_t stuffed = 0;

  // Takes one bit; true when a stuff bit follows it.
  bool take(uint32_t bit) {
    if (bit == last) {
      ++run;
    } else {
      last = bit;
      run = 1;
    }
    if (run == kStuffRun) {
      ++stuffed;
      last = 1U - last;
      run = 1;
      return true;
    }
    return false;
  }
};

// For each state (last bit, run 1 to 4) and byte: the stuff bits the byte needs and the state
// after it, so that the data field is stuffed a byte at a time.
struct ByteStep {
  uint8_t stuffed;
  uint8_t last;
  uint8_t run;
};
using ByteTable = std::array<std::array<ByteStep, 256>, 8>;
constexpr ByteTable kByteTable = [] {
  ByteTable table{};
  for (uint32_t state = 0; state < 8; ++state) {
    for (uint32_t value = 0; value < 256; ++value) {
      uint32_t last = state / 4;
      uint32_t run = state % 4 + 1;
      uint32_t stuffed = 0;
      for (int bit = 7; bit >= 0; --bit) {
        const uint32_t b = value >> bit & 1U;
        run = b == last ? run + 1 : 1;
        last = b;
        if (run == kStuffRun) {
          ++stuffed;
          last = 1U - last;
          run = 1;
        }
      }
      table[state][value] = {static_cast<uint8_t>(stuffed), static_cast<uint8_t>(last),
                             static_cast<uint8_t>(run)};
    }
  }
  return table;
}();

unsigned crcWidthOf(uint32_t dataBytes) {
  return dataBytes <= kLongestShortCrcData ? kShortCrcBits : kLongCrcBits;
}

// Fixed stuff bits: one before the stuff count and one after every fourth bit from it.
uint32_t fixedStuffBitsOf(unsigned crcWidth) {
  return (kStuffCountBits + crcWidth + kFixedStuffEvery - 1) / kFixedStuffEvery;
}

// Gray code of the stuff count modulo 8 and its even parity bit, as four bits.
uint32_t stuffCountField(uint32_t stuffCount) {
  const uint32_t gray = (stuffCount & 7U) ^ ((stuffCount & 7U) >> 1);
  const uint32_t parity = (gray ^ gray >> 1 ^ gray >> 2) & 1U;
  return gray << 1 | parity;
}

}  // namespace

uint32_t fdDataBytesOf(const st_canmsgfd& frame) {
  if (isFd(frame)) {
    return fdLengthOf(frame);
  }
  if ((frame.flags & e_CANFD_REMOTE) != 0) {
    return 0;
  }
  return std::min<uint32_t>(frame.len, kMaxDataBytes);
}

st_canmsg classicView(const st_canmsgfd& frame) {
  st_canmsg view{};
  view.id = frame.id;
  view.len = static_cast<uint8_t>(std::min<uint32_t>(frame.len, kMaxDataBytes));
  view.msgLost = frame.msgLost;
  view.extended = (frame.flags & e_CANFD_EXTENDED) != 0 ? 1 : 0;
  view.remote = (frame.flags & e_CANFD_REMOTE) != 0 ? 1 : 0;
  std::copy_n(frame.data, kMaxDataBytes, view.data);
  view.tstamp = frame.tstamp;
  return view;
}

PhaseBits fdWireBits(const st_canmsgfd& frame) {
  if (!isFd(frame)) {
    return {canFrameBits(classicView(frame)), 0};
  }
  const uint32_t bytes = fdLengthOf(frame);
  const Header header = headerOf(frame, *Abi::fdDlcOfLength(bytes));
  Stuffer stuffer;
  uint32_t nominalStuffed = 0;
  for (uint32_t i = 0; i < header.count; ++i) {
    const bool stuffed = stuffer.take(header.bits >> (header.count - 1 - i) & 1U);
    // A stuff bit after BRS goes out after the switch.
    if (stuffed && i < header.brsIndex) ++nominalStuffed;
  }
  uint32_t state = stuffer.last * 4 + stuffer.run - 1;
  uint32_t dataStuffed = stuffer.stuffed - nominalStuffed;
  for (uint32_t i = 0; i < bytes; ++i) {
    const ByteStep step = kByteTable[state][frame.data[i]];
    dataStuffed += step.stuffed;
    state = uint32_t{step.last} * 4 + step.run - 1;
  }
  const unsigned crcWidth = crcWidthOf(bytes);
  const uint32_t nominal = header.brsIndex + 1 + nominalStuffed + kTrailerBits;
  const uint32_t dataPhase = header.count - header.brsIndex - 1 + 8 * bytes + dataStuffed +
                             kStuffCountBits + crcWidth + fixedStuffBitsOf(crcWidth);
  if (hasBrs(frame)) {
    return {nominal, dataPhase};
  }
  return {nominal + dataPhase, 0};
}

uint32_t canFdCrc(const uint8_t* bits, std::size_t count, unsigned width, uint32_t start) {
  const uint32_t polynomial = width == kShortCrcBits ? kShortCrcPolynomial : kLongCrcPolynomial;
  const uint32_t top = uint32_t{1} << (width - 1);
  const uint32_t mask = (top << 1) - 1;
  uint32_t crc = start & mask;
  for (std::size_t i = 0; i < count; ++i) {
    const bool feedback = ((bits[i] != 0) != ((crc & top) != 0));
    crc = (crc << 1) & mask;
    if (feedback) crc ^= polynomial;
  }
  return crc;
}

FdWireSequence fdWireSequence(const st_canmsgfd& frame) {
  FdWireSequence out{};
  const uint32_t bytes = fdLengthOf(frame);
  const Header header = headerOf(frame, *Abi::fdDlcOfLength(bytes));
  // The CRC's input: the dynamically stuffed bits and the stuff count, no fixed stuff bit.
  std::array<uint8_t, kMaxFdFrameBits> crcInput{};
  uint32_t crcCount = 0;
  const auto put = [&out](uint32_t bit) { out.bits[out.count++] = static_cast<uint8_t>(bit); };
  Stuffer stuffer;
  // A stuff bit right after BRS goes out after the switch, in the data phase.
  const auto putStuffed = [&](uint32_t bit, bool isBrs) {
    put(bit);
    crcInput[crcCount++] = static_cast<uint8_t>(bit);
    if (isBrs) out.dataPhaseBegin = out.count;
    if (stuffer.take(bit)) {
      put(stuffer.last);
      crcInput[crcCount++] = static_cast<uint8_t>(stuffer.last);
    }
  };
  for (uint32_t i = 0; i < header.count; ++i) {
    putStuffed(header.bits >> (header.count - 1 - i) & 1U, i == header.brsIndex);
  }
  for (uint32_t i = 0; i < bytes; ++i) {
    for (int bit = 7; bit >= 0; --bit) putStuffed(frame.data[i] >> bit & 1U, false);
  }
  out.stuffCount = stuffer.stuffed;
  const uint32_t field = stuffCountField(out.stuffCount);
  const unsigned crcWidth = crcWidthOf(bytes);
  for (int bit = 3; bit >= 0; --bit) crcInput[crcCount++] = static_cast<uint8_t>(field >> bit & 1U);
  out.crc = canFdCrc(crcInput.data(), crcCount, crcWidth, kFdCrcStart(crcWidth));
  const uint64_t tail = uint64_t{field} << crcWidth | out.crc;
  const uint32_t tailBits = kStuffCountBits + crcWidth;
  for (uint32_t i = 0; i < tailBits; ++i) {
    if (i % kFixedStuffEvery == 0) put(1U - out.bits[out.count - 1]);
    put(static_cast<uint32_t>(tail >> (tailBits - 1 - i) & 1U));
  }
  out.dataPhaseEnd = out.count;
  put(1);  // CRC delimiter
  put(0);  // ACK slot, driven by the receivers
  for (uint32_t i = 0; i < kTrailerBits - 2; ++i) put(1);
  return out;
}

}  // namespace Vel::Kit
