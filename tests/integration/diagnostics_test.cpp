// What a channel reports about its net: counters, status, bus load and the level histogram.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "sim_session.h"

namespace Vel::SimTest {
namespace {

// The instruction, bus load and filtered load tests run on this net, while the counter, status and
// histogram tests name their own. Channels opened on one net hear each other, so the usual course
// is to open a sender and a reader, reset or take a first reading to cut off what came before,
// send known frames, read again and compare with figures worked out from those frames.
constexpr eNetNumbers kNet = VIRTUAL_DEVICE_1_CH1;

// Uses EXPECT because gtest's ASSERT macros return from the function without a value, which a
// function with a result cannot do. A failed call therefore marks the test as failed, and the
// caller still goes on with the record as it stands.
CCounterData countersOf(CCanChannel& channel) {
  CCounterData counters;
  EXPECT_EQ(channel.CanGetCounterExtended(counters), CAN_SUCCESS);
  return counters;
}

TEST(Counters, CountEveryKindOfFrameInBothDirections) {
  constexpr eNetNumbers net = DUSKO_1_CH1;
  auto a = openChannel(net);
  auto b = openChannel(net);
  ASSERT_EQ(a->CanResetCounter(), CAN_SUCCESS);
  // The last two arguments mark a frame as extended and as remote. That gives two standard data
  // frames, one standard remote, one extended data and one extended remote frame. The data bytes
  // are 3 + 4 + 8 = 15; the 2 and 1 given to the remote frames would make it 18 if they were
  // counted.
  sendAll(*a, {message(0x10, {1, 2, 3}), message(0x11, {0, 0}, false, true),
               message(0x12, {1, 2, 3, 4}, true), message(0x13, {9}, true, true),
               message(0x14, {1, 2, 3, 4, 5, 6, 7, 8})});
  for (CCanChannel* reader : {a.get(), b.get()}) {  // the net's counters, whoever asks
    const CCounterData c = countersOf(*reader);
    EXPECT_EQ(c.get_TxFrameCtr(), 2U);
    EXPECT_EQ(c.get_TxRemFrameCtr(), 1U);
    EXPECT_EQ(c.get_EtxFrameCtr(), 1U);
    EXPECT_EQ(c.get_EtxRemFrameCtr(), 1U);
    EXPECT_EQ(c.get_TxDatabyteCtr(), 15U) << "remote frames carry no data";
    // The receive counters mirror the send counters because exactly one other handle, b, hears
    // each frame.
    EXPECT_EQ(c.get_RxFrameCtr(), 2U);
    EXPECT_EQ(c.get_RxRemFrameCtr(), 1U);
    EXPECT_EQ(c.get_ErxFrameCtr(), 1U);
    EXPECT_EQ(c.get_ErxRemFrameCtr(), 1U);
    EXPECT_EQ(c.get_RxDatabyteCtr(), 15U);
    EXPECT_EQ(c.get_ErrCtr(), 0U);
  }
  // The reset goes through b and the check through a, so it passes only if the counters belong to
  // the net and not to the handle that sent.
  ASSERT_EQ(b->CanResetCounter(), CAN_SUCCESS);
  const CCounterData reset = countersOf(*a);
  // The counters are unsigned and cannot cancel each other out at these small numbers, so a sum of
  // 0 means that each of the five is 0.
  EXPECT_EQ(reset.get_TxFrameCtr() + reset.get_RxFrameCtr() + reset.get_TxDatabyteCtr() +
                reset.get_EtxRemFrameCtr() + reset.get_ErxRemFrameCtr(),
            0U);
}

TEST(Counters, AFrameNobodyElseHearsCountsAsSentOnly) {
  auto a = openChannel(DUSKO_1_CH1);
  ASSERT_EQ(a->CanResetCounter(), CAN_SUCCESS);
  ASSERT_EQ(a->CanSend(message(1, {1, 2})), CAN_SUCCESS);
  // With a single handle open nothing is received: a channel's own frame must not come back as an
  // Rx count.
  const CCounterData c = countersOf(*a);
  EXPECT_EQ(c.get_TxFrameCtr(), 1U);
  EXPECT_EQ(c.get_RxFrameCtr(), 0U);
  EXPECT_EQ(c.get_RxDatabyteCtr(), 0U);
}

// The record holds two nets' blocks; the library picks the block of the channel's net, so each
// net must see its own traffic and no other's.
TEST(Counters, EachNetCountsItsOwnTraffic) {
  const std::vector<eNetNumbers> nets = {DUSKO_1_CH1,    DUSKO_1_CH2, FENRA_1_CH3, FENRA_1_CH4,
                                         ORMA_PCI_1_CH2, KAPRI_CH2,   TELVA_1_CH1, VALTO_CH1};
  // Holds the channels open until the end, so that all the nets are in use at once while the
  // counters are read.
  std::vector<std::unique_ptr<CCanChannel>> channels;
  for (const eNetNumbers net : nets) {
    channels.push_back(openChannel(net));
    ASSERT_EQ(channels.back()->CanResetCounter(), CAN_SUCCESS);
  }
  for (size_t i = 0; i < nets.size(); ++i) {
    // Net i gets i + 1 frames, from 1 on the first net to 8 on the last. As no two nets share a
    // number, a counter block taken from the wrong net shows up as a wrong count.
    sendAll(*channels[i], std::vector<CCMSG>(i + 1, message(1)));
  }
  // Reading starts after the last send. Checking each net right after its own send would miss
  // frames that a later net adds to an earlier one's counters.
  for (size_t i = 0; i < nets.size(); ++i) {
    EXPECT_EQ(countersOf(*channels[i]).get_TxFrameCtr(), i + 1) << "net " << nets[i];
  }
}

TEST(Counters, TheTimerIsTheBusClock) {
  auto a = openChannel(DUSKO_1_CH1);
  uint32_t before = 0;
  uint32_t after = 0;
  int64_t counter = 0;
  ASSERT_EQ(a->CanGetSyncTimer(&before, &counter), CAN_SUCCESS);
  // The counter reading is taken between two readings of the sync timer. If both come from the
  // same clock, its time lies between them; equal values pass, since the clock may not have ticked
  // in between.
  const CCounterData c = countersOf(*a);
  ASSERT_EQ(a->CanGetSyncTimer(&after, &counter), CAN_SUCCESS);
  EXPECT_GE(c.get_Timer(), before);
  EXPECT_LE(c.get_Timer(), after);
}

TEST(Status, DescribesTheDeviceTheRateAndTheHandlesOnTheNet) {
  auto a = openChannel(DUSKO_1_CH2, {.baud = KBITS250});
  CStatusData s = statusOf(*a);
  EXPECT_EQ(s.get_HwRev(), 0x0100);
  EXPECT_EQ(s.get_FwRev(), 0x0100) << "factory firmware";
  EXPECT_EQ(s.get_DriverRevision(), 0x0100);
  EXPECT_EQ(s.get_DllRevision(), 0x0100);
  // Board numbers start at 0, so the eighth device has number 7.
  EXPECT_EQ(s.get_BoardId(), 7) << "DUSKO_1 is the eighth device of the list";
  EXPECT_EQ(s.get_Baud(), KBITS250);
  EXPECT_EQ(s.get_NetCounter(), 1);
  EXPECT_EQ(s.get_ErrorFlag(), 0);
  EXPECT_EQ(s.get_ErrorFrameCounter(), 0);
  EXPECT_EQ(s.get_BusOffCounter(), 0);

  auto b = openChannel(DUSKO_1_CH2, {.baud = KBITS250});
  // This handle is on the other channel of the same device. If handles were counted per device,
  // the next check would see 3 instead of 2.
  auto elsewhere = openChannel(DUSKO_1_CH1);
  EXPECT_EQ(statusOf(*a).get_NetCounter(), 2) << "handles of this net only";
  // Closed by hand rather than at the end of the scope, so that the drop from 2 to 1 can be seen
  // while a is still open.
  ASSERT_EQ(b->CanClose(), CAN_SUCCESS);
  EXPECT_EQ(statusOf(*a).get_NetCounter(), 1);
}

TEST(Status, InstructionZeroAsksForTheDriversVersion) {
  auto a = openChannel(kNet);
  // The parameter works both ways: it carries the instruction number in and the answer out. It
  // must be set again before the next call, because by then it holds the driver's revision.
  uint32_t data = 0;
  ASSERT_EQ(a->CanInstruction(&data), CAN_SUCCESS);
  EXPECT_EQ(data, statusOf(*a).get_DriverRevision());
  data = 1;
  EXPECT_EQ(a->CanInstruction(&data), CAN_INVALID_PARAMETER);
}

// Bus load: the share of a reading's window in which the wire was busy. The simulator counts
// every frame with its stuff bits, from start of frame to the end of the interframe space.
struct TimedFrame {
  // The simulated wire time depends on the content, so a change to a frame here needs its bit
  // count worked out anew.
  CCMSG frame;
  // The stuff bits come to 6, 1, 4 and 16. The two frames made of zeros have long runs of equal
  // bits and so need the most.
  uint32_t bits;  // with stuff bits; without them 47, 71, 99 and 111
};

// One round is 53 + 72 + 103 + 127 = 355 bits: three standard frames with 0 + 3 + 8 = 11 data
// bytes and one extended frame with 4. Identifier 0x123 occurs once and is the only one between
// 0x100 and 0x1FF, which the filter cases below build on.
std::vector<TimedFrame> loadPattern() {
  return {{message(0x000), 53},
          {message(0x123, {0x11, 0x22, 0x33}), 72},
          {message(0x1ABCDEF0, {0xDE, 0xAD, 0xBE, 0xEF}, true), 103},
          {message(0x000, std::vector<uint8_t>(8, 0)), 127}};
}
// Fifty rounds make 200 frames and 50 * 355 = 17,750 bits.
constexpr int kRepeats = 50;

// Sends the pattern kRepeats times, waits until the frames would fill about a third of the
// window, and returns the bits of the frames `counted` picks.
uint64_t sendPattern(CCanChannel& sender, uint32_t bitRate,
                     const std::function<bool(const TimedFrame&)>& counted) {
  std::vector<CCMSG> frames;
  uint64_t allBits = 0;
  uint64_t countedBits = 0;
  for (int r = 0; r < kRepeats; ++r) {
    for (const TimedFrame& f : loadPattern()) {
      frames.push_back(f.frame);
      allBits += f.bits;
      countedBits += counted(f) ? f.bits : 0;
    }
  }
  sendAll(sender, frames);
  // Three times the wire time in microseconds: 17,750 bits at 500,000 bit/s take 35.5 ms, so the
  // wait is 106.5 ms. The product is about 5.3e10 and needs the 64 bits of allBits. Multiplying
  // before dividing keeps the fraction of a second that integer division would drop.
  std::this_thread::sleep_for(std::chrono::microseconds(allBits * 3'000'000 / bitRate));
  return countedBits;
}

// Load in hundredths of a per cent that `bits` at `bitRate` make of a window.
double expectedLoad(uint64_t bits, uint32_t bitRate, uint32_t windowUs) {
  // Bits over rate gives seconds, 1e6 makes them microseconds to match the window, and 10,000
  // stands for 100 per cent. For example 17,750 bits at 500,000 bit/s are 35,500 us; in a window
  // of 106,500 us that is about 3,333, or 33.33 per cent. A window of 0 would divide by zero, so
  // callers check the interval first.
  return static_cast<double>(bits) * 1e6 / bitRate / windowUs * 10'000.0;
}

struct RateCase {
  // Both fields must name the same rate: this one opens the channels, the number below goes into
  // the arithmetic.
  eBaudrates baud;
  uint32_t bitRate;
};

class BusLoad : public testing::TestWithParam<RateCase> {};

TEST_P(BusLoad, IsTheBitTimeOfTheFramesOverTheWindow) {
  const auto [baud, bitRate] = GetParam();
  auto a = openChannel(kNet, {.baud = baud});
  auto b = openChannel(kNet, {.baud = baud});
  CBusload first;
  // Without this reading the window would reach back before the pattern, and the idle time in
  // front would lower the load.
  ASSERT_EQ(b->CanGetBusloadExtended(first), CAN_SUCCESS);  // starts a window
  const uint64_t bits = sendPattern(*a, bitRate, [](const TimedFrame&) { return true; });
  CBusload load;
  ASSERT_EQ(b->CanGetBusloadExtended(load), CAN_SUCCESS);

  ASSERT_GT(load.get_Intervall(), 0U);
  const double expected = expectedLoad(bits, bitRate, load.get_Intervall());
  // One per cent of tolerance plus one unit; the extra unit covers the rounding to a whole number
  // when the load is small.
  EXPECT_NEAR(load.get_Load(), expected, expected * 0.01 + 1.0);
  EXPECT_EQ(load.get_StandardFrameCounter(), 3U * kRepeats);
  EXPECT_EQ(load.get_StandardFrameByteCoutner(), 11U * kRepeats);
  EXPECT_EQ(load.get_ExtendedFrameCounter(), 1U * kRepeats);
  EXPECT_EQ(load.get_ExtendedFrameByteCounter(), 4U * kRepeats);
  EXPECT_DOUBLE_EQ(load.get_ObjectTime() - first.get_ObjectTime(), load.get_Intervall())
      << "a window runs from one reading to the next";

  // The reading above closed the window with the pattern, so this one starts empty. Frames counted
  // here would mean that a reading does not clear its counts.
  CBusload idle;
  ASSERT_EQ(b->CanGetBusloadExtended(idle), CAN_SUCCESS);
  EXPECT_EQ(idle.get_StandardFrameCounter() + idle.get_ExtendedFrameCounter(), 0U);
  EXPECT_EQ(idle.get_Load(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Rates, BusLoad,
                         testing::Values(RateCase{KBITS500, 500'000}, RateCase{KBITS125, 125'000}),
                         [](const testing::TestParamInfo<RateCase>& param) {
                           // The rate becomes the test's name, such as 500000; gtest takes only
                           // letters, digits and underscores there.
                           return std::to_string(param.param.bitRate);
                         });

TEST(BusLoadWindows, AreEachReadersOwn) {
  auto a = openChannel(kNet);
  auto b = openChannel(kNet);
  CBusload load;
  // Cuts off whatever a's window held, so that the two frames below are all that its next reading
  // can count.
  ASSERT_EQ(a->CanGetBusloadExtended(load), CAN_SUCCESS);
  sendAll(*a, {message(1), message(2)});
  ASSERT_EQ(a->CanGetBusloadExtended(load), CAN_SUCCESS);
  EXPECT_EQ(load.get_StandardFrameCounter(), 2U);
  // The first reading b ever takes: its window was already open when the frames were sent,
  // although nothing had started it by a reading.
  ASSERT_EQ(b->CanGetBusloadExtended(load), CAN_SUCCESS);
  EXPECT_EQ(load.get_StandardFrameCounter(), 2U) << "a's reading did not end b's window";
}

struct FilteredCase {
  const char* name;
  std::function<void(CCanChannel&)> setUp;
  // setUp and mode together decide what the driver counts, and counted must describe the same
  // choice in terms of the pattern.
  eFilteredBusload mode;
  std::function<bool(const TimedFrame&)> counted;
};

class FilteredBusLoad : public testing::TestWithParam<FilteredCase> {};

TEST_P(FilteredBusLoad, CountsOnlyWhatTheFiltersLetThrough) {
  auto a = openChannel(kNet);
  auto b = openChannel(kNet);
  // An ASSERT that fails inside setUp leaves only that function. The failure is recorded, but the
  // rest of the test still runs.
  GetParam().setUp(*b);
  ASSERT_EQ(b->CanEnableBusloadFiltered(GetParam().mode), CAN_SUCCESS);  // starts a window
  CBusload plainStart;
  // The plain load has a window of its own, opened here and read at the end, to show that
  // filtering leaves it alone.
  ASSERT_EQ(b->CanGetBusloadExtended(plainStart), CAN_SUCCESS);
  // The rate must match the one openChannel uses when no baud rate is given, or the expected load
  // is off by the ratio of the two.
  const uint64_t bits = sendPattern(*a, 500'000, GetParam().counted);
  CBusload filtered;
  ASSERT_EQ(b->CanGetBusloadFiltered(filtered), CAN_SUCCESS);
  CBusload plain;
  ASSERT_EQ(b->CanGetBusloadExtended(plain), CAN_SUCCESS);

  ASSERT_GT(filtered.get_Intervall(), 0U);
  const double expected = expectedLoad(bits, 500'000, filtered.get_Intervall());
  // With filtering off the expected load is 0, and the 1.0 is then the whole tolerance.
  EXPECT_NEAR(filtered.get_Load(), expected, expected * 0.01 + 1.0);
  uint32_t standard = 0;
  uint32_t extended = 0;
  // Works out the frame counts with the same predicate as the bits. If everything passes they are
  // 150 standard and 50 extended; if only 0x123 passes they are 50 and 0.
  for (const TimedFrame& f : loadPattern()) {
    if (GetParam().counted(f)) {
      (f.frame.get_Extended() != 0 ? extended : standard) += kRepeats;
    }
  }
  EXPECT_EQ(filtered.get_StandardFrameCounter(), standard);
  EXPECT_EQ(filtered.get_ExtendedFrameCounter(), extended);
  EXPECT_EQ(plain.get_StandardFrameCounter() + plain.get_ExtendedFrameCounter(), 4U * kRepeats)
      << "the plain load counts everything";
}

bool isStandard(const TimedFrame& f) { return f.frame.get_Extended() == 0; }

INSTANTIATE_TEST_SUITE_P(
    Cases, FilteredBusLoad,
    testing::Values(
        FilteredCase{"Off", [](CCanChannel&) {}, FILTERED_BUSLOAD_OFF,
                     [](const TimedFrame&) { return false; }},
        FilteredCase{"HardwareTable",
                     [](CCanChannel& c) {
                       ASSERT_EQ(c.CanSetFilterMode(FILTER_MODE_STANDARD), CAN_SUCCESS);
                       // One entry in the table leaves 50 frames of 72 bits, 3,600 of the 17,750
                       // bits.
                       ASSERT_EQ(c.CanIdAdd(0x123), CAN_SUCCESS);
                     },
                     FILTERED_BUSLOAD_HW_FILTER,
                     [](const TimedFrame& f) { return f.frame.get_Id() == 0x123; }},
        // The J2534 filters are the driver's software: the hardware filter lets all through.
        FilteredCase{"HardwareIgnoresJ2534",
                     [](CCanChannel& c) {
                       ASSERT_EQ(c.CanSetFilterMode(FILTER_MODE_J2534), CAN_SUCCESS);
                       ASSERT_EQ(c.CanSetFilterJ2534(J2534_MODE_INCL, 0x100, 0x1FF), CAN_SUCCESS);
                     },
                     FILTERED_BUSLOAD_HW_FILTER, [](const TimedFrame&) { return true; }},
        FilteredCase{"HardwareAndSoftwareJ2534",
                     [](CCanChannel& c) {
                       // The same range as in the case before, but the mode now includes the
                       // software filters, so the outcome shrinks from the whole pattern to 0x123.
                       ASSERT_EQ(c.CanSetFilterMode(FILTER_MODE_J2534), CAN_SUCCESS);
                       ASSERT_EQ(c.CanSetFilterJ2534(J2534_MODE_INCL, 0x100, 0x1FF), CAN_SUCCESS);
                     },
                     FILTERED_BUSLOAD_HW_SW_FILTER,
                     [](const TimedFrame& f) { return f.frame.get_Id() == 0x123; }},
        FilteredCase{"HardwareExtendedOff",
                     [](CCanChannel& c) { ASSERT_EQ(c.CanEnableHWExtendedId(false), CAN_SUCCESS); },
                     FILTERED_BUSLOAD_HW_FILTER, isStandard}),
    [](const testing::TestParamInfo<FilteredCase>& param) {
      return std::string(param.param.name);
    });

TEST(FilteredBusLoadModes, OutsideTheListAreRefused) {
  auto a = openChannel(kNet);
  // The cases above use the three modes there are; 3 is none of them.
  EXPECT_EQ(a->CanEnableBusloadFiltered(static_cast<eFilteredBusload>(3)), CAN_INVALID_PARAMETER);
}

// The level histogram is synthetic: per frame on the net one sample of each wire in each bus
// state, around the levels of a healthy bus, with at most 0.1 V of noise.
TEST(LevelHistogram, SamplesEveryFrameAroundTheNominalLevels) {
  constexpr eNetNumbers net = DUSKO_1_CH1;  // one the library fetches a histogram for
  constexpr uint32_t kFrames = 40;
  auto a = openChannel(net);
  auto b = openChannel(net);
  CCanLevelHist h;
  // Read for its reset alone: it empties the histogram of earlier traffic. The values in h are
  // overwritten by the next reading.
  ASSERT_EQ(a->CanGetCanLevelHist(true, h), CAN_SUCCESS);
  sendAll(*a, std::vector<CCMSG>(kFrames, message(7, {1})));
  // Read through b, which sent nothing, since the histogram belongs to the net. Passing false
  // keeps the samples for the reading with reset further down.
  ASSERT_EQ(b->CanGetCanLevelHist(false, h), CAN_SUCCESS);

  // Four samples a frame, CAN_L and CAN_H in the recessive and in the dominant state: 4 * 40 =
  // 160.
  EXPECT_EQ(h.get_MeasureCountAll(), 4 * kFrames);
  struct Group {
    const char* name;
    uint32_t count;
    double average;
    double variance;
    double nominal;
  };
  for (const Group& g : {Group{"low recessive", h.get_MeasureCountLowRez(), h.get_AvgLevelLowRez(),
                               h.get_VariLevelLowRez(), 2.5},
                         Group{"high recessive", h.get_MeasureCountHighRez(),
                               h.get_AvgLevelHighRez(), h.get_VariLevelHighRez(), 2.5},
                         Group{"low dominant", h.get_MeasureCountLowDom(), h.get_AvgLevelLowDom(),
                               h.get_VariLevelLowDom(), 1.5},
                         Group{"high dominant", h.get_MeasureCountHighDom(),
                               h.get_AvgLevelHighDom(), h.get_VariLevelHighDom(), 3.5}}) {
    EXPECT_EQ(g.count, kFrames) << g.name;
    EXPECT_NEAR(g.average, g.nominal, 0.05) << g.name;
    // A variance of 0 would mean that the samples carry no noise. Values within 0.1 V of their
    // mean cannot have a variance above 0.1 * 0.1 = 0.01.
    EXPECT_GT(g.variance, 0.0) << g.name;
    EXPECT_LT(g.variance, 0.01) << g.name << ": noise of at most 0.1 V";
  }
  // Bins of 0.1 V: CAN_L lies near 1.5 and 2.5 V, CAN_H near 2.5 and 3.5 V.
  auto near = [](uint16_t bin, std::initializer_list<int> centres) {
    for (const int centre : centres) {
      // Accepts the bins from centre - 2 to centre + 1: for 15 those are 13 to 16, or 1.3 V up to
      // 1.7 V. This leaves room for the noise on both sides.
      if (bin + 2 >= centre && bin <= centre + 1) {
        return true;
      }
    }
    return false;
  };
  uint32_t low = 0;
  uint32_t high = 0;
  // The 50 bins of 0.1 V cover 0 to 5 V.
  for (uint16_t bin = 0; bin < 50; ++bin) {
    low += h.get_LevelLow(bin);
    high += h.get_LevelHigh(bin);
    if (!near(bin, {15, 25})) {
      EXPECT_EQ(h.get_LevelLow(bin), 0U) << bin;
    }
    if (!near(bin, {25, 35})) {
      EXPECT_EQ(h.get_LevelHigh(bin), 0U) << bin;
    }
  }
  // Each frame gives a wire one recessive and one dominant sample, so the bins of one wire add up
  // to 80. A sample lost or put in twice breaks the sum even if the bins are the right ones.
  EXPECT_EQ(low, 2 * kFrames);
  EXPECT_EQ(high, 2 * kFrames);

  // Reading with reset hands over what was gathered, then starts afresh.
  ASSERT_EQ(a->CanGetCanLevelHist(true, h), CAN_SUCCESS);
  // Still 160, because b's reading without reset took nothing away.
  EXPECT_EQ(h.get_MeasureCountAll(), 4 * kFrames);
  ASSERT_EQ(a->CanGetCanLevelHist(false, h), CAN_SUCCESS);
  EXPECT_EQ(h.get_MeasureCountAll(), 0U);
  EXPECT_EQ(h.get_MeasureCountHighDom(), 0U);
  // Bin 25 lies where CAN_L's recessive samples were gathered, so the bins must be cleared along
  // with the counts.
  EXPECT_EQ(h.get_LevelLow(25), 0U);
}

}  // namespace
}  // namespace Vel::SimTest
