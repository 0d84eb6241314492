#pragma once

#include <cstdint>

#include "abi/driver_records.h"
#include "segment/bus_layout.h"

// The simulated devices as the device services report them: the device list, serial numbers,
// revisions, and the status and counter records of a net.
namespace Vel::Sim {

// The driver and library revision, and the answer to instruction 0: 1.0.
inline constexpr uint16_t kSimulatorVersion = 0x0100;
inline constexpr uint16_t kHardwareRevision = 0x0100;

// Serial numbers count up from 41001 in list order.
uint16_t serialNumberOf(int device);

// The device's record in the device list: in use while a handle is open on one of its nets.
T_DeviceList deviceRecord(const BusMemory& bus, int device);

// The status record of a handle's net; the error flag is set while the handle's rate differs
// from the net's.
st_can_status statusRecord(const BusMemory& bus, const HandleSlot& slot);

// A device's nets pair up in order (first and second, third and fourth), and a counter record
// holds the pair of the handle's net: the net at the even position in the first block, its
// partner in the second. The timer is the bus time.
st_counterdata2 counterRecord(const BusMemory& bus, const HandleSlot& slot);

}  // namespace Vel::Sim
