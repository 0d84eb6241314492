#include "core/measurements.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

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
            "bus load  25.00 % over interval 1000 (time 1.5)\n"
            "          standard 10 frames, 80 data bytes; extended 2 frames, 3 data bytes\n");
  b.set_ExtendedFrameCounter(1);
  b.set_ExtendedFrameByteCounter(1);
  EXPECT_NE(formatBusload("bus load", b).find("; extended 1 frame, 1 data byte\n"),
            std::string::npos)
      << formatBusload("bus load", b);
  // The simulator's time is whole microseconds, shown whole.
  for (const auto& [time, shown] :
       {std::pair{647431869.0, "(time 647431869)"}, std::pair{4294967296.0, "(time 4294967296)"},
        std::pair{0.0, "(time 0)"}}) {
    b.set_ObjectTime(time);
    EXPECT_NE(formatBusload("bus load", b).find(shown), std::string::npos)
        << formatBusload("bus load", b);
  }
}

TEST(Measurements, PutTheCountedFramesInWireBitsWithoutAndWithStuffBits) {
  CBusload b;
  EXPECT_EQ(wireBitsOf(b), (WireBits{0, 0}));
  b.set_StandardFrameCounter(1);
  b.set_StandardFrameByteCoutner(8);
  EXPECT_EQ(wireBitsOf(b), (WireBits{111, 135}));
  b = CBusload();
  b.set_ExtendedFrameCounter(1);
  b.set_ExtendedFrameByteCounter(8);
  EXPECT_EQ(wireBitsOf(b), (WireBits{131, 160}));
  // Remote frames and frames without data count their frame bits only.
  b.set_StandardFrameCounter(3);
  EXPECT_EQ(wireBitsOf(b), (WireBits{131 + 3 * 47, 160 + 3 * 55}));
  // Counters at their largest do not wrap.
  b.set_StandardFrameCounter(UINT32_MAX);
  b.set_StandardFrameByteCoutner(UINT32_MAX);
  b.set_ExtendedFrameCounter(0);
  b.set_ExtendedFrameByteCounter(UINT32_MAX);
  EXPECT_EQ(wireBitsOf(b).most, uint64_t{UINT32_MAX} * (55 + 10 + 10));
}

TEST(Measurements, ShowWireTimeAtCanRatesOnly) {
  using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
  CBusload b;
  b.set_StandardFrameCounter(1000);
  b.set_StandardFrameByteCoutner(8000);
  EXPECT_EQ(formatWire(b, KBITS500),
            "          on the wire 111000 to 135000 bits, 222.000 to 270.000 ms at 500 kbit/s\n");
  EXPECT_EQ(formatWire(b, KBITS1000),
            "          on the wire 111000 to 135000 bits, 111.000 to 135.000 ms at 1000 kbit/s\n");
  EXPECT_EQ(formatWire(b, KLINE10400), "");
  EXPECT_EQ(formatWire(b, 7), "");
  EXPECT_EQ(formatWire(b, -1), "");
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

TEST(FdLine, SaysTheDataBitRateOrThatTheDriverHasNoFd) {
  EXPECT_EQ(formatFd(2000000), "fd        data bit rate 2000000 bit/s\n");
  EXPECT_EQ(formatFd(std::nullopt), "fd        not supported by the driver\n");
}

}  // namespace
}  // namespace velcan
