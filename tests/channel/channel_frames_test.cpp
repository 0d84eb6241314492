// Sending and receiving CAN messages, singly and in batches: the records the driver sees, the
// messages the caller gets back and the counts on every path.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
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
using VelRec::expectReceivedAs;
using VelRec::expectSameMessage;
using VelRec::expectSentAs;
using VelRec::filledMessage;
using VelRec::filledRecord;
using VelRec::Output;
using VelRec::recordsOutput;

// The driver's count is parameter 2 of every message export, the record buffer parameter 1.
constexpr int kRecordsParameter = 1;
constexpr int kCountParameter = 2;

// The answer writes only the count, through the count parameter. Tests that also want records
// delivered append them to the outputs.
Answer countAnswer(int32_t status, int32_t driverCount) {
  return Answer{status, {Output::of(kCountParameter, driverCount)}};
}

// The array forms take the count by reference or by pointer; the tables reach both through a
// reference.
struct Transmit {
  // The export name serves twice: as the key under which an answer is scripted and as the name the
  // recorded call must carry.
  const char* exportName;
  eErrorCodesCanChannel (*one)(CCanChannel&, const CCMSG&);
  eErrorCodesCanChannel (*batch)(CCanChannel&, std::span<const CCMSG>, uint32_t&);
};

// The lambdas capture nothing, so they convert to plain function pointers and also settle which
// overload is meant. One test body can then run against each export.
const Transmit kTransmits[] = {
    {"canSend", [](CCanChannel& c, const CCMSG& m) { return c.CanSend(m); },
     [](CCanChannel& c, std::span<const CCMSG> s, uint32_t& n) { return c.CanSend(s, n); }},
    {"canWrite", [](CCanChannel& c, const CCMSG& m) { return c.CanWrite(m); },
     [](CCanChannel& c, std::span<const CCMSG> s, uint32_t& n) { return c.CanWrite(s, &n); }},
    {"canConfirmedTransmit",
     [](CCanChannel& c, const CCMSG& m) { return c.CanConfirmedTransmit(m); },
     [](CCanChannel& c, std::span<const CCMSG> s, uint32_t& n) {
       return c.CanConfirmedTransmit(s, &n);
     }},
};

struct Receive {
  const char* exportName;
  eErrorCodesCanChannel (*one)(CCanChannel&, CCMSG&);
  eErrorCodesCanChannel (*batch)(CCanChannel&, std::span<CCMSG>, uint32_t&);
  bool failureLeavesDriverCount;  // otherwise the count asked for stays
};

// The two rows differ in more than the export: after a failure canRead leaves the caller's count
// alone, while canReadNoWait hands over the count the driver wrote.
const Receive kReceives[] = {
    {"canRead", [](CCanChannel& c, CCMSG& m) { return c.CanRead(m); },
     [](CCanChannel& c, std::span<CCMSG> s, uint32_t& n) { return c.CanRead(s, n); }, false},
    {"canReadNoWait", [](CCanChannel& c, CCMSG& m) { return c.CanReadNoWait(m); },
     [](CCanChannel& c, std::span<CCMSG> s, uint32_t& n) { return c.CanReadNoWait(s, &n); }, true},
};

template <typename Operation>
std::string operationName(const testing::TestParamInfo<Operation>& info) {
  // GoogleTest builds the test name from this string and accepts only letters, digits and
  // underscores there, which the export names satisfy.
  return info.param.exportName;
}

// Element i is filled from the seed i, so a test can build filledMessage(i) again later to prove
// that an element was left alone or to get its old time stamp. The seed is one byte, so the
// contents would repeat from element 256 on.
std::vector<CCMSG> filledMessages(std::size_t count) {
  std::vector<CCMSG> messages;
  for (std::size_t i = 0; i < count; ++i)
    messages.push_back(filledMessage(static_cast<uint8_t>(i)));
  return messages;
}

// ---- Transmission ---------------------------------------------------------------------------

