// K-Line streams through a channel: how a stream is cut into flagged frames and which export
// carries each, and how received frames are joined.

#include <gtest/gtest.h>

#include <algorithm>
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
using VelRec::Output;

using Names = std::vector<std::string>;

// The bytes count up from 0x30 and stay distinct for the lengths used here, so a byte sent twice,
// skipped or moved shows up in the comparison.
std::vector<uint8_t> stream(std::size_t length) {
  std::vector<uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(0x30 + i);
  return bytes;
}

class KLine : public VelRec::RecordingDriverTest {
 protected:
  // The stream tests run on a channel opened on a K-Line net. Opening it leaves no recorded call,
  // so call counts start from zero.
  void SetUp() override {
    RecordingDriverTest::SetUp();
    openOn(channel_, KLINE_UNIT_CH1);
  }
  CCanChannel channel_;
};

// ---- Sending --------------------------------------------------------------------------------

struct Frame {
  std::size_t bytes;
  // Expected in the record's remote field, which carries the frame's place in the stream here.
  uint8_t flags;
  const char* exportName;
};

// The byte counts of the frames must add up to the length, which the test confirms at its end.
struct SendCase {
  uint32_t length;
  std::vector<Frame> frames;
};

std::string sendCaseName(const testing::TestParamInfo<SendCase>& sent) {
  return "Bytes" + std::to_string(sent.param.length);
}

class KLineSend : public KLine, public testing::WithParamInterface<SendCase> {};

TEST_P(KLineSend, TheStreamGoesOutInFlaggedFramesOfEightBytes) {
  const SendCase& sent = GetParam();
  // The array may be longer than the stream; only the stream is sent.
  const std::vector<uint8_t> bytes = stream(sent.length + 3);
  // No answer is scripted, and the recording driver then reports success, so the transfer runs to
  // its last frame.
  EXPECT_EQ(channel_.CanSendKLine(bytes, sent.length), CAN_SUCCESS);

  const auto calls = driver().calls();
  // A wrong number of calls has to end the test here, because the loop uses the same index for the
  // calls and the expected frames.
  ASSERT_EQ(calls.size(), sent.frames.size());
  std::size_t position = 0;
  for (std::size_t f = 0; f < calls.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const Frame& expected = sent.frames[f];
    EXPECT_EQ(calls[f].name, expected.exportName);
    EXPECT_EQ(calls[f].args[0], bitsOf(kHandle));
    EXPECT_EQ(calls[f].countIn, 1);
    const st_canmsg record = VelRec::sentRecord(calls[f], 0);
    EXPECT_EQ(record.id, 0u);
    EXPECT_EQ(record.len, expected.bytes);
    EXPECT_EQ(record.msgLost, 0);
    EXPECT_EQ(record.extended, 0);
    EXPECT_EQ(record.remote, expected.flags);
    EXPECT_EQ(record.tstamp, 0u);
    // Only the bytes within the frame's length are compared; what fills the rest of a short last
    // frame is left open.
    for (std::size_t k = 0; k < expected.bytes; ++k) {
      EXPECT_EQ(record.data[k], bytes[position + k]) << "data byte " << k;
    }
    position += expected.bytes;
  }
  EXPECT_EQ(position, sent.length);
}

// Each frame has 0x80 set, the first adds 0x01 and the last adds 0x02, so a stream of one frame
// gets 0x83. Twenty bytes become 8 with 0x81, 8 with 0x80 and 4 with 0x82. The last frame goes
// through canConfirmedTransmit and those before it through canSend.
INSTANTIATE_TEST_SUITE_P(
    Lengths, KLineSend,
    testing::Values(
        SendCase{1, {{1, 0x83, "canConfirmedTransmit"}}},
        SendCase{8, {{8, 0x83, "canConfirmedTransmit"}}},
        SendCase{9, {{8, 0x81, "canSend"}, {1, 0x82, "canConfirmedTransmit"}}},
        SendCase{16, {{8, 0x81, "canSend"}, {8, 0x82, "canConfirmedTransmit"}}},
        SendCase{17,
                 {{8, 0x81, "canSend"}, {8, 0x80, "canSend"}, {1, 0x82, "canConfirmedTransmit"}}},
        SendCase{20,
                 {{8, 0x81, "canSend"}, {8, 0x80, "canSend"}, {4, 0x82, "canConfirmedTransmit"}}}),
    sendCaseName);

