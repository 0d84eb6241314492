// CIsoTpChannel on the simulator: messages between two ISO-TP channels, and against a peer that
// plays the protocol frame by frame, its faults included.
#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "isotp_session.h"

namespace Vel::IsoTpTest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long elapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - since).count();
}

struct Connection {
  std::string name;
  std::size_t length;
  bool extendedIds = false;
  eIsoTpAddressing addressing = ISOTP_NORMAL;
  uint8_t blockSize = 0;
  uint8_t stMin = 0;
  bool padding = false;
};

TEST(IsoTpChannel, MessagesOfEveryLengthCrossBetweenTwoChannels) {
  const std::vector<Connection> cases = {
      {"1", 1},
      {"7", 7},
      {"8", 8},
      {"62", 62},
      {"63", 63},
      {"100 29-bit", 100, true},
      {"4095 block size 8 padded", 4095, false, ISOTP_NORMAL, 8, 0, true},
      {"5000 in the 32-bit first frame", 5000},
      {"6 extended addressing", 6, false, ISOTP_EXTENDED},
      {"100 extended addressing block size 1", 100, false, ISOTP_EXTENDED, 1},
      {"300 mixed 29-bit STmin 500 us", 300, true, ISOTP_MIXED, 0, 0xF5},
  };
  for (const auto& c : cases) {
    const uint32_t tx = c.extendedIds ? 0x18DA10F1 : kTx;
    const uint32_t rx = c.extendedIds ? 0x18DAF110 : kRx;
    auto sender = openIsoTp(tx, rx, c.extendedIds);
    auto receiver = openIsoTp(rx, tx, c.extendedIds);
    ASSERT_EQ(sender->IsoTpSetAddressing(c.addressing, 0x10, 0xF1), CAN_SUCCESS);
    ASSERT_EQ(receiver->IsoTpSetAddressing(c.addressing, 0xF1, 0x10), CAN_SUCCESS);
    ASSERT_EQ(receiver->IsoTpSetFlowControl(c.blockSize, c.stMin, 0), CAN_SUCCESS);
    ASSERT_EQ(receiver->IsoTpSetMaxLength(5000), CAN_SUCCESS);
    ASSERT_EQ(sender->IsoTpSetPadding(c.padding, 0x55, false, 0), CAN_SUCCESS);
    ASSERT_EQ(receiver->IsoTpSetPadding(c.padding, 0x55, c.padding, 0x55), CAN_SUCCESS);

    const Bytes message = pattern(c.length, static_cast<uint8_t>(c.length));
    auto received = std::async(std::launch::async, [&] {
      Bytes got;
      const auto result = receiver->IsoTpReceive(got, 5000);
      return std::make_pair(result, got);
    });
    EXPECT_EQ(sender->IsoTpSend(message), N_OK) << c.name;
    const auto [result, got] = received.get();
    EXPECT_EQ(result, N_OK) << c.name << ": " << IsoTpResultName(result);
    EXPECT_EQ(got, message) << c.name;
  }
}

TEST(IsoTpChannel, SenderKeepsTheReceiversBlockSizeAndStMin) {
  RawPeer peer;
  auto sender = openIsoTp();
  const Bytes message = pattern(50);  // a first frame of 6 bytes and 7 consecutive frames
  auto sent = std::async(std::launch::async, [&] { return sender->IsoTpSend(message); });

  SeenFrame frame;
  ASSERT_TRUE(peer.next(frame));
  ASSERT_EQ(frame.data[0], 0x10);
  peer.send(kRx, {0x30, 3, 0xF5});  // blocks of 3, 500 µs apart
  std::vector<SeenFrame> block;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(peer.next(frame)) << i;
    block.push_back(frame);
  }
  EXPECT_FALSE(peer.next(frame, 200)) << "a fourth frame before the next flow control";
  peer.send(kRx, {0x30, 0, 2});  // the rest, 2 ms apart
  std::vector<SeenFrame> rest;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(peer.next(frame)) << i;
    rest.push_back(frame);
  }
  EXPECT_EQ(sent.get(), N_OK);

  uint8_t sn = 1;
  for (const auto* frames : {&block, &rest}) {
    for (std::size_t i = 0; i < frames->size(); ++i) {
      EXPECT_EQ((*frames)[i].data[0], 0x20 | sn) << i;
      sn = (sn + 1) & 0x0F;
      if (i > 0) {
        const uint32_t gap = (*frames)[i].stamp - (*frames)[i - 1].stamp;
        EXPECT_GE(gap, frames == &block ? 500U : 2000U) << "gap before frame " << i;
      }
    }
  }
  Bytes payload;
  for (const auto* frames : {&block, &rest}) {
    for (const auto& f : *frames) payload.insert(payload.end(), f.data.begin() + 1, f.data.end());
  }
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 44),
            Bytes(message.begin() + 6, message.end()));
}

