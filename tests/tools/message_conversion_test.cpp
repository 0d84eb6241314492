#include "core/message_conversion.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velcan