TEST_F(KLine, AFailingFrameEndsTheTransferWithItsStatus) {
  const std::vector<uint8_t> bytes = stream(20);
  // Answers scripted for one export are handed out in order: the first frame succeeds and the
  // second fails with -8.
  driver().script("canSend", Answer{0, {}});
  driver().script("canSend", Answer{-8, {}});
  EXPECT_EQ(channel_.CanSendKLine(bytes, 20), -8);
  EXPECT_EQ(driver().callNames(), (Names{"canSend", "canSend"})) << "the third frame stays back";

  driver().reset();
  driver().script("canConfirmedTransmit", Answer{-2, {}});
  // Nine bytes make two frames. This time the confirmed last one fails, and its status must come
  // back just like that of a canSend.
  EXPECT_EQ(channel_.CanSendKLine(bytes, 9), -2);
  EXPECT_EQ(driver().callNames(), (Names{"canSend", "canConfirmedTransmit"}));
}

TEST_F(KLine, NothingToSendMakesNoCall) {
  const std::vector<uint8_t> bytes = stream(4);
  EXPECT_EQ(channel_.CanSendKLine({}, 0), CAN_SUCCESS);
  EXPECT_EQ(channel_.CanSendKLine(bytes, 0), CAN_SUCCESS);
  EXPECT_TRUE(driver().calls().empty());
}

// The length is checked before the stream is cut, so a stream that is too long does not go out in
// part.
TEST_F(KLine, AStreamLongerThanTheArrayIsRefused) {
  const std::vector<uint8_t> bytes = stream(5);
  EXPECT_EQ(channel_.CanSendKLine(bytes, 6), CAN_INVALID_PARAMETER);
  EXPECT_EQ(channel_.CanSendKLine({}, 1), CAN_INVALID_PARAMETER);
  EXPECT_EQ(channel_.CanSendKLine(bytes, 0xFFFFFFFFu), CAN_INVALID_PARAMETER);
  EXPECT_TRUE(driver().calls().empty());
}

// ---- Receiving ------------------------------------------------------------------------------

// A received frame: `len` as the driver says, all eight data bytes set, and identifier and flags
// that the join must ignore.
st_canmsg receivedFrame(uint8_t len, uint8_t firstByte) {
  st_canmsg frame{};
  frame.id = 0x7E8;
  frame.len = len;
  frame.msgLost = 1;
  frame.extended = 1;
  frame.remote = 0x81;
  // All eight bytes are set whatever the length says, so a join that copies past the length brings
  // visible wrong bytes into the buffer.
  for (uint8_t k = 0; k < 8; ++k) frame.data[k] = static_cast<uint8_t>(firstByte + k);
  frame.tstamp = 99;
  return frame;
}

struct Delivery {
  int32_t status;
  st_canmsg frame;
};

Delivery ok(uint8_t len, uint8_t firstByte) { return {0, receivedFrame(len, firstByte)}; }
// The failing read also delivers a full frame starting at 0xF0, which must not end up in the
// caller's buffer.
Delivery failing(int32_t status) { return {status, receivedFrame(8, 0xF0)}; }

struct ReadCase {
  const char* name;
  uint32_t wanted;
  std::vector<Delivery> deliveries;  // more may be scripted than are read
  // How many driver calls are expected. Any deliveries beyond that show that reading stops in
  // time.
  std::size_t reads;
  int32_t status;
  uint32_t received;
};

std::string readCaseName(const testing::TestParamInfo<ReadCase>& read) { return read.param.name; }

class KLineRead : public KLine, public testing::WithParamInterface<ReadCase> {};

TEST_P(KLineRead, FramesAreJoinedUntilTheWantedLengthHasArrived) {
  const ReadCase& read = GetParam();
  for (const Delivery& delivery : read.deliveries) {
    // Parameter 1 of canRead is the record buffer, so each scripted answer fills in one frame, in
    // the order of the list.
    driver().script("canRead", Answer{delivery.status, {Output::of(1, delivery.frame)}});
  }
  // Exactly the room the caller has to give: the wanted length and 7 bytes more.
  constexpr uint8_t kUntouched = 0xEE;
  // Reading goes on while even one byte is missing, and that last frame can bring eight, so up to
  // 7 bytes land beyond the wanted length. With 10 wanted, two full frames give 16, which fits
  // into 17.
  std::vector<uint8_t> buffer(read.wanted + 7, kUntouched);
  uint32_t length = read.wanted;
  EXPECT_EQ(channel_.CanReadKLine(buffer, &length), read.status);
  EXPECT_EQ(length, read.received);

  const auto calls = driver().calls();
  ASSERT_EQ(calls.size(), read.reads);
  std::vector<uint8_t> expected;
  for (std::size_t r = 0; r < read.reads; ++r) {
    EXPECT_EQ(calls[r].name, "canRead");
    EXPECT_EQ(calls[r].args[0], bitsOf(kHandle));
    EXPECT_EQ(calls[r].countIn, 1);
    const Delivery& delivery = read.deliveries[r];
    if (delivery.status == 0) {
      // The driver's length may exceed the eight bytes a frame holds, so 200 counts as 8.
      const std::size_t carried = std::min<std::size_t>(delivery.frame.len, 8);
      expected.insert(expected.end(), delivery.frame.data, delivery.frame.data + carried);
    }
  }
  // This checks the case against itself: the bytes carried by its successful reads must add up to
  // the length it states.
  ASSERT_EQ(expected.size(), read.received);
  // Filling up with the marker value means the comparison also catches a write behind the joined
  // bytes.
  expected.resize(buffer.size(), kUntouched);
  EXPECT_EQ(buffer, expected);
}

