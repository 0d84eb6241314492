// The exports' answers to bad input, and to nets whose interfaces do not exist: the same as the
// simulator's, on any machine, with or without CAN. The test's environment maps
// VIRTUAL_DEVICE_1_CH1 to an interface that no machine has.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "kit/exports.h"
#include "kit/status.h"

namespace Vel::SocketCan {
namespace {

using Pub = Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eNetNumbers;

int32_t openNet(int32_t net, void** handle, int32_t echo = 0) {
  return canOpen(net, 0, echo, 10, 10, "test", "", "", handle);
}

TEST(Exports, OpenRefusesWhatCannotBeOpened) {
  void* handle = reinterpret_cast<void*>(1);
  EXPECT_EQ(canOpen(Pub::VIRTUAL_DEVICE_1_CH1, 0, 0, 10, 10, "t", "", "", nullptr),
            CAN_INVALID_PARAMETER);
  EXPECT_EQ(canOpen(Pub::VIRTUAL_DEVICE_1_CH1, 0, 0, 10, 10, nullptr, "", "", &handle),
            CAN_INVALID_PARAMETER);
  EXPECT_EQ(handle, nullptr) << "the handle is cleared first";
  EXPECT_EQ(openNet(Pub::VIRTUAL_DEVICE_1_CH1, &handle, 2), CAN_INVALID_PARAMETER);
  EXPECT_EQ(openNet(29, &handle), CAN_INVALID_NETNUMBER);
  EXPECT_EQ(openNet(Pub::NO_NET_NUMBER, &handle), CAN_INVALID_NETNUMBER);
  EXPECT_EQ(openNet(Pub::KLINE_UNIT_CH1, &handle), CAN_NOT_SUPPORTED);
  EXPECT_EQ(openNet(Pub::TELVA_1_CH1, &handle), CAN_NET_NOT_AVAILABLE) << "no interface mapped";
  EXPECT_EQ(openNet(Pub::VIRTUAL_DEVICE_1_CH1, &handle), CAN_NET_NOT_AVAILABLE)
      << "the interface is missing";
  EXPECT_EQ(handle, nullptr);
}

TEST(Exports, AMissingInterfaceIsNamedOnceOnStandardError) {
  void* handle = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(openNet(Pub::VIRTUAL_DEVICE_1_CH1, &handle), CAN_NET_NOT_AVAILABLE);
  EXPECT_EQ(openNet(Pub::VIRTUAL_DEVICE_1_CH1, &handle), CAN_NET_NOT_AVAILABLE);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written.find("velcan-socketcan: velnosuch0: no such interface"), 0U) << written;
  EXPECT_EQ(written.find('\n'), written.size() - 1) << "one line, once: " << written;
}

TEST(Exports, NoDeviceWithoutItsInterfaces) {
  int32_t count = -1;
  ASSERT_EQ(canGetNumberOfConnectedDevices(&count), CAN_SUCCESS);
  EXPECT_EQ(count, 0);
  std::array<T_DeviceList, 2> devices{};
  devices[0].netNumber = 0xABCD;
  EXPECT_EQ(canGetDeviceList(devices.data()), CAN_SUCCESS);
  EXPECT_EQ(devices[0].netNumber, 0xABCDU) << "nothing written beyond the count";
  EXPECT_EQ(canGetNumberOfConnectedDevices(nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canGetDeviceList(nullptr), CAN_INVALID_PARAMETER);
}

// Every call on a handle, with valid pointers, so that only the handle can be at fault.
std::vector<std::pair<std::string, std::function<int32_t(void*)>>> handleCalls() {
  static st_canmsg frames[2] = {};
  static uint32_t word = 0;
  static int32_t number = 0;
  static int64_t counter = 0;
  static uint8_t byte = 0;
  static uint8_t bytes[2048] = {};
  static e_FilterMode mode{};
  static st_id_array ids{};
  static st_counterdata2 counters{};
  static st_can_status status{};
  static st_busload load{};
  static stCanLevelHist histogram{};
  return {
      {"canClose", [](void* h) { return canClose(h); }},
      {"canSend",
       [](void* h) {
         int32_t n = 1;
         return canSend(h, frames, &n);
       }},
      {"canWrite",
       [](void* h) {
         int32_t n = 1;
         return canWrite(h, frames, &n);
       }},
      {"canConfirmedTransmit",
       [](void* h) {
         int32_t n = 1;
         return canConfirmedTransmit(h, frames, &n);
       }},
      {"canRead",
       [](void* h) {
         int32_t n = 2;
         return canRead(h, frames, &n);
       }},
      {"canReadNoWait",
       [](void* h) {
         int32_t n = 2;
         return canReadNoWait(h, frames, &n);
       }},
      {"canBreakcanRead", [](void* h) { return canBreakcanRead(h); }},
      {"canClearBuffer", [](void* h) { return canClearBuffer(h); }},
      {"canSetBaudrate", [](void* h) { return canSetBaudrate(h, 2); }},
      {"canSetBaudrateForce", [](void* h) { return canSetBaudrateForce(h, 2); }},
      {"canSetFilterMode", [](void* h) { return canSetFilterMode(h, e_FILTER_MODE_NOFILTER); }},
      {"canGetFilterMode", [](void* h) { return canGetFilterMode(h, &mode); }},
      {"canSetFilterJ2534", [](void* h) { return canSetFilterJ2534(h, e_J2534_MODE_INCL, 1, 2); }},
      {"canDeleteFilterJ2534", [](void* h) { return canDeleteFilterJ2534(h); }},
      {"canSetFilterJ2534_2",
       [](void* h) { return canSetFilterJ2534_2(h, e_J2534_MODE_INCL, 1, 0, 1, 0); }},
      {"canDeleteFilterJ2534_2", [](void* h) { return canDeleteFilterJ2534_2(h); }},
      {"canIdAdd", [](void* h) { return canIdAdd(h, 1); }},
      {"canIdDelete", [](void* h) { return canIdDelete(h, 1); }},
      {"canIdAddArray", [](void* h) { return canIdAddArray(h, bytes); }},
      {"canIdDeleteArray", [](void* h) { return canIdDeleteArray(h); }},
      {"canEnableAllIds", [](void* h) { return canEnableAllIds(h, 1); }},
      {"canAreAllIdsEnabled", [](void* h) { return canAreAllIdsEnabled(h, &byte); }},
      {"canIDStatus", [](void* h) { return canIDStatus(h, &ids); }},
      {"canSetIdOffset", [](void* h) { return canSetIdOffset(h, 0); }},
      {"canGetIdOffset", [](void* h) { return canGetIdOffset(h, &word); }},
      {"canEnableHWExtendedId", [](void* h) { return canEnableHWExtendedId(h, 1); }},
      {"canGetTimeout", [](void* h) { return canGetTimeout(h, e_TIMEOUT_TYPE_RX, &number); }},
      {"canSetTimeout", [](void* h) { return canSetTimeout(h, e_TIMEOUT_TYPE_RX, 5); }},
      {"canSetTxTimeout", [](void* h) { return canSetTxTimeout(h, 5); }},
      {"canSetTxDelay", [](void* h) { return canSetTxDelay(h, 0); }},
      {"canIsNetOwner", [](void* h) { return canIsNetOwner(h); }},
      {"canSetOwner", [](void* h) { return canSetOwner(Pub::VIRTUAL_DEVICE_1_CH1, h); }},
      {"canGetSyncTimer", [](void* h) { return canGetSyncTimer(h, &word, &counter); }},
      {"canGetDiffTimeLastFrame", [](void* h) { return canGetDiffTimeLastFrame(h, &number); }},
      {"canGetCounterExtended", [](void* h) { return canGetCounterExtended(h, &counters); }},
      {"canResetCounter", [](void* h) { return canResetCounter(h); }},
      {"canStatus", [](void* h) { return canStatus(h, &status); }},
      {"canInstruction",
       [](void* h) {
         uint32_t w = 0;
         return canInstruction(h, &w);
       }},
      {"canGetBusloadExtended", [](void* h) { return canGetBusloadExtended(h, &load); }},
      {"canEnableBusloadFiltered",
       [](void* h) { return canEnableBusloadFiltered(h, e_FILTERED_BUSLOAD_HW_FILTER); }},
      {"canGetBusloadFiltered", [](void* h) { return canGetBusloadFiltered(h, &load); }},
      {"canGetCanLevelHist", [](void* h) { return canGetCanLevelHist(h, 0, &histogram); }},
      {"canGetHWSerialNumber",
       [](void* h) {
         uint32_t a = 0, b = 0;
         return canGetHWSerialNumber(h, &a, &b);
       }},
      {"canGetEepromAccess", [](void* h) { return canGetEepromAccess(h, 0, &word); }},
      {"canReadEeprom", [](void* h) { return canReadEeprom(h, 0, 4, bytes); }},
      {"canWriteEeprom", [](void* h) { return canWriteEeprom(h, 0, 4, bytes); }},
      {"canCloseEepromAccess", [](void* h) { return canCloseEepromAccess(h); }},
  };
}

TEST(Exports, EveryCallOnAHandleRefusesAValueThatIsNone) {
  for (void* value : {static_cast<void*>(nullptr), reinterpret_cast<void*>(0x10001),
                      reinterpret_cast<void*>(~uintptr_t{0})}) {
    for (const auto& [name, call] : handleCalls()) {
      EXPECT_EQ(call(value), CAN_INVALID_HANDLE) << name;
    }
  }
}

TEST(Exports, MissingPointersAndCountsAreRefusedFirst) {
  void* none = nullptr;
  st_canmsg frame{};
  int32_t negative = -1;
  EXPECT_EQ(canSend(none, &frame, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canSend(none, &frame, &negative), CAN_INVALID_PARAMETER);
  int32_t one = 1;
  EXPECT_EQ(canRead(none, nullptr, &one), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canReadNoWait(none, nullptr, &one), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canConfirmedTransmit(none, nullptr, &one), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canGetFilterMode(none, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canStatus(none, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canGetCounterExtended(none, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canGetBusloadExtended(none, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canInstruction(none, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canGetTimeout(none, e_TIMEOUT_TYPE_RX, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canGetTimeout(none, static_cast<e_TimeoutType>(2), nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canSetTxDelay(none, -1), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canSetTxDelay(none, 1'000'001), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canEnableBusloadFiltered(none, static_cast<e_filteredBusload>(3)),
            CAN_INVALID_PARAMETER);
  EXPECT_EQ(canGetSyncTimer(none, nullptr, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canGetSystemTime(nullptr, nullptr), CAN_INVALID_PARAMETER);
  // Also where a valid handle would be answered CAN_NOT_SUPPORTED.
  uint32_t word = 0;
  uint8_t bytes[4] = {};
  EXPECT_EQ(canGetEepromAccess(none, 0, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canReadEeprom(none, 0, 4, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canWriteEeprom(none, 0, 4, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canReadEeprom(none, -1, 4, bytes), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canWriteEeprom(none, 0, -4, bytes), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canGetCanLevelHist(none, 0, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canGetHWSerialNumber(none, &word, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canIdAddArray(none, nullptr), CAN_INVALID_PARAMETER);
  // Nothing to transfer needs no buffer: only the handle is wrong then.
  EXPECT_EQ(canReadEeprom(none, 0, 0, nullptr), CAN_INVALID_HANDLE);
}

TEST(Exports, WhatSocketCanHasNoMeansFor) {
  EXPECT_EQ(canFlashDevice(9, "image"), CAN_NOT_SUPPORTED);
  EXPECT_EQ(canFlashDevice(9, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canFlashDevice(15, "image"), CAN_HARDWARE_NOT_FOUND) << "no device has nets 45 to 47";
  EXPECT_EQ(canSetVirtual(Pub::VIRTUAL_DEVICE_1_CH1, Pub::VIRTUAL_DEVICE_2_CH1, 1),
            CAN_NOT_SUPPORTED);
  EXPECT_EQ(canSetVirtual(29, Pub::VIRTUAL_DEVICE_2_CH1, 1), CAN_INVALID_NETNUMBER);
  EXPECT_EQ(createCustomSharedMemory("name", 0, 16, 4), CAN_NOT_SUPPORTED);
  EXPECT_EQ(createCustomSharedMemory(nullptr, 0, 16, 4), CAN_INVALID_PARAMETER);
  EXPECT_EQ(canAPIStartApplication(0), CAN_EXE_ALREADYSTARTED);
}

TEST(Exports, TheSystemClockAndTheDriversStart) {
  uint64_t now = 0;
  uint64_t start = 0;
  ASSERT_EQ(canGetSystemTime(&now, &start), CAN_SUCCESS);
  EXPECT_GE(now, start);
  EXPECT_GT(start, 1'600'000'000ULL * 1'000'000) << "microseconds since 1970";
}

TEST(Exports, StartAndStop) {
  EXPECT_EQ(_startApi(), CAN_SUCCESS);
  EXPECT_EQ(_getApiRunning(), CAN_SUCCESS);
  EXPECT_EQ(_stopApi(), CAN_SUCCESS);
  EXPECT_EQ(_getApiRunning(), CAN_API_NOT_RUNNING);
}

// Run with VEL_SOCKETCAN_NETS set to text that is no map.
TEST(ExportsWithABadMap, EveryCallThatNeedsTheMapRefusesIt) {
  void* handle = nullptr;
  int32_t count = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(openNet(Pub::VIRTUAL_DEVICE_1_CH1, &handle), CAN_INIT_ERROR);
  EXPECT_EQ(canGetNumberOfConnectedDevices(&count), CAN_INIT_ERROR);
  EXPECT_EQ(_startApi(), CAN_INIT_ERROR);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written,
            "velcan-socketcan: VEL_SOCKETCAN_NETS is refused: 'vcan0' is no net (an eNetNumbers "
            "name or number)\n");
}

}  // namespace
}  // namespace Vel::SocketCan
