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
};

class ValidFrame : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidFrame, ParsesAndFormatsBack) {
  const ValidCase& c = GetParam();
  const Frame frame = parseFrame(c.text);
  EXPECT_EQ(frame.id, c.id);
  EXPECT_EQ(frame.extended, c.extended);
  EXPECT_EQ(frame.remote, c.remote);
  EXPECT_EQ(frame.len, c.len);
  EXPECT_EQ(std::vector<uint8_t>(frame.payload().begin(), frame.payload().end()), c.data);
  for (std::size_t i = c.data.size(); i < Frame::kMaxData; ++i) {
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

class InvalidFrame : public testing::TestWithParam<std::string> {};

TEST_P(InvalidFrame, IsRefusedWithAnArgumentError) {
  EXPECT_THROW(parseFrame(GetParam()), ArgumentError) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Notation, InvalidFrame,
                         testing::Values("123",                     // no '#'
                                         "#11",                     // no identifier
                                         "12#11",                   // 2 digits
                                         "1234#11",                 // 4 digits
                                         "123456789#11",            // 9 digits
                                         "800#11",                  // standard above 7FF
                                         "20000000#11",             // extended above 1FFFFFFF
                                         "12G#11",                  // not hex
                                         "123#1",                   // odd digits
                                         "123#123",                 // odd digits
                                         "123#001122334455667788",  // 9 bytes
                                         "123#.11",                 // leading separator
                                         "123#11.",                 // trailing separator
                                         "123#11..22",              // doubled separator
                                         "123#11 22",               // space
                                         "123#XY",                  // not hex data
                                         "123#R9",                  // remote length above 8
                                         "123#R10",                 // remote length two digits
                                         "123#Rx",                  // remote length not a digit
                                         "123##311"));              // CAN FD

TEST(FormatId, ShowsEveryBitOfAStandardIdentifierThatDoesNotFit11Bits) {
  Frame frame;
  frame.id = 0x800;
  EXPECT_EQ(formatId(frame), "00000800");
  frame.id = 0x7FF;
  EXPECT_EQ(formatId(frame), "7FF");
  frame.extended = true;
  EXPECT_EQ(formatId(frame), "000007FF");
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
