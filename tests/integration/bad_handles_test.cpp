// Every operation that takes the channel's handle refuses a channel without a valid one.
#include <array>
#include <functional>
#include <string>

#include "sim_session.h"

namespace Vel::SimTest {
namespace {

using Operation = std::function<eErrorCodesCanChannel(CCanChannel&)>;

// Every pointer is valid, so only the handle can be at fault.
std::vector<std::pair<std::string, Operation>> handleOperations() {
  // The operations run after this function has returned, so the arguments they share have static
  // storage. That also lets the lambdas name them without a capture.
  static CCMSG frame = message(1, {1});
  static std::array<CCMSG, 2> frames = {message(1), message(2)};
  static std::array<uint8_t, 64> bytes{};
  static uint32_t value = 0;
  static int64_t counter = 0;
  // A local pointer, unlike the statics, has to be captured. The lambdas copy it, and the copy
  // stays valid after the return because it points at a static.
  uint32_t* v = &value;
  return {
      {"CanSend", [](CCanChannel& c) { return c.CanSend(frame); }},
      {"CanSend array",
       [](CCanChannel& c) {
         // Matches the two elements of frames, so a refusal cannot be blamed on a count that
         // overruns the array.
         uint32_t n = 2;
         return c.CanSend(frames, n);
       }},
      {"CanWrite", [](CCanChannel& c) { return c.CanWrite(frame); }},
      {"CanConfirmedTransmit", [](CCanChannel& c) { return c.CanConfirmedTransmit(frame); }},
      {"CanRead", [](CCanChannel& c) { return c.CanRead(frame); }},
      {"CanRead array",
       [](CCanChannel& c) {
         // The array read reports the number of frames it delivered through this same variable, so
         // it is made anew for every call instead of being shared as a static.
         uint32_t n = 2;
         return c.CanRead(frames, n);
       }},
      {"CanReadNoWait", [](CCanChannel& c) { return c.CanReadNoWait(frame); }},
      {"CanBreakcanRead", [](CCanChannel& c) { return c.CanBreakcanRead(); }},
      {"CanClearBuffer", [](CCanChannel& c) { return c.CanClearBuffer(); }},
      {"CanSendKLine", [](CCanChannel& c) { return c.CanSendKLine(bytes, 3); }},
      {"CanReadKLine",
       [](CCanChannel& c) {
         // Three bytes lie well within the 64 of the buffer, the same length that CanSendKLine is
         // given.
         uint32_t n = 3;
         return c.CanReadKLine(bytes, &n);
       }},
      {"CanSetFilterMode", [](CCanChannel& c) { return c.CanSetFilterMode(FILTER_MODE_NOFILTER); }},
      {"CanGetFilterMode",
       [](CCanChannel& c) {
         // Takes the answer and is then dropped: the tests compare just the returned status, here
         // and in the other entries that fill a local.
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

// Runs the whole table against channels on which CanOpen was never called. CanClose is in the
// table too, so closing what was never opened has to be refused like the rest.
TEST(BadHandles, AChannelNeverOpenedHasNone) {
  for (const auto& [name, operation] : handleOperations()) {
    // A new channel for each entry keeps one operation from changing what the next one meets.
    CCanChannel channel;
    // EXPECT lets the loop go on after a failure, so a single run names every operation that
    // answers differently.
    EXPECT_EQ(operation(channel), CAN_INVALID_HANDLE) << name;
  }
}

// DUSKO_1_CH1 has counters and a level histogram, so the library asks the driver for both.
TEST(BadHandles, AClosedChannelHasNoneAndTheBusIsUntouched) {
  // Opened before the loop and held to the end, the witness is the first handle on the net and so
  // its owner. It keeps the bus in use while the other channels come and go, and would receive
  // what they send.
  auto witness = openChannel(DUSKO_1_CH1);
  for (const auto& [name, operation] : handleOperations()) {
    CCanChannel channel;
    // Both steps are asserted, because the refusal below proves something about closed channels
    // only if this one was really open first.
    ASSERT_EQ(channel.CanOpen(DUSKO_1_CH1, KBITS500, ECHO_OFF, 10, 10, "x"), CAN_SUCCESS);
    ASSERT_EQ(channel.CanClose(), CAN_SUCCESS);
    // For the CanClose entry this is the second close in a row, which must be refused and not
    // succeed quietly.
    EXPECT_EQ(operation(channel), CAN_INVALID_HANDLE) << name;
  }
  // The table sends through several calls on the witness's own net, so a frame that slipped out
  // would be waiting here.
  EXPECT_TRUE(drain(*witness).empty()) << "nothing was sent";
  CStatusData status;
  ASSERT_EQ(witness->CanStatus(status), CAN_SUCCESS);
  // The one handle counted is the witness; a channel that survived its close would make it 2.
  EXPECT_EQ(status.get_NetCounter(), 1) << "no handle was left open";
  EXPECT_EQ(status.get_Baud(), KBITS500);
  // CanSetOwner is among the refused operations, so this shows that none of them took the
  // ownership from the witness.
  EXPECT_EQ(witness->CanIsNetOwner(), CAN_SUCCESS);
}

}  // namespace
}  // namespace Vel::SimTest
