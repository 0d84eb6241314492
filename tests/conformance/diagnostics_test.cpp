// What a channel reports about its net: counters, status and bus load.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "session.h"

namespace Vel::Conformance {
namespace {

CCounterData countersOf(CCanChannel& channel) {
  CCounterData counters;
  EXPECT_EQ(channel.CanGetCounterExtended(counters), CAN_SUCCESS);
  return counters;
}

// Sends in one confirmed call: once it returns, every channel of the net has the frames.
void sendConfirmed(CCanChannel& channel, const std::vector<CCMSG>& messages) {
  uint32_t count = static_cast<uint32_t>(messages.size());
  ASSERT_EQ(channel.CanConfirmedTransmit(messages, &count), CAN_SUCCESS);
  ASSERT_EQ(count, messages.size());
}

const std::vector<CCMSG>& everyKind() {
  static const std::vector<CCMSG> frames = {
      message(0x10, {1, 2, 3}), message(0x11, {0, 0}, false, true),
      message(0x12, {1, 2, 3, 4}, true), message(0x13, {9}, true, true),
      message(0x14, {1, 2, 3, 4, 5, 6, 7, 8})};
  return frames;
}

TEST(Counters, CountEveryKindOfFrameSentAndReceived) {
  auto a = openChannel(driver().countedNet);
  auto b = openChannel(driver().countedNet);
  ASSERT_EQ(a->CanResetCounter(), CAN_SUCCESS);
  ASSERT_EQ(b->CanResetCounter(), CAN_SUCCESS);
  sendConfirmed(*a, everyKind());
  ASSERT_EQ(readFrames(*b, everyKind().size()).size(), everyKind().size());
  const CCounterData sent = countersOf(*a);
  EXPECT_EQ(sent.get_TxFrameCtr(), 2U);
  EXPECT_EQ(sent.get_TxRemFrameCtr(), 1U);
  EXPECT_EQ(sent.get_EtxFrameCtr(), 1U);
  EXPECT_EQ(sent.get_EtxRemFrameCtr(), 1U);
  EXPECT_EQ(sent.get_TxDatabyteCtr(), 15U) << "remote frames carry no data";
  EXPECT_EQ(sent.get_ErrCtr(), 0U);
  const CCounterData received = countersOf(*b);
  EXPECT_EQ(received.get_RxFrameCtr(), 2U);
  EXPECT_EQ(received.get_RxRemFrameCtr(), 1U);
  EXPECT_EQ(received.get_ErxFrameCtr(), 1U);
  EXPECT_EQ(received.get_ErxRemFrameCtr(), 1U);
  EXPECT_EQ(received.get_RxDatabyteCtr(), 15U);
  EXPECT_EQ(received.get_ErrCtr(), 0U);

  ASSERT_EQ(b->CanResetCounter(), CAN_SUCCESS);
  const CCounterData reset = countersOf(*b);
  EXPECT_EQ(reset.get_TxFrameCtr() + reset.get_RxFrameCtr() + reset.get_RxDatabyteCtr() +
                reset.get_ErxFrameCtr() + reset.get_ErxRemFrameCtr(),
            0U);
}

// Counters of the net: every channel on it reads the same, and a reset by one clears them for
// all.
TEST(Counters, AreTheNetsWhoeverAsks) {
  auto a = openChannel(driver().countedNet);
  auto b = openChannel(driver().countedNet);
  ASSERT_EQ(a->CanResetCounter(), CAN_SUCCESS);
  sendConfirmed(*a, everyKind());
  for (CCanChannel* reader : {a.get(), b.get()}) {
    const CCounterData c = countersOf(*reader);
    EXPECT_EQ(c.get_TxFrameCtr(), 2U);
    EXPECT_EQ(c.get_TxDatabyteCtr(), 15U);
    EXPECT_EQ(c.get_RxFrameCtr(), 2U);
    EXPECT_EQ(c.get_ErxRemFrameCtr(), 1U);
    EXPECT_EQ(c.get_RxDatabyteCtr(), 15U);
  }
  ASSERT_EQ(b->CanResetCounter(), CAN_SUCCESS);
  const CCounterData reset = countersOf(*a);
  EXPECT_EQ(reset.get_TxFrameCtr() + reset.get_RxFrameCtr() + reset.get_TxDatabyteCtr() +
                reset.get_EtxRemFrameCtr() + reset.get_ErxRemFrameCtr(),
            0U);
}

TEST(Counters, AFrameNobodyElseHearsCountsAsSentOnly) {
  auto a = openChannel(driver().countedNet);
  ASSERT_EQ(a->CanResetCounter(), CAN_SUCCESS);
  ASSERT_EQ(a->CanSend(message(1, {1, 2})), CAN_SUCCESS);
  const CCounterData c = countersOf(*a);
  EXPECT_EQ(c.get_TxFrameCtr(), 1U);
  EXPECT_EQ(c.get_TxDatabyteCtr(), 2U);
  EXPECT_EQ(c.get_RxFrameCtr(), 0U);
  EXPECT_EQ(c.get_RxDatabyteCtr(), 0U);
}

// The record holds both nets' blocks; the library picks the block of the channel's net, so
// each net must see its own traffic and no other's.
TEST(Counters, EachNetOfADeviceCountsItsOwnTraffic) {
  auto first = openChannel(driver().countedNet);
  auto second = openChannel(driver().countedSiblingNet);
  ASSERT_EQ(first->CanResetCounter(), CAN_SUCCESS);
  ASSERT_EQ(second->CanResetCounter(), CAN_SUCCESS);
  sendAll(*first, {message(1)});
  sendAll(*second, {message(2), message(3)});
  EXPECT_EQ(countersOf(*first).get_TxFrameCtr(), 1U);
  EXPECT_EQ(countersOf(*second).get_TxFrameCtr(), 2U);
}

TEST(Counters, TheTimerIsTheSynchronisedTimer) {
  auto a = openChannel(driver().countedNet);
  uint32_t before = 0;
  uint32_t after = 0;
  int64_t counter = 0;
  ASSERT_EQ(a->CanGetSyncTimer(&before, &counter), CAN_SUCCESS);
  const CCounterData c = countersOf(*a);
  ASSERT_EQ(a->CanGetSyncTimer(&after, &counter), CAN_SUCCESS);
  EXPECT_GE(c.get_Timer(), before);
  EXPECT_LE(c.get_Timer(), after);
}

TEST(Status, GivesTheRateAndTheHandlesOnTheNet) {
  auto a = openChannel(driver().countedSiblingNet, {.baud = KBITS250});
  CStatusData s = statusOf(*a);
  EXPECT_EQ(s.get_DriverRevision(), 0x0100);
  EXPECT_EQ(s.get_DllRevision(), 0x0100);
  EXPECT_EQ(s.get_Baud(), KBITS250);
  EXPECT_EQ(s.get_NetCounter(), 1);
  EXPECT_EQ(s.get_ErrorFlag(), 0);
  EXPECT_EQ(s.get_ErrorFrameCounter(), 0);
  EXPECT_EQ(s.get_BusOffCounter(), 0);

  auto b = openChannel(driver().countedSiblingNet, {.baud = KBITS250});
  auto elsewhere = openChannel(driver().countedNet);
  EXPECT_EQ(statusOf(*a).get_NetCounter(), 2) << "handles of this net only";
  ASSERT_EQ(b->CanClose(), CAN_SUCCESS);
  EXPECT_EQ(statusOf(*a).get_NetCounter(), 1);
}

TEST(Status, InstructionZeroAsksForTheDriversVersion) {
  auto a = openChannel();
  uint32_t data = 0;
  ASSERT_EQ(a->CanInstruction(&data), CAN_SUCCESS);
  EXPECT_EQ(data, statusOf(*a).get_DriverRevision());
  data = 1;
  EXPECT_EQ(a->CanInstruction(&data), CAN_INVALID_PARAMETER);
}

// Bus load: the share of a reading's window in which the wire was busy, every frame counted
// with its stuff bits, from start of frame to the end of the interframe space.
struct TimedFrame {
  CCMSG frame;
  uint32_t bits;  // with stuff bits; without them 47, 71, 99 and 111
};

std::vector<TimedFrame> loadPattern() {
  return {{message(0x000), 53},
          {message(0x123, {0x11, 0x22, 0x33}), 72},
          {message(0x1ABCDEF0, {0xDE, 0xAD, 0xBE, 0xEF}, true), 103},
          {message(0x000, std::vector<uint8_t>(8, 0)), 127}};
}
constexpr int kRepeats = 50;

struct PatternBits {
  uint64_t counted;
  uint64_t all;
};

// Sends the pattern kRepeats times, waits until the frames would fill about a third of the
// window at `bitRate`, and returns the bits of the frames `counted` picks and of all.
PatternBits sendPattern(CCanChannel& sender, uint32_t bitRate,
                        const std::function<bool(const TimedFrame&)>& counted) {
  std::vector<CCMSG> frames;
  PatternBits bits{0, 0};
  for (int r = 0; r < kRepeats; ++r) {
    for (const TimedFrame& f : loadPattern()) {
      frames.push_back(f.frame);
      bits.all += f.bits;
      bits.counted += counted(f) ? f.bits : 0;
    }
  }
  sendConfirmed(sender, frames);
  std::this_thread::sleep_for(std::chrono::microseconds(bits.all * 3'000'000 / bitRate));
  return bits;
}

bool always(const TimedFrame&) { return true; }

// Load in hundredths of a per cent that `bits` at `bitRate` make of a window.
double expectedLoad(uint64_t bits, uint32_t bitRate, uint32_t windowUs) {
  return static_cast<double>(bits) * 1e6 / bitRate / windowUs * 10'000.0;
}

struct RateCase {
  eBaudrates baud;
  uint32_t bitRate;
};

class BusLoad : public testing::TestWithParam<RateCase> {};

TEST_P(BusLoad, IsTheBitTimeOfTheFramesOverTheWindow) {
  const auto [baud, bitRate] = GetParam();
  auto a = openChannel({.baud = baud});
  auto b = openChannel({.baud = baud});
  CBusload first;
  ASSERT_EQ(b->CanGetBusloadExtended(first), CAN_SUCCESS);  // starts a window
  const uint64_t bits = sendPattern(*a, bitRate, always).all;
  CBusload load;
  ASSERT_EQ(b->CanGetBusloadExtended(load), CAN_SUCCESS);

  ASSERT_GT(load.get_Intervall(), 0U);
  const double expected = expectedLoad(bits, bitRate, load.get_Intervall());
  EXPECT_NEAR(load.get_Load(), expected, expected * 0.01 + 1.0);
  EXPECT_EQ(load.get_StandardFrameCounter(), 3U * kRepeats);
  EXPECT_EQ(load.get_StandardFrameByteCoutner(), 11U * kRepeats);
  EXPECT_EQ(load.get_ExtendedFrameCounter(), 1U * kRepeats);
  EXPECT_EQ(load.get_ExtendedFrameByteCounter(), 4U * kRepeats);
  EXPECT_DOUBLE_EQ(load.get_ObjectTime() - first.get_ObjectTime(), load.get_Intervall())
      << "a window runs from one reading to the next";

  CBusload idle;
  ASSERT_EQ(b->CanGetBusloadExtended(idle), CAN_SUCCESS);
  EXPECT_EQ(idle.get_StandardFrameCounter() + idle.get_ExtendedFrameCounter(), 0U);
  EXPECT_EQ(idle.get_Load(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Rates, BusLoad,
                         testing::Values(RateCase{KBITS500, 500'000}, RateCase{KBITS125, 125'000}),
                         [](const testing::TestParamInfo<RateCase>& param) {
                           return std::to_string(param.param.bitRate);
                         });

TEST(BusLoadWindows, AreEachReadersOwn) {
  auto a = openChannel();
  auto b = openChannel();
  CBusload load;
  ASSERT_EQ(a->CanGetBusloadExtended(load), CAN_SUCCESS);
  ASSERT_EQ(b->CanGetBusloadExtended(load), CAN_SUCCESS);
  sendConfirmed(*a, {message(1), message(2)});
  ASSERT_EQ(a->CanGetBusloadExtended(load), CAN_SUCCESS);
  EXPECT_EQ(load.get_StandardFrameCounter(), 2U);
  ASSERT_EQ(b->CanGetBusloadExtended(load), CAN_SUCCESS);
  EXPECT_EQ(load.get_StandardFrameCounter(), 2U) << "a's reading did not end b's window";
}

struct FilteredCase {
  const char* name;
  std::function<void(CCanChannel&)> setUp;
  eFilteredBusload mode;
  std::function<bool(const TimedFrame&)> counted;
};

class FilteredBusLoad : public testing::TestWithParam<FilteredCase> {};

TEST_P(FilteredBusLoad, CountsOnlyWhatTheFiltersLetThrough) {
  auto a = openChannel();
  auto b = openChannel();
  GetParam().setUp(*b);
  ASSERT_EQ(b->CanEnableBusloadFiltered(GetParam().mode), CAN_SUCCESS);  // starts a window
  CBusload plainStart;
  ASSERT_EQ(b->CanGetBusloadExtended(plainStart), CAN_SUCCESS);
  const uint64_t bits = sendPattern(*a, 500'000, GetParam().counted).counted;
  CBusload filtered;
  ASSERT_EQ(b->CanGetBusloadFiltered(filtered), CAN_SUCCESS);
  CBusload plain;
  ASSERT_EQ(b->CanGetBusloadExtended(plain), CAN_SUCCESS);

  ASSERT_GT(filtered.get_Intervall(), 0U);
  const double expected = expectedLoad(bits, 500'000, filtered.get_Intervall());
  EXPECT_NEAR(filtered.get_Load(), expected, expected * 0.01 + 1.0);
  uint32_t standard = 0;
  uint32_t extended = 0;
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
                     FILTERED_BUSLOAD_HW_FILTER, always},
        FilteredCase{"HardwareAndSoftwareJ2534",
                     [](CCanChannel& c) {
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

// Handles of one net at two rates: a frame counts at the rate it was sent with, so the plain
// load counts both senders' frames, each at its rate, and the filtered load only the frames at
// the reader's rate.
TEST(BusLoadAtTwoRates, TheFilteredLoadCountsOnlyFramesAtTheReadersRate) {
  auto fast = openChannel({.baud = KBITS500});
  auto reader = openChannel({.baud = KBITS500});
  auto slow = openChannel({.baud = KBITS250});
  auto slowListener = openChannel({.baud = KBITS250});  // acknowledges the slow frames
  ASSERT_EQ(reader->CanEnableBusloadFiltered(FILTERED_BUSLOAD_HW_FILTER), CAN_SUCCESS);
  CBusload start;
  ASSERT_EQ(reader->CanGetBusloadExtended(start), CAN_SUCCESS);
  const uint64_t slowBits = sendPattern(*slow, 250'000, always).all;
  const uint64_t fastBits = sendPattern(*fast, 500'000, always).all;
  CBusload filtered;
  ASSERT_EQ(reader->CanGetBusloadFiltered(filtered), CAN_SUCCESS);
  CBusload plain;
  ASSERT_EQ(reader->CanGetBusloadExtended(plain), CAN_SUCCESS);

  ASSERT_GT(filtered.get_Intervall(), 0U);
  EXPECT_EQ(filtered.get_StandardFrameCounter(), 3U * kRepeats) << "the fast sender's only";
  EXPECT_EQ(filtered.get_ExtendedFrameCounter(), 1U * kRepeats);
  EXPECT_EQ(filtered.get_StandardFrameByteCoutner(), 11U * kRepeats);
  const double fastLoad = expectedLoad(fastBits, 500'000, filtered.get_Intervall());
  EXPECT_NEAR(filtered.get_Load(), fastLoad, fastLoad * 0.01 + 1.0);

  ASSERT_GT(plain.get_Intervall(), 0U);
  EXPECT_EQ(plain.get_StandardFrameCounter(), 2 * 3U * kRepeats) << "both senders' frames";
  EXPECT_EQ(plain.get_ExtendedFrameCounter(), 2 * 1U * kRepeats);
  const double bothLoads = expectedLoad(fastBits, 500'000, plain.get_Intervall()) +
                           expectedLoad(slowBits, 250'000, plain.get_Intervall());
  EXPECT_NEAR(plain.get_Load(), bothLoads, bothLoads * 0.01 + 1.0);
}

TEST(FilteredBusLoadModes, OutsideTheListAreRefused) {
  auto a = openChannel();
  EXPECT_EQ(a->CanEnableBusloadFiltered(static_cast<eFilteredBusload>(3)), CAN_INVALID_PARAMETER);
}

}  // namespace
}  // namespace Vel::Conformance
