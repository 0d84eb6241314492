// Values on the bus that no simulator writes, put there as another process of the user could:
// every call that meets one answers (kBusCorrupt where it found the value), none crashes or
// hangs, the user is told once how to start afresh, and the bus goes on where it can.
#include "segment/corrupt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include "export_calls.h"
#include "nets/nets.h"
#include "own_bus_child.h"

namespace Vel::Sim {
namespace {

using namespace Calls;

constexpr int32_t kNet = 27;       // a and b
constexpr int32_t kOtherNet = 28;  // c
constexpr int32_t kAnyAnswer = 1;  // no status is 1: the call may answer what it likes

struct Scene {
  BusMemory& bus;
  void* a;
  void* b;
  void* c;
  HandleSlot& slotA() const { return slotOf(a); }
  NetState& netA() const { return bus.nets[netIndexOf(kNet)]; }
  EepromState& eepromA() const { return bus.devices[deviceOfNet(netIndexOf(kNet))].eeprom; }
};

// What a case writes, the call that meets it and its answer, and what the bus does next.
struct Case {
  const char* what;
  void (*corrupt)(Scene&);
  int32_t (*call)(Scene&);
  int32_t answer;
  std::string (*after)(Scene&);
  bool otherNetsGoOn = true;         // else every call that needs the bus's time stays corrupt
  int32_t deviceList = CAN_SUCCESS;  // what listing the devices answers after
};

// Frames from b reach a: the handle and its net work.
std::string aHearsB(Scene& s) {
  readAll(s.a);
  if (send(s.b, 0x321) != CAN_SUCCESS) {
    return "b cannot send; ";
  }
  const auto heard = readAll(s.a);
  return heard.size() == 1 && heard[0].id == 0x321 ? "" : "a does not hear b; ";
}

int32_t statusOfA(Scene& s) {
  st_can_status status{};
  return canStatus(s.a, &status);
}

int32_t sendFromA(Scene& s) { return send(s.a, 0x123); }

int32_t readOnA(Scene& s) {
  st_canmsg m{};
  int32_t count = 1;
  return canReadNoWait(s.a, &m, &count);
}

std::string handleAGone(Scene& s) {
  std::string failure = expect("a's status", statusOfA(s), CAN_INVALID_HANDLE);
  st_can_status status{};
  return failure + expect("b's status", canStatus(s.b, &status), CAN_SUCCESS);
}

const Case kCases[] = {
    {"a handle's net index beyond the nets", [](Scene& s) { s.slotA().netIndex = 1'000'000; },
     statusOfA, kBusCorrupt, handleAGone},
    {"a negative net index", [](Scene& s) { s.slotA().netIndex = -7; }, statusOfA, kBusCorrupt,
     handleAGone},
    {"a slot neither free nor open", [](Scene& s) { s.slotA().state = 77; }, statusOfA,
     CAN_INVALID_HANDLE, handleAGone},
    {"a baud rate that is no code", [](Scene& s) { s.slotA().baud = 77; }, sendFromA, kBusCorrupt,
     [](Scene& s) {
       std::string failure = expect("setting a rate", canSetBaudrateForce(s.a, 2), CAN_SUCCESS);
       failure += expect("sending", sendFromA(s), CAN_SUCCESS);
       return failure + aHearsB(s);
     }},
    {"an EEPROM area beyond the four",
     [](Scene& s) {
       uint32_t key = 0;
       canGetEepromAccess(s.a, 1, &key);
       s.eepromA().area = 9;
     },
     [](Scene& s) {
       uint8_t bytes[4];
       return canReadEeprom(s.a, 0, 4, bytes);
     },
     kBusCorrupt,
     [](Scene& s) {
       uint8_t bytes[4];
       uint32_t key = 0;
       std::string failure =
           expect("reading after the repair", canReadEeprom(s.a, 0, 4, bytes), CAN_NO_OWNER_RIGHTS);
       failure += expect("access anew", canGetEepromAccess(s.a, 2, &key), CAN_SUCCESS);
       return failure + expect("reading", canReadEeprom(s.a, 0, 4, bytes), CAN_SUCCESS);
     }},
    {"an EEPROM held by a slot beyond the slots",
     [](Scene& s) {
       s.eepromA().holder = {999, 1};
     },
     [](Scene& s) {
       uint32_t key = 0;
       return canGetEepromAccess(s.a, 0, &key);
     },
     kBusCorrupt,
     [](Scene& s) {
       uint32_t key = 0;
       return expect("access after the repair", canGetEepromAccess(s.a, 0, &key), CAN_SUCCESS);
     }},
    {"filter counts beyond their limits",
     [](Scene& s) {
       s.slotA().filters.rangeCount = 200;
       s.slotA().filters.patternCount = 255;
     },
     readOnA, kBusCorrupt,
     [](Scene& s) {
       std::string failure =
           expect("a range filter", canSetFilterJ2534(s.a, e_J2534_MODE_INCL, 0, 0x7FF),
                  CAN_TOO_MANY_J2534_RANGES);
       failure += expect("deleting them", canDeleteFilterJ2534(s.a), CAN_SUCCESS);
       return failure + aHearsB(s);
     }},
    {"joined nets the bus does not have", [](Scene& s) { s.netA().busNets |= uint64_t{1} << 50; },
     sendFromA, kBusCorrupt, aHearsB},
    {"joined nets without the net itself", [](Scene& s) { s.netA().busNets = 0; }, sendFromA,
     kBusCorrupt, aHearsB},
    {"a join that only one net knows of",
     [](Scene& s) { s.netA().busNets |= uint64_t{1} << netIndexOf(kOtherNet); }, sendFromA,
     CAN_SUCCESS, aHearsB},
    {"a net owned by a slot beyond the slots",
     [](Scene& s) {
       s.netA().owner = {999, 1};
       s.bus.header.repairPending = 1;
     },
     [](Scene& s) { return canIsNetOwner(s.a); }, CAN_SUCCESS, aHearsB},
    {"a next transmit time far ahead",
     [](Scene& s) {
       canSetTxDelay(s.a, 1000);
       s.slotA().nextTxUs = busNow(s.bus) + 1'000'000'000'000;
     },
     sendFromA, kBusCorrupt,
     [](Scene& s) {
       std::string failure = expect("closing", canClose(s.a), CAN_SUCCESS);
       s.a = open(kNet);
       return failure + (s.a != nullptr ? aHearsB(s) : "no handle anew; ");
     }},
    {"a wire booked far ahead, with pacing",
     [](Scene& s) {
       s.bus.header.pacing = 1;
       s.netA().busFreeUs = uint64_t{1} << 62;
     },
     sendFromA, kBusCorrupt,
     [](Scene& s) { return std::string(readAll(s.b).empty() ? "" : "a frame went out; "); }},
    {"a bus created in the future", [](Scene& s) { s.bus.header.epochUs = UINT64_MAX / 2; },
     sendFromA, kBusCorrupt,
     [](Scene& s) {
       uint64_t now = 0;
       uint64_t start = 0;
       std::string failure = expect("the system time", canGetSystemTime(&now, &start), kBusCorrupt);
       failure += expect("sending again", sendFromA(s), kBusCorrupt);
       return failure + expect("the status", statusOfA(s), CAN_SUCCESS);
     },
     false},
    // The system's lock cannot be trusted with it, nor made anew under the feet of a holder
    // that may live: the bus stays corrupt for every call until it is removed.
    {"a lock of another kind",
     [](Scene& s) { std::memset(s.bus.header.lock.storage, 0x5A, sizeof s.bus.header.lock); },
     statusOfA, kBusCorrupt,
     [](Scene& s) { return expect("the status again", statusOfA(s), kBusCorrupt); }, false,
     kBusCorrupt},
    {"a ring head and a cursor far apart",
     [](Scene& s) {
       s.netA().ring.head = uint64_t{1} << 63;
       s.slotA().cursor.next = 5;
     },
     readOnA, kAnyAnswer, aHearsB},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class CorruptValues : public testing::TestWithParam<Case> {};

std::string runCase(const Case& c) {
  BusMemory* bus = Calls::bus();
  if (bus == nullptr) {
    return "no bus";
  }
  Scene scene{*bus, open(kNet), open(kNet), open(kOtherNet)};
  if (scene.a == nullptr || scene.b == nullptr || scene.c == nullptr) {
    return "no handles";
  }
  c.corrupt(scene);
  const int32_t answer = c.call(scene);
  std::string failure = c.answer == kAnyAnswer ? "" : expect("the call", answer, c.answer);
  failure += c.after(scene);
  T_DeviceList devices[kDeviceCount];
  failure += expect("the device list", canGetDeviceList(devices), c.deviceList);
  void* d = open(30);
  void* e = open(30);
  if (c.otherNetsGoOn) {
    const std::vector<st_canmsg> heard =
        send(d, 0x42) == CAN_SUCCESS ? readAll(e) : std::vector<st_canmsg>{};
    failure += heard.size() == 1 ? "" : "another net does not work; ";
  }
  return failure;
}

TEST_P(CorruptValues, AnswerWithoutCrashOrHangAndTheBusGoesOn) {
  const Case& c = GetParam();
  const ChildEnd end = runOnOwnBus([&] { return runCase(c); }, 10);
  EXPECT_TRUE(end.exited) << end.verdict();
  EXPECT_EQ(end.failure, "") << end.errors;
  if (c.answer == kBusCorrupt) {
    // One line, naming the bus's file twice: as corrupt, and in the rm that starts afresh.
    const std::regex message(
        "velsim: the bus (/\\S+) is corrupt \\(.+\\); to start afresh, end every process that "
        "uses it and run: rm \\1\n");
    EXPECT_TRUE(std::regex_match(end.errors, message)) << end.errors;
  } else if (c.answer != kAnyAnswer) {
    EXPECT_EQ(end.errors, "");
  }
}

std::string caseName(const testing::TestParamInfo<Case>& param) {
  std::string name;
  for (const char* p = param.param.what; *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += *p;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Simulator, CorruptValues, testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace Vel::Sim
