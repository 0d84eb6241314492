// Opening and closing a channel: the driver calls each step makes, with every argument, and
// what the channel keeps when a step fails.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <vel/VelAPI_Interface.h>

#include "message_images.h"
#include "recording_fixture.h"

namespace {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using VelRec::Answer;
using VelRec::bitsOf;
using VelRec::Output;

using Names = std::vector<std::string>;

// The net number is protected so that derived channels can read it; so can the tests.
class NetProbe : public CCanChannel {
 public:
  int32_t netNumber() const { return m_lNetNumber; }
};

// Has to differ from kHandle: the reopening and raising tests tell a newly written handle from the
// held one by its value alone.
void* const kOtherHandle = reinterpret_cast<void*>(static_cast<uintptr_t>(0x2222abcd));

class ChannelLifecycle : public VelRec::RecordingDriverTest {
 protected:
  // The handle a CanClose now passes to the driver, which is the one the channel holds.
  static uint64_t heldHandle(CCanChannel& channel) {
    // The record is emptied first so that the size check below counts only this CanClose. A test
    // that still needs its earlier calls has to copy or check them before it asks for the handle.
    driver().clearCalls();
    // Asking closes the channel, and closing makes it let go of the handle, so a second heldHandle
    // on the same channel gets 0. Use it as the last step of a test.
    channel.CanClose();
    const auto closes = driver().callsOf("canClose");
    EXPECT_EQ(closes.size(), 1u);
    // All bits set means that no canClose was recorded, which stays distinct from 0, the result
    // for a channel without a handle.
    return closes.empty() ? ~uint64_t{0} : closes[0].args.at(0);
  }

