#include "core/message_conversion.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/frame_notation.h"

namespace velcan {
namespace {

TEST(MessageConversion, CarriesEveryFieldBothWays) {
  for (const char* text : {"123#DEADBEEF", "1ABCDEF0#0102030405060708", "7FF#R4", "000#"}) {
    const Frame frame = parseFrame(text);
    const CCMSG message = toMessage(frame);
    EXPECT_EQ(message.get_Id(), frame.id) << text;
    EXPECT_EQ(message.get_Len(), frame.len) << text;
    EXPECT_EQ(message.get_Extended(), frame.extended ? 1 : 0) << text;
    EXPECT_EQ(message.get_Remote(), frame.remote ? 1 : 0) << text;
    EXPECT_EQ(toFrame(message), frame) << text;
  }
}

TEST(MessageConversion, TakesTheLostCountAndAllEightBytesFromTheDriver) {
  CCMSG message;
  message.set_Len(2);
  message.set_MsgLost(7);
  message.set_Data(7, 0x77);
  const Frame frame = toFrame(message);
  EXPECT_EQ(frame.lost, 7);
  EXPECT_EQ(frame.data[7], 0x77);
  EXPECT_EQ(frame.payload().size(), 2U);
}

TEST(MessageConversion, CarriesFdFramesAndTheirFlagsBothWaysAndKeepsThemFromCcmsg) {
  for (const char* text : {"123##1DEADBEEF", "1ABCDEF0##2",
                           "7FF##300112233445566778899AABBCCDDEEFF", "123#R4", "000#01"}) {
    const Frame frame = parseFrame(text);
    const CCMSGFD message = toFdMessage(frame);
    EXPECT_EQ(message.get_Fd(), frame.fd ? 1 : 0) << text;
    EXPECT_EQ(message.get_Brs(), frame.brs ? 1 : 0) << text;
    EXPECT_EQ(message.get_Esi(), frame.esi ? 1 : 0) << text;
    EXPECT_EQ(message.get_Len(), frame.len) << text;
    EXPECT_EQ(toFrame(message), frame) << text;
    if (frame.fd) {
      EXPECT_THROW(toMessage(frame), ArgumentError) << text << ": a CCMSG has no FD frame";
    }
  }
  CCMSGFD received;
  received.set_Fd(1);
  received.set_Len(64);
  received.set_Data(63, 0x63);
  received.set_MsgLost(4);
  const Frame frame = toFrame(received);
  EXPECT_EQ(frame.payload().size(), 64U);
  EXPECT_EQ(frame.payload()[63], 0x63);
  EXPECT_EQ(frame.lost, 4);
}

}  // namespace
}  // namespace velcan
