// What the simulator reports about its devices and nets beyond the drivers' common contract:
// the counters of every device's nets, the device's revisions in the status, and the synthetic
// level histogram.
#include "sim_session.h"

namespace Vel::SimTest {
namespace {

// Uses EXPECT because gtest's ASSERT macros return from the function without a value, which a
// function with a result cannot do. A failed call therefore marks the test as failed, and the
// caller still goes on with the record as it stands.
CCounterData countersOf(CCanChannel& channel) {
  CCounterData counters;
  EXPECT_EQ(channel.CanGetCounterExtended(counters), CAN_SUCCESS);
  return counters;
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

TEST(Status, DescribesTheDevice) {
  auto a = openChannel(DUSKO_1_CH2, {.baud = KBITS250});
  CStatusData s = statusOf(*a);
  EXPECT_EQ(s.get_HwRev(), 0x0100);
  EXPECT_EQ(s.get_FwRev(), 0x0100) << "factory firmware";
  EXPECT_EQ(s.get_BoardId(), 7) << "DUSKO_1 is the eighth device of the list";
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