class Transmission : public VelRec::RecordingDriverTest,
                     public testing::WithParamInterface<Transmit> {
 protected:
  // The base fixture is set up before the channel is opened on it. Opening leaves no call in the
  // record, and the tests that expect an empty call list depend on that.
  void SetUp() override {
    RecordingDriverTest::SetUp();
    openOn(channel_, ORMA_PCI_2_CH2);
  }
  const char* entry() const { return GetParam().exportName; }
  CCanChannel channel_;
};

TEST_P(Transmission, OneMessageGoesOutAsOneRecordAndTheStatusComesBack) {
  CCMSG longLength = filledMessage(4);
  longLength.set_Len(200);  // nothing limits the length: the driver gets it as it is
  CCMSG shortLength = filledMessage(5);
  shortLength.set_Len(3);  // all eight data bytes travel all the same
  for (const CCMSG& message : {filledMessage(0), longLength, shortLength}) {
    driver().reset();
    // A failure status is scripted because a plain success could also come from code that ignores
    // the driver's answer.
    driver().script(entry(), Answer{-17, {}});
    EXPECT_EQ(GetParam().one(channel_, message), -17);
    const auto calls = driver().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, entry());
    EXPECT_EQ(calls[0].args[0], bitsOf(kHandle));
    // The single form uses the same export as the batch, with a count of 1.
    EXPECT_EQ(calls[0].countIn, 1);
    expectSentAs(VelRec::sentRecord(calls[0], 0), message);
  }
}

TEST_P(Transmission, ABatchGoesOutInOneCallAndTheCallerGetsTheDriversCount) {
  struct Case {
    int32_t status;
    int32_t driverCount;
    uint32_t callerCount;
  };
  // Success and failure alike, bit for bit: -1 from the driver is 0xFFFFFFFF to the caller.
  for (const Case c : {Case{0, 2, 2}, Case{-20, 1, 1}, Case{0, -1, 0xFFFFFFFFu}}) {
    SCOPED_TRACE(c.status);
    driver().reset();
    // Four messages with a count of 3 show that the count, not the size of the array, decides how
    // many records go out.
    const std::vector<CCMSG> messages = filledMessages(4);
    uint32_t count = 3;
    // The count travels both ways: the driver reads 3 on entry and overwrites it with its own
    // number, which must reach the caller even when the status is a failure.
    driver().script(entry(), countAnswer(c.status, c.driverCount));
    EXPECT_EQ(GetParam().batch(channel_, messages, count), c.status);
    EXPECT_EQ(count, c.callerCount);
    const auto calls = driver().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, entry());
    EXPECT_EQ(calls[0].args[0], bitsOf(kHandle));
    EXPECT_EQ(calls[0].countIn, 3);
    // This has to stop the test on a mismatch, since the loop below reads three records out of the
    // input.
    ASSERT_EQ(calls[0].input.size(), 3 * sizeof(st_canmsg)) << "only the leading three records";
    for (std::size_t i = 0; i < 3; ++i) expectSentAs(VelRec::sentRecord(calls[0], i), messages[i]);
  }
}

// The scripted -4 can only come from the driver, so a shortcut that returns success for an empty
// batch would fail here. It must hold for an empty array and for one whose messages are not
// wanted.
TEST_P(Transmission, ACountOfZeroStillCallsTheDriverOnce) {
  const std::vector<CCMSG> messages = filledMessages(2);
  for (const std::span<const CCMSG> span : {std::span<const CCMSG>{}, std::span(messages)}) {
    driver().reset();
    uint32_t count = 0;
    driver().script(entry(), Answer{-4, {}});
    EXPECT_EQ(GetParam().batch(channel_, span, count), -4);
    EXPECT_EQ(count, 0u);
    const auto calls = driver().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].countIn, 0);
  }
}

