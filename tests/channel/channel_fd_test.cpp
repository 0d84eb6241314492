// The FD operations of the channel on the recording driver: FD mode and its rules, the records
// the driver sees sent, the messages the caller gets back, and the batches refused whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <vel/VelAPI_Interface.h>

#include "abi/st_canmsgfd.h"
#include "message_images.h"
#include "recording_fixture.h"

namespace {

using namespace Vel::VelAPI_Interface;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using VelRec::Answer;
using VelRec::bitsOf;
using VelRec::Output;

constexpr int kRecordsParameter = 1;
constexpr int kCountParameter = 2;

st_canmsgfd sentFdRecord(const VelRec::Call& call, std::size_t i) {
  st_canmsgfd record{};
  EXPECT_GE(call.input.size(), (i + 1) * sizeof(st_canmsgfd)) << call.name;
  if (call.input.size() >= (i + 1) * sizeof(st_canmsgfd)) {
    std::memcpy(&record, call.input.data() + i * sizeof(st_canmsgfd), sizeof(st_canmsgfd));
  }
  return record;
}

Output fdRecordsOutput(const std::vector<st_canmsgfd>& records) {
  Output output{kRecordsParameter, std::vector<uint8_t>(records.size() * sizeof(st_canmsgfd))};
  if (!records.empty()) std::memcpy(output.bytes.data(), records.data(), output.bytes.size());
  return output;
}

// An FD frame with BRS that every rule lets through, its bytes derived from the seed.
CCMSGFD fdMessage(uint8_t seed, uint8_t length = 64) {
  CCMSGFD message;
  message.set_Id(0x100u + seed);
  message.set_Len(length);
  message.set_Fd(1);
  message.set_Brs(1);
  for (uint16_t k = 0; k < 64; ++k) message.set_Data(k, static_cast<uint8_t>(seed * 64 + k));
  return message;
}

st_canmsgfd receivedRecord(uint8_t seed) {
  st_canmsgfd record{};
  record.id = 0x18DA0000u + seed;
  record.len = 20;
  record.flags = e_CANFD_EXTENDED | e_CANFD_FD | e_CANFD_ESI;
  record.msgLost = static_cast<uint8_t>(seed + 1);
  for (uint8_t k = 0; k < 64; ++k) record.data[k] = static_cast<uint8_t>(0xFF - seed - k);
  record.tstamp = 0xA0000000u + seed;
  return record;
}

void expectReceivedAs(const CCMSGFD& message, const st_canmsgfd& record) {
  EXPECT_EQ(message.get_Id(), record.id);
  EXPECT_EQ(message.get_Len(), record.len);
  EXPECT_EQ(message.get_Extended(), (record.flags & e_CANFD_EXTENDED) != 0 ? 1 : 0);
  EXPECT_EQ(message.get_Fd(), (record.flags & e_CANFD_FD) != 0 ? 1 : 0);
  EXPECT_EQ(message.get_Esi(), (record.flags & e_CANFD_ESI) != 0 ? 1 : 0);
  EXPECT_EQ(message.get_MsgLost(), record.msgLost);
  for (uint16_t k = 0; k < 64; ++k) EXPECT_EQ(message.get_Data(k), record.data[k]) << k;
  EXPECT_EQ(message.get_Tstamp(), record.tstamp) << "always the driver's stamp";
}

class FdChannel : public VelRec::RecordingDriverTest {
 protected:
  void SetUp() override {
    RecordingDriverTest::SetUp();
    openOn(channel_, VIRTUAL_DEVICE_1_CH1);
  }
  void switchFdOn() {
    ASSERT_EQ(channel_.CanSetFdMode(true, 0), CAN_SUCCESS);
    resetLogKeepScript();
  }
  CCanChannel channel_;
};

// ---- FD mode ------------------------------------------------------------------------------------

TEST_F(FdChannel, SetFdModeHandsOnAndRateToTheDriverAndReturnsItsStatus) {
  struct Case {
    bool on;
    uint32_t rate;
    int32_t status;
  };
  for (const Case c : {Case{true, 2'000'000, 0}, Case{false, 0, 0}, Case{true, 0xFFFFFFFFu, -7},
                       Case{true, 8'000'000, -303}}) {
    driver().reset();
    driver().script("canSetFdMode", Answer{c.status, {}});
    EXPECT_EQ(channel_.CanSetFdMode(c.on, c.rate), c.status);
    const auto calls = driver().callsOf("canSetFdMode");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], bitsOf(kHandle));
    EXPECT_EQ(calls[0].args[1], c.on ? 1u : 0u);
    EXPECT_EQ(calls[0].uint32Arg(2), c.rate);
  }
}

