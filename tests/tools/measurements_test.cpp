#include "core/measurements.h"

#include <gtest/gtest.h>

namespace velcan {
namespace {

TEST(Measurements, ShowLoadInPerCentFromHundredths) {
  EXPECT_EQ(formatLoad(0), "0.00 %");
  EXPECT_EQ(formatLoad(7), "0.07 %");
  EXPECT_EQ(formatLoad(1234), "12.34 %");
  EXPECT_EQ(formatLoad(10000), "100.00 %");
}

TEST(Measurements, ShowEveryValueOfTheStatus) {
  CStatusData status;
  status.set_HwRev(1);
  status.set_FwRev(2);
  status.set_DriverRevision(3);
  status.set_DllRevision(4);
  status.set_EpldRev(5);
  status.set_BoardId(6);
  status.set_BoardStatus(0xABCD);
  status.set_Baud(2);
  status.set_BusOffCounter(7);
  status.set_ErrorFlag(0x12);
  status.set_ErrorFrameCounter(8);
  status.set_NetCounter(9);
  EXPECT_EQ(formatStatus(status),
            "status    revisions: hardware 1, firmware 2, driver 3, library 4, EPLD 5\n"
            "          board 6, board status 0x0000ABCD, baud rate KBITS500 (2)\n"
            "          bus off 7, error flag 0x0012, error frames 8, net counter 9\n");
  status.set_Baud(-1);
  EXPECT_NE(formatStatus(status).find("baud rate (-1)"), std::string::npos);
}

TEST(Measurements, ShowEveryCounter) {
  CCounterData c;
  c.set_Timer(1);
  c.set_RxFrameCtr(2);
  c.set_RxDatabyteCtr(3);
  c.set_RxRemFrameCtr(4);
  c.set_ErxFrameCtr(5);
  c.set_ErxRemFrameCtr(6);
  c.set_TxFrameCtr(7);
  c.set_TxDatabyteCtr(8);
  c.set_TxRemFrameCtr(9);
  c.set_EtxFrameCtr(10);
  c.set_EtxRemFrameCtr(11);
  c.set_ErrCtr(12);
  c.set_CANCtrlFlags(0xF0);
  EXPECT_EQ(formatCounters(c),
            "counters  timer 1\n"
            "          received 2 frames, 3 data bytes; remote 4, extended 5, extended remote 6\n"
            "          sent 7 frames, 8 data bytes; remote 9, extended 10, extended remote 11\n"
            "          errors 12, controller flags 0x000000F0\n");
}

TEST(Measurements, ShowTheBusLoad) {
  CBusload b;
  b.set_Load(2500);
  b.set_Intervall(1000);
  b.set_ObjectTime(1.5);
  b.set_StandardFrameCounter(10);
  b.set_StandardFrameByteCoutner(80);
  b.set_ExtendedFrameCounter(2);
  b.set_ExtendedFrameByteCounter(3);
  EXPECT_EQ(formatBusload("bus load", b),
            "bus load  25.00 % over interval 1000 (time 1.500000)\n"
            "          standard 10 frames, 80 data bytes; extended 2 frames, 3 data bytes\n");
}

TEST(Measurements, TellCountersLeftAsTheyWereFromCountersReported) {
  CCounterData counters = sentinelCounters();
  EXPECT_FALSE(countersReported(counters));
  // Any one value written by a reading is enough, whichever it is.
  for (auto setter : {&CCounterData::set_Timer, &CCounterData::set_ErxRemFrameCtr,
                      &CCounterData::set_CANCtrlFlags}) {
    CCounterData read = sentinelCounters();
    (read.*setter)(0);
    EXPECT_TRUE(countersReported(read));
  }
  EXPECT_TRUE(countersReported(CCounterData()));
}

}  // namespace
}  // namespace velcan
