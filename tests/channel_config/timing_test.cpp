/*
 * Drives the baud-rate, time-out, timer and ownership operations of a channel and checks the
 * driver call behind each one. A test builds rows of label, operation, export name and expected
 * argument bits, and expectDriverCalls takes them with the channel to use. Pointers are expected
 * as the bits of the caller's own addresses, so a temporary inside the channel would show up as a
 * mismatch. The last test works the other way round: it scripts the driver's answers and checks
 * what reaches the caller.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver_call_table.h"

namespace ChannelConfigTest {
namespace {

class TimingOperations : public DriverCallTest {
 protected:
  // The base fixture is set up before the channel is opened, and each test body then starts with a
  // channel already open on DUSKO_1_CH1.
  void SetUp() override {
    DriverCallTest::SetUp();
    openOn(channel, DUSKO_1_CH1);
  }

  // GoogleTest builds a new fixture object for each test, so a test may reopen this channel
  // without affecting the next.
  CCanChannel channel;
};

TEST_F(TimingOperations, EachOperationMakesItsOneCallWithTheseArguments) {
  // Read after SetUp has opened the channel, so the rows expect the handle of that open.
  const uint64_t h = handleBits();
  // These variables must outlive the rows: the lambdas write through references to them, and the
  // expected arguments hold their addresses.
  uint32_t timeout = 0;
  uint32_t timer = 0;
  int64_t counter = 0;
  uint64_t currentTime = 0;
  uint64_t startTime = 0;
  uint32_t diffTime = 0;
  // K-Line rates travel as the rate itself (KLINE10400 as 10400), CAN rates as a small code
  // (KBITS1000 as 0, KBITS500 as 2). An unlisted value is passed on, not rejected: -2 arrives as
  // the 32-bit pattern 0xFFFFFFFE. The vector is not const because the loop below appends to it.
  std::vector<DriverCall> cases = {
      {"baud rate, K-Line",
       [](CCanChannel& c) { return c.CanSetBaudrate(KLINE10400); },
       "canSetBaudrate",
       {h, 10400u}},
      {"baud rate, CAN code",
       [](CCanChannel& c) { return c.CanSetBaudrate(KBITS1000); },
       "canSetBaudrate",
       {h, 0u}},
      {"baud rate, unlisted",
       [](CCanChannel& c) { return c.CanSetBaudrate(static_cast<eBaudrates>(-2)); },
       "canSetBaudrate",
       {h, 0xFFFFFFFEu}},
      {"forced baud rate",
       [](CCanChannel& c) { return c.CanSetBaudrateForce(KBITS500); },
       "canSetBaudrateForce",
       {h, 2u}},
      {"forced baud rate, K-Line",
       [](CCanChannel& c) { return c.CanSetBaudrateForce(KLINE115200); },
       "canSetBaudrateForce",
       {h, 115200u}},
      {"transmit delay, all bits",
       [](CCanChannel& c) { return c.CanSetTxDelay(0xFFFFFFFFu); },
       "canSetTxDelay",
       {h, 0xFFFFFFFFu}},
      {"transmit time-out has its own entry point",
       [](CCanChannel& c) { return c.CanSetTxTimeout(0x80000000u); },
       "canSetTxTimeout",
       {h, 0x80000000u}},
      {"sync timer: the caller's very pointers",
       [&](CCanChannel& c) { return c.CanGetSyncTimer(&timer, &counter); },
       "canGetSyncTimer",
       {h, bitsOf(&timer), bitsOf(&counter)}},
      {"sync timer: null pointers pass too",
       [](CCanChannel& c) { return c.CanGetSyncTimer(nullptr, nullptr); },
       "canGetSyncTimer",
       {h, 0u, 0u}},
      {"system time takes no handle",
       [&](CCanChannel& c) { return c.CanGetSystemTime(&currentTime, &startTime); },
       "canGetSystemTime",
       {bitsOf(&currentTime), bitsOf(&startTime)}},
      {"time since the last frame",
       [&](CCanChannel& c) { return c.CanGetDiffTimeLastFrame(&diffTime); },
       "canGetDiffTimeLastFrame",
       {h, bitsOf(&diffTime)}},
      {"owner: net number first, handle second",
       [](CCanChannel& c) { return c.CanSetOwner(); },
       "canSetOwner",
       {uint64_t{DUSKO_1_CH1}, h}},
      {"net owner", [](CCanChannel& c) { return c.CanIsNetOwner(); }, "canIsNetOwner", {h}},
  };

  // Time-out kind: receive gives 0, everything else 1; the time-out passes bit for bit.
  const struct {
    // A plain integer, so the table can also hold values such as 7 and -1 beside the named kinds.
    int32_t kind;
    uint64_t driverKind;
  } kinds[] = {{TIMEOUT_TYPE_RX, 0}, {TIMEOUT_TYPE_TX, 1}, {7, 1}, {-1, 1}};
  // Four kinds with two set rows and one get row each add 12 rows to the 13 above.
  for (const auto& [kind, driverKind] : kinds) {
    const auto type = static_cast<eTimeoutTypes>(kind);
    // All bits set would expose a clamp or a special case for a value that reads as -1 when
    // signed.
    for (const uint32_t value : {500u, 0xFFFFFFFFu}) {
      // Type and value are captured by copy because they end with the iteration, while the row
      // runs only after the loop.
      cases.push_back({"set time-out, kind " + std::to_string(kind) + ", " + std::to_string(value),
                       [type, value](CCanChannel& c) { return c.CanSetTimeout(type, value); },
                       "canSetTimeout",
                       {h, driverKind, value}});
    }
    cases.push_back({"get time-out, kind " + std::to_string(kind),
                     [type, &timeout](CCanChannel& c) { return c.CanGetTimeout(type, &timeout); },
                     "canGetTimeout",
                     {h, driverKind, bitsOf(&timeout)}});
  }

  expectDriverCalls(channel, cases);
}

// Without an open, the operations still reach the driver instead of failing early in the channel;
// net and handle are then zero.
TEST_F(TimingOperations, AChannelNeverOpenedPassesNetZeroAndANullHandle) {
  CCanChannel neverOpened;
  uint64_t currentTime = 0;
  uint64_t startTime = 0;
  expectDriverCalls(
      neverOpened,
      {{"owner", [](CCanChannel& c) { return c.CanSetOwner(); }, "canSetOwner", {0u, 0u}},
       {"baud rate",
        [](CCanChannel& c) { return c.CanSetBaudrate(KBITS125); },
        "canSetBaudrate",
        {0u, 4u}},
       {"system time",
        [&](CCanChannel& c) { return c.CanGetSystemTime(&currentTime, &startTime); },
        "canGetSystemTime",
        {bitsOf(&currentTime), bitsOf(&startTime)}}});
}

// The same channel object is opened on three nets in turn. The handle is read again after each
// open, so neither the net nor the handle of an earlier one can satisfy the row.
TEST_F(TimingOperations, OwnerFollowsTheNetOfTheLastOpen) {
  for (const eNetNumbers net : {ORMA_PCI_1_CH1, KAPRI_CH2, WIFI_UNIT_CH1}) {
    openOn(channel, net);
    expectDriverCalls(channel, {{"owner on net " + std::to_string(net),
                                 [](CCanChannel& c) { return c.CanSetOwner(); },
                                 "canSetOwner",
                                 {static_cast<uint64_t>(net), handleBits()}}});
  }
}

// The 32-bit pointers go to the driver's signed parameters as they are, so what the driver
// writes lands in the caller's unsigned variable bit for bit, and the channel adds nothing.
TEST_F(TimingOperations, DriverWritesLandInTheCallersVariable) {
  const struct {
    const char* label;
    std::function<eErrorCodesCanChannel(CCanChannel&, uint32_t*)> operation;
    const char* exportName;
    // Zero-based position of the output pointer in the driver's call: 2 after handle and kind, 1
    // after the handle alone.
    int parameter;
  } operations[] = {
      {"time-out",
       [](CCanChannel& c, uint32_t* value) { return c.CanGetTimeout(TIMEOUT_TYPE_TX, value); },
       "canGetTimeout", 2},
      {"time since the last frame",
       [](CCanChannel& c, uint32_t* value) { return c.CanGetDiffTimeLastFrame(value); },
       "canGetDiffTimeLastFrame", 1},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.label);
    driver().reset();
    driver().script(op.exportName,
                    VelRec::Answer{0, {VelRec::Output::of(op.parameter, int32_t{-2})}});
    // Starts at a value the driver does not write, so a missing write cannot pass for a correct
    // one.
    uint32_t value = 7;
    EXPECT_EQ(op.operation(channel, &value), CAN_SUCCESS);
    EXPECT_EQ(value, 0xFFFFFFFEu);

    // The second answer fails and writes nothing. The variable must keep the earlier 0xFFFFFFFE,
    // which shows that the channel does not clear it on an error.
    driver().script(op.exportName, VelRec::Answer{CAN_INVALID_HANDLE, {}});
    EXPECT_EQ(op.operation(channel, &value), CAN_INVALID_HANDLE);
    EXPECT_EQ(value, 0xFFFFFFFEu);
  }
}

}  // namespace
}  // namespace ChannelConfigTest
