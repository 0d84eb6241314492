#include "kit/frame_bits.h"

#include <array>
#include <bit>

namespace Vel::Kit {

namespace {

constexpr uint16_t kCrcPolynomial = 0x4599;
constexpr uint16_t kCrcMask = 0x7FFF;
constexpr unsigned kCrcBits = 15;
constexpr uint32_t kStuffRun = 5;
// CRC delimiter, ACK slot, ACK delimiter, 7 bits end of frame, 3 bits interframe space.
constexpr uint32_t kUnstuffedTrailer = 13;
constexpr uint32_t kUartBitsPerByte = 10;
constexpr uint64_t kNanosPerSecond = 1'000'000'000;
constexpr unsigned kExtensionIdBits = 18;
constexpr uint32_t kStandardIdMask = 0x7FF;
constexpr uint32_t kExtensionIdMask = 0x3FFFF;
constexpr uint32_t kDlcMask = 0xF;
// Start of frame to the data field: 1 + 11 + 1 + 2 + 4, or 1 + 11 + 1 + 1 + 18 + 1 + 2 + 4.
constexpr unsigned kStandardHeaderBits = 19;
constexpr unsigned kExtendedHeaderBits = 39;

bool isRemote(const st_canmsg& frame) { return frame.remote != 0; }

// Every frame on the bus is counted for its load and its pacing, so a frame's bits are handled
// as words: at most 39 + 64 + 15 = 118 bits from start of frame to the end of the CRC, kept
// right-aligned in two 64-bit words, with the CRC and the stuff bits worked out from tables.
struct FrameBits {
  uint64_t high = 0;
  uint64_t low = 0;  // its bit 0 is the last bit of the frame so far
  unsigned count = 0;