TEST_P(Transmission, ACountBeyondTheArrayIsRefusedBeforeTheDriver) {
  const std::vector<CCMSG> messages = filledMessages(2);
  for (const std::span<const CCMSG> span : {std::span<const CCMSG>{}, std::span(messages)}) {
    // One more than the array holds: 1 for the empty span and 3 for the two messages.
    uint32_t count = static_cast<uint32_t>(span.size()) + 1;
    const uint32_t asked = count;
    EXPECT_EQ(GetParam().batch(channel_, span, count), CAN_INVALID_PARAMETER);
    EXPECT_EQ(count, asked);
  }
  // Taken as a signed number this count is -1, which a signed comparison with the array size would
  // let through.
  uint32_t huge = 0xFFFFFFFFu;
  EXPECT_EQ(GetParam().batch(channel_, messages, huge), CAN_INVALID_PARAMETER);
  EXPECT_EQ(huge, 0xFFFFFFFFu);
  EXPECT_TRUE(driver().calls().empty());
}

// Each of the four tests above runs once for each of the three exports, giving twelve tests. A new
// row in the table is covered without further code.
INSTANTIATE_TEST_SUITE_P(AllTransmits, Transmission, testing::ValuesIn(kTransmits),
                         operationName<Transmit>);

// ---- Reception ------------------------------------------------------------------------------

class Reception : public VelRec::RecordingDriverTest, public testing::WithParamInterface<Receive> {
 protected:
  void SetUp() override {
    RecordingDriverTest::SetUp();
    openOn(channel_, ORMA_PCI_2_CH2);
  }
  const char* entry() const { return GetParam().exportName; }

  // Runs one batch reception of `count` into `messages`, checking the one driver call.
  eErrorCodesCanChannel receive(std::vector<CCMSG>& messages, uint32_t& count,
                                const Answer& answer) {
    // Only the recorded calls are dropped, so a test can run this helper twice and still find
    // exactly one call each time.
    driver().clearCalls();
    // The count has to be saved first, because the reception overwrites it with the number
    // received.
    const int32_t asked = static_cast<int32_t>(count);
    driver().script(entry(), answer);
    const eErrorCodesCanChannel status = GetParam().batch(channel_, messages, count);
    const auto calls = driver().calls();
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // status. The check for an empty list keeps the accesses below in range instead.
    EXPECT_EQ(calls.size(), 1u);
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].name, entry());
      EXPECT_EQ(calls[0].args[0], bitsOf(kHandle));
      // The driver must be given a real buffer address even when the count is 0 and the caller's
      // array is empty.
      EXPECT_NE(calls[0].args[1], 0u);
      EXPECT_EQ(calls[0].countIn, asked);
    }
    return status;
  }
  CCanChannel channel_;
};

// The record carries a time stamp of its own, which must not reach the caller. The message keeps
// the stamp it had before the call, hence the third argument of the comparison.
TEST_P(Reception, OneMessageTakesEverythingButTheTimeStamp) {
  CCMSG message = filledMessage(6);
  const st_canmsg record = filledRecord(2);
  driver().script(entry(), Answer{0, {Output::of(kRecordsParameter, record)}});
  EXPECT_EQ(GetParam().one(channel_, message), CAN_SUCCESS);
  expectReceivedAs(message, record, filledMessage(6).get_Tstamp());
  const auto calls = driver().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, entry());
  EXPECT_EQ(calls[0].args[0], bitsOf(kHandle));
  EXPECT_EQ(calls[0].countIn, 1);
}

TEST_P(Reception, OneMessageStaysAsItWasWhenTheDriverFails) {
  CCMSG message = filledMessage(6);
  // The driver fills in a record and fails all the same; the record must be thrown away.
  driver().script(entry(), Answer{-1, {Output::of(kRecordsParameter, filledRecord(2))}});
  EXPECT_EQ(GetParam().one(channel_, message), CAN_RX_TIMEOUT);
  expectSameMessage(message, filledMessage(6));
}

