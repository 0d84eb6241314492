#include "kit/counters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Vel::Kit {
namespace {

st_canmsg frameOf(bool extended, bool remote, uint8_t len) {
  st_canmsg frame{};
  frame.extended = extended ? 1 : 0;
  frame.remote = remote ? 1 : 0;
  frame.len = len;
  return frame;
}

TEST(Counters, CountEachKindApartAndOnlyDataBytes) {
  NetCounters counters{};
  countSent(counters, frameOf(false, false, 3));
  countSent(counters, frameOf(false, true, 5));
  countSent(counters, frameOf(true, false, 8));
  countSent(counters, frameOf(true, true, 2));
  countArrived(counters, frameOf(true, false, 1));
  EXPECT_EQ(counters.txFrames, 1U);
  EXPECT_EQ(counters.txRemote, 1U);
  EXPECT_EQ(counters.txExtended, 1U);
  EXPECT_EQ(counters.txExtendedRemote, 1U);
  EXPECT_EQ(counters.txBytes, 11U) << "remote frames carry no data";
  EXPECT_EQ(counters.rxExtended, 1U);
  EXPECT_EQ(counters.rxBytes, 1U);
  EXPECT_EQ(counters.rxFrames + counters.rxRemote + counters.rxExtendedRemote, 0U);
}

st_canmsgfd fdOf(bool extended, uint8_t flags, uint8_t len) {
  st_canmsgfd frame{};
  frame.flags = static_cast<uint8_t>(flags | (extended ? e_CANFD_EXTENDED : 0));
  frame.len = len;
  return frame;
}

TEST(Counters, FdRecordsCountByKindWithTheirFdLength) {
  NetCounters counters{};
  countSent(counters, fdOf(false, e_CANFD_FD | e_CANFD_BRS, 64));
  countSent(counters, fdOf(true, e_CANFD_FD, 9));  // no FD length: counted as its pad, 12
  countSent(counters, fdOf(false, 0, 20));         // a classic frame has at most 8
  countSent(counters, fdOf(true, e_CANFD_REMOTE, 4));
  countArrived(counters, fdOf(true, e_CANFD_FD, 48));
  EXPECT_EQ(counters.txFrames, 2U);
  EXPECT_EQ(counters.txExtended, 1U);
  EXPECT_EQ(counters.txExtendedRemote, 1U);
  EXPECT_EQ(counters.txRemote, 0U);
  EXPECT_EQ(counters.txBytes, 64U + 12U + 8U);
  EXPECT_EQ(counters.rxExtended, 1U);
  EXPECT_EQ(counters.rxBytes, 48U);
}

// Every counter distinct, so a counter written to the wrong word shows.
NetCounters distinctCounters(uint32_t base) {
  return {base + 1, base + 2, base + 3, base + 4,  base + 5, base + 6,
          base + 7, base + 8, base + 9, base + 10, base + 11};
}

TEST(Counters, EachBlockGoesToItsOwnWords) {
  st_counterdata2 record{};
  std::memset(&record, 0xEE, sizeof record);
  fillCounterBlock(record, Abi::CounterBlock::First, distinctCounters(100));
  fillCounterBlock(record, Abi::CounterBlock::Second, distinctCounters(200));
  EXPECT_EQ(record.timer, 0xEEEEEEEEU) << "the timer word is the caller's";
  EXPECT_EQ(record.reserved0, 0xEEEEEEEEU);
  const struct {
    uint32_t first;
    uint32_t second;
    uint32_t counter;  // the value's offset in distinctCounters
  } words[] = {
      {record.rxFrameCtr1, record.rxFrameCtr2, 1},
      {record.txFrameCtr1, record.txFrameCtr2, 2},
      {record.rxRemFrameCtr1, record.rxRemFrameCtr2, 3},
      {record.txRemFrameCtr1, record.txRemFrameCtr2, 4},
      {record.erxFrameCtr1, record.erxFrameCtr2, 5},
      {record.etxFrameCtr1, record.etxFrameCtr2, 6},
      {record.erxRemFrameCtr1, record.erxRemFrameCtr2, 7},
      {record.etxRemFrameCtr1, record.etxRemFrameCtr2, 8},
      {record.rxDatabyteCtr1, record.rxDatabyteCtr2, 9},
      {record.txDatabyteCtr1, record.txDatabyteCtr2, 10},
      {record.errCtr1, record.errCtr2, 11},
      {record.canCtrlFlags1 + 100, record.canCtrlFlags2 + 200, 0},
  };
  for (const auto& word : words) {
    EXPECT_EQ(word.first, 100 + word.counter) << word.counter;
    EXPECT_EQ(word.second, 200 + word.counter) << word.counter;
  }
}

}  // namespace
}  // namespace Vel::Kit