TEST(IsoTpChannel, SenderWithoutFlowControlTimesOutAfterNBs) {
  RawPeer peer;
  auto sender = openIsoTp();
  ASSERT_EQ(sender->IsoTpSetTimeouts(1000, 300, 1000), CAN_SUCCESS);
  const auto start = Clock::now();
  EXPECT_EQ(sender->IsoTpSend(pattern(20)), N_TIMEOUT_BS);
  const auto took = elapsedMs(start);
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 3000);
  SeenFrame frame;
  ASSERT_TRUE(peer.next(frame));
  EXPECT_EQ(frame.data[0], 0x10);
  EXPECT_FALSE(peer.next(frame, 50)) << "no consecutive frame without flow control";
}

TEST(IsoTpChannel, SenderAnswersEachFlowControlByItsStatus) {
  struct Case {
    std::string name;
    std::vector<Bytes> flowControls;
    eIsoTpResults result;
  };
  const std::vector<Case> cases = {
      {"two waits then go", {{0x31, 0, 0}, {0x31, 0, 0}, {0x30, 0, 0}}, N_OK},
      {"three waits of two allowed", {{0x31, 0, 0}, {0x31, 0, 0}, {0x31, 0, 0}}, N_WFT_OVRN},
      {"overflow", {{0x32, 0, 0}}, N_BUFFER_OVFLW},
      {"undefined status", {{0x33, 0, 0}}, N_INVALID_FS},
      {"too short", {{0x30, 0}}, N_ERROR},
  };
  for (const auto& c : cases) {
    RawPeer peer;
    auto sender = openIsoTp();
    ASSERT_EQ(sender->IsoTpSetFlowControl(0, 0, 2), CAN_SUCCESS);
    auto sent = std::async(std::launch::async, [&] { return sender->IsoTpSend(pattern(20)); });
    SeenFrame frame;
    ASSERT_TRUE(peer.next(frame)) << c.name;
    for (const auto& fc : c.flowControls) peer.send(kRx, fc);
    EXPECT_EQ(sent.get(), c.result) << c.name;
  }
}

TEST(IsoTpChannel, ReceiverSendsItsFlowControlForEachBlock) {
  RawPeer peer;
  auto receiver = openIsoTp();
  ASSERT_EQ(receiver->IsoTpSetFlowControl(2, 0x0A, 0), CAN_SUCCESS);
  const Bytes message = pattern(30);  // 6 bytes in the first frame, 4 consecutive frames
  auto received = std::async(std::launch::async, [&] {
    Bytes got;
    const auto result = receiver->IsoTpReceive(got, 2000);
    return std::make_pair(result, got);
  });
  Bytes ff = {0x10, 30};
  ff.insert(ff.end(), message.begin(), message.begin() + 6);
  peer.send(kRx, ff);
  std::size_t at = 6;
  for (uint8_t sn = 1; sn <= 4; ++sn) {
    if (sn % 2 == 1) {
      SeenFrame fc;
      ASSERT_TRUE(peer.next(fc)) << int{sn};
      EXPECT_EQ(fc.id, kTx);
      EXPECT_EQ(fc.data, (Bytes{0x30, 2, 0x0A})) << int{sn};
    }
    const std::size_t carried = std::min<std::size_t>(7, message.size() - at);
    Bytes cf = {static_cast<uint8_t>(0x20 | sn)};
    cf.insert(cf.end(), message.begin() + static_cast<std::ptrdiff_t>(at),
              message.begin() + static_cast<std::ptrdiff_t>(at + carried));
    at += carried;
    peer.send(kRx, cf);
  }
  const auto [result, got] = received.get();
  EXPECT_EQ(result, N_OK);
  EXPECT_EQ(got, message);
}

// The peer's frames go to the receiver in turn; after them, a single frame must still come
// through whole.
struct ReceiveCase {
  std::string name;
  std::vector<Bytes> frames;
  eIsoTpResults result;
};

void expectReceives(CIsoTpChannel& receiver, RawPeer& peer, const ReceiveCase& c) {
  for (const auto& f : c.frames) peer.send(kRx, f);
  Bytes got = {0xEE};
  EXPECT_EQ(receiver.IsoTpReceive(got, 2000), c.result) << c.name;
  if (c.result != N_OK) {
    EXPECT_TRUE(got.empty()) << c.name;
  }
  peer.send(kRx, {0x02, 0xAB, 0xCD});
  EXPECT_EQ(receiver.IsoTpReceive(got, 2000), N_OK) << c.name;
  EXPECT_EQ(got, (Bytes{0xAB, 0xCD})) << c.name;
}

