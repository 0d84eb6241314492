// Counters, status, bus load and level histograms.
#include <algorithm>
#include <cstring>

#include "export_calls.h"
#include "kit/exports.h"
#include "sim_version.h"

using namespace Vel;
using namespace Vel::Sim;

namespace {

constexpr uint16_t kHardwareRevision = 0x0100;
constexpr uint32_t kMax16 = 0xFFFF;
constexpr uint32_t kIdentify = 0;

// A device's nets pair up in order (first and second, third and fourth), and a counter
// record holds one pair: the net at the even position in the first block, its partner in
// the second.
void fillCounters(const HandleCall& call, st_counterdata2& record) {
  std::memset(&record, 0, sizeof record);
  record.timer = static_cast<uint32_t>(busNow(call.bus));
  const Abi::NetEntry& net = netAt(call.slot.netIndex);
  const Abi::DeviceEntry& device = Abi::deviceOf(net);
  const int firstPosition = net.position & ~1;
  for (const Abi::CounterBlock block : {Abi::CounterBlock::First, Abi::CounterBlock::Second}) {
    const int position = firstPosition + (block == Abi::CounterBlock::Second ? 1 : 0);
    if (position < device.netCount) {
      const int pairedNet = netIndexOf(device.firstNet + position);
      Kit::fillCounterBlock(record, block, call.bus.nets[pairedNet].counters);
    }
  }
}

uint16_t capped16(uint32_t value) { return static_cast<uint16_t>(std::min(value, kMax16)); }

}  // namespace

extern "C" {

int32_t VEL_STDCALL canGetCounterExtended(void* handle, st_counterdata2* counters) {
  if (counters == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  return withHandle(handle, [&](HandleCall& call) {
    fillCounters(call, *counters);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canResetCounter(void* handle) {
  return withHandle(handle, [](HandleCall& call) {
    call.net().counters = Kit::NetCounters{};
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canStatus(void* handle, st_can_status* status) {
  if (status == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  return withHandle(handle, [&](HandleCall& call) {
    const NetState& net = call.net();
    std::memset(status, 0, sizeof *status);
    status->hwRev = kHardwareRevision;
    status->fwRev = call.bus.devices[call.device()].firmwareRevision;
    status->driverRevision = kSimulatorVersion;
    status->dllRevision = kSimulatorVersion;
    status->boardId = static_cast<uint8_t>(call.device());
    status->errorFlag = call.slot.baud != net.baud ? 1 : 0;
    status->errorFrameCounter = capped16(net.counters.errorFrames);
    status->netCounter = capped16(net.openHandles);
    status->baud = net.baud;
    return CAN_SUCCESS;
  });
}

// Instruction 0 asks the driver who it is: the simulator's version comes back.
int32_t VEL_STDCALL canInstruction(void* handle, uint32_t* data) {
  if (data == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  return withHandle(handle, [&](HandleCall&) {
    if (*data != kIdentify) {
      return CAN_INVALID_PARAMETER;
    }
    *data = kSimulatorVersion;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canGetBusloadExtended(void* handle, st_busload* busload) {
  if (busload == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  return withHandle(handle, [&](HandleCall& call) {
    *busload = Kit::closeWindow(call.slot.loadWindow, call.net().load, busNow(call.bus));
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canEnableBusloadFiltered(void* handle, e_filteredBusload mode) {
  if (mode < e_FILTERED_BUSLOAD_OFF || mode > e_FILTERED_BUSLOAD_HW_SW_FILTER) {
    return CAN_INVALID_PARAMETER;
  }
  return withHandle(handle, [&](HandleCall& call) {
    NetState& net = call.net();
    const bool wasOn = call.slot.filteredLoadMode != e_FILTERED_BUSLOAD_OFF;
    const bool isOn = mode != e_FILTERED_BUSLOAD_OFF;
    net.filteredLoadHandles = net.filteredLoadHandles + (isOn ? 1U : 0U) - (wasOn ? 1U : 0U);
    call.slot.filteredLoadMode = mode;
    call.slot.filteredTotals = Kit::LoadTotals{};
    Kit::startWindow(call.slot.filteredWindow, call.slot.filteredTotals, busNow(call.bus));
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canGetBusloadFiltered(void* handle, st_busload* busload) {
  if (busload == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  return withHandle(handle, [&](HandleCall& call) {
    *busload =
        Kit::closeWindow(call.slot.filteredWindow, call.slot.filteredTotals, busNow(call.bus));
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canGetCanLevelHist(void* handle, uint8_t reset, stCanLevelHist* histogram) {
  if (histogram == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  return withHandle(handle, [&](HandleCall& call) {
    fillLevelHistogram(call.net().levels, *histogram);
    if (reset != 0) {
      resetLevels(call.net().levels);
    }
    return CAN_SUCCESS;
  });
}

}  // extern "C"
