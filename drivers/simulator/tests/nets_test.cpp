// Joined nets when their writer stops halfway: the repair after a dead lock holder leaves every
// join and every part whole or undone, and nothing walks the nets without end.
#include "nets/nets.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "export_calls.h"
#include "own_bus_child.h"
#include "segment/test_points.h"
#include "shared_test_bus.h"

namespace Vel::Sim {
namespace {

using Partition = std::set<std::set<int32_t>>;  // net numbers

uint64_t setOf(std::initializer_list<int> netIndexes) {
  uint64_t set = 0;
  for (const int net : netIndexes) {
    set |= uint64_t{1} << net;
  }
  return set;
}

// The sets as a writer cut short leaves them, by net index; nets not named are alone.
struct RepairCase {
  const char* what;
  std::vector<std::pair<int, uint64_t>> written;
  std::vector<uint64_t> buses;  // what the repair makes of them
};

void PrintTo(const RepairCase& c, std::ostream* out) { *out << c.what; }

class RepairBuses : public testing::TestWithParam<RepairCase> {};

TEST_P(RepairBuses, MakesEveryNetsSetAllTheNetsItIsLinkedTo) {
  SharedTestBus shared;
  BusMemory& bus = shared.bus();
  for (const auto& [net, set] : GetParam().written) {
    bus.nets[net].busNets = set;
  }
  repairBuses(bus);
  for (const uint64_t expected : GetParam().buses) {
    for (uint64_t rest = expected; rest != 0; rest &= rest - 1) {
      EXPECT_EQ(bus.nets[std::countr_zero(rest)].busNets, expected)
          << "net " << std::countr_zero(rest);
    }
  }
  EXPECT_EQ(bus.nets[9].busNets, setOf({9})) << "a net nobody named stays alone";
}

INSTANTIATE_TEST_SUITE_P(
    Nets, RepairBuses,
    testing::Values(
        RepairCase{"nothing written", {}, {setOf({0}), setOf({1})}},
        RepairCase{"a join cut short after its first store",
                   {{0, setOf({0, 1, 2})}, {1, setOf({1})}, {2, setOf({2})}},
                   {setOf({0, 1, 2})}},
        RepairCase{"a part cut short after its first store",
                   {{0, setOf({0, 1})}, {1, setOf({0, 1, 2})}, {2, setOf({0, 1, 2})}},
                   {setOf({0, 1, 2})}},
        RepairCase{"a part cut short before the leaving net's own store",
                   {{0, setOf({0, 1})}, {1, setOf({0, 1})}, {2, setOf({0, 1, 2})}},
                   {setOf({0, 1, 2})}},
        RepairCase{"a part done",
                   {{0, setOf({0, 1})}, {1, setOf({0, 1})}, {2, setOf({2})}},
                   {setOf({0, 1}), setOf({2})}},
        RepairCase{"a link only one net knows of", {{3, setOf({3, 4})}}, {setOf({3, 4})}},
        RepairCase{"nets the bus does not have",
                   {{5, ~uint64_t{0} << kNetCount | setOf({5})}},
                   {setOf({5})}},
        RepairCase{
            "a set without its own net", {{6, 0}, {7, setOf({8})}}, {setOf({6}), setOf({7, 8})}}),
    [](const testing::TestParamInfo<RepairCase>& param) {
      std::string name;
      for (const char* p = param.param.what; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

// --- canSetVirtual stopped by SIGKILL after its n-th store

constexpr int32_t kNets[] = {27, 28, 30, 31};

// Which nets hear each other, found by sending: one handle on each net.
Partition heard(const std::vector<void*>& handles) {
  Partition buses;
  for (size_t from = 0; from < handles.size(); ++from) {
    Calls::readAll(handles[from]);
  }
  for (size_t from = 0; from < handles.size(); ++from) {
    std::set<int32_t> bus{kNets[from]};
    Calls::send(handles[from], 0x100 + static_cast<uint32_t>(from));
    for (size_t to = 0; to < handles.size(); ++to) {
      if (to != from && !Calls::readAll(handles[to]).empty()) {
        bus.insert(kNets[to]);
      }
    }
    buses.insert(bus);
  }
  return buses;
}

struct Regroup {
  int32_t phys;
  int32_t virt;
  int32_t mode;
};

struct KillCase {
  const char* what;
  std::vector<Regroup> before;  // done first
  Regroup cut;                  // stopped after `stores` stores, for every stores up to its last
  int stores;
  Partition was;
  Partition becomes;
};

std::string describe(const Partition& buses) {
  std::string text;
  for (const auto& bus : buses) {
    text += "{";
    for (const int32_t net : bus) {
      text += std::to_string(net) + " ";
    }
    text += "}";
  }
  return text;
}

int storesLeft = 0;

void dieAfterStores(TestPoint point) {
  if (point == TestPoint::kRegroupingNets && --storesLeft == 0) {
    raise(SIGKILL);
  }
}

// The bus after the cut: answers every call, and is joined as before or as after the cut.
std::string cutShort(const KillCase& c, int stores) {
  std::vector<void*> handles;
  for (const int32_t net : kNets) {
    handles.push_back(Calls::open(net));
  }
  for (const Regroup& r : c.before) {
    if (canSetVirtual(r.phys, r.virt, r.mode) != CAN_SUCCESS) {
      return "setting up failed";
    }
  }
  const int died = runChild([&] {
    storesLeft = stores;
    setTestHook(dieAfterStores);
    canSetVirtual(c.cut.phys, c.cut.virt, c.cut.mode);
    return 0;
  });
  if (died != -SIGKILL) {
    return "the cut did not happen";
  }
  T_DeviceList devices[kDeviceCount];
  std::string failure = Calls::expect("the device list", canGetDeviceList(devices), CAN_SUCCESS);
  const Partition now = heard(handles);
  if (now != c.was && now != c.becomes) {
    failure += "joined as " + describe(now) + ", half of " + describe(c.becomes);
  }
  // And joining and parting go on: every net alone, then all on one bus.
  for (const int32_t net : kNets) {
    canSetVirtual(kNets[0], net, 0);
  }
  if (heard(handles).size() != std::size(kNets)) {
    failure += "cannot part them all; ";
  }
  for (const int32_t net : kNets) {
    canSetVirtual(kNets[0], net, 1);
  }
  if (heard(handles).size() != 1) {
    failure += "cannot join them all; ";
  }
  return failure;
}

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.what; }

class KillWhileRegrouping : public testing::TestWithParam<KillCase> {};

TEST_P(KillWhileRegrouping, LeavesTheNetsJoinedAsBeforeOrAsAfter) {
  const KillCase& c = GetParam();
  for (int stores = 1; stores <= c.stores; ++stores) {
    const ChildEnd end = runOnOwnBus([&] { return cutShort(c, stores); }, 10);
    EXPECT_EQ(end.verdict(), "ok") << "stopped after store " << stores;
  }
}

INSTANTIATE_TEST_SUITE_P(Nets, KillWhileRegrouping,
                         testing::Values(KillCase{"JoinTwoLoneNets",
                                                  {},
                                                  {27, 28, 1},
                                                  2,
                                                  {{27}, {28}, {30}, {31}},
                                                  {{27, 28}, {30}, {31}}},
                                         KillCase{"JoinTwoBuses",
                                                  {{27, 28, 1}, {30, 31, 1}},
                                                  {28, 31, 1},
                                                  4,
                                                  {{27, 28}, {30, 31}},
                                                  {{27, 28, 30, 31}}},
                                         KillCase{"PartANetFromThree",
                                                  {{27, 28, 1}, {27, 30, 1}},
                                                  {27, 28, 0},
                                                  2,
                                                  {{27, 28, 30}, {31}},
                                                  {{27, 30}, {28}, {31}}}),
                         [](const testing::TestParamInfo<KillCase>& param) {
                           return std::string(param.param.what);
                         });

}  // namespace
}  // namespace Vel::Sim
