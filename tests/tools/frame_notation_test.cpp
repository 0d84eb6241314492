#include "core/frame_notation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"

namespace velcan {
namespace {

struct ValidCase {
  std::string text;
  uint32_t id;
  bool extended;
  bool remote;
  uint8_t len;
  std::vector<uint8_t> data;
  std::string formatted;  // as logs write it
  bool fd = false;
  bool brs = false;
  bool esi = false;
};

class ValidFrame : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidFrame, ParsesAndFormatsBack) {
  const ValidCase& c = GetParam();
  const Frame frame = parseFrame(c.text);
  EXPECT_EQ(frame.id, c.id);
  EXPECT_EQ(frame.extended, c.extended);
  EXPECT_EQ(frame.remote, c.remote);
  EXPECT_EQ(frame.fd, c.fd);
  EXPECT_EQ(frame.brs, c.brs);
  EXPECT_EQ(frame.esi, c.esi);
  EXPECT_EQ(frame.len, c.len);
  EXPECT_EQ(std::vector<uint8_t>(frame.payload().begin(), frame.payload().end()), c.data);
  for (std::size_t i = c.data.size(); i < Frame::kMaxFdData; ++i) {
    EXPECT_EQ(frame.data[i], 0) << "byte " << i;
  }
  EXPECT_EQ(formatFrame(frame), c.formatted);
  EXPECT_EQ(parseFrame(c.formatted), frame);
}

INSTANTIATE_TEST_SUITE_P(
    Notation, ValidFrame,
    testing::Values(
        ValidCase{"123#DEADBEEF", 0x123, false, false, 4, {0xDE, 0xAD, 0xBE, 0xEF}, "123#DEADBEEF"},
        ValidCase{
            "123#de.ad.be.ef", 0x123, false, false, 4, {0xDE, 0xAD, 0xBE, 0xEF}, "123#DEADBEEF"},
        ValidCase{"1ABCDEF0#0102", 0x1ABCDEF0, true, false, 2, {1, 2}, "1ABCDEF0#0102"},
        ValidCase{"00000001#", 1, true, false, 0, {}, "00000001#"},
        ValidCase{"1FFFFFFF#R", 0x1FFFFFFF, true, true, 0, {}, "1FFFFFFF#R"},
        ValidCase{"7FF#R", 0x7FF, false, true, 0, {}, "7FF#R"},
        ValidCase{"7ff#r8", 0x7FF, false, true, 8, {}, "7FF#R8"},
        ValidCase{"123#R4", 0x123, false, true, 4, {}, "123#R4"},
        ValidCase{"000#", 0, false, false, 0, {}, "000#"},
        ValidCase{"0AB#0011223344556677",
                  0xAB,
                  false,
                  false,
                  8,
                  {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
                  "0AB#0011223344556677"},
        ValidCase{"0AB#00.11.2233.44.55.66.77",
                  0xAB,
                  false,
                  false,
                  8,
                  {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
                  "0AB#0011223344556677"}));

std::vector<uint8_t> counting(std::size_t count, std::size_t padded) {
  std::vector<uint8_t> bytes(padded, 0);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(i + 1);
  }
  return bytes;
}

std::string countingHex(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[((i + 1) >> 4) & 0xF];
    text += kDigits[(i + 1) & 0xF];
  }
  return text;
}

// FD frames: the flags digit (bit 0 BRS, bit 1 ESI; the kernel's FD marker, bit 2, and bit 3
// read and dropped), up to 64 bytes, padded with zero bytes to the next FD length.
INSTANTIATE_TEST_SUITE_P(
    FdNotation, ValidFrame,
    testing::Values(
        ValidCase{"123##1DEADBEEF",
                  0x123,
                  false,
                  false,
                  4,
                  {0xDE, 0xAD, 0xBE, 0xEF},
                  "123##1DEADBEEF",
                  true,
                  true,
                  false},
        ValidCase{"123##0de.ad.be.ef",
                  0x123,
                  false,
                  false,
                  4,
                  {0xDE, 0xAD, 0xBE, 0xEF},
                  "123##0DEADBEEF",
                  true,
                  false,
                  false},
        ValidCase{"1ABCDEF0##2", 0x1ABCDEF0, true, false, 0, {}, "1ABCDEF0##2", true, false, true},
        ValidCase{"7FF##3FF", 0x7FF, false, false, 1, {0xFF}, "7FF##3FF", true, true, true},
        ValidCase{"123##5AA", 0x123, false, false, 1, {0xAA}, "123##1AA", true, true, false},
        ValidCase{"123##4AA", 0x123, false, false, 1, {0xAA}, "123##0AA", true, false, false},
        ValidCase{"123##fAA", 0x123, false, false, 1, {0xAA}, "123##3AA", true, true, true},
        ValidCase{"123##0" + countingHex(8), 0x123, false, false, 8, counting(8, 8),
                  "123##0" + countingHex(8), true},
        ValidCase{"123##0" + countingHex(9), 0x123, false, false, 12, counting(9, 12),
                  "123##0" + countingHex(9) + "000000", true},
        ValidCase{"123##0" + countingHex(12), 0x123, false, false, 12, counting(12, 12),
                  "123##0" + countingHex(12), true},
        ValidCase{"123##0" + countingHex(33), 0x123, false, false, 48, counting(33, 48),
                  "123##0" + countingHex(33) + std::string(30, '0'), true},
        ValidCase{"00000001##1" + countingHex(64), 1, true, false, 64, counting(64, 64),
                  "00000001##1" + countingHex(64), true, true}));

// Every length up to 64 goes to the smallest FD length that holds it.
TEST(FdLength, PadsEveryLengthToTheNextFdLength) {
  std::size_t lengths = 0;
  for (std::size_t bytes = 0; bytes <= Frame::kMaxFdData; ++bytes) {
    const uint8_t padded = fdLengthFor(bytes);
    EXPECT_GE(padded, bytes);
    EXPECT_TRUE(isFdLength(padded)) << bytes;
    for (std::size_t shorter = bytes; shorter < padded; ++shorter) {
      EXPECT_FALSE(isFdLength(shorter)) << shorter << " would have held " << bytes;
    }
    lengths += isFdLength(bytes) ? 1U : 0U;
  }
  EXPECT_EQ(lengths, 16U);
  EXPECT_FALSE(isFdLength(65));
}

class InvalidFrame : public testing::TestWithParam<std::string> {};

TEST_P(InvalidFrame, IsRefusedWithAnArgumentError) {
  EXPECT_THROW(parseFrame(GetParam()), ArgumentError) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Notation, InvalidFrame,
                         testing::Values("123",                         // no '#'
                                         "#11",                         // no identifier
                                         "12#11",                       // 2 digits
                                         "1234#11",                     // 4 digits
                                         "123456789#11",                // 9 digits
                                         "800#11",                      // standard above 7FF
                                         "20000000#11",                 // extended above 1FFFFFFF
                                         "12G#11",                      // not hex
                                         "123#1",                       // odd digits
                                         "123#123",                     // odd digits
                                         "123#001122334455667788",      // 9 bytes
                                         "123#.11",                     // leading separator
                                         "123#11.",                     // trailing separator
                                         "123#11..22",                  // doubled separator
                                         "123#11 22",                   // space
                                         "123#XY",                      // not hex data
                                         "123#R9",                      // remote length above 8
                                         "123#R10",                     // remote length two digits
                                         "123#Rx",                      // remote length not a digit
                                         "123#" + countingHex(9),       // classic with 9 bytes
                                         "123##",                       // FD without flags
                                         "123##R",                      // FD remote
                                         "123##G11",                    // flags not hex
                                         "123##111.",                   // trailing separator
                                         "123##1.11",                   // separator before the data
                                         "123##1 11",                   // space
                                         "123##11",                     // flags, then half a byte
                                         "800##011",                    // standard above 7FF
                                         "123##0" + countingHex(65)));  // 65 bytes

TEST(FormatId, ShowsEveryBitOfAStandardIdentifierThatDoesNotFit11Bits) {
  Frame frame;
  frame.id = 0x800;
  EXPECT_EQ(formatId(frame), "00000800");
  frame.id = 0x7FF;
  EXPECT_EQ(formatId(frame), "7FF");
  frame.extended = true;
  EXPECT_EQ(formatId(frame), "000007FF");
}

TEST(FormatFrame, WritesAnFdFramesFlagsAndAllItsBytes) {
  Frame frame;
  frame.id = 0x10;
  frame.fd = true;
  frame.esi = true;
  frame.len = 12;
  frame.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};  // byte 12 lies beyond the length
  EXPECT_EQ(formatFrame(frame), "010##2" + countingHex(12));
}

TEST(FormatFrame, WritesOnlyTheFirstEightBytesOfALengthAboveEight) {
  Frame frame;
  frame.id = 0x10;
  frame.len = 12;
  frame.data = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(formatFrame(frame), "010#0102030405060708");
}

}  // namespace
}  // namespace velcan
