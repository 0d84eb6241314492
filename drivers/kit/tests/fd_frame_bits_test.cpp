#include "kit/fd_frame_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace Vel::Kit {
namespace {

using Bits = std::vector<int>;

st_canmsgfd fdFrame(uint32_t id, bool extended, bool brs, uint8_t len, uint8_t fill) {
  st_canmsgfd frame{};
  frame.id = id;
  frame.len = len;
  frame.flags = static_cast<uint8_t>(e_CANFD_FD | (extended ? e_CANFD_EXTENDED : 0) |
                                     (brs ? e_CANFD_BRS : 0));
  for (uint8_t& byte : frame.data) byte = fill;
  return frame;
}

Bits bitsOfSequence(const FdWireSequence& sequence) {
  return Bits(sequence.bits.begin(), sequence.bits.begin() + sequence.count);
}

// ---- An independent model: the frame written field by field as the standard lists them ----

void field(Bits& bits, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) bits.push_back(static_cast<int>(value >> i & 1U));
}

// Remainder of the polynomial division of the message, with the start value added to its
// first bits, by the generator: the textbook form of a CRC whose register starts non-zero.
uint32_t crcByDivision(const Bits& message, uint64_t generator, int width, uint32_t start) {
  Bits work = message;
  work.insert(work.end(), static_cast<std::size_t>(width), 0);
  for (int i = 0; i < width && i < static_cast<int>(work.size()); ++i) {
    work[static_cast<std::size_t>(i)] ^= static_cast<int>(start >> (width - 1 - i) & 1U);
  }
  for (std::size_t i = 0; i + static_cast<std::size_t>(width) < work.size(); ++i) {
    if (work[i] == 0) continue;
    for (int k = 0; k <= width; ++k) {
      work[i + static_cast<std::size_t>(k)] ^= static_cast<int>(generator >> (width - k) & 1U);
    }
  }
  uint32_t crc = 0;
  for (std::size_t i = work.size() - static_cast<std::size_t>(width); i < work.size(); ++i) {
    crc = crc << 1 | static_cast<uint32_t>(work[i]);
  }
  return crc;
}

struct ModelFrame {
  Bits bits;
  std::size_t dataPhaseBegin;
  std::size_t dataPhaseEnd;
  int stuffCount;
};

ModelFrame model(const st_canmsgfd& frame) {
  const std::vector<int> kLengths{0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  int dlc = 0;
  while (kLengths[static_cast<std::size_t>(dlc)] < frame.len) ++dlc;
  const int bytes = kLengths[static_cast<std::size_t>(dlc)];
  const bool extended = (frame.flags & e_CANFD_EXTENDED) != 0;
  Bits raw;
  field(raw, 0, 1);  // SOF
  std::size_t brsAt = 0;
  if (extended) {
    field(raw, frame.id >> 18 & 0x7FF, 11);
    field(raw, 1, 1);  // SRR
    field(raw, 1, 1);  // IDE
    field(raw, frame.id & 0x3FFFF, 18);
  } else {
    field(raw, frame.id & 0x7FF, 11);
  }
  field(raw, 0, 1);                 // RRS
  if (!extended) field(raw, 0, 1);  // IDE
  field(raw, 1, 1);                 // FDF
  field(raw, 0, 1);                 // res
  brsAt = raw.size();
  field(raw, (frame.flags & e_CANFD_BRS) != 0 ? 1 : 0, 1);
  field(raw, (frame.flags & e_CANFD_ESI) != 0 ? 1 : 0, 1);
  field(raw, static_cast<uint64_t>(dlc), 4);
  for (int i = 0; i < bytes; ++i) field(raw, frame.data[i], 8);

  // Dynamic stuffing by scanning for runs of five.
  ModelFrame out{};
  int run = 0;
  int last = -1;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    out.bits.push_back(raw[i]);
    if (i == brsAt) out.dataPhaseBegin = out.bits.size();
    run = raw[i] == last ? run + 1 : 1;
    last = raw[i];
    if (run == 5) {
      out.bits.push_back(1 - last);
      ++out.stuffCount;
      last = 1 - last;
      run = 1;
    }
  }
  const int gray[8] = {0b000, 0b001, 0b011, 0b010, 0b110, 0b111, 0b101, 0b100};
  const int g = gray[out.stuffCount % 8];
  const int parity = ((g >> 2) + (g >> 1) + g) & 1;
  Bits crcInput = out.bits;
  field(crcInput, static_cast<uint64_t>(g << 1 | parity), 4);
  const bool longCrc = bytes > 16;
  const int width = longCrc ? 21 : 17;
  const uint64_t generator = longCrc ? 0x302899 : 0x3685B;
  const uint32_t crc = crcByDivision(crcInput, generator, width, 1U << (width - 1));
  Bits tail;
  field(tail, static_cast<uint64_t>(g << 1 | parity), 4);
  field(tail, crc, width);
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (i % 4 == 0) out.bits.push_back(1 - out.bits.back());  // fixed stuff bit
    out.bits.push_back(tail[i]);
  }
  out.dataPhaseEnd = out.bits.size();
  field(out.bits, 1, 1);     // CRC delimiter
  field(out.bits, 0, 1);     // ACK slot
  field(out.bits, 1, 1);     // ACK delimiter
  field(out.bits, 0x7F, 7);  // EOF
  field(out.bits, 0x7, 3);   // IFS
  return out;
}