// Four are asked for and two arrive. The last two elements must keep their old contents and not be
// cleared.
TEST_P(Reception, FewerMessagesThanAskedForChangeOnlyTheLeadingElements) {
  std::vector<CCMSG> messages = filledMessages(4);
  const std::vector<st_canmsg> records{filledRecord(7), filledRecord(9)};
  uint32_t count = 4;
  Answer answer = countAnswer(0, 2);
  answer.outputs.push_back(recordsOutput(kRecordsParameter, records));
  EXPECT_EQ(receive(messages, count, answer), CAN_SUCCESS);
  EXPECT_EQ(count, 2u);
  expectReceivedAs(messages[0], records[0], filledMessage(0).get_Tstamp());
  expectReceivedAs(messages[1], records[1], filledMessage(1).get_Tstamp());
  expectSameMessage(messages[2], filledMessage(2));
  expectSameMessage(messages[3], filledMessage(3));
}

TEST_P(Reception, ADriverCountAboveTheOneAskedForConvertsOnlyTheElementsAskedFor) {
  // With two asked for, 3 and 1000 are simply too many, while -1 turns into a huge number when
  // read as unsigned. Each must be cut down to 2.
  for (const int32_t claimed : {3, 1000, -1}) {
    SCOPED_TRACE(claimed);
    // The third element lies beyond the count asked for and shows whether the conversion ran too
    // far.
    std::vector<CCMSG> messages = filledMessages(3);
    const std::vector<st_canmsg> records{filledRecord(1), filledRecord(2)};
    uint32_t count = 2;
    Answer answer = countAnswer(0, claimed);
    answer.outputs.push_back(recordsOutput(kRecordsParameter, records));
    EXPECT_EQ(receive(messages, count, answer), CAN_SUCCESS);
    EXPECT_EQ(count, 2u) << "the count says how many elements were written";
    expectReceivedAs(messages[0], records[0], filledMessage(0).get_Tstamp());
    expectReceivedAs(messages[1], records[1], filledMessage(1).get_Tstamp());
    expectSameMessage(messages[2], filledMessage(2));
  }
}

TEST_P(Reception, AFailingDriverChangesNoElement) {
  std::vector<CCMSG> messages = filledMessages(3);
  uint32_t count = 3;
  // The driver reports one message and delivers a record along with the failure, so converting by
  // the count alone, without looking at the status, would change the first element.
  Answer answer = countAnswer(-6, 1);
  answer.outputs.push_back(recordsOutput(kRecordsParameter, {filledRecord(8)}));
  EXPECT_EQ(receive(messages, count, answer), -6);
  // The driver wrote 1 over the 3 asked for; which of the two the caller sees depends on the
  // export.
  EXPECT_EQ(count, GetParam().failureLeavesDriverCount ? 1u : 3u);
  for (std::size_t i = 0; i < 3; ++i)
    expectSameMessage(messages[i], filledMessage(static_cast<uint8_t>(i)));
}

TEST_P(Reception, RecordsTheDriverCountsButDoesNotWriteArriveAsZeroMessages) {
  // A first batch leaves filled records in memory that a second batch of the same size may get.
  std::vector<CCMSG> first = filledMessages(3);
  uint32_t count = 3;
  Answer filled = countAnswer(0, 3);
  filled.outputs.push_back(
      recordsOutput(kRecordsParameter, {filledRecord(1), filledRecord(2), filledRecord(3)}));
  ASSERT_EQ(receive(first, count, filled), CAN_SUCCESS);

  std::vector<CCMSG> messages = filledMessages(4);
  count = 3;
  // This answer claims three messages but writes no record. Had the buffer not been cleared, the
  // records 1 to 3 of the first batch could turn up here as new messages.
  EXPECT_EQ(receive(messages, count, countAnswer(0, 3)), CAN_SUCCESS);
  EXPECT_EQ(count, 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // An empty record stands for what must arrive: zero in each field taken over, and the
    // message's own time stamp as before.
    expectReceivedAs(messages[i], st_canmsg{}, filledMessage(static_cast<uint8_t>(i)).get_Tstamp());
  }
  expectSameMessage(messages[3], filledMessage(3));
}

