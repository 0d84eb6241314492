// Counters, status, bus load and level histograms.
#include <algorithm>

#include "abi/counter_blocks.h"
#include "clock/driver_clock.h"
#include "handles/handle_call.h"
#include "kit/arguments.h"
#include "kit/exports.h"
#include "kit/instructions.h"
#include "link/link_info.h"
#include "load/load_tap.h"
#include "nets/nets.h"
#include "version.h"

using namespace Vel;
using namespace Vel::SocketCan;

namespace {

constexpr uint32_t kMax16 = 0xFFFF;
// The controller's flag word: its state in bits 0 to 7, the receive error counter in bits 8 to
// 15 and the transmit error counter in bits 16 to 23 (each at most 255 here).
constexpr unsigned kRxErrorShift = 8;
constexpr unsigned kTxErrorShift = 16;
constexpr uint32_t kMax8 = 0xFF;

uint16_t capped16(uint64_t value) {
  return static_cast<uint16_t>(std::min<uint64_t>(value, kMax16));
}

uint32_t controllerFlags(const LinkInfo& link) {
  return static_cast<uint32_t>(link.state) |
         std::min<uint32_t>(link.rxErrors, kMax8) << kRxErrorShift |
         std::min<uint32_t>(link.txErrors, kMax8) << kTxErrorShift;
}

// The interface as the kernel sees it now; a missing one is not available.
int32_t linkOf(const Handle& handle, LinkInfo& link) {
  if (const int32_t status = queryLink(handle.interface, link); status != CAN_SUCCESS) {
    return status;
  }
  return link.found ? CAN_SUCCESS : CAN_NET_NOT_AVAILABLE;
}

LoadRates loadRatesOfNet(int netIndex, const LinkInfo& link) {
  return {bitRateOfNet(netIndex, link), dataBitRateOfNet(netIndex, link)};
}

// Starts the net's bus load on the first reading: the tap opens now, and the window with it.
int32_t ensureLoad(Handle& handle, const LinkInfo& link, LoadRates& rates) {
  rates = loadRatesOfNet(handle.netIndex, link);
  bool started = false;
  return startLoad(handle.netIndex, handle.interface, handle.ifindex, rates, started);
}

}  // namespace