// ---- The CRCs ---------------------------------------------------------------------------------

Bits asciiBits(const std::string& text) {
  Bits bits;
  for (const char c : text) field(bits, static_cast<uint8_t>(c), 8);
  return bits;
}

TEST(CanFdCrc, MatchesThePublishedCheckValuesAndTheDivision) {
  // The catalogue's CRC-17/CAN-FD and CRC-21/CAN-FD over "123456789", register starting at 0.
  const Bits check = asciiBits("123456789");
  const std::vector<uint8_t> bytes(check.begin(), check.end());
  EXPECT_EQ(canFdCrc(bytes.data(), bytes.size(), 17, 0), 0x04F03u);
  EXPECT_EQ(canFdCrc(bytes.data(), bytes.size(), 21, 0), 0x0ED841u);
  // A frame's register starts at a single 1; the division with that start added agrees.
  std::mt19937 random(17);
  for (int round = 0; round < 50; ++round) {
    Bits message(static_cast<std::size_t>(random() % 600 + 1));
    for (int& bit : message) bit = static_cast<int>(random() & 1U);
    const std::vector<uint8_t> asBytes(message.begin(), message.end());
    EXPECT_EQ(canFdCrc(asBytes.data(), asBytes.size(), 17, kFdCrcStart(17)),
              crcByDivision(message, 0x3685B, 17, 1U << 16));
    EXPECT_EQ(canFdCrc(asBytes.data(), asBytes.size(), 21, kFdCrcStart(21)),
              crcByDivision(message, 0x302899, 21, 1U << 20));
  }
}

// ---- Frames worked out by hand ----------------------------------------------------------------

struct HandCase {
  const char* name;
  st_canmsgfd frame;
  uint32_t stuffCount;
  PhaseBits bits;
};

TEST(FdWireBits, FramesWorkedOutByHand) {
  const HandCase kCases[] = {
      // 14 dominant bits (SOF, identifier, RRS, IDE) take two stuff bits, FDF breaks the run,
      // and res, BRS, ESI and the length code 0000 take a third: 22 + 3 + stuff count 4 +
      // CRC 17 + 6 fixed stuff bits + 13 = 65, all at the nominal rate.
      {"standard id 0, no data", fdFrame(0x000, false, false, 0, 0), 3, {65, 0}},
      // With BRS (1) the run after it is ESI and 0000, five bits, stuffed after the last
      // length bit. Nominal: 17 bits to BRS + 2 stuff bits + 13 = 32; data: ESI and length 5 +
      // 1 stuff bit + 4 + 17 + 6 = 33.
      {"standard id 0, no data, BRS", fdFrame(0x000, false, true, 0, 0), 3, {32, 33}},
      // SOF, then 31 recessive bits (base identifier, SRR, IDE, extension) with a stuff bit
      // after every fifth, six in all; then 0 1 0 1 0 1111 and 64 bytes of 01010101, no more.
      // Nominal: 36 bits to BRS + 6 + 13 = 55; data: 5 + 512 + 4 + 21 + 7 = 549.
      {"extended 1FFFFFFF, 64 bytes 0x55, BRS",
       fdFrame(0x1FFFFFFF, true, true, 64, 0x55),
       6,
       {55, 549}},
      // Identifier 10101010101 and alternating data need no stuff bit: 22 + 128 + 4 + 17 + 6 + 13
      // with a 17-bit CRC up to 16 bytes, 22 + 160 + 4 + 21 + 7 + 13 with a 21-bit one above.
      {"standard 555, 16 bytes 0x55", fdFrame(0x555, false, false, 16, 0x55), 0, {190, 0}},
      {"standard 555, 20 bytes 0x55", fdFrame(0x555, false, false, 20, 0x55), 0, {227, 0}},
  };
  for (const HandCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const PhaseBits bits = fdWireBits(c.frame);
    EXPECT_EQ(bits.nominal, c.bits.nominal);
    EXPECT_EQ(bits.fast, c.bits.fast);
    const FdWireSequence sequence = fdWireSequence(c.frame);
    EXPECT_EQ(sequence.stuffCount, c.stuffCount);
    EXPECT_EQ(sequence.count, c.bits.nominal + c.bits.fast);
  }
}

