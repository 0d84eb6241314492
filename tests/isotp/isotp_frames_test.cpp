// The frames of ISO-TP as bytes: what each builder writes, and what the parser makes of good
// and broken frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "isotp/isotp_frames.h"

namespace Vel::IsoTp {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes counting(std::size_t n, uint8_t from = 0) {
  Bytes bytes(n);
  std::iota(bytes.begin(), bytes.end(), from);
  return bytes;
}

Bytes framed(const FrameBytes& out, std::size_t length) {
  return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)};
}

TxLayout classic(uint8_t addressBytes = 0, bool padding = false) {
  return {addressBytes, 0xF1, 8, padding, 0xAA};
}

struct SingleCase {
  std::string name;
  TxLayout layout;
  Bytes message;
  Bytes frame;
};

TEST(IsoTpFrames, SingleFramesCarryTheLengthAndPadAsAsked) {
  const std::vector<SingleCase> cases = {
      {"normal", classic(), {0x11, 0x22, 0x33}, {0x03, 0x11, 0x22, 0x33}},
      {"padded", classic(0, true), {0x11}, {0x01, 0x11, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
      {"full", classic(), counting(7), {0x07, 0, 1, 2, 3, 4, 5, 6}},
      {"extended", classic(1), {0x11, 0x22}, {0xF1, 0x02, 0x11, 0x22}},
      {"extended full", classic(1, true), counting(6), {0xF1, 0x06, 0, 1, 2, 3, 4, 5}},
      // CAN FD: up to 7 bytes keep the short form; beyond it the escape form in a frame
      // filled up to a CAN FD length, with 0xCC when padding is off.
      {"fd short", {0, 0, 64, false, 0xAA}, {0x11}, {0x01, 0x11}},
      {"fd escape",
       {0, 0, 64, false, 0xAA},
       counting(9),
       {0x00, 0x09, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0xCC}},
      {"fd escape padded",
       {1, 0x55, 16, true, 0xAA},
       counting(9),
       {0x55, 0x00, 0x09, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"fd escape filled",
       {1, 0x55, 16, true, 0xAA},
       counting(10),
       {0x55, 0x00, 0x0A, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA, 0xAA, 0xAA}},
  };
  for (const auto& c : cases) {
    ASSERT_LE(c.message.size(), singleFrameCapacity(c.layout)) << c.name;
    FrameBytes out{};
    const std::size_t length = buildSingle(c.layout, c.message, out);
    EXPECT_EQ(framed(out, length), c.frame) << c.name;

    const auto parsed = parseFrame(c.frame, c.layout.addressBytes);
    ASSERT_EQ(parsed.fault, ParseFault::None) << c.name;
    EXPECT_EQ(parsed.frame.type, FrameType::Single) << c.name;
    ASSERT_EQ(parsed.frame.messageLength, c.message.size()) << c.name;
    const Bytes payload(c.frame.begin() + parsed.frame.payloadOffset,
                        c.frame.begin() + parsed.frame.payloadOffset + parsed.frame.payloadSize);
    EXPECT_EQ(payload, c.message) << c.name;
  }
}

TEST(IsoTpFrames, SingleFrameCapacityFollowsAddressingAndFrameLength) {
  EXPECT_EQ(singleFrameCapacity(classic()), 7U);
  EXPECT_EQ(singleFrameCapacity(classic(1)), 6U);
  EXPECT_EQ(singleFrameCapacity({0, 0, 64, false, 0}), 62U);
  EXPECT_EQ(singleFrameCapacity({1, 0, 64, false, 0}), 61U);
  EXPECT_EQ(singleFrameCapacity({0, 0, 12, false, 0}), 10U);
}

TEST(IsoTpFrames, FirstFramesUseTheShortLengthUpTo4095AndThe32BitOneBeyond) {
  struct Case {
    std::size_t length;
    TxLayout layout;
    Bytes head;  // the frame up to its first message byte
    std::size_t carried;
  };
  const std::vector<Case> cases = {
      {8, classic(), {0x10, 0x08}, 6},
      {4095, classic(), {0x1F, 0xFF}, 6},
      {100, classic(1), {0xF1, 0x10, 0x64}, 5},
      {4096, classic(), {0x10, 0x00, 0x00, 0x00, 0x10, 0x00}, 2},
      {100000, classic(1), {0xF1, 0x10, 0x00, 0x00, 0x01, 0x86, 0xA0}, 1},
      {63, {0, 0, 64, false, 0}, {0x10, 0x3F}, 62},
  };
  for (const auto& c : cases) {
    const Bytes message = counting(c.length, 0x40);
    FrameBytes out{};
    std::size_t carried = 0;
    const std::size_t length = buildFirst(c.layout, message, &carried, out);
    EXPECT_EQ(length, c.layout.txDl) << c.length;
    EXPECT_EQ(carried, c.carried) << c.length;
    Bytes expected = c.head;
    expected.insert(expected.end(), message.begin(),
                    message.begin() + static_cast<std::ptrdiff_t>(carried));
    EXPECT_EQ(framed(out, length), expected) << c.length;

    const auto parsed = parseFrame(expected, c.layout.addressBytes);
    ASSERT_EQ(parsed.fault, ParseFault::None) << c.length;
    EXPECT_EQ(parsed.frame.type, FrameType::First);
    EXPECT_EQ(parsed.frame.messageLength, c.length);
    EXPECT_EQ(parsed.frame.payloadOffset, c.head.size());
    EXPECT_EQ(parsed.frame.payloadSize, c.carried);
  }
}

TEST(IsoTpFrames, ConsecutiveFramesCarryTheSequenceNumberAndEndShortOrPadded) {
  const Bytes rest = counting(10);
  FrameBytes out{};
  std::size_t carried = 0;
  std::size_t length = buildConsecutive(classic(), 0x1F, rest, &carried, out);
  EXPECT_EQ(framed(out, length), (Bytes{0x2F, 0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(carried, 7U);

  length = buildConsecutive(classic(), 3, Bytes{9, 8}, &carried, out);
  EXPECT_EQ(framed(out, length), (Bytes{0x23, 9, 8}));
  length = buildConsecutive(classic(1, true), 0, Bytes{9, 8}, &carried, out);
  EXPECT_EQ(framed(out, length), (Bytes{0xF1, 0x20, 9, 8, 0xAA, 0xAA, 0xAA, 0xAA}));
  // The last CAN FD frame ends at the next CAN FD length.
  length = buildConsecutive({0, 0, 64, false, 0}, 1, counting(10), &carried, out);
  EXPECT_EQ(framed(out, length), (Bytes{0x21, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xCC}));

  const auto parsed = parseFrame(Bytes{0x2A, 1, 2, 3}, 0);
  ASSERT_EQ(parsed.fault, ParseFault::None);
  EXPECT_EQ(parsed.frame.type, FrameType::Consecutive);
  EXPECT_EQ(parsed.frame.sequence, 0xA);
  EXPECT_EQ(parsed.frame.payloadOffset, 1);
  EXPECT_EQ(parsed.frame.payloadSize, 3);
}

TEST(IsoTpFrames, FlowControlCarriesStatusBlockSizeAndStMin) {
  FrameBytes out{};
  std::size_t length = buildFlowControl(classic(), FlowStatus::Wait, 8, 0xF5, out);
  EXPECT_EQ(framed(out, length), (Bytes{0x31, 0x08, 0xF5}));
  length = buildFlowControl(classic(1, true), FlowStatus::Overflow, 0, 0, out);
  EXPECT_EQ(framed(out, length), (Bytes{0xF1, 0x32, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA}));

  const auto parsed = parseFrame(Bytes{0x07, 0x3F, 0x10, 0x7F}, 1);
  ASSERT_EQ(parsed.fault, ParseFault::None);
  EXPECT_EQ(parsed.frame.type, FrameType::FlowControl);
  EXPECT_EQ(parsed.frame.flowStatus, 0xF) << "an undefined status is the receiver's to judge";
  EXPECT_EQ(parsed.frame.blockSize, 0x10);
  EXPECT_EQ(parsed.frame.stMin, 0x7F);
}

TEST(IsoTpFrames, BrokenFramesAreRefusedWithTheirFault) {
  struct Case {
    std::string name;
    Bytes frame;
    uint8_t addressBytes;
    ParseFault fault;
  };
  Bytes escapeLow(12, 0);
  escapeLow[0] = 0x01;  // the escape form with SF_DL in the low nibble too
  escapeLow[1] = 4;
  Bytes escapeTooLong(12, 0);
  escapeTooLong[1] = 11;  // 11 bytes cannot follow 2 bytes of PCI in 12
  Bytes fdFirstTooShort(12, 0);
  fdFirstTooShort[0] = 0x10;
  fdFirstTooShort[1] = 10;  // a 12-byte single frame holds 10 bytes
  const std::vector<Case> cases = {
      {"empty", {}, 0, ParseFault::NoPci},
      {"address only", {0xF1}, 1, ParseFault::NoPci},
      {"sf length 0", {0x00, 1, 2}, 0, ParseFault::BadLength},
      {"sf longer than frame", {0x04, 1, 2}, 0, ParseFault::BadLength},
      {"sf of 8 in classic", {0x08, 1, 2, 3, 4, 5, 6, 7}, 0, ParseFault::BadLength},
      {"sf of 7 with address", {0xF1, 0x07, 1, 2, 3, 4, 5, 6}, 1, ParseFault::BadLength},
      {"escape sf with low nibble", escapeLow, 0, ParseFault::BadLength},
      {"escape sf too long", escapeTooLong, 0, ParseFault::BadLength},
      {"ff shorter than 8", {0x10, 0x20, 1, 2, 3, 4, 5}, 0, ParseFault::BadLength},
      {"ff of what a sf holds", {0x10, 0x07, 1, 2, 3, 4, 5, 6}, 0, ParseFault::BadLength},
      {"ff with address of 6", {0xF1, 0x10, 0x06, 1, 2, 3, 4, 5}, 1, ParseFault::BadLength},
      {"ff 32-bit for 4095", {0x10, 0, 0, 0, 0x0F, 0xFF, 1, 2}, 0, ParseFault::BadLength},
      {"ff 32-bit for 0", {0x10, 0, 0, 0, 0, 0, 1, 2}, 0, ParseFault::BadLength},
      {"fd ff of what its sf holds", fdFirstTooShort, 0, ParseFault::BadLength},
      {"cf without data", {0x21}, 0, ParseFault::BadLength},
      {"fc short", {0x30, 0x00}, 0, ParseFault::BadLength},
      {"fc short with address", {0xF1, 0x30, 0x00}, 1, ParseFault::BadLength},
      {"type 4", {0x40, 1, 2}, 0, ParseFault::UnknownType},
      {"type 15", {0xF1, 0xF0}, 1, ParseFault::UnknownType},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseFrame(c.frame, c.addressBytes).fault, c.fault) << c.name;
  }
}

TEST(IsoTpFrames, ParsedPayloadsStayInsideEveryFrame) {
  // Every two-byte start of a frame of every length: what the parser accepts lies within.
  for (std::size_t length = 0; length <= kMaxFrameBytes; ++length) {
    if (!isFdLength(length)) continue;
    for (unsigned head = 0; head <= 0xFFFF; head += 7) {
      Bytes frame(length, 0x55);
      if (length > 0) frame[0] = static_cast<uint8_t>(head >> 8);
      if (length > 1) frame[1] = static_cast<uint8_t>(head);
      for (uint8_t addressBytes = 0; addressBytes <= 1; ++addressBytes) {
        const auto parsed = parseFrame(frame, addressBytes);
        if (parsed.fault != ParseFault::None) continue;
        ASSERT_LE(parsed.frame.payloadOffset + parsed.frame.payloadSize, length)
            << length << " " << head;
        if (parsed.frame.type == FrameType::Single) {
          ASSERT_EQ(parsed.frame.payloadSize, parsed.frame.messageLength);
        }
      }
    }
  }
}

TEST(IsoTpFrames, StMinInMicrosecondsWithReservedValuesAsTheLongest) {
  const std::vector<std::pair<uint8_t, uint32_t>> cases = {
      {0x00, 0},   {0x01, 1000},   {0x7F, 127000}, {0xF1, 100},    {0xF5, 500},
      {0xF9, 900}, {0x80, 127000}, {0xF0, 127000}, {0xFA, 127000}, {0xFF, 127000},
  };
  for (const auto& [stMin, micros] : cases) {
    EXPECT_EQ(stMinMicros(stMin), micros) << int{stMin};
    EXPECT_EQ(isValidStMin(stMin), micros != 127000 || stMin == 0x7F) << int{stMin};
  }
}

TEST(IsoTpFrames, FdLengthsRoundUpToWhatCanFdHas) {
  const std::vector<std::pair<std::size_t, uint8_t>> cases = {
      {0, 0},   {8, 8},   {9, 12},  {12, 12}, {13, 16},
      {21, 24}, {25, 32}, {33, 48}, {49, 64}, {64, 64}};
  for (const auto& [n, length] : cases) EXPECT_EQ(fdLengthFor(n), length) << n;
  EXPECT_TRUE(isFdLength(48));
  EXPECT_FALSE(isFdLength(9));
  EXPECT_FALSE(isFdLength(65));
}

}  // namespace
}  // namespace Vel::IsoTp