// Reading stops at the first total that reaches the wanted length. With 8 wanted and frames of 3,
// the total is 6 after two reads, so a third is needed and gives 9. Frames of length 0 cost a read
// but add nothing, and a failure ends the reading with the bytes gathered so far.
INSTANTIATE_TEST_SUITE_P(
    Cases, KLineRead,
    testing::Values(
        ReadCase{"TenWantedEightByteFramesGiveSixteen",
                 10,
                 {ok(8, 0x10), ok(8, 0x20), ok(8, 0x30)},
                 2,
                 0,
                 16},
        ReadCase{"EightWantedThreeByteFramesGiveNine",
                 8,
                 {ok(3, 0x10), ok(3, 0x20), ok(3, 0x30), ok(3, 0x40)},
                 3,
                 0,
                 9},
        ReadCase{"ExactlyTheWantedLength", 8, {ok(8, 0x10)}, 1, 0, 8},
        ReadCase{"EmptyFramesAreSkipped",
                 6,
                 {ok(0, 0x10), ok(4, 0x20), ok(0, 0x30), ok(0, 0x40), ok(2, 0x50)},
                 5,
                 0,
                 6},
        ReadCase{"FailingFirstReadGivesNothing", 5, {failing(-1)}, 1, -1, 0},
        ReadCase{"FailingLaterReadKeepsWhatArrived",
                 10,
                 {ok(4, 0x10), failing(-9), ok(8, 0x30)},
                 2,
                 -9,
                 4},
        ReadCase{"LengthAboveEightCountsAsEight", 12, {ok(200, 0x10), ok(9, 0x20)}, 2, 0, 16}),
    readCaseName);

TEST_F(KLine, AReadThatDoesNotFitIsRefusedBeforeTheDriver) {
  struct Refused {
    uint32_t wanted;
    std::size_t room;
  };
  // 0xFFFFFFFF + 7 would wrap to 6 in 32 bits and let an 8-byte array through.
  for (const Refused refused : {Refused{10, 16}, Refused{1, 7}, Refused{1, 0},
                                Refused{0xFFFFFFFFu, 8}, Refused{0xFFFFFFFAu, 8}}) {
    SCOPED_TRACE(refused.wanted);
    std::vector<uint8_t> buffer(refused.room, 0xEE);
    uint32_t length = refused.wanted;
    EXPECT_EQ(channel_.CanReadKLine(buffer, &length), CAN_INVALID_PARAMETER);
    // A refused read leaves the wanted length in place, so it cannot be mistaken for a number of
    // bytes received.
    EXPECT_EQ(length, refused.wanted);
    EXPECT_EQ(buffer, std::vector<uint8_t>(refused.room, 0xEE));
  }
  std::vector<uint8_t> buffer(64);
  EXPECT_EQ(channel_.CanReadKLine(buffer, nullptr), CAN_INVALID_PARAMETER);
  EXPECT_TRUE(driver().calls().empty());
}

// The 7 spare bytes are not demanded when nothing is wanted: an empty array and one of three bytes
// are both accepted.
TEST_F(KLine, NothingWantedMakesNoCallAndReportsNothingReceived) {
  std::vector<uint8_t> buffer(3, 0xEE);
  for (const std::span<uint8_t> room : {std::span<uint8_t>{}, std::span(buffer)}) {
    uint32_t length = 0;
    EXPECT_EQ(channel_.CanReadKLine(room, &length), CAN_SUCCESS);
    EXPECT_EQ(length, 0u);
  }
  EXPECT_EQ(buffer, std::vector<uint8_t>(3, 0xEE));
  EXPECT_TRUE(driver().calls().empty());
}

}  // namespace