extern "C" {

int32_t VEL_STDCALL canGetCounterExtended(void* handle, st_counterdata2* counters) {
  if (const int32_t status = Kit::Arguments::canGetCounterExtended(counters);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandleUnlocked(handle, [&](Handle& h) -> int32_t {
    LinkInfo link;
    if (const int32_t status = linkOf(h, link); status != CAN_SUCCESS) {
      return status;
    }
    const std::lock_guard<std::mutex> guard(h.lock);
    st_counterdata2 record{};
    record.timer = static_cast<uint32_t>(driverMicros());
    Kit::NetCounters seen = h.counters;
    seen.errorFrames = link.busErrors;
    // The handle's net has a block by its place on its device; the other block stays empty.
    const Abi::CounterBlock block =
        netAt(h.netIndex).position % 2 == 0 ? Abi::CounterBlock::First : Abi::CounterBlock::Second;
    Kit::fillCounterBlock(record, block, seen);
    record.*Abi::counterBlockFields(block).canCtrlFlags = controllerFlags(link);
    *counters = record;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canResetCounter(void* handle) {
  return withHandle(handle, [](Handle& h) -> int32_t {
    h.counters = Kit::NetCounters{};
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canStatus(void* handle, st_can_status* status) {
  if (const int32_t refused = Kit::Arguments::canStatus(status); refused != CAN_SUCCESS) {
    return refused;
  }
  return withHandleUnlocked(handle, [&](Handle& h) -> int32_t {
    LinkInfo link;
    if (const int32_t got = linkOf(h, link); got != CAN_SUCCESS) {
      return got;
    }
    st_can_status record{};
    record.driverRevision = kDriverRevision;
    record.dllRevision = kDriverRevision;
    record.boardStatus = controllerFlags(link);
    record.boardId = static_cast<uint8_t>(netAt(h.netIndex).device);
    record.busOffCounter = capped16(link.busOffs);
    record.errorFlag = link.state != CanState::ErrorActive ? 1 : 0;
    record.errorFrameCounter = capped16(link.busErrors);
    record.netCounter = capped16(static_cast<uint64_t>(openOnNet(h.netIndex)));
    record.baud = baudCodeOfNet(h.netIndex, link);
    *status = record;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canInstruction(void* handle, uint32_t* data) {
  if (const int32_t status = Kit::Arguments::canInstruction(data); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](Handle& h) -> int32_t {
    switch (*data) {
      case Kit::kInstructionRevision:
        *data = kDriverRevision;
        return CAN_SUCCESS;
      case Kit::kInstructionLostFramesLow:
        *data = static_cast<uint32_t>(h.lostSoFar());
        return CAN_SUCCESS;
      case Kit::kInstructionLostFramesHigh:
        *data = static_cast<uint32_t>(h.lostSoFar() >> 32U);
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
  return withHandleUnlocked(handle, [&](Handle& h) -> int32_t {
    LinkInfo link;
    if (const int32_t status = linkOf(h, link); status != CAN_SUCCESS) {
      return status;
    }
    LoadRates rates;
    if (const int32_t status = ensureLoad(h, link, rates); status != CAN_SUCCESS) {
      return status;
    }
    const Kit::LoadTotals totals = loadTotals(h.netIndex, rates);
    const uint64_t now = driverMicros();
    const std::lock_guard<std::mutex> guard(h.lock);
    if (!h.loadWindowStarted) {
      Kit::startWindow(h.loadWindow, totals, now);
      h.loadWindowStarted = true;
    }
    *busload = Kit::closeWindow(h.loadWindow, totals, now);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canEnableBusloadFiltered(void* handle, e_filteredBusload mode) {
  if (const int32_t status = Kit::Arguments::canEnableBusloadFiltered(mode);
      status != CAN_SUCCESS) {
    return status;
  }
  return withHandleUnlocked(handle, [&](Handle& h) -> int32_t {
    LinkInfo link;
    if (const int32_t status = linkOf(h, link); status != CAN_SUCCESS) {
      return status;
    }
    LoadRates rates;
    if (mode != e_FILTERED_BUSLOAD_OFF) {
      if (const int32_t status = ensureLoad(h, link, rates); status != CAN_SUCCESS) {
        return status;
      }
    }
    const std::lock_guard<std::mutex> guard(h.lock);
    h.filteredLoadMode = mode;
    setFilteredLoad(h.netIndex, &h, mode, h.filters);
    Kit::startWindow(h.filteredWindow, Kit::LoadTotals{}, driverMicros());
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canGetBusloadFiltered(void* handle, st_busload* busload) {
  if (const int32_t status = Kit::Arguments::busload(busload); status != CAN_SUCCESS) {
    return status;
  }
  return withHandleUnlocked(handle, [&](Handle& h) -> int32_t {
    LinkInfo link;
    if (const int32_t status = linkOf(h, link); status != CAN_SUCCESS) {
      return status;
    }
    const Kit::LoadTotals totals =
        filteredLoadTotals(h.netIndex, &h, loadRatesOfNet(h.netIndex, link));
    const std::lock_guard<std::mutex> guard(h.lock);
    *busload = Kit::closeWindow(h.filteredWindow, totals, driverMicros());
    return CAN_SUCCESS;
  });
}

// SocketCAN carries no signal levels.
int32_t VEL_STDCALL canGetCanLevelHist(void* handle, uint8_t reset, stCanLevelHist* histogram) {
  static_cast<void>(reset);
  if (const int32_t status = Kit::Arguments::canGetCanLevelHist(histogram); status != CAN_SUCCESS) {
    return status;
  }
  return withHandleUnlocked(handle, [](Handle&) -> int32_t { return CAN_NOT_SUPPORTED; });
}

}  // extern "C"