TEST(IsoTpChannel, MalformedAndOutOfTurnFramesGiveTheirResult) {
  const std::vector<ReceiveCase> cases = {
      {"empty frame", {{}}, N_ERROR},
      {"single frame of length 0", {{0x00, 1, 2}}, N_ERROR},
      {"single frame longer than its frame", {{0x05, 1, 2}}, N_ERROR},
      {"single frame of 8 in 8 bytes", {{0x08, 1, 2, 3, 4, 5, 6, 7}}, N_ERROR},
      {"first frame shorter than 8", {{0x10, 0x20, 1, 2}}, N_ERROR},
      {"first frame of 5 bytes", {{0x10, 0x05, 1, 2, 3, 4, 5, 6}}, N_ERROR},
      {"unknown frame type", {{0x40, 1, 2}}, N_UNEXP_PDU},
      {"flow control out of turn", {{0x30, 0, 0}}, N_UNEXP_PDU},
      {"lost consecutive frame",
       {{0x10, 20, 1, 2, 3, 4, 5, 6}, {0x21, 7, 8, 9, 10, 11, 12, 13}, {0x23, 1, 2, 3, 4, 5, 6}},
       N_WRONG_SN},
      {"short consecutive frame before the last",
       {{0x10, 20, 1, 2, 3, 4, 5, 6}, {0x21, 7, 8, 9}},
       N_ERROR},
      {"consecutive frame without data", {{0x10, 20, 1, 2, 3, 4, 5, 6}, {0x21}}, N_ERROR},
  };
  for (const auto& c : cases) {
    RawPeer peer;
    auto receiver = openIsoTp();
    expectReceives(*receiver, peer, c);
  }
}

TEST(IsoTpChannel, ConsecutiveFramesOfNoReceptionAreDroppedWithoutReport) {
  RawPeer peer;
  auto receiver = openIsoTp();
  peer.send(kRx, {0x21, 1, 2, 3});
  peer.send(kRx, {0x03, 7, 8, 9});
  Bytes got;
  EXPECT_EQ(receiver->IsoTpReceive(got, 2000), N_OK);
  EXPECT_EQ(got, (Bytes{7, 8, 9}));
}

TEST(IsoTpChannel, FramesNotAddressedToThisSideAreIgnored) {
  RawPeer peer;
  auto receiver = openIsoTp();
  ASSERT_EQ(receiver->IsoTpSetAddressing(ISOTP_EXTENDED, 0x01, 0x02), CAN_SUCCESS);
  peer.send(kRx + 1, {0x02, 1, 1});       // another identifier
  peer.send(kRx, {0x03, 0x01, 2, 2});     // another address byte
  peer.send(kRx, {0x02, 0x40, 3}, true);  // an extended identifier of the same number
  peer.send(kRx, {0x02, 0x01, 4});
  Bytes got;
  EXPECT_EQ(receiver->IsoTpReceive(got, 2000), N_OK);
  EXPECT_EQ(got, (Bytes{4}));
  eFilterModes mode = FILTER_MODE_NOFILTER;
  EXPECT_EQ(receiver->IsoTpCanChannel().CanGetFilterMode(mode), CAN_SUCCESS);
  EXPECT_EQ(mode, FILTER_MODE_STANDARD) << "the driver filters to the receive identifier";
}

TEST(IsoTpChannel, ReceptionWithoutConsecutiveFramesTimesOutAfterNCr) {
  RawPeer peer;
  auto receiver = openIsoTp();
  ASSERT_EQ(receiver->IsoTpSetTimeouts(1000, 1000, 300), CAN_SUCCESS);
  peer.send(kRx, {0x10, 20, 1, 2, 3, 4, 5, 6});
  const auto start = Clock::now();
  Bytes got;
  EXPECT_EQ(receiver->IsoTpReceive(got, 5000), N_TIMEOUT_CR);
  const auto took = elapsedMs(start);
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 3000);
}