  // Appends the low `width` bits of value (1 to 64), the most significant first.
  void append(uint64_t value, unsigned width) {
    if (width == 64) {
      high = low;
      low = value;
    } else {
      high = high << width | low >> (64 - width);
      low = low << width | value;
    }
    count += width;
  }
};

constexpr uint16_t crcStep(uint16_t crc, uint32_t bit) {
  const bool feedback = ((bit ^ (crc >> (kCrcBits - 1))) & 1U) != 0;
  crc = static_cast<uint16_t>((crc << 1) & kCrcMask);
  return feedback ? static_cast<uint16_t>(crc ^ kCrcPolynomial) : crc;
}

// kCrcTables[j][x]: the CRC of the 64 bits x << 8j, from a register that held zero. The CRC is
// linear, so the CRC of 64 bits is the XOR of the entries of their eight bytes; the register's
// 15 bits fold into the top of the next 64 bits. Leading zero bits leave a zero register as it
// is, so a frame is taken as 128 bits with zeros in front.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;
constexpr CrcTables kCrcTables = [] {
  CrcTables tables{};
  for (uint32_t value = 0; value < 256; ++value) {
    uint16_t crc = 0;
    for (int bit = 7; bit >= 0; --bit) {
      crc = crcStep(crc, value >> bit & 1U);
    }
    tables[0][value] = crc;
  }
  for (size_t j = 1; j < tables.size(); ++j) {
    for (uint32_t value = 0; value < 256; ++value) {
      // Eight more zero bits behind the entry of the byte below.
      const uint16_t crc = tables[j - 1][value];
      tables[j][value] =
          static_cast<uint16_t>(((crc << 8) & kCrcMask) ^ tables[0][crc >> (kCrcBits - 8)]);
    }
  }
  return tables;
}();

// Before its CRC a frame has at most 103 bits, so the high word holds at most 39 and its top
// three bytes, always zero, add nothing.
constexpr size_t kHighCrcBytes = 5;

uint16_t crcOf(const FrameBits& bits) {
  uint16_t high = 0;
  for (size_t j = 0; j < kHighCrcBytes; ++j) {
    high ^= kCrcTables[j][bits.high >> (8 * j) & 0xFFU];
  }
  const uint64_t folded = bits.low ^ static_cast<uint64_t>(high) << (64 - kCrcBits);
  uint16_t crc = 0;
  for (size_t j = 0; j < kCrcTables.size(); ++j) {
    crc ^= kCrcTables[j][folded >> (8 * j) & 0xFFU];
  }
  return crc;
}

// Stuffing as a machine over the last bit sent and the length of its run, 1 to 4: a fifth
// equal bit inserts its complement, which starts a run of its own. State = last * 4 + run - 1.
struct StuffState {
  uint32_t last;
  uint32_t run;
  uint32_t stuffed;
};

constexpr void stuffStep(StuffState& state, uint32_t bit) {
  if (bit == state.last) {
    ++state.run;
  } else {
    state.last = bit;
    state.run = 1;
  }
  if (state.run == kStuffRun) {
    ++state.stuffed;
    state.last = 1U - state.last;
    state.run = 1;
  }
}

constexpr uint32_t kStuffStates = 8;
constexpr uint32_t stateIndex(const StuffState& state) { return state.last * 4 + state.run - 1; }
constexpr StuffState stateOf(uint32_t index) { return {index / 4, index % 4 + 1, 0}; }

// For each state and byte: the stuff bits the byte needs (high nibble) and the state after it.
using StuffTable = std::array<std::array<uint8_t, 256>, kStuffStates>;
constexpr StuffTable kStuffTable = [] {
  StuffTable table{};
  for (uint32_t index = 0; index < kStuffStates; ++index) {
    for (uint32_t value = 0; value < 256; ++value) {
      StuffState state = stateOf(index);
      for (int bit = 7; bit >= 0; --bit) {
        stuffStep(state, value >> bit & 1U);
      }
      table[index][value] = static_cast<uint8_t>(state.stuffed << 4 | stateIndex(state));
    }
  }
  return table;
}();

constexpr uint64_t kAlternating = 0xAAAAAAAAAAAAAAAAULL;  // bit i set for odd i
constexpr uint32_t kStuffWords = 4;                       // 32-bit words of a frame's 128 bits

struct StuffRun {
  uint32_t stuffed;
  uint32_t state;
};

StuffRun stuffWord(uint32_t word, uint32_t state) {
  uint32_t stuffed = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint8_t step = kStuffTable[state][word >> shift & 0xFFU];
    stuffed += step >> 4U;
    state = step & 0x0FU;
  }
  return {stuffed, state};
}

// The state at the start of a word, guessed from the run that ends the word before: that run
// began right after a bit of the other value, and is taken to have started its count afresh,
// which holds unless the run before it ended exactly on a stuff bit.
uint32_t guessedState(uint32_t before) {
  const uint32_t last = before & 1U;
  const uint32_t others = last != 0 ? ~before : before;
  const uint32_t run = others == 0 ? 32 : static_cast<uint32_t>(std::countr_zero(others));
  const uint32_t count = run % kStuffRun;
  return count == 0 ? stateIndex({1U - last, 1, 0}) : stateIndex({last, count, 0});
}

uint32_t countStuffBits(const FrameBits& bits) {
  // Left-aligned in 128 bits: at least 34 bits, so the shift is below 95.
  const unsigned shift = 128 - bits.count;
  uint64_t high = 0;
  uint64_t low = 0;
  if (shift < 64) {
    high = bits.high << shift | bits.low >> (64 - shift);
    low = bits.low << shift;
  } else {
    high = bits.low << (shift - 64);
  }
  // The bits after the last one alternate, starting with the complement of the last bit: such
  // bits never add a stuff bit, whatever the state, so all 128 bits can be scanned.
  const uint64_t last = bits.low & 1U;
  const uint64_t pattern = (((shift - 1) & 1U) ^ last) != 0 ? kAlternating : ~kAlternating;
  if (shift < 64) {
    low |= pattern & ((uint64_t{1} << shift) - 1);
  } else {
    low = pattern;
    high |= pattern & ((uint64_t{1} << (shift - 64)) - 1);
  }
  const std::array<uint32_t, kStuffWords> words = {
      static_cast<uint32_t>(high >> 32), static_cast<uint32_t>(high),
      static_cast<uint32_t>(low >> 32), static_cast<uint32_t>(low)};
  // The words are scanned each from a guessed state, so the four scans need not wait for one
  // another; a guess that the scan before disproves is scanned again. The first state is as
  // if a single recessive bit came first: the dominant start of frame then opens a run of one,
  // just as it would with nothing before it.
  std::array<uint32_t, kStuffWords> guesses{};
  std::array<StuffRun, kStuffWords> runs{};
  guesses[0] = stateIndex({1, 1, 0});
  for (uint32_t i = 1; i < kStuffWords; ++i) {
    guesses[i] = guessedState(words[i - 1]);
  }
  for (uint32_t i = 0; i < kStuffWords; ++i) {
    runs[i] = stuffWord(words[i], guesses[i]);
  }
  uint32_t stuffed = runs[0].stuffed;
  uint32_t state = runs[0].state;
  for (uint32_t i = 1; i < kStuffWords; ++i) {
    const StuffRun run = state == guesses[i] ? runs[i] : stuffWord(words[i], state);
    stuffed += run.stuffed;
    state = run.state;
  }
  return stuffed;
}

// The bits from start of frame to the end of the CRC, before stuffing.
FrameBits stuffedRegion(const st_canmsg& frame) {
  FrameBits bits;
  const uint64_t remote = isRemote(frame) ? 1 : 0;
  const uint64_t dlc = frame.len & kDlcMask;
  if (frame.extended != 0) {
    // Start of frame, base identifier, substitute remote request and identifier extension
    // (both recessive), identifier extension, remote request, r1, r0, length code.
    const uint64_t base = frame.id >> kExtensionIdBits & kStandardIdMask;
    const uint64_t extension = frame.id & kExtensionIdMask;
    bits.append(base << 27 | uint64_t{3} << 25 | extension << 7 | remote << 6 | dlc,
                kExtendedHeaderBits);
  } else {
    // Start of frame, identifier, remote request, identifier extension, r0, length code.
    const uint64_t id = frame.id & kStandardIdMask;
    bits.append(id << 7 | remote << 6 | dlc, kStandardHeaderBits);
  }
  const uint32_t bytes = dataBytesOf(frame);
  if (bytes > 0) {
    uint64_t data = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
      data = data << 8 | frame.data[i];
    }
    bits.append(data, 8 * bytes);
  }
  bits.append(crcOf(bits), kCrcBits);
  return bits;
}

}  // namespace