TEST_F(FdChannel, ClassicReadsAreRefusedWhileFdModeIsOnAndOnlyThen) {
  struct ClassicRead {
    const char* name;
    eErrorCodesCanChannel (*read)(CCanChannel&, std::vector<CCMSG>&, uint32_t&);
  };
  const ClassicRead kReads[] = {
      {"canRead", [](CCanChannel& c, std::vector<CCMSG>& m, uint32_t&) { return c.CanRead(m[0]); }},
      {"canRead",
       [](CCanChannel& c, std::vector<CCMSG>& m, uint32_t& n) { return c.CanRead(m, n); }},
      {"canReadNoWait",
       [](CCanChannel& c, std::vector<CCMSG>& m, uint32_t&) { return c.CanReadNoWait(m[0]); }},
      {"canReadNoWait",
       [](CCanChannel& c, std::vector<CCMSG>& m, uint32_t& n) { return c.CanReadNoWait(m, &n); }},
  };
  for (const ClassicRead& read : kReads) {
    SCOPED_TRACE(read.name);
    // A driver that refuses FD mode leaves the channel classic.
    driver().script("canSetFdMode", Answer{-7, {}});
    ASSERT_EQ(channel_.CanSetFdMode(true, 0), CAN_INVALID_PARAMETER);
    driver().setDefault(read.name, Answer{0,
                                          {VelRec::recordsOutput(1, {VelRec::filledRecord(1)}),
                                           Output::of(kCountParameter, int32_t{1})}});
    std::vector<CCMSG> messages{VelRec::filledMessage(3)};
    uint32_t count = 1;
    driver().clearCalls();
    EXPECT_EQ(read.read(channel_, messages, count), CAN_SUCCESS);
    EXPECT_EQ(driver().callsOf(read.name).size(), 1u);

    switchFdOn();
    messages = {VelRec::filledMessage(3)};
    EXPECT_EQ(read.read(channel_, messages, count), CAN_INVALID_PARAMETER);
    EXPECT_TRUE(driver().calls().empty()) << "nothing read";
    VelRec::expectSameMessage(messages[0], VelRec::filledMessage(3));
    EXPECT_EQ(count, 1u);

    ASSERT_EQ(channel_.CanSetFdMode(false, 0), CAN_SUCCESS);
    driver().clearCalls();
    EXPECT_EQ(read.read(channel_, messages, count), CAN_SUCCESS);
    EXPECT_EQ(driver().callsOf(read.name).size(), 1u);
    driver().reset();
  }
}

TEST_F(FdChannel, FdModeIsOffAfterEveryOpenAndClose) {
  using Reopen = void (*)(CCanChannel&);
  const Reopen kReopens[] = {
      [](CCanChannel& c) {
        scriptOpen();
        EXPECT_EQ(c.CanOpen(VIRTUAL_DEVICE_1_CH1, ECHO_OFF, 1, 1, "again"), CAN_SUCCESS);
      },
      [](CCanChannel& c) {
        scriptOpen();
        EXPECT_EQ(c.CanOpen(VIRTUAL_DEVICE_1_CH1, KBITS500, ECHO_OFF, 1, 1, "again"), CAN_SUCCESS);
      },
      [](CCanChannel& c) {
        scriptOpen(-5);  // an open that fails leaves no FD mode behind either
        EXPECT_EQ(c.CanOpen(VIRTUAL_DEVICE_1_CH1, ECHO_OFF, 1, 1, "again"), -5);
      },
      [](CCanChannel& c) { EXPECT_EQ(c.CanClose(), CAN_SUCCESS); },
      [](CCanChannel& c) { c.Dispose(); },
  };
  for (const Reopen reopen : kReopens) {
    switchFdOn();
    reopen(channel_);
    driver().clearCalls();
    CCMSG message;
    EXPECT_EQ(channel_.CanReadNoWait(message), CAN_SUCCESS) << "classic reads allowed again";
    EXPECT_EQ(channel_.CanSendFd(fdMessage(1)), CAN_INVALID_PARAMETER) << "FD sends refused";
    EXPECT_EQ(driver().callNames(), std::vector<std::string>{"canReadNoWait"});
    driver().clearCalls();
  }
}

