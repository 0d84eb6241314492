// Bad input: calls on a channel without a valid handle, nets that are none, null pointers.
#include <array>
#include <functional>
#include <string>

#include "session.h"

namespace Vel::Conformance {
namespace {

using Operation = std::function<eErrorCodesCanChannel(CCanChannel&)>;

// Every pointer is valid, so only the handle can be at fault.
std::vector<std::pair<std::string, Operation>> handleOperations() {
  static CCMSG frame = message(1, {1});
  static std::array<CCMSG, 2> frames = {message(1), message(2)};
  static std::array<uint8_t, 64> bytes{};
  static uint32_t value = 0;
  static int64_t counter = 0;
  uint32_t* v = &value;
  return {
      {"CanSend", [](CCanChannel& c) { return c.CanSend(frame); }},
      {"CanSend array",
       [](CCanChannel& c) {
         uint32_t n = 2;
         return c.CanSend(frames, n);
       }},
      {"CanWrite", [](CCanChannel& c) { return c.CanWrite(frame); }},
      {"CanConfirmedTransmit", [](CCanChannel& c) { return c.CanConfirmedTransmit(frame); }},
      {"CanRead", [](CCanChannel& c) { return c.CanRead(frame); }},
      {"CanRead array",
       [](CCanChannel& c) {
         uint32_t n = 2;
         return c.CanRead(frames, n);
       }},
      {"CanReadNoWait", [](CCanChannel& c) { return c.CanReadNoWait(frame); }},
      {"CanBreakcanRead", [](CCanChannel& c) { return c.CanBreakcanRead(); }},
      {"CanClearBuffer", [](CCanChannel& c) { return c.CanClearBuffer(); }},
      {"CanSendKLine", [](CCanChannel& c) { return c.CanSendKLine(bytes, 3); }},
      {"CanReadKLine",
       [](CCanChannel& c) {
         uint32_t n = 3;
         return c.CanReadKLine(bytes, &n);
       }},
      {"CanSetFilterMode", [](CCanChannel& c) { return c.CanSetFilterMode(FILTER_MODE_NOFILTER); }},
      {"CanGetFilterMode",
       [](CCanChannel& c) {
         eFilterModes mode{};
         return c.CanGetFilterMode(mode);
       }},
      {"CanSetFilterJ2534",
       [](CCanChannel& c) { return c.CanSetFilterJ2534(J2534_MODE_INCL, 1, 2); }},
      {"CanDeleteFilterJ2534", [](CCanChannel& c) { return c.CanDeleteFilterJ2534(); }},
      {"CanSetFilterJ2534_2",
       [](CCanChannel& c) { return c.CanSetFilterJ2534_2(J2534_MODE_INCL, 1, 0, 1, 0); }},
      {"CanDeleteFilterJ2534_2", [](CCanChannel& c) { return c.CanDeleteFilterJ2534_2(); }},
      {"CanIdAdd", [](CCanChannel& c) { return c.CanIdAdd(1); }},
      {"CanIdDelete", [](CCanChannel& c) { return c.CanIdDelete(1); }},
      {"CanIdAddArray", [](CCanChannel& c) { return c.CanIdAddArray(CIdArray()); }},
      {"CanIdDeleteArray", [](CCanChannel& c) { return c.CanIdDeleteArray(); }},
      {"CanIdStatus",
       [](CCanChannel& c) {
         CIdArray ids;
         return c.CanIdStatus(ids);
       }},
      {"CanEnableAllIds", [](CCanChannel& c) { return c.CanEnableAllIds(ALL_IDS_ENABLED); }},
      {"CanAreAllIdsEnabled",
       [](CCanChannel& c) {
         eAllIds all{};
         return c.CanAreAllIdsEnabled(all);
       }},
      {"CanSetIdOffset", [](CCanChannel& c) { return c.CanSetIdOffset(0); }},
      {"CanGetIdOffset", [v](CCanChannel& c) { return c.CanGetIdOffset(v); }},
      {"CanEnableHWExtendedId", [](CCanChannel& c) { return c.CanEnableHWExtendedId(true); }},
      {"CanSetBaudrate", [](CCanChannel& c) { return c.CanSetBaudrate(KBITS500); }},
      {"CanSetBaudrateForce", [](CCanChannel& c) { return c.CanSetBaudrateForce(KBITS500); }},
      {"CanSetTimeout", [](CCanChannel& c) { return c.CanSetTimeout(TIMEOUT_TYPE_RX, 10); }},
      {"CanGetTimeout", [v](CCanChannel& c) { return c.CanGetTimeout(TIMEOUT_TYPE_TX, v); }},
      {"CanSetTxDelay", [](CCanChannel& c) { return c.CanSetTxDelay(0); }},
      {"CanSetTxTimeout", [](CCanChannel& c) { return c.CanSetTxTimeout(10); }},
      {"CanGetSyncTimer", [v](CCanChannel& c) { return c.CanGetSyncTimer(v, &counter); }},
      {"CanGetDiffTimeLastFrame", [v](CCanChannel& c) { return c.CanGetDiffTimeLastFrame(v); }},
      {"CanSetOwner", [](CCanChannel& c) { return c.CanSetOwner(); }},
      {"CanIsNetOwner", [](CCanChannel& c) { return c.CanIsNetOwner(); }},
      {"CanStatus",
       [](CCanChannel& c) {
         CStatusData s;
         return c.CanStatus(s);
       }},
      {"CanGetCounterExtended",
       [](CCanChannel& c) {
         CCounterData d;
         return c.CanGetCounterExtended(d);
       }},
      {"CanResetCounter", [](CCanChannel& c) { return c.CanResetCounter(); }},
      {"CanGetBusloadExtended",
       [](CCanChannel& c) {
         CBusload b;
         return c.CanGetBusloadExtended(b);
       }},
      {"CanEnableBusloadFiltered",
       [](CCanChannel& c) { return c.CanEnableBusloadFiltered(FILTERED_BUSLOAD_HW_FILTER); }},
      {"CanGetBusloadFiltered",
       [](CCanChannel& c) {
         CBusload b;
         return c.CanGetBusloadFiltered(b);
       }},
      {"CanGetCanLevelHist",
       [](CCanChannel& c) {
         CCanLevelHist h;
         return c.CanGetCanLevelHist(false, h);
       }},
      {"CanInstruction",
       [](CCanChannel& c) {
         uint32_t data = 0;
         return c.CanInstruction(&data);
       }},
      {"CanGetHwSerialNumber", [v](CCanChannel& c) { return c.CanGetHwSerialNumber(v); }},
      {"CanGetEepromAccess", [v](CCanChannel& c) { return c.CanGetEepromAccess(0, v); }},
      {"CanReadEeprom", [](CCanChannel& c) { return c.CanReadEeprom(0, 4, bytes.data()); }},
      {"CanWriteEeprom", [](CCanChannel& c) { return c.CanWriteEeprom(0, 4, bytes.data()); }},
      {"CanCloseEepromAccess", [](CCanChannel& c) { return c.CanCloseEepromAccess(); }},
      {"CanClose", [](CCanChannel& c) { return c.CanClose(); }},
  };
}

TEST(BadHandles, AChannelNeverOpenedHasNone) {
  for (const auto& [name, operation] : handleOperations()) {
    CCanChannel channel;
    EXPECT_EQ(operation(channel), CAN_INVALID_HANDLE) << name;
  }
}

// On a net with counters and a level histogram, so that the library asks the driver for both.
TEST(BadHandles, AClosedChannelHasNoneAndTheNetIsUntouched) {
  auto witness = openChannel(driver().countedNet);
  for (const auto& [name, operation] : handleOperations()) {
    CCanChannel channel;
    ASSERT_EQ(channel.CanOpen(driver().countedNet, KBITS500, ECHO_OFF, 10, 10, "x"), CAN_SUCCESS);
    ASSERT_EQ(channel.CanClose(), CAN_SUCCESS);
    EXPECT_EQ(operation(channel), CAN_INVALID_HANDLE) << name;
  }
  auto marker = openChannel(driver().countedNet);
  EXPECT_TRUE(readUpToMarker(*marker, *witness).empty()) << "nothing was sent";
  CStatusData status;
  ASSERT_EQ(witness->CanStatus(status), CAN_SUCCESS);
  EXPECT_EQ(status.get_NetCounter(), 2) << "no handle was left open";
  EXPECT_EQ(status.get_Baud(), KBITS500);
  EXPECT_EQ(witness->CanIsNetOwner(), CAN_SUCCESS);
}

TEST(BadHandles, AClosedChannelHasNoHandleAnyMore) {
  auto a = openChannel();
  ASSERT_EQ(a->CanClose(), CAN_SUCCESS);
  EXPECT_EQ(a->CanSend(message(1)), CAN_INVALID_HANDLE);
  EXPECT_EQ(a->CanClose(), CAN_INVALID_HANDLE);
}

TEST(BadInput, OpenRefusesWhatIsNoNet) {
  for (const int32_t net : {int32_t{NO_NET_NUMBER}, int32_t{17}, int32_t{-1}, int32_t{1000}}) {
    CCanChannel channel;
    EXPECT_EQ(channel.CanOpen(static_cast<eNetNumbers>(net), ECHO_OFF, 100, 100, "x"),
              CAN_INVALID_NETNUMBER)
        << net;
  }
  CCanChannel channel;
  EXPECT_EQ(channel.CanOpen(driver().net, static_cast<eEcho>(2), 100, 100, "x"),
            CAN_INVALID_PARAMETER);
}

// The library passes these pointers through; the driver must refuse null, not crash, and say
// so before whether it supports the call at all.
TEST(BadInput, NullPointersAreRefusedFirst) {
  auto a = openChannel();
  // Where there is an EEPROM, with access to it, so that only the buffer is at fault.
  uint32_t key = 0;
  const eErrorCodesCanChannel access = a->CanGetEepromAccess(0, &key);
  ASSERT_TRUE(access == CAN_SUCCESS || access == CAN_NOT_SUPPORTED) << access;
  const std::vector<std::pair<std::string, std::function<eErrorCodesCanChannel()>>> calls = {
      {"CanGetIdOffset", [&] { return a->CanGetIdOffset(nullptr); }},
      {"CanGetTimeout", [&] { return a->CanGetTimeout(TIMEOUT_TYPE_RX, nullptr); }},
      {"CanGetSyncTimer", [&] { return a->CanGetSyncTimer(nullptr, nullptr); }},
      {"CanGetSystemTime", [&] { return a->CanGetSystemTime(nullptr, nullptr); }},
      {"CanGetDiffTimeLastFrame", [&] { return a->CanGetDiffTimeLastFrame(nullptr); }},
      {"CanInstruction", [&] { return a->CanInstruction(nullptr); }},
      {"CanGetNumberOfConnectedDevices",
       [&] { return a->CanGetNumberOfConnectedDevices(nullptr); }},
      {"CanGetEepromAccess", [&] { return a->CanGetEepromAccess(0, nullptr); }},
      {"CanReadEeprom", [&] { return a->CanReadEeprom(0, 4, nullptr); }},
      {"CanWriteEeprom", [&] { return a->CanWriteEeprom(0, 4, nullptr); }},
  };
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(), CAN_INVALID_PARAMETER) << name;
  }
}

// Refused for what it asks, before whether the driver has custom memory at all.
TEST(BadInput, CustomMemoryOutsideTheLimitsIsRefused) {
  struct Case {
    std::string name;
    uint32_t high;
    uint32_t low;
    uint32_t protect;
  };
  for (const Case& c :
       {Case{"a/b", 0, 64, 0}, Case{"", 0, 64, 0}, Case{std::string(65, 'n'), 0, 64, 0},
        Case{"zero", 0, 0, 0}, Case{"huge", 1, 0, 0}, Case{"huge", 0, (64U << 20) + 1, 0},
        Case{"exec", 0, 64, 0x40}}) {
    EXPECT_EQ(CCanChannel().CreateCustomSharedMemory(c.name, c.high, c.low, c.protect),
              CAN_INVALID_PARAMETER)
        << c.name << " " << c.high << ":" << c.low << " " << c.protect;
  }
}

}  // namespace
}  // namespace Vel::Conformance