TEST(IsoTpChannel, NewMessageEndsTheReceptionItInterrupts) {
  const Bytes first = {0x10, 20, 1, 2, 3, 4, 5, 6};
  const Bytes cf = {0x21, 7, 8, 9, 10, 11, 12, 13};
  {
    RawPeer peer;
    auto receiver = openIsoTp();
    peer.send(kRx, first);
    peer.send(kRx, cf);
    peer.send(kRx, {0x02, 0xAA, 0xBB});
    Bytes got;
    EXPECT_EQ(receiver->IsoTpReceive(got, 2000), N_UNEXP_PDU);
    EXPECT_EQ(receiver->IsoTpReceive(got, 2000), N_OK);
    EXPECT_EQ(got, (Bytes{0xAA, 0xBB}));
  }
  {
    RawPeer peer;
    auto receiver = openIsoTp();
    peer.send(kRx, first);
    peer.send(kRx, cf);
    peer.send(kRx, {0x10, 9, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56});
    Bytes got;
    EXPECT_EQ(receiver->IsoTpReceive(got, 2000), N_UNEXP_PDU);
    // Both first frames were answered at once.
    SeenFrame fc;
    ASSERT_TRUE(peer.next(fc));
    ASSERT_TRUE(peer.next(fc));
    EXPECT_EQ(fc.data[0], 0x30);
    peer.send(kRx, {0x21, 0x57, 0x58, 0x59});
    EXPECT_EQ(receiver->IsoTpReceive(got, 2000), N_OK);
    EXPECT_EQ(got, (Bytes{0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59}));
  }
}

TEST(IsoTpChannel, MessageLongerThanTheLimitIsRefusedWithOverflow) {
  RawPeer peer;
  auto receiver = openIsoTp();
  ASSERT_EQ(receiver->IsoTpSetMaxLength(100), CAN_SUCCESS);
  peer.send(kRx, {0x10, 101, 1, 2, 3, 4, 5, 6});
  Bytes got;
  EXPECT_EQ(receiver->IsoTpReceive(got, 2000), N_BUFFER_OVFLW);
  SeenFrame fc;
  ASSERT_TRUE(peer.next(fc));
  EXPECT_EQ(fc.data[0], 0x32);
  ASSERT_EQ(receiver->IsoTpSetTimeouts(1000, 1000, 200), CAN_SUCCESS);
  auto next = std::async(std::launch::async, [&] {
    Bytes rest;
    return receiver->IsoTpReceive(rest, 2000);
  });
  peer.send(kRx, {0x10, 100, 1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(peer.next(fc));
  EXPECT_EQ(fc.data[0], 0x30) << "a message of the limit is taken";
  EXPECT_EQ(next.get(), N_TIMEOUT_CR);
}

TEST(IsoTpChannel, PaddingFillsFramesAndTheReceiveCheckRefusesOthers) {
  RawPeer peer;
  auto channel = openIsoTp();
  ASSERT_EQ(channel->IsoTpSetPadding(true, 0x55, true, 0xAA), CAN_SUCCESS);
  ASSERT_EQ(channel->IsoTpSend(Bytes{1, 2}), N_OK);
  SeenFrame frame;
  ASSERT_TRUE(peer.next(frame));
  EXPECT_EQ(frame.data, (Bytes{0x02, 1, 2, 0x55, 0x55, 0x55, 0x55, 0x55}));

  const std::vector<ReceiveCase> refused = {
      {"short frame", {{0x02, 1, 2}}, N_ERROR},
      {"other padding", {{0x02, 1, 2, 0xAA, 0xAA, 0xAA, 0xAA, 0x00}}, N_ERROR},
      {"padded", {{0x01, 9, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}}, N_OK},
  };
  ASSERT_EQ(channel->IsoTpSetPadding(true, 0x55, false, 0), CAN_SUCCESS);
  for (const auto& c : refused) {
    ASSERT_EQ(channel->IsoTpSetPadding(true, 0x55, true, 0xAA), CAN_SUCCESS);
    for (const auto& f : c.frames) peer.send(kRx, f);
    Bytes got;
    EXPECT_EQ(channel->IsoTpReceive(got, 2000), c.result) << c.name;
  }
}

TEST(IsoTpChannel, RefusesWhatItCannotDo) {
  CIsoTpChannel closed;
  EXPECT_FALSE(closed.IsoTpIsOpen());
  EXPECT_EQ(closed.IsoTpSend(Bytes{1}), static_cast<eIsoTpResults>(CAN_INVALID_HANDLE));
  Bytes got;
  EXPECT_EQ(closed.IsoTpReceive(got, 0), static_cast<eIsoTpResults>(CAN_INVALID_HANDLE));
  EXPECT_EQ(closed.IsoTpOpen(kNet, KBITS500, 0x800, kRx, false), CAN_INVALID_PARAMETER);
  EXPECT_EQ(closed.IsoTpOpen(kNet, KBITS500, kTx, 0x20000000, true), CAN_INVALID_PARAMETER);
  EXPECT_FALSE(closed.IsoTpIsOpen());
  EXPECT_EQ(closed.IsoTpSetFlowControl(0, 0x80, 0), CAN_INVALID_PARAMETER);
  EXPECT_EQ(closed.IsoTpSetTimeouts(1000, 0, 1000), CAN_INVALID_PARAMETER);
  EXPECT_EQ(closed.IsoTpSetMaxLength(0), CAN_INVALID_PARAMETER);
  EXPECT_EQ(closed.IsoTpSetAddressing(static_cast<eIsoTpAddressing>(3), 0, 0),
            CAN_INVALID_PARAMETER);

  auto open = openIsoTp();
  EXPECT_TRUE(open->IsoTpIsOpen());
  EXPECT_EQ(open->IsoTpSend({}), static_cast<eIsoTpResults>(CAN_INVALID_PARAMETER));
  EXPECT_EQ(open->IsoTpReceive(got, 50), static_cast<eIsoTpResults>(CAN_RX_TIMEOUT));
  EXPECT_EQ(open->IsoTpClose(), CAN_SUCCESS);
  EXPECT_FALSE(open->IsoTpIsOpen());
}

TEST(IsoTpChannel, ResultsHaveTheirNames) {
  EXPECT_EQ(IsoTpResultName(N_TIMEOUT_BS), "N_TIMEOUT_BS");
  EXPECT_EQ(IsoTpResultName(N_OK), "N_OK");
  EXPECT_EQ(IsoTpResultName(static_cast<eIsoTpResults>(CAN_INVALID_HANDLE)), "CAN_INVALID_HANDLE");
  EXPECT_EQ(IsoTpResultName(static_cast<eIsoTpResults>(-4242)), "");
}

}  // namespace
}  // namespace Vel::IsoTpTest