  // Arguments 5 to 7 are not compared as numbers; the three texts, of which only the first comes
  // from the caller, are compared through the recorded strings instead.
  static void expectOpenArguments(const VelRec::Call& open, eNetNumbers net, eEcho echo,
                                  uint64_t txBits, uint64_t rxBits, const std::string& name) {
    ASSERT_EQ(open.name, "canOpen");
    // Guards the indexing up to args[8]. A failing ASSERT leaves only this helper, so the calling
    // test runs on after it.
    ASSERT_EQ(open.args.size(), 9u);
    // The cast to uint32_t keeps a negative enum value from being sign-extended when it is
    // compared with the recorded 64-bit argument.
    EXPECT_EQ(open.args[0], static_cast<uint32_t>(net));
    EXPECT_EQ(open.args[1], 0u);
    EXPECT_EQ(open.args[2], static_cast<uint32_t>(echo));
    EXPECT_EQ(open.args[3], txBits);
    EXPECT_EQ(open.args[4], rxBits);
    EXPECT_NE(open.args[8], 0u) << "canOpen needs somewhere to put the handle";
    const std::vector<std::optional<std::string>> texts{name, "", ""};
    EXPECT_EQ(open.texts, texts);
  }
};

TEST_F(ChannelLifecycle, OpenWithBaudRateOpensForcesTheRateAndSwitchesFilteringOff) {
  NetProbe channel;
  scriptOpen();
  // Both 32-bit arguments have their top bit set, so a sign extension on the way to the driver
  // would change the recorded 64-bit value. The umlaut does the same job for the name, whose bytes
  // must arrive unchanged.
  EXPECT_EQ(
      channel.CanOpen(KLINE_UNIT_CH2, KLINE10400, ECHO_ON, 0xFFFFFFFFu, 0x80000001u, "Prüfstand 7"),
      CAN_SUCCESS);

  // Copied here because heldHandle at the end clears the driver's record.
  const auto calls = driver().calls();
  ASSERT_EQ(driver().callNames(), (Names{"canOpen", "canSetBaudrateForce", "canSetFilterMode"}));
  expectOpenArguments(calls[0], KLINE_UNIT_CH2, ECHO_ON, 0xFFFFFFFFu, 0x80000001u, "Prüfstand 7");
  // The handle is the one canOpen wrote through its last argument, so the later steps can only run
  // after the open has delivered it. The rate KLINE10400 arrives as the plain number 10400.
  EXPECT_EQ(calls[1].args, (std::vector<uint64_t>{bitsOf(kHandle), 10400}));
  EXPECT_EQ(calls[2].args, (std::vector<uint64_t>{bitsOf(kHandle), 4}));
  EXPECT_EQ(channel.netNumber(), KLINE_UNIT_CH2);
  EXPECT_EQ(heldHandle(channel), bitsOf(kHandle));
}

TEST_F(ChannelLifecycle, OpenWithoutBaudRateMakesOneCallAndReturnsItsStatus) {
  // Zero, a negative and a positive status: each must come back unchanged, and the non-zero ones
  // must not keep the channel from taking the net number and the handle.
  for (const int32_t status : {0, -2, 77}) {
    SCOPED_TRACE(status);
    driver().reset();
    NetProbe channel;
    scriptOpen(status);
    EXPECT_EQ(channel.CanOpen(VIRTUAL_DEVICE_2_CH2, ECHO_OFF, 7, 0xFFFFFFFEu, ""), status);
    const auto calls = driver().calls();
    ASSERT_EQ(calls.size(), 1u);
    expectOpenArguments(calls[0], VIRTUAL_DEVICE_2_CH2, ECHO_OFF, 7, 0xFFFFFFFEu, "");
    EXPECT_EQ(channel.netNumber(), VIRTUAL_DEVICE_2_CH2);
    EXPECT_EQ(heldHandle(channel), bitsOf(kHandle));
  }
}

// One way for the three-step open to fail. An empty Answer lets its step succeed; for a step
// behind the failing one it is never used, because the chain has already stopped.
struct ChainFailure {
  const char* label;
  Answer open;
  Answer force;
  Answer filter;
  int32_t expectedStatus;
  Names expectedCalls;
  uint64_t expectedHandle;  // what the channel holds afterwards
};

TEST_F(ChannelLifecycle, EachFailingStepStopsTheChainAndTheHandleIsStillKept) {
  // Output index 8 is canOpen's handle pointer, counted from 0, the same position
  // expectOpenArguments looks at.
  const Answer opened{0, {Output::of(8, kHandle)}};
  const std::vector<ChainFailure> cases{
      {"canOpen fails, handle written",
       {-5, {Output::of(8, kHandle)}},
       {},
       {},
       -5,
       Names{"canOpen"},
       bitsOf(kHandle)},
      {"canOpen fails, nothing written", {-5, {}}, {}, {}, -5, Names{"canOpen"}, 0},
      {"canSetBaudrateForce fails",
       opened,
       {-11, {}},
       {},
       -11,
       Names{"canOpen", "canSetBaudrateForce"},
       bitsOf(kHandle)},
      {"canSetFilterMode fails",
       opened,
       {},
       {-13, {}},
       -13,
       Names{"canOpen", "canSetBaudrateForce", "canSetFilterMode"},
       bitsOf(kHandle)},
  };
  for (const ChainFailure& failure : cases) {
    SCOPED_TRACE(failure.label);
    driver().reset();
    // A new channel for each case, since one that still held a handle would put a canClose in
    // front of canOpen and spoil the expected call names.
    NetProbe channel;
    driver().script("canOpen", failure.open);
    driver().script("canSetBaudrateForce", failure.force);
    driver().script("canSetFilterMode", failure.filter);
    EXPECT_EQ(channel.CanOpen(FENRA_1_CH3, KBITS125, ECHO_OFF, 10, 20, "app"),
              failure.expectedStatus);
    EXPECT_EQ(driver().callNames(), failure.expectedCalls);
    // The net number is stored whichever step fails, even when canOpen itself reports the error.
    EXPECT_EQ(channel.netNumber(), FENRA_1_CH3);
    // Only the case in which canOpen writes nothing ends with 0. A failure in a later step does
    // not close the handle, so the caller can still close the channel.
    EXPECT_EQ(heldHandle(channel), failure.expectedHandle);
  }
}

// Compares a thrown character pointer with the text it must carry.
void expectThrowsText(const std::function<void()>& action, const char* text) {
  // The handler type matters: a char* handler does not catch a const char*, which would fall
  // through to the last handler and be reported as a wrong type.
  try {
    action();
    ADD_FAILURE() << "nothing thrown, expected \"" << text << '"';
  } catch (char* thrown) {
    EXPECT_STREQ(thrown, text);
  } catch (...) {
    ADD_FAILURE() << "something other than char* thrown, expected \"" << text << '"';
  }
}

TEST_F(ChannelLifecycle, ARaisingOpenBecomesTheFixedTextAndChangesNoField) {
  NetProbe channel;
  // Leaves the channel holding kHandle on DUSKO_1_CH2 and none of its own calls in the record, as
  // the list of call names below relies on.
  openOn(channel, DUSKO_1_CH2);
  // The driver even writes a handle before it raises: the channel must not take it.
  driver().script("canOpen", Answer{0, {Output::of(8, kOtherHandle)}, true});
  expectThrowsText([&] { channel.CanOpen(DUSKO_2_CH1, KBITS500, ECHO_ON, 1, 2, "x"); },
                   "CAN-Open fehlgeschlagen!");
  EXPECT_EQ(driver().callNames(), (Names{"canClose", "canOpen"}))
      << "the held handle is closed first, and nothing follows the raising open";
  // The net number is replaced only after canOpen has returned, so the old one survives the
  // exception. The handle does not: closing before the open already cleared it, which is why the
  // next check expects 0.
  EXPECT_EQ(channel.netNumber(), DUSKO_1_CH2);
  EXPECT_EQ(heldHandle(channel), 0u);
}

// A handler for const char* also catches a thrown char*, because adding const is allowed when an
// exception is matched. Callers may therefore use either type.
TEST_F(ChannelLifecycle, TheFixedTextIsCatchableAsConstCharPointer) {
  CCanChannel channel;
  driver().script("canOpen", Answer{0, {}, true});
  EXPECT_THROW(channel.CanOpen(DUSKO_2_CH1, KBITS500, ECHO_ON, 1, 2, "x"), const char*);
}

TEST_F(ChannelLifecycle, OpenWithoutBaudRateLetsTheDriversExceptionThrough) {
  NetProbe channel;
  driver().script("canOpen", Answer{0, {Output::of(8, kOtherHandle)}, true});
  // This overload does not translate exceptions: what the recording driver raises arrives as
  // std::runtime_error, where the overload with a baud rate throws its fixed text.
  EXPECT_THROW(channel.CanOpen(DUSKO_2_CH1, ECHO_ON, 1, 2, "x"), std::runtime_error);
  EXPECT_EQ(driver().callNames(), (Names{"canOpen"}));
  EXPECT_EQ(channel.netNumber(), 0);
  EXPECT_EQ(heldHandle(channel), 0u);
}

TEST_F(ChannelLifecycle, OpeningAChannelThatHoldsAHandleClosesItFirst) {
  using Open = std::function<eErrorCodesCanChannel(CCanChannel&)>;
  const std::vector<std::pair<const char*, Open>> overloads{
      {"with baud rate",
       [](CCanChannel& c) { return c.CanOpen(TELVA_2_CH2, KBITS250, ECHO_OFF, 5, 6, "b"); }},
      {"without baud rate",
       [](CCanChannel& c) { return c.CanOpen(TELVA_2_CH2, ECHO_OFF, 5, 6, "b"); }},
  };
  for (const auto& [label, open] : overloads) {
    SCOPED_TRACE(label);
    driver().reset();
    NetProbe channel;
    openOn(channel, TELVA_1_CH1);
    driver().script("canClose", Answer{-99, {}});  // discarded: the open goes ahead
    driver().script("canOpen", Answer{0, {Output::of(8, kOtherHandle)}});
    EXPECT_EQ(open(channel), CAN_SUCCESS);
    const auto calls = driver().calls();
    // Only a lower bound, since the overload with a baud rate makes two more calls after canOpen.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "canClose");
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{bitsOf(kHandle)}));
    EXPECT_EQ(calls[1].name, "canOpen");
    // Must be counted before heldHandle, which makes a canClose of its own.
    EXPECT_EQ(driver().callsOf("canClose").size(), 1u);
    EXPECT_EQ(channel.netNumber(), TELVA_2_CH2);
    EXPECT_EQ(heldHandle(channel), bitsOf(kOtherHandle));
  }
}

