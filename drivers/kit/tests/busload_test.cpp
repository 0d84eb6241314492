#include "kit/busload.h"

#include <gtest/gtest.h>

namespace Vel::Kit {
namespace {

st_canmsg frameOf(bool extended, uint8_t len) {
  st_canmsg frame{};
  frame.extended = extended ? 1 : 0;
  frame.len = len;
  return frame;
}

TEST(Busload, WindowReportsCountsIntervalAndLoad) {
  LoadTotals totals{};
  LoadWindow window{};
  startWindow(window, totals, 1'000);
  addToLoad(totals, frameOf(false, 8), 250'000'000);  // a quarter of a second busy
  addToLoad(totals, frameOf(true, 3), 0);
  const st_busload load = closeWindow(window, totals, 1'001'000);
  EXPECT_EQ(load.intervall, 1'000'000U);
  EXPECT_EQ(load.standardFrameCounter, 1U);
  EXPECT_EQ(load.standardFrameByteCounter, 8U);
  EXPECT_EQ(load.extendedFrameCounter, 1U);
  EXPECT_EQ(load.extendedFrameByteCounter, 3U);
  EXPECT_EQ(load.load, 2'500U);
  EXPECT_DOUBLE_EQ(load.objectTime, 1'001'000.0);
}

TEST(Busload, FdFramesCountTheirFdLengthOfBytes) {
  LoadTotals totals{};
  LoadWindow window{};
  startWindow(window, totals, 0);
  st_canmsgfd frame{};
  frame.flags = e_CANFD_FD | e_CANFD_BRS;
  frame.len = 64;
  addToLoad(totals, frame, 100'000'000);
  frame.flags |= e_CANFD_EXTENDED;
  frame.len = 33;  // padded to 48
  addToLoad(totals, frame, 100'000'000);
  const st_busload load = closeWindow(window, totals, 1'000'000);
  EXPECT_EQ(load.standardFrameCounter, 1U);
  EXPECT_EQ(load.standardFrameByteCounter, 64U);
  EXPECT_EQ(load.extendedFrameCounter, 1U);
  EXPECT_EQ(load.extendedFrameByteCounter, 48U);
  EXPECT_EQ(load.load, 2'000U);
}

TEST(Busload, NextWindowStartsAtTheReading) {
  LoadTotals totals{};
  LoadWindow window{};
  startWindow(window, totals, 0);
  addToLoad(totals, frameOf(false, 1), 1'000);
  closeWindow(window, totals, 10);
  const st_busload second = closeWindow(window, totals, 30);
  EXPECT_EQ(second.intervall, 20U);
  EXPECT_EQ(second.standardFrameCounter, 0U);
  EXPECT_EQ(second.load, 0U);
}

TEST(Busload, LoadIsCappedAtFullAndEmptyWindowsReadZero) {
  LoadTotals totals{};
  LoadWindow window{};
  startWindow(window, totals, 100);
  addToLoad(totals, frameOf(false, 8), 5'000'000);
  EXPECT_EQ(closeWindow(window, totals, 101).load, 10'000U);
  EXPECT_EQ(closeWindow(window, totals, 101).load, 0U);
}

}  // namespace
}  // namespace Vel::Kit
