#pragma once

#include <vel/VelAPI_Interface.h>

#include <cstdint>
#include <string>
#include <vector>

// The driver a conformance run tests, as one of the files beside this one describes it: which
// nets its cases use and which cases it cannot meet, and why.
namespace Vel::Conformance {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// Cases a driver cannot meet, by GoogleTest name pattern ("Suite.Case", '*' for any text), and
// the reason. Only these are left out, and every entry must name at least one case.
struct NotMet {
  std::string cases;
  std::string reason;
};

struct DriverUnderTest {
  std::string name;
  // A CAN net of a virtual device whose counters the library does not read, and the other net
  // of its device: they are two buses.
  eNetNumbers net;
  eNetNumbers siblingNet;
  // The two nets of a device whose counter blocks and level histogram the library reads.
  eNetNumbers countedNet;
  eNetNumbers countedSiblingNet;
  // Frames enough to overflow what a handle that does not read can hold.
  uint32_t floodFrames;
  // The frames a handle holds when it falls behind (0: the driver promises no number).
  uint32_t heldFrames;
  // The clock canGetSystemTime reads, in microseconds.
  uint64_t (*systemClockMicros)();
  std::vector<NotMet> notMet;
};

// Defined by the driver's file (simulator.cpp, socketcan.cpp).
const DriverUnderTest& driverUnderTest();

}  // namespace Vel::Conformance