TEST(FdWireBits, TheStuffCountFieldIsGrayCodedWithEvenParity) {
  // Standard id 0, no data: three dynamic stuff bits, Gray 010, parity 1. The field follows
  // a fixed stuff bit, the complement of the last dynamically stuffed bit (a dominant 0).
  const FdWireSequence sequence = fdWireSequence(fdFrame(0x000, false, false, 0, 0));
  const std::size_t fixed = 22 + 3;
  EXPECT_EQ(sequence.bits[fixed], 1);
  const Bits field(sequence.bits.begin() + fixed + 1, sequence.bits.begin() + fixed + 5);
  EXPECT_EQ(field, (Bits{0, 1, 0, 1}));
  EXPECT_EQ(sequence.bits[fixed + 5], 0) << "the next fixed stuff bit complements the parity bit";
}

// ---- The kit against the model, over every FD length and random content ---------------------

TEST(FdWireBits, AgreeWithTheModelBitForBitOverEveryLengthAndRandomFrames) {
  std::mt19937 random(2015);
  const uint8_t kLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  int frames = 0;
  for (const uint8_t len : kLengths) {
    for (int round = 0; round < 60; ++round) {
      const bool extended = (random() & 1U) != 0;
      st_canmsgfd frame =
          fdFrame(static_cast<uint32_t>(random()) & (extended ? 0x1FFFFFFFU : 0x7FFU), extended,
                  (random() & 1U) != 0, len, 0);
      if ((random() & 3U) == 0) frame.flags |= e_CANFD_ESI;
      // Runs of equal bits as often as alternation, so that stuffing is exercised hard.
      for (uint8_t& byte : frame.data) {
        const uint32_t pick = random() % 4;
        byte = pick == 0 ? 0x00 : pick == 1 ? 0xFF : static_cast<uint8_t>(random());
      }
      const ModelFrame expected = model(frame);
      const FdWireSequence sequence = fdWireSequence(frame);
      ASSERT_EQ(bitsOfSequence(sequence), expected.bits) << "length " << int{len};
      EXPECT_EQ(sequence.dataPhaseBegin, expected.dataPhaseBegin);
      EXPECT_EQ(sequence.dataPhaseEnd, expected.dataPhaseEnd);
      EXPECT_EQ(sequence.stuffCount, static_cast<uint32_t>(expected.stuffCount));
      const PhaseBits bits = fdWireBits(frame);
      const uint32_t dataPhase =
          static_cast<uint32_t>(expected.dataPhaseEnd - expected.dataPhaseBegin);
      if ((frame.flags & e_CANFD_BRS) != 0) {
        EXPECT_EQ(bits.fast, dataPhase);
        EXPECT_EQ(bits.nominal, expected.bits.size() - dataPhase);
      } else {
        EXPECT_EQ(bits.fast, 0u);
        EXPECT_EQ(bits.nominal, expected.bits.size());
      }
      ++frames;
    }
  }
  EXPECT_EQ(frames, 16 * 60);
}

TEST(FdWireBits, ALengthThatIsNoFdLengthCountsAsItsPaddedLength) {
  st_canmsgfd nine = fdFrame(0x123, false, true, 9, 0xA5);
  const st_canmsgfd twelve = fdFrame(0x123, false, true, 12, 0xA5);
  EXPECT_EQ(fdWireBits(nine).nominal, fdWireBits(twelve).nominal);
  EXPECT_EQ(fdWireBits(nine).fast, fdWireBits(twelve).fast);
  EXPECT_EQ(fdDataBytesOf(nine), 12u);
  nine.len = 200;
  EXPECT_EQ(fdDataBytesOf(nine), 64u);
}

TEST(FdWireBits, AClassicFrameCountsAsTheClassicRecordDoes) {
  st_canmsgfd frame{};
  frame.id = 0x1ABCDEF0;
  frame.len = 8;
  frame.flags = e_CANFD_EXTENDED;
  for (uint8_t k = 0; k < 64; ++k) frame.data[k] = static_cast<uint8_t>(k * 37);
  const st_canmsg classic = classicView(frame);
  EXPECT_EQ(classic.extended, 1);
  EXPECT_EQ(classic.remote, 0);
  EXPECT_EQ(fdWireBits(frame).nominal, canFrameBits(classic));
  EXPECT_EQ(fdWireBits(frame).fast, 0u);
  frame.flags |= e_CANFD_REMOTE;
  EXPECT_EQ(fdDataBytesOf(frame), 0u);
  EXPECT_EQ(fdWireBits(frame).nominal, canFrameBits(classicView(frame)));
}

TEST(FdWireBits, TheWireTimeAddsBothPhasesAtTheirRates) {
  const PhaseBits bits{55, 549};
  const BitTime nominal = bitTimeOf(500'000);
  const BitTime data = bitTimeOf(2'000'000);
  EXPECT_EQ(busyNanosOf(bits, nominal, data), 55u * 2000 + 549u * 500);
  EXPECT_EQ(busyNanosOf(PhaseBits{65, 0}, nominal, data), 65u * 2000);
}

}  // namespace
}  // namespace Vel::Kit