TEST_F(FdChannel, GetFdModeGivesTheDriversValuesOnSuccessOnly) {
  driver().script("canGetFdMode",
                  Answer{0, {Output::of(1, uint8_t{1}), Output::of(2, uint32_t{5'000'000})}});
  bool on = false;
  uint32_t rate = 0;
  EXPECT_EQ(channel_.CanGetFdMode(&on, &rate), CAN_SUCCESS);
  EXPECT_TRUE(on);
  EXPECT_EQ(rate, 5'000'000u);
  const auto calls = driver().callsOf("canGetFdMode");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], bitsOf(kHandle));

  driver().script("canGetFdMode",
                  Answer{-4, {Output::of(1, uint8_t{0}), Output::of(2, uint32_t{1})}});
  EXPECT_EQ(channel_.CanGetFdMode(&on, &rate), -4);
  EXPECT_TRUE(on);
  EXPECT_EQ(rate, 5'000'000u);
}

TEST_F(FdChannel, GetFdModeRefusesNullPointersWithoutADriverCall) {
  bool on = true;
  uint32_t rate = 7;
  EXPECT_EQ(channel_.CanGetFdMode(nullptr, &rate), CAN_INVALID_PARAMETER);
  EXPECT_EQ(channel_.CanGetFdMode(&on, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_EQ(channel_.CanGetFdMode(nullptr, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_TRUE(driver().calls().empty());
  EXPECT_TRUE(on);
  EXPECT_EQ(rate, 7u);
}

// ---- Sending ------------------------------------------------------------------------------------

struct FdTransmit {
  const char* exportName;
  eErrorCodesCanChannel (*one)(CCanChannel&, const CCMSGFD&);
  eErrorCodesCanChannel (*batch)(CCanChannel&, std::span<const CCMSGFD>, uint32_t*);
};

const FdTransmit kFdTransmits[] = {
    {"canSendFd", [](CCanChannel& c, const CCMSGFD& m) { return c.CanSendFd(m); },
     [](CCanChannel& c, std::span<const CCMSGFD> s, uint32_t* n) { return c.CanSendFd(s, n); }},
    {"canConfirmedTransmitFd",
     [](CCanChannel& c, const CCMSGFD& m) { return c.CanConfirmedTransmitFd(m); },
     [](CCanChannel& c, std::span<const CCMSGFD> s, uint32_t* n) {
       return c.CanConfirmedTransmitFd(s, n);
     }},
};

class FdTransmission : public FdChannel, public testing::WithParamInterface<FdTransmit> {
 protected:
  const char* entry() const { return GetParam().exportName; }
};

TEST_P(FdTransmission, OneMessageGoesOutAsOneRecordWithItsFlagsAndAll64Bytes) {
  switchFdOn();
  CCMSGFD message = fdMessage(2, 12);
  message.set_Extended(1);
  message.set_Id(0x1FFFFFFF);
  message.set_Esi(1);
  message.set_MsgLost(9);
  message.set_Tstamp(1234);
  driver().script(entry(), Answer{-15, {}});
  EXPECT_EQ(GetParam().one(channel_, message), -15);
  const auto calls = driver().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, entry());
  EXPECT_EQ(calls[0].args[0], bitsOf(kHandle));
  EXPECT_EQ(calls[0].countIn, 1);
  const st_canmsgfd record = sentFdRecord(calls[0], 0);
  EXPECT_EQ(record.id, 0x1FFFFFFFu);
  EXPECT_EQ(record.len, 12);
  EXPECT_EQ(record.flags, e_CANFD_EXTENDED | e_CANFD_FD | e_CANFD_BRS) << "no ESI sent";
  EXPECT_EQ(record.msgLost, 0);
  EXPECT_EQ(record.reserved, 0);
  for (uint16_t k = 0; k < 64; ++k) EXPECT_EQ(record.data[k], message.get_Data(k)) << k;
  EXPECT_EQ(record.tstamp, 0u);
}

TEST_P(FdTransmission, ABatchGoesOutInOneCallAndThePointerGetsTheDriversCount) {
  switchFdOn();
  std::vector<CCMSGFD> messages;
  for (uint8_t i = 0; i < 4; ++i) messages.push_back(fdMessage(i, 48));
  messages[1].set_Fd(0);  // classic frames travel beside FD ones
  messages[1].set_Brs(0);
  messages[1].set_Len(8);
  uint32_t count = 3;
  driver().script(entry(), Answer{0, {Output::of(kCountParameter, int32_t{2})}});
  EXPECT_EQ(GetParam().batch(channel_, messages, &count), CAN_SUCCESS);
  EXPECT_EQ(count, 2u);
  const auto calls = driver().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].countIn, 3);
  ASSERT_EQ(calls[0].input.size(), 3 * sizeof(st_canmsgfd));
  for (std::size_t i = 0; i < 3; ++i) {
    const st_canmsgfd record = sentFdRecord(calls[0], i);
    EXPECT_EQ(record.id, messages[i].get_Id());
    EXPECT_EQ(record.len, messages[i].get_Len());
    EXPECT_EQ(record.flags, i == 1 ? 0 : e_CANFD_FD | e_CANFD_BRS);
    EXPECT_EQ(record.data[63], messages[i].get_Data(63));
  }
}

TEST_P(FdTransmission, ACountBeyondTheArrayOrANullCountIsRefusedBeforeTheDriver) {
  switchFdOn();
  const std::vector<CCMSGFD> messages{fdMessage(0), fdMessage(1)};
  uint32_t count = 3;
  EXPECT_EQ(GetParam().batch(channel_, messages, &count), CAN_INVALID_PARAMETER);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(GetParam().batch(channel_, messages, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_TRUE(driver().calls().empty());
}

// What a send refuses, and what it lets through, alone and in the middle of a batch.
struct Validity {
  const char* what;
  uint8_t fd;
  uint8_t length;
  uint8_t remote;
  uint8_t brs;
  bool fdMode;
  bool sendable;
};

std::vector<Validity> validityCases() {
  std::vector<Validity> cases = {
      {"classic data frame", 0, 8, 0, 0, false, true},
      {"classic remote frame", 0, 4, 1, 0, false, true},
      {"classic frame in FD mode", 0, 0, 0, 0, true, true},
      {"classic frame of 9 bytes", 0, 9, 0, 0, true, false},
      {"classic frame of 12 bytes", 0, 12, 0, 0, true, false},
      {"classic frame with BRS", 0, 8, 0, 1, true, false},
      {"FD frame with FD mode off", 1, 8, 0, 0, false, false},
      {"FD frame with BRS and FD mode off", 1, 64, 0, 1, false, false},
      {"remote FD frame", 1, 8, 1, 0, true, false},
      {"FD frame without BRS", 1, 32, 0, 0, true, true},
  };
  for (const int length : {0, 1, 7, 8, 12, 16, 20, 24, 32, 48, 64}) {
    cases.push_back(
        {"FD frame of an FD length", 1, static_cast<uint8_t>(length), 0, 1, true, true});
  }
  for (const int length : {9, 10, 11, 13, 15, 17, 33, 47, 63, 65, 72, 255}) {
    cases.push_back(
        {"FD frame of no FD length", 1, static_cast<uint8_t>(length), 0, 1, true, false});
  }
  return cases;
}

TEST_P(FdTransmission, EveryRuleHoldsForOneMessageAndForABatchWhichIsRefusedWhole) {
  for (const Validity& c : validityCases()) {
    SCOPED_TRACE(std::string(c.what) + ", length " + std::to_string(c.length));
    driver().reset();
    scriptOpen();
    ASSERT_EQ(channel_.CanOpen(VIRTUAL_DEVICE_1_CH1, ECHO_OFF, 1, 1, "t"), CAN_SUCCESS);
    if (c.fdMode) {
      ASSERT_EQ(channel_.CanSetFdMode(true, 0), CAN_SUCCESS);
    }
    resetLogKeepScript();
    CCMSGFD message = fdMessage(5);
    message.set_Fd(c.fd);
    message.set_Len(c.length);
    message.set_Remote(c.remote);
    message.set_Brs(c.brs);
    message.set_Esi(1);  // never a reason to refuse: it is not sent

    EXPECT_EQ(GetParam().one(channel_, message), c.sendable ? CAN_SUCCESS : CAN_INVALID_PARAMETER);
    EXPECT_EQ(driver().calls().size(), c.sendable ? 1u : 0u);

    driver().clearCalls();
    const std::vector<CCMSGFD> batch{CCMSGFD{}, message, CCMSGFD{}};
    uint32_t count = 3;
    EXPECT_EQ(GetParam().batch(channel_, batch, &count),
              c.sendable ? CAN_SUCCESS : CAN_INVALID_PARAMETER);
    EXPECT_EQ(driver().calls().size(), c.sendable ? 1u : 0u) << "nothing of the batch sent";
    EXPECT_EQ(count, 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Both, FdTransmission, testing::ValuesIn(kFdTransmits),
                         [](const testing::TestParamInfo<FdTransmit>& operation) {
                           return std::string(operation.param.exportName);
                         });

// ---- Receiving ----------------------------------------------------------------------------------

struct FdReceive {
  const char* exportName;
  eErrorCodesCanChannel (*one)(CCanChannel&, CCMSGFD&);
  eErrorCodesCanChannel (*batch)(CCanChannel&, std::span<CCMSGFD>, uint32_t*);
};

const FdReceive kFdReceives[] = {
    {"canReadFd", [](CCanChannel& c, CCMSGFD& m) { return c.CanReadFd(m); },
     [](CCanChannel& c, std::span<CCMSGFD> s, uint32_t* n) { return c.CanReadFd(s, n); }},
    {"canReadFdNoWait", [](CCanChannel& c, CCMSGFD& m) { return c.CanReadFdNoWait(m); },
     [](CCanChannel& c, std::span<CCMSGFD> s, uint32_t* n) { return c.CanReadFdNoWait(s, n); }},
};

class FdReception : public FdChannel, public testing::WithParamInterface<FdReceive> {
 protected:
  const char* entry() const { return GetParam().exportName; }
};

TEST_P(FdReception, OneMessageTakesEveryValueAndTheDriversTimeStamp) {
  for (const bool fdMode : {false, true}) {  // a classic channel reads through it too
    SCOPED_TRACE(fdMode);
    if (fdMode) switchFdOn();
    ASSERT_FALSE(channel_.CanGetDriverTimestamps()) << "stamped all the same";
    CCMSGFD message = fdMessage(9);
    const st_canmsgfd record = receivedRecord(3);
    driver().script(entry(), Answer{0, {Output::of(kRecordsParameter, record)}});
    EXPECT_EQ(GetParam().one(channel_, message), CAN_SUCCESS);
    expectReceivedAs(message, record);
    EXPECT_EQ(message.get_Brs(), 0);
    EXPECT_EQ(message.get_Remote(), 0);
    const auto calls = driver().callsOf(entry());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], bitsOf(kHandle));
    EXPECT_EQ(calls[0].countIn, 1);
    driver().clearCalls();
  }
}

TEST_P(FdReception, AFailureLeavesTheMessageAsItWas) {
  CCMSGFD message = fdMessage(9);
  driver().script(entry(), Answer{-1, {Output::of(kRecordsParameter, receivedRecord(3))}});
  EXPECT_EQ(GetParam().one(channel_, message), CAN_RX_TIMEOUT);
  EXPECT_EQ(message.get_Id(), fdMessage(9).get_Id());
  EXPECT_EQ(message.get_Tstamp(), 0u);
  EXPECT_EQ(message.get_Data(0), fdMessage(9).get_Data(0));
}

TEST_P(FdReception, ABatchConvertsNoMoreThanWereAskedForWhateverTheDriverClaims) {
  for (const int32_t claimed : {1, 2, 1000, -1}) {
    SCOPED_TRACE(claimed);
    driver().clearCalls();
    std::vector<CCMSGFD> messages{fdMessage(0), fdMessage(1), fdMessage(2)};
    const std::vector<st_canmsgfd> records{receivedRecord(4), receivedRecord(5)};
    uint32_t count = 2;
    driver().script(entry(),
                    Answer{0, {Output::of(kCountParameter, claimed), fdRecordsOutput(records)}});
    EXPECT_EQ(GetParam().batch(channel_, messages, &count), CAN_SUCCESS);
    const uint32_t written = claimed == 1 ? 1u : 2u;
    EXPECT_EQ(count, written);
    for (uint32_t i = 0; i < written; ++i) expectReceivedAs(messages[i], records[i]);
    for (uint32_t i = written; i < 3; ++i)
      EXPECT_EQ(messages[i].get_Id(), fdMessage(static_cast<uint8_t>(i)).get_Id());
    const auto calls = driver().callsOf(entry());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].countIn, 2);
  }
}

TEST_P(FdReception, ABatchThatFailsChangesNoElementAndACountBeyondTheArrayCallsNoDriver) {
  std::vector<CCMSGFD> messages{fdMessage(0), fdMessage(1)};
  uint32_t count = 2;
  driver().script(
      entry(),
      Answer{-6, {Output::of(kCountParameter, int32_t{1}), fdRecordsOutput({receivedRecord(1)})}});
  EXPECT_EQ(GetParam().batch(channel_, messages, &count), -6);
  EXPECT_EQ(messages[0].get_Id(), fdMessage(0).get_Id());
  driver().clearCalls();
  count = 3;
  EXPECT_EQ(GetParam().batch(channel_, messages, &count), CAN_INVALID_PARAMETER);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(GetParam().batch(channel_, messages, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_TRUE(driver().calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Both, FdReception, testing::ValuesIn(kFdReceives),
                         [](const testing::TestParamInfo<FdReceive>& operation) {
                           return std::string(operation.param.exportName);
                         });

}  // namespace