namespace Vel::IsoTpTest {
namespace {

// In FD mode messages cross in FD frames of every TX_DL, padded or not; a peer watching sees
// FD frames of the full TX_DL.
TEST(IsoTpChannel, CanFdFramesOfEveryTxDl) {
  auto sender = openIsoTp();
  auto receiver = openIsoTp(kRx, kTx);
  EXPECT_EQ(sender->IsoTpSetFdMode(true, 9, false, 0), CAN_INVALID_PARAMETER);
  EXPECT_EQ(sender->IsoTpSetFdMode(true, 4, false, 0), CAN_INVALID_PARAMETER);
  ASSERT_EQ(receiver->IsoTpSetMaxLength(5000), CAN_SUCCESS);
  for (const uint8_t txDl : {uint8_t{64}, uint8_t{12}, uint8_t{8}}) {
    for (const bool padding : {false, true}) {
      ASSERT_EQ(sender->IsoTpSetFdMode(true, txDl, true, 0), CAN_SUCCESS);
      ASSERT_EQ(receiver->IsoTpSetFdMode(true, 64, false, 0), CAN_SUCCESS);
      ASSERT_EQ(sender->IsoTpSetPadding(padding, 0x55, false, 0), CAN_SUCCESS);
      for (const std::size_t length : {1U, 7U, 8U, 62U, 63U, 100U, 4095U, 5000U}) {
        const Bytes message = pattern(length, txDl);
        auto received = std::async(std::launch::async, [&] {
          Bytes got;
          return std::make_pair(receiver->IsoTpReceive(got, 2000), got);
        });
        EXPECT_EQ(sender->IsoTpSend(message), N_OK) << int{txDl} << " " << length;
        EXPECT_EQ(received.get(), std::make_pair(N_OK, message)) << int{txDl} << " " << length;
      }
    }
  }
  // The frames as the bus carries them: an FF of TX_DL bytes, in an FD frame.
  CCanChannel watcher;
  ASSERT_EQ(watcher.CanOpen(kNet, ECHO_OFF, 1000, 1000, "watcher"), CAN_SUCCESS);
  ASSERT_EQ(watcher.CanSetFdMode(true, 0), CAN_SUCCESS);
  ASSERT_EQ(sender->IsoTpSetFdMode(true, 32, false, 0), CAN_SUCCESS);
  ASSERT_EQ(sender->IsoTpSetTimeouts(1000, 100, 1000), CAN_SUCCESS);
  EXPECT_EQ(sender->IsoTpSend(pattern(100)), N_TIMEOUT_BS) << "nobody answers the first frame";
  CCMSGFD first;
  ASSERT_EQ(watcher.CanReadFd(first), CAN_SUCCESS);
  EXPECT_EQ(first.get_Fd(), 1);
  EXPECT_EQ(first.get_Len(), 32);
  EXPECT_EQ(first.get_Data(0), 0x10);
  EXPECT_EQ(first.get_Data(1), 100);
}

}  // namespace
}  // namespace Vel::IsoTpTest