TEST_F(ChannelLifecycle, EveryWayOfClosingClosesAHandleOnce) {
  enum Step { Close, Dispose };
  // The steps taken before the channel goes out of scope; the destructor follows in every
  // sequence, so the last one tests it alone.
  const std::vector<std::pair<const char*, std::vector<Step>>> sequences{
      {"CanClose, Dispose, destructor", {Close, Dispose}},
      {"Dispose, destructor", {Dispose}},
      {"Dispose twice, destructor", {Dispose, Dispose}},
      {"destructor", {}},
  };
  for (const auto& [label, steps] : sequences) {
    SCOPED_TRACE(label);
    driver().reset();
    {
      // The inner block destroys the channel before the calls are read, so that a canClose from
      // the destructor is counted too.
      CCanChannel channel;
      openOn(channel, ORMA_PCI_3_CH1);
      for (const Step step : steps) {
        if (step == Close) {
          EXPECT_EQ(channel.CanClose(), CAN_SUCCESS);
        } else {
          channel.Dispose();
        }
      }
    }
    const auto calls = driver().calls();
    // Dispose and the destructor stay silent once no handle is held. CanClose does not: it calls
    // the driver even with a null handle, so a sequence with two Close steps would record two
    // calls.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "canClose");
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{bitsOf(kHandle)}));
  }
}