TEST_P(Reception, ACountOfZeroCallsTheDriverOnceAndChangesNoElement) {
  std::vector<CCMSG> messages = filledMessages(2);
  uint32_t count = 0;
  EXPECT_EQ(receive(messages, count, Answer{-4, {}}), -4);
  EXPECT_EQ(count, 0u);
  std::vector<CCMSG> none;
  // The count is still 0 from the call before. An empty vector may have a null data pointer, yet
  // the helper requires the driver to get a buffer address.
  EXPECT_EQ(receive(none, count, Answer{0, {}}), CAN_SUCCESS);
  EXPECT_EQ(count, 0u);
  for (std::size_t i = 0; i < 2; ++i)
    expectSameMessage(messages[i], filledMessage(static_cast<uint8_t>(i)));
}

TEST_P(Reception, ACountBeyondTheArrayIsRefusedBeforeTheDriver) {
  // Receiving into fewer elements than the driver may fill would lose messages.
  std::vector<CCMSG> messages = filledMessages(2);
  // The check has to compare with the real array size of 2: 3 is just too large, and 0xFFFFFFFF
  // would pass as -1 in a signed comparison.
  for (const uint32_t asked : {3u, 0xFFFFFFFFu}) {
    uint32_t count = asked;
    EXPECT_EQ(GetParam().batch(channel_, messages, count), CAN_INVALID_PARAMETER);
    EXPECT_EQ(count, asked);
  }
  uint32_t one = 1;
  EXPECT_EQ(GetParam().batch(channel_, {}, one), CAN_INVALID_PARAMETER);
  EXPECT_EQ(one, 1u);
  EXPECT_TRUE(driver().calls().empty());
  for (std::size_t i = 0; i < 2; ++i)
    expectSameMessage(messages[i], filledMessage(static_cast<uint8_t>(i)));
}

// The eight reception tests run for both exports, sixteen in all.
INSTANTIATE_TEST_SUITE_P(AllReceives, Reception, testing::ValuesIn(kReceives),
                         operationName<Receive>);

// ---- Counts by pointer and control operations -----------------------------------------------

using FramesOnRecordingDriver = VelRec::RecordingDriverTest;

// Only the overloads that take the count by pointer can meet a null. They must refuse it before
// reading a count or touching an element.
TEST_F(FramesOnRecordingDriver, ANullCountIsRefusedBeforeTheDriver) {
  CCanChannel channel;
  openOn(channel, ORMA_PCI_1_CH1);
  std::vector<CCMSG> messages = filledMessages(2);
  EXPECT_EQ(channel.CanWrite(messages, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(channel.CanConfirmedTransmit(messages, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(channel.CanReadNoWait(messages, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_TRUE(driver().calls().empty());
  for (std::size_t i = 0; i < 2; ++i)
    expectSameMessage(messages[i], filledMessage(static_cast<uint8_t>(i)));
}

TEST_F(FramesOnRecordingDriver, ControlOperationsPassTheHandleAndReturnTheStatus) {
  struct Control {
    const char* exportName;
    eErrorCodesCanChannel (*call)(CCanChannel&);
  };
  const Control controls[] = {
      {"canBreakcanRead", [](CCanChannel& c) { return c.CanBreakcanRead(); }},
      {"canClearBuffer", [](CCanChannel& c) { return c.CanClearBuffer(); }},
  };
  for (const Control& control : controls) {
    SCOPED_TRACE(control.exportName);
    driver().reset();
    // A channel that holds no handle passes a null one and gets the driver's answer all the same.
    CCanChannel unopened;
    // The scripted answer is used up by the first call, so the second one, on the opened channel,
    // gets the default success.
    driver().script(control.exportName, Answer{-30, {}});
    EXPECT_EQ(control.call(unopened), -30);
    ASSERT_EQ(driver().calls().size(), 1u);
    // Comparing the whole argument list also proves that the handle is the only parameter.
    EXPECT_EQ(driver().calls()[0].args, (std::vector<uint64_t>{0}));
    CCanChannel opened;
    openOn(opened, ORMA_PCI_1_CH2);
    EXPECT_EQ(control.call(opened), CAN_SUCCESS);
    // The unopened channel made the same call earlier, but opening a channel clears the record, so
    // just one call is left.
    const auto calls = driver().callsOf(control.exportName);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{bitsOf(kHandle)}));
  }
}

}  // namespace
