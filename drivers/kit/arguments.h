#pragma once

#include <cstdint>

#include "abi/driver_enums.h"
#include "abi/driver_records.h"
#include "kit/limits.h"
#include "kit/status.h"

// What every driver refuses before it looks at a handle, a net or its hardware, export by
// export, so that bad input gets the same answer from each driver and comes before any other
// answer, CAN_NOT_SUPPORTED included: a missing pointer, a negative count, a kind or mode
// outside its enumeration, a value beyond its limit. Each answers CAN_SUCCESS or
// CAN_INVALID_PARAMETER. The checks that need the handle's state (the filters' own limits, an
// EEPROM area's bounds) stay with what holds that state.
namespace Vel::Kit::Arguments {

namespace Detail {
template <typename... Pointers>
int32_t present(const Pointers*... pointers) {
  return ((pointers != nullptr) && ...) ? CAN_SUCCESS : CAN_INVALID_PARAMETER;
}
inline bool timeoutKind(e_TimeoutType kind) {
  return kind == e_TIMEOUT_TYPE_RX || kind == e_TIMEOUT_TYPE_TX;
}
}  // namespace Detail

// canOpen: a place for the handle, every text, an echo of 0 or 1. Clears the handle whenever
// there is one, so that a refused open never leaves a stale value.
inline int32_t canOpen(int32_t echo, const char* applicationName, const char* text2,
                       const char* text3, void** handle) {
  if (handle == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  *handle = nullptr;
  if (applicationName == nullptr || text2 == nullptr || text3 == nullptr ||
      (echo != 0 && echo != 1)) {
    return CAN_INVALID_PARAMETER;
  }
  return CAN_SUCCESS;
}

// Sending and receiving, classic or FD records: a count, not below zero, and a buffer whenever
// the count is above zero.
template <typename Record>
int32_t frameRequest(const Record* frames, const int32_t* count) {
  return count != nullptr && *count >= 0 && (*count == 0 || frames != nullptr)
             ? CAN_SUCCESS
             : CAN_INVALID_PARAMETER;
}

inline int32_t canGetTimeout(e_TimeoutType kind, const int32_t* timeout) {
  return timeout != nullptr && Detail::timeoutKind(kind) ? CAN_SUCCESS : CAN_INVALID_PARAMETER;
}
inline int32_t canSetTimeout(e_TimeoutType kind) {
  return Detail::timeoutKind(kind) ? CAN_SUCCESS : CAN_INVALID_PARAMETER;
}
inline int32_t canSetTxDelay(int32_t delayUs) {
  return delayUs >= 0 && delayUs <= kMaxTxDelayUs ? CAN_SUCCESS : CAN_INVALID_PARAMETER;
}
inline int32_t canGetSyncTimer(const uint32_t* timer, const int64_t* counter) {
  return Detail::present(timer, counter);
}
inline int32_t canGetSystemTime(const uint64_t* currentTime, const uint64_t* startTime) {
  return Detail::present(currentTime, startTime);
}
inline int32_t canGetDiffTimeLastFrame(const int32_t* diffTime) {
  return Detail::present(diffTime);
}

inline int32_t canGetCounterExtended(const st_counterdata2* counters) {
  return Detail::present(counters);
}
inline int32_t canStatus(const st_can_status* status) { return Detail::present(status); }
inline int32_t canInstruction(const uint32_t* data) { return Detail::present(data); }
// canGetBusloadExtended and canGetBusloadFiltered.
inline int32_t busload(const st_busload* busload) { return Detail::present(busload); }
inline int32_t canEnableBusloadFiltered(e_filteredBusload mode) {
  return mode >= e_FILTERED_BUSLOAD_OFF && mode <= e_FILTERED_BUSLOAD_HW_SW_FILTER
             ? CAN_SUCCESS
             : CAN_INVALID_PARAMETER;
}
inline int32_t canGetCanLevelHist(const stCanLevelHist* histogram) {
  return Detail::present(histogram);
}

inline int32_t canGetFilterMode(const e_FilterMode* mode) { return Detail::present(mode); }
inline int32_t canAreAllIdsEnabled(const uint8_t* enabled) { return Detail::present(enabled); }
inline int32_t canIDStatus(const st_id_array* ids) { return Detail::present(ids); }
inline int32_t canGetIdOffset(const uint32_t* offset) { return Detail::present(offset); }
inline int32_t canIdAddArray(const uint8_t* idFlags) { return Detail::present(idFlags); }

inline int32_t canGetNumberOfConnectedDevices(const int32_t* count) {
  return Detail::present(count);
}
inline int32_t canGetDeviceList(const T_DeviceList* devices) { return Detail::present(devices); }
inline int32_t canGetHWSerialNumber(const uint32_t* part1, const uint32_t* part2) {
  return Detail::present(part1, part2);
}
inline int32_t canGetEepromAccess(const uint32_t* key) { return Detail::present(key); }
// canReadEeprom and canWriteEeprom: an address and a quantity not below zero, and a buffer
// whenever the quantity is above zero.
inline int32_t eepromTransfer(int32_t address, int32_t quantity, const void* buffer) {
  return address >= 0 && quantity >= 0 && (quantity == 0 || buffer != nullptr)
             ? CAN_SUCCESS
             : CAN_INVALID_PARAMETER;
}
inline int32_t canFlashDevice(const char* fileName) { return Detail::present(fileName); }
// createCustomSharedMemory: kit/custom_memory.h.

}  // namespace Vel::Kit::Arguments