TEST_F(ChannelLifecycle, ANeverOpenedChannelMakesNoCallWhenDisposedOrDestroyed) {
  {
    NetProbe channel;
    EXPECT_EQ(channel.netNumber(), 0);
    channel.Dispose();
  }
  EXPECT_TRUE(driver().calls().empty());
}

TEST_F(ChannelLifecycle, CanCloseReturnsTheDriversStatusAndLetsGoOfTheHandle) {
  // Unopened: a null handle goes to the driver, whose answer comes back.
  {
    CCanChannel channel;
    driver().script("canClose", Answer{-3, {}});
    EXPECT_EQ(channel.CanClose(), -3);
    ASSERT_EQ(driver().calls().size(), 1u);
    EXPECT_EQ(driver().calls()[0].args, (std::vector<uint64_t>{0}));
  }
  // Opened: a failing close still leaves the channel without the handle.
  driver().reset();
  NetProbe channel;
  openOn(channel, WIFI_UNIT_CH1);
  driver().script("canClose", Answer{-1000, {}});
  EXPECT_EQ(channel.CanClose(), RS232_OPEN_FAILURE);
  // Closing gives up the handle but not the net number, which stays until the next open replaces
  // it.
  EXPECT_EQ(channel.netNumber(), WIFI_UNIT_CH1);
  EXPECT_EQ(heldHandle(channel), 0u);
}

TEST_F(ChannelLifecycle, AClosedChannelCanBeOpenedAgain) {
  NetProbe channel;
  openOn(channel, KAPRI_CH1);
  EXPECT_EQ(channel.CanClose(), CAN_SUCCESS);
  driver().script("canOpen", Answer{0, {Output::of(8, kOtherHandle)}});
  EXPECT_EQ(channel.CanOpen(KAPRI_CH2, KBITS50, ECHO_OFF, 1, 1, "again"), CAN_SUCCESS);
  EXPECT_EQ(channel.netNumber(), KAPRI_CH2);
  EXPECT_EQ(heldHandle(channel), bitsOf(kOtherHandle));
}

}  // namespace