uint16_t canCrc15(const uint8_t* bits, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc = crcStep(crc, bits[i]);
  }
  return crc;
}

uint32_t canFrameBitsUnstuffed(const st_canmsg& frame) {
  const uint32_t header = frame.extended != 0 ? kExtendedHeaderBits : kStandardHeaderBits;
  return header + 8 * dataBytesOf(frame) + kCrcBits + kUnstuffedTrailer;
}

uint32_t canFrameBits(const st_canmsg& frame) {
  const FrameBits region = stuffedRegion(frame);
  return region.count + countStuffBits(region) + kUnstuffedTrailer;
}

uint32_t kLineFrameBits(const st_canmsg& frame) {
  const uint32_t bytes = frame.len < kMaxDataBytes ? frame.len : kMaxDataBytes;
  return bytes * kUartBitsPerByte;
}

uint64_t busyNanosOf(uint32_t bits, uint32_t bitRate) {
  return bitRate == 0 ? 0 : (uint64_t{bits} * kNanosPerSecond + bitRate / 2) / bitRate;
}

BitTime bitTimeOf(uint32_t bitRate) {
  const bool whole = bitRate != 0 && kNanosPerSecond % bitRate == 0;
  return {bitRate, whole ? kNanosPerSecond / bitRate : 0};
}

}  // namespace Vel::Kit
