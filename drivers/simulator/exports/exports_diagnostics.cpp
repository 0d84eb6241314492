// Counters, status, bus load and level histograms.
#include "devices/devices.h"
#include "handles/handle_call.h"
#include "kit/arguments.h"
#include "kit/exports.h"
#include "kit/instructions.h"

using namespace Vel;
using namespace Vel::Sim;

namespace {

// The requests of canInstruction (kit/instructions.h): the driver's version, and the exact
// number of frames the handle lost since it opened, which msgLost caps at 255 a frame, as two
// 32-bit halves.
constexpr uint32_t kIdentify = Kit::kInstructionRevision;
constexpr uint32_t kLostFramesLow = Kit::kInstructionLostFramesLow;
constexpr uint32_t kLostFramesHigh = Kit::kInstructionLostFramesHigh;

}  // namespace

extern "C" {

int32_t VEL_STDCALL canGetCounterExtended(void* handle, st_counterdata2* counters) {
  if (const int32_t status = Kit::Arguments::canGetCounterExtended(counters);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    *counters = counterRecord(call.bus, call.slot);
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
  if (const int32_t refused = Kit::Arguments::canStatus(status); refused != CAN_SUCCESS) {
    return refused;
  }
  return withHandle(handle, [&](HandleCall& call) {
    *status = statusRecord(call.bus, call.slot);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canInstruction(void* handle, uint32_t* data) {
  if (const int32_t status = Kit::Arguments::canInstruction(data); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    const uint64_t lost = call.slot.cursor.lostTotal;
    switch (*data) {
      case kIdentify:
        *data = kSimulatorVersion;
        return CAN_SUCCESS;
      case kLostFramesLow:
        *data = static_cast<uint32_t>(lost);
        return CAN_SUCCESS;
      case kLostFramesHigh:
        *data = static_cast<uint32_t>(lost >> 32);
        return CAN_SUCCESS;
      default:
        return CAN_INVALID_PARAMETER;
    }
  });
}

int32_t VEL_STDCALL canGetBusloadExtended(void* handle, st_busload* busload) {
  if (const int32_t status = Kit::Arguments::busload(busload); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    *busload = Kit::closeWindow(call.slot.loadWindow, call.net().load, busNow(call.bus));
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canEnableBusloadFiltered(void* handle, e_filteredBusload mode) {
  if (const int32_t status = Kit::Arguments::canEnableBusloadFiltered(mode);
      status != CAN_SUCCESS) {
    return status;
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
  if (const int32_t status = Kit::Arguments::busload(busload); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    *busload =
        Kit::closeWindow(call.slot.filteredWindow, call.slot.filteredTotals, busNow(call.bus));
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canGetCanLevelHist(void* handle, uint8_t reset, stCanLevelHist* histogram) {
  if (const int32_t status = Kit::Arguments::canGetCanLevelHist(histogram); status != CAN_SUCCESS) {
    return status;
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
