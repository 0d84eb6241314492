/*
 * Checks that the tables of devices and nets agree with each other and with the lookups over them.
 * A net is reached by its number, which has gaps, or by its index, which has none, and it leads to
 * its device, whose first net number and net count must account for it. The last test pins down
 * which nets have a counter block or a level histogram and requires that the others have neither.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "abi/net_table.h"

namespace {

using namespace Vel::Abi;
namespace Pub = Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// The simulator lays out its shared memory by these counts.
static_assert(kDevices.size() == 21);
// Adding or removing a net stops the build here, so the shared memory layout has to be considered
// at the same time.
static_assert(kNets.size() == 46);

// The sets reveal duplicates because insert reports false for a value already present. Comparing
// addresses demands the table's own entry, not an equal copy.
TEST(NetTable, EveryNetIsListedOnceAndFoundByNumberAndIndex) {
  std::set<std::string_view> names;
  std::set<int32_t> numbers;
  for (std::size_t i = 0; i < kNets.size(); ++i) {
    const NetEntry& net = kNets[i];
    EXPECT_TRUE(isListedNet(net.number)) << net.name;
    EXPECT_TRUE(names.insert(net.name).second) << net.name << " listed twice";
    EXPECT_TRUE(numbers.insert(net.number).second) << net.name << " shares its number";
    EXPECT_EQ(net.index, static_cast<int>(i)) << net.name;
    EXPECT_EQ(findNet(net.number), &net) << net.name;
    EXPECT_EQ(netAt(net.index), &net) << net.name;
  }
}

TEST(NetTable, EachNetIsNamedAfterItsDeviceAndPosition) {
  for (const NetEntry& net : kNets) {
    const DeviceEntry& device = deviceOf(net);
    EXPECT_EQ(net.name, std::string(device.name) + "_CH" + std::to_string(net.position + 1));
    // Positions count from 0 and names from 1: the net ending in _CH2 has position 1 and the
    // number firstNet + 1.
    EXPECT_EQ(net.number, device.firstNet + net.position) << net.name;
    EXPECT_LT(net.position, device.netCount) << net.name;
  }
}

// FENRA_1_CH4 has position 3, so its quotient is one above that of the device's first net. The
// lookup must therefore find the same device under both quotients.
TEST(NetTable, DeviceNumberIsTheNetNumberDividedByThree) {
  for (const NetEntry& net : kNets) {
    EXPECT_EQ(findDeviceByNumber(static_cast<uint32_t>(net.number) / 3), &deviceOf(net))
        << net.name;
  }
  // 14 would be nets 42 to 44, where no device sits; NO_NET_NUMBER / 3 is 33 (nets 99 to 101).
  for (uint32_t deviceNumber : {14U, 33U, 45U, 0xFFFFFFFFU}) {
    EXPECT_EQ(findDeviceByNumber(deviceNumber), nullptr) << deviceNumber;
  }
}

TEST(NetTable, DevicesKnowTheirIndexKindAndWhetherVirtual) {
  for (std::size_t i = 0; i < kDevices.size(); ++i) {
    const DeviceEntry& device = kDevices[i];
    EXPECT_EQ(device.index, static_cast<int>(i)) << device.name;
    const std::string_view name = device.name;
    EXPECT_EQ(device.isVirtual, name.starts_with("VIRTUAL_DEVICE_")) << name;
    EXPECT_EQ(device.kind, name == "KLINE_UNIT" ? NetKind::KLine : NetKind::Can) << name;
  }
}

TEST(NetTable, NumbersThatAreNoNetAreNotFound) {
  // These values lie below, between and above the listed numbers, so a plain range check would not
  // be enough to reject them.
  for (int32_t number : {-1, 17, 20, 26, 41, 56, 76, 100, 120, 133, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(findNet(number), nullptr) << number;
  }
  EXPECT_EQ(findNet(Pub::NO_NET_NUMBER), nullptr);
  EXPECT_FALSE(isListedNet(Pub::NO_NET_NUMBER));
  // The valid indexes run from 0 to 45; the size itself, 46, is the first one past the end.
  for (int index : {-1, static_cast<int>(kNets.size()), INT32_MAX}) {
    EXPECT_EQ(netAt(index), nullptr) << index;
  }
}

// The boards whose counters and signal levels the library reads; every other net has neither.
TEST(NetTable, CounterBlocksAndLevelHistograms) {
  const struct {
    Pub::eNetNumbers net;
    std::optional<CounterBlock> block;
    bool levels;
  } kWithFacts[] = {
      {Pub::ORMA_PCI_1_CH1, CounterBlock::First, true},
      {Pub::ORMA_PCI_1_CH2, CounterBlock::Second, true},
      {Pub::TELVA_1_CH1, CounterBlock::First, false},
      {Pub::TELVA_1_CH2, CounterBlock::Second, false},
      {Pub::DUSKO_1_CH1, CounterBlock::First, true},
      {Pub::DUSKO_1_CH2, CounterBlock::Second, true},
      {Pub::FENRA_1_CH1, CounterBlock::First, true},
      {Pub::FENRA_1_CH2, CounterBlock::Second, true},
      {Pub::FENRA_1_CH3, CounterBlock::First, true},
      {Pub::FENRA_1_CH4, CounterBlock::Second, true},
      {Pub::KAPRI_CH1, CounterBlock::First, true},
      {Pub::KAPRI_CH2, CounterBlock::Second, true},
      {Pub::VALTO_CH1, CounterBlock::First, false},
      {Pub::KLINE_UNIT_CH1, CounterBlock::First, false},
      {Pub::KLINE_UNIT_CH2, CounterBlock::Second, false},
  };
  std::set<int32_t> withFacts;
  for (const auto& expected : kWithFacts) {
    const NetEntry* net = findNet(expected.net);
    ASSERT_NE(net, nullptr) << expected.net;
    EXPECT_EQ(net->counterBlock, expected.block) << net->name;
    EXPECT_EQ(net->levelHistogram, expected.levels) << net->name;
    withFacts.insert(expected.net);
  }
  // The 15 nets listed above are left out here and the other 31 must have neither fact, so a fact
  // given to a further net fails until it is listed.
  for (const NetEntry& net : kNets) {
    if (!withFacts.contains(net.number)) {
      EXPECT_EQ(net.counterBlock, std::nullopt) << net.name;
      EXPECT_FALSE(net.levelHistogram) << net.name;
    }
  }
}

}  // namespace
