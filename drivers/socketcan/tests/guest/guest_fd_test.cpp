// CAN FD on the kernel's CAN stack against cansend and candump: vcan0 to vcan3 carry FD frames
// (MTU 72); a test that needs a vcan of classic frames only makes vcan9 for itself.
#include <gtest/gtest.h>
#include <vel/VelAPI_Interface.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kit/exports.h"
#include "kit/fd_frame_bits.h"
#include "kit/status.h"
#include "peer_tools.h"

namespace Vel::SocketCanGuest {
namespace {

using namespace std::chrono_literals;
using Vel::VelAPI_Interface::CCanChannel;
namespace Pub = Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using Pub::CCMSGFD;

constexpr auto kVcan0 = Pub::VIRTUAL_DEVICE_1_CH1;
constexpr auto kVcan1 = Pub::VIRTUAL_DEVICE_1_CH2;
constexpr auto kVcan2 = Pub::VIRTUAL_DEVICE_2_CH1;
constexpr auto kClassicOnly = Pub::VIRTUAL_DEVICE_5_CH2;  // vcan9, made by the test
constexpr uint32_t kLongMs = 10'000;
constexpr auto kCandumpWait = 20s;
constexpr uint8_t kFdLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

CCMSGFD fdFrame(uint32_t id, uint8_t len, bool extended = false, bool brs = false,
                uint8_t seed = 0) {
  CCMSGFD m;
  m.set_Id(id);
  m.set_Fd(1);
  m.set_Len(len);
  m.set_Extended(extended ? 1 : 0);
  m.set_Brs(brs ? 1 : 0);
  for (uint16_t i = 0; i < len; ++i) {
    m.set_Data(i, static_cast<uint8_t>(seed + i * 7));
  }
  return m;
}

CCMSGFD classicFrame(uint32_t id, std::vector<uint8_t> data) {
  CCMSGFD m;
  m.set_Id(id);
  m.set_Len(static_cast<uint8_t>(data.size()));
  for (std::size_t i = 0; i < data.size(); ++i) {
    m.set_Data(static_cast<uint16_t>(i), data[i]);
  }
  return m;
}

// The compact notation as cansend takes it and as candump -L writes it (flags 0 to 3).
std::string notation(const CCMSGFD& m) {
  char text[200];
  int at = std::snprintf(text, sizeof text, m.get_Extended() != 0 ? "%08X#" : "%03X#", m.get_Id());
  if (m.get_Fd() != 0) {
    at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "#%u",
                        (m.get_Brs() != 0 ? 1U : 0U) | (m.get_Esi() != 0 ? 2U : 0U));
  }
  for (uint16_t i = 0; i < m.get_Len(); ++i) {
    at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "%02X", m.get_Data(i));
  }
  return text;
}

// candump writes the kernel's FD marker (4) into the flags digit as well; only BRS and ESI are
// the frame's.
std::string withoutFdMarker(std::string frame) {
  const std::size_t marks = frame.find("##");
  if (marks != std::string::npos && marks + 2 < frame.size()) {
    const char digit = frame[marks + 2];
    const int flags = digit >= 'A' ? digit - 'A' + 10 : digit - '0';
    frame[marks + 2] = static_cast<char>('0' + (flags & 3));
  }
  return frame;
}

void expectSame(const CCMSGFD& got, const CCMSGFD& sent, const std::string& what) {
  EXPECT_EQ(got.get_Id(), sent.get_Id()) << what;
  EXPECT_EQ(got.get_Fd(), sent.get_Fd()) << what;
  EXPECT_EQ(got.get_Extended(), sent.get_Extended()) << what;
  EXPECT_EQ(got.get_Brs(), sent.get_Brs()) << what;
  EXPECT_EQ(got.get_Esi(), sent.get_Esi()) << what;
  EXPECT_EQ(got.get_Remote(), 0) << what;
  EXPECT_EQ(got.get_Len(), sent.get_Len()) << what;
  for (uint16_t i = 0; i < 64; ++i) {
    ASSERT_EQ(got.get_Data(i), i < sent.get_Len() ? sent.get_Data(i) : 0) << what << " byte " << i;
  }
}

// A channel in FD mode on a net.
class FdChannel {
 public:
  explicit FdChannel(Pub::eNetNumbers net, Pub::eEcho echo = Pub::ECHO_OFF) {
    status = channel.CanOpen(net, echo, kLongMs, kLongMs, "guest-fd-test");
    if (status == Pub::CAN_SUCCESS) {
      status = channel.CanSetFdMode(true, 0);
    }
  }
  CCanChannel channel;
  Pub::eErrorCodesCanChannel status = Pub::CAN_NOSUCCESS;
};

// Every FD length, with and without BRS, standard and extended.
std::vector<CCMSGFD> everyFdKind() {
  std::vector<CCMSGFD> frames;
  uint8_t seed = 1;
  for (const uint8_t len : kFdLengths) {
    frames.push_back(fdFrame(0x100U + len, len, false, (len & 1) != 0, seed++));
    frames.push_back(fdFrame(0x1ABCDE00U + len, len, true, (len & 1) == 0, seed++));
  }
  return frames;
}

// Markers that frame what a test sends to candump (see guest_test.cpp): sent again until
// candump shows the first.
const CCMSGFD kStart = classicFrame(0x7FE, {0x53, 0x54});
const CCMSGFD kEnd = classicFrame(0x7FD, {0x45, 0x4E});

bool startDump(Candump& dump, CCanChannel& sender) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (sender.CanSendFd(kStart) != Pub::CAN_SUCCESS) {
      return false;
    }
    bool found = false;
    dump.linesUntil(notation(kStart), found, 400ms);
    if (found) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> dumpedUntilEnd(Candump& dump, CCanChannel& sender) {
  EXPECT_EQ(sender.CanSendFd(kEnd), Pub::CAN_SUCCESS);
  bool found = false;
  std::vector<std::string> frames;
  for (const std::string& line : dump.linesUntil(notation(kEnd), found, kCandumpWait)) {
    const std::string frame = withoutFdMarker(frameOf(line));
    if (frame != notation(kStart)) {
      frames.push_back(frame);
    }
  }
  EXPECT_TRUE(found) << "candump never showed the end marker";
  return frames;
}

TEST(Fd, CansendFramesOfEveryLengthReachAChannel) {
  FdChannel reader(kVcan0);
  ASSERT_EQ(reader.status, Pub::CAN_SUCCESS);
  std::vector<CCMSGFD> sent = everyFdKind();
  CCMSGFD esi = fdFrame(0x2AA, 3, false, true, 0x90);
  esi.set_Esi(1);  // cansend writes the flag; vcan passes the kernel's flags on
  sent.push_back(esi);
  sent.push_back(classicFrame(0x321, {1, 2, 3}));
  for (const CCMSGFD& frame : sent) {
    ASSERT_EQ(run("cansend vcan0 " + notation(frame)), 0) << notation(frame);
    CCMSGFD got;
    ASSERT_EQ(reader.channel.CanReadFd(got), Pub::CAN_SUCCESS) << notation(frame);
    expectSame(got, frame, notation(frame));
    EXPECT_EQ(got.get_MsgLost(), 0) << notation(frame);
  }
}

TEST(Fd, ChannelFramesReadBackByCandumpByteForByte) {
  Candump dump("vcan0");
  FdChannel sender(kVcan0);
  ASSERT_EQ(sender.status, Pub::CAN_SUCCESS);
  ASSERT_TRUE(startDump(dump, sender.channel));
  std::vector<CCMSGFD> frames = everyFdKind();
  frames.push_back(classicFrame(0x321, {0xAA, 0xBB}));  // a classic frame in the same batch
  std::vector<std::string> expected(frames.size());
  std::transform(frames.begin(), frames.end(), expected.begin(), notation);
  ASSERT_EQ(sender.channel.CanSendFd(frames.front()), Pub::CAN_SUCCESS) << "one frame";
  uint32_t count = static_cast<uint32_t>(frames.size() - 1);
  ASSERT_EQ(sender.channel.CanSendFd(std::span<const CCMSGFD>(frames).subspan(1), &count),
            Pub::CAN_SUCCESS)
      << "a batch";
  EXPECT_EQ(count, frames.size() - 1);
  EXPECT_EQ(dumpedUntilEnd(dump, sender.channel), expected);
}

TEST(Fd, TwoChannelsExchangeFdFramesInBatchesAndConfirmed) {
  FdChannel sender(kVcan1);
  FdChannel reader(kVcan1);
  ASSERT_EQ(sender.status, Pub::CAN_SUCCESS);
  ASSERT_EQ(reader.status, Pub::CAN_SUCCESS);
  const std::vector<CCMSGFD> frames = everyFdKind();
  uint32_t count = static_cast<uint32_t>(frames.size());
  ASSERT_EQ(sender.channel.CanConfirmedTransmitFd(frames, &count), Pub::CAN_SUCCESS);
  EXPECT_EQ(count, frames.size());
  std::vector<CCMSGFD> got(frames.size());
  std::size_t received = 0;
  while (received < frames.size()) {
    uint32_t wanted = static_cast<uint32_t>(frames.size() - received);
    ASSERT_EQ(reader.channel.CanReadFd(std::span(got).subspan(received), &wanted), Pub::CAN_SUCCESS)
        << received;
    received += wanted;
  }
  for (std::size_t i = 0; i < frames.size(); ++i) {
    expectSame(got[i], frames[i], notation(frames[i]));
  }
}

TEST(Fd, AChannelWithFdModeOffGetsNoFdFrameAndCountsNoneAsLost) {
  CCanChannel classic;
  ASSERT_EQ(classic.CanOpen(kVcan0, Pub::ECHO_OFF, kLongMs, kLongMs, "guest-fd-test"),
            Pub::CAN_SUCCESS);
  ASSERT_EQ(run("cansend vcan0 123##1DEADBEEF && cansend vcan0 124##0" + std::string(128, 'E') +
                " && cansend vcan0 125#0102"),
            0);
  Pub::CCMSG got;
  ASSERT_EQ(classic.CanRead(got), Pub::CAN_SUCCESS);
  EXPECT_EQ(got.get_Id(), 0x125U);
  EXPECT_EQ(got.get_MsgLost(), 0) << "FD frames are no losses of a classic channel";
  CCMSGFD fd;
  EXPECT_EQ(classic.CanReadFdNoWait(fd), Pub::CAN_RX_TIMEOUT);

  // FD mode off again after it was on: frames queued meanwhile as FD do not come through.
  FdChannel switching(kVcan0);
  ASSERT_EQ(switching.status, Pub::CAN_SUCCESS);
  ASSERT_EQ(run("cansend vcan0 126##1AA"), 0);
  ASSERT_EQ(switching.channel.CanSetFdMode(false, 0), Pub::CAN_SUCCESS);
  ASSERT_EQ(run("cansend vcan0 127#BB"), 0);
  Pub::CCMSG next;
  ASSERT_EQ(switching.channel.CanRead(next), Pub::CAN_SUCCESS);
  EXPECT_EQ(next.get_Id(), 0x127U);
}

TEST(Fd, RefusedBatchesSendNothing) {
  FdChannel sender(kVcan0);
  CCanChannel classic;  // FD mode off
  ASSERT_EQ(sender.status, Pub::CAN_SUCCESS);
  ASSERT_EQ(classic.CanOpen(kVcan0, Pub::ECHO_OFF, kLongMs, kLongMs, "guest-fd-test"),
            Pub::CAN_SUCCESS);
  Candump dump("vcan0");
  ASSERT_TRUE(startDump(dump, sender.channel));
  const CCMSGFD good = fdFrame(0x10, 8);
  CCMSGFD badLength = fdFrame(0x11, 8);
  badLength.set_Len(9);
  CCMSGFD remote = fdFrame(0x12, 0);
  remote.set_Remote(1);
  CCMSGFD brsClassic = classicFrame(0x13, {1});
  brsClassic.set_Brs(1);
  CCMSGFD wideId = fdFrame(0x800, 1);
  for (const CCMSGFD& bad : {badLength, remote, brsClassic, wideId}) {
    const std::vector<CCMSGFD> batch{good, bad, good};
    uint32_t count = 3;
    EXPECT_EQ(sender.channel.CanSendFd(batch, &count), Pub::CAN_INVALID_PARAMETER) << notation(bad);
    // The driver's own check, under the library's.
    st_canmsgfd records[2]{};
    records[0] = {0x10, 8, e_CANFD_FD, 0, 0, {}, 0};
    records[1] = {bad.get_Id(),
                  bad.get_Len(),
                  static_cast<uint8_t>((bad.get_Fd() != 0 ? e_CANFD_FD : 0) |
                                       (bad.get_Remote() != 0 ? e_CANFD_REMOTE : 0) |
                                       (bad.get_Brs() != 0 ? e_CANFD_BRS : 0)),
                  0,
                  0,
                  {},
                  0};
    int32_t records2 = 2;
    void* handle = nullptr;
    ASSERT_EQ(canOpen(kVcan0, 0, 0, 100, 100, "guest-fd-test", "", "", &handle), CAN_SUCCESS);
    ASSERT_EQ(canSetFdMode(handle, 1, 0), CAN_SUCCESS);
    EXPECT_EQ(canSendFd(handle, records, &records2), CAN_INVALID_PARAMETER) << notation(bad);
    EXPECT_EQ(records2, 0);
    canClose(handle);
  }
  EXPECT_EQ(classic.CanSendFd(good), Pub::CAN_INVALID_PARAMETER) << "FD mode is off";
  EXPECT_EQ(dumpedUntilEnd(dump, sender.channel), std::vector<std::string>{})
      << "nothing of a refused batch reaches the bus";
}

TEST(Fd, TheDataBitRateOfAVirtualBusAndTheRatesItCannotHave) {
  FdChannel first(kVcan1);
  ASSERT_EQ(first.status, Pub::CAN_SUCCESS);
  bool on = false;
  uint32_t rate = 0;
  ASSERT_EQ(first.channel.CanGetFdMode(&on, &rate), Pub::CAN_SUCCESS);
  EXPECT_TRUE(on);
  EXPECT_EQ(rate, 2'000'000U) << "the rate of a bus that has none of its own, until one is set";
  ASSERT_EQ(first.channel.CanSetFdMode(true, 5'000'000), Pub::CAN_SUCCESS);
  // The net's, so another channel of the process on it reads it too.
  CCanChannel second;
  ASSERT_EQ(second.CanOpen(kVcan1, Pub::ECHO_OFF, kLongMs, kLongMs, "guest-fd-test"),
            Pub::CAN_SUCCESS);
  ASSERT_EQ(second.CanGetFdMode(&on, &rate), Pub::CAN_SUCCESS);
  EXPECT_FALSE(on) << "FD mode is the channel's";
  EXPECT_EQ(rate, 5'000'000U);
  // Below the nominal rate (500 kbit/s) and beyond 10 Mbit/s: refused, nothing changed.
  for (const uint32_t bad : {250'000U, 10'000'001U}) {
    EXPECT_EQ(first.channel.CanSetFdMode(false, bad), Pub::CAN_INVALID_PARAMETER) << bad;
    ASSERT_EQ(first.channel.CanGetFdMode(&on, &rate), Pub::CAN_SUCCESS);
    EXPECT_TRUE(on) << bad;
    EXPECT_EQ(rate, 5'000'000U) << bad;
  }
}

// A vcan of its own with a new vcan's MTU, gone with the test, so that the others see the usual
// interfaces only.
class ClassicVcan {
 public:
  ClassicVcan() {
    status =
        run("ip link add dev vcan9 type vcan && ip link set vcan9 mtu 16 && "
            "ip link set vcan9 up");
  }
  ~ClassicVcan() { run("ip link del dev vcan9"); }
  ClassicVcan(const ClassicVcan&) = delete;
  ClassicVcan& operator=(const ClassicVcan&) = delete;
  int status;
};

TEST(Fd, AnInterfaceWithoutFdStaysClassic) {
  ClassicVcan vcan9;
  ASSERT_EQ(vcan9.status, 0);
  CCanChannel channel;
  ASSERT_EQ(channel.CanOpen(kClassicOnly, Pub::ECHO_OFF, kLongMs, kLongMs, "guest-fd-test"),
            Pub::CAN_SUCCESS);
  EXPECT_EQ(channel.CanSetFdMode(true, 0), Pub::CAN_NOT_SUPPORTED);
  bool on = true;
  uint32_t rate = 0;
  ASSERT_EQ(channel.CanGetFdMode(&on, &rate), Pub::CAN_SUCCESS);
  EXPECT_FALSE(on);
  EXPECT_EQ(channel.CanSetFdMode(false, 0), Pub::CAN_SUCCESS) << "off is always possible";
  ASSERT_EQ(run("cansend vcan9 444#44"), 0);
  Pub::CCMSG got;
  ASSERT_EQ(channel.CanRead(got), Pub::CAN_SUCCESS);
  EXPECT_EQ(got.get_Id(), 0x444U);
}

TEST(Fd, ClassicReadsWaitForNothingWhileFdModeIsOn) {
  FdChannel channel(kVcan0);
  ASSERT_EQ(channel.status, Pub::CAN_SUCCESS);
  void* handle = nullptr;
  ASSERT_EQ(canOpen(kVcan0, 0, 0, 100, 100, "guest-fd-test", "", "", &handle), CAN_SUCCESS);
  ASSERT_EQ(canSetFdMode(handle, 1, 0), CAN_SUCCESS);
  ASSERT_EQ(run("cansend vcan0 123#11"), 0);
  st_canmsg classic{};
  int32_t count = 1;
  EXPECT_EQ(canRead(handle, &classic, &count), CAN_INVALID_PARAMETER);
  st_canmsgfd fd{};
  count = 1;
  EXPECT_EQ(canReadFd(handle, &fd, &count), CAN_SUCCESS) << "the frame is still there";
  EXPECT_EQ(fd.id, 0x123U);
  canClose(handle);
}

// The tap counts FD frames on the bus by their FD length and their exact wire bits: the
// arbitration phase at the nominal rate, the data phase with BRS at the data rate.
TEST(Fd, BusLoadCountsFdFramesByTheirWireBitsAtBothRates) {
  FdChannel sender(kVcan2);
  FdChannel reader(kVcan2);
  ASSERT_EQ(sender.status, Pub::CAN_SUCCESS);
  ASSERT_EQ(reader.status, Pub::CAN_SUCCESS);
  ASSERT_EQ(sender.channel.CanSetFdMode(true, 4'000'000), Pub::CAN_SUCCESS);
  Pub::CBusload first;
  ASSERT_EQ(reader.channel.CanGetBusloadExtended(first), Pub::CAN_SUCCESS);  // starts the tap
  const std::vector<CCMSGFD> frames = everyFdKind();
  uint64_t busyNanos = 0;
  uint32_t standardBytes = 0;
  uint32_t extendedBytes = 0;
  const Kit::BitTime nominal = Kit::bitTimeOf(500'000);
  const Kit::BitTime data = Kit::bitTimeOf(4'000'000);
  for (const CCMSGFD& frame : frames) {
    st_canmsgfd record{};
    record.id = frame.get_Id();
    record.len = frame.get_Len();
    record.flags =
        static_cast<uint8_t>(e_CANFD_FD | (frame.get_Extended() != 0 ? e_CANFD_EXTENDED : 0) |
                             (frame.get_Brs() != 0 ? e_CANFD_BRS : 0));
    for (uint16_t i = 0; i < frame.get_Len(); ++i) {
      record.data[i] = frame.get_Data(i);
    }
    busyNanos += Kit::busyNanosOf(Kit::fdWireBits(record), nominal, data);
    (frame.get_Extended() != 0 ? extendedBytes : standardBytes) += frame.get_Len();
  }
  uint32_t count = static_cast<uint32_t>(frames.size());
  ASSERT_EQ(sender.channel.CanConfirmedTransmitFd(frames, &count), Pub::CAN_SUCCESS);
  std::this_thread::sleep_for(50ms);  // the tap's queue is emptied every 10 ms
  Pub::CBusload load;
  ASSERT_EQ(reader.channel.CanGetBusloadExtended(load), Pub::CAN_SUCCESS);
  EXPECT_EQ(load.get_StandardFrameCounter(), frames.size() / 2);
  EXPECT_EQ(load.get_ExtendedFrameCounter(), frames.size() / 2);
  EXPECT_EQ(load.get_StandardFrameByteCoutner(), standardBytes);
  EXPECT_EQ(load.get_ExtendedFrameByteCounter(), extendedBytes);
  ASSERT_GT(load.get_Intervall(), 0U);
  const double expected = static_cast<double>(busyNanos) / 1000.0 / load.get_Intervall() * 10'000.0;
  EXPECT_NEAR(load.get_Load(), std::min(expected, 10'000.0), expected * 0.01 + 1.0);
}

#ifdef VEL_VELCAN_PATH
std::string velcan(const std::string& arguments) {
  return std::string(VEL_VELCAN_PATH) + " --driver socketcan " + arguments;
}

// Runs a velcan dump of `count` frames while cansend sends `frames` again and again.
std::pair<int, std::string> dumpWhileSending(const std::string& dumpArguments,
                                             const std::string& cansends) {
  auto dumped = std::async(std::launch::async, [&] {
    std::string output;
    const int status = run(velcan(dumpArguments), &output);
    return std::pair{status, output};
  });
  for (int attempt = 0; attempt < 100; ++attempt) {
    EXPECT_EQ(run(cansends), 0);
    if (dumped.wait_for(200ms) == std::future_status::ready) {
      break;
    }
  }
  EXPECT_EQ(dumped.wait_for(kCandumpWait), std::future_status::ready);
  return dumped.get();
}

// velcan dump's console lines are candump's own, FD lengths in two digits included.
TEST(FdVelcan, DumpShowsFdFramesAsCandumpDoes) {
  const std::string frames = "cansend vcan1 123##1DEADBEEF && cansend vcan1 1ABCDEF0##0" +
                             std::string(24, 'A') + " && cansend vcan1 321#0102";
  Candump reference("vcan1", false);
  const auto [status, output] = dumpWhileSending("dump -n 3 VIRTUAL_DEVICE_1_CH2", frames);
  ASSERT_EQ(status, 0) << output;
  ASSERT_EQ(run("cansend vcan1 7FD#454E"), 0);
  bool found = false;
  const std::vector<std::string> candump = reference.linesUntil("7FD", found, kCandumpWait);
  ASSERT_TRUE(found);
  for (const std::string& line :
       {std::string("123  [04]  DE AD BE EF"),
        std::string("1ABCDEF0  [12]  AA AA AA AA AA AA AA AA AA AA AA AA"),
        std::string("321   [2]  01 02")}) {
    EXPECT_NE(output.find(line), std::string::npos) << output;
    bool inCandump = false;
    for (const std::string& shown : candump) {
      inCandump = inCandump || shown.find(line) != std::string::npos;
    }
    EXPECT_TRUE(inCandump) << "candump shows it otherwise: " << line << "\n"
                           << testing::PrintToString(candump);
  }
}

// Where the interface carries no FD frames, dump is classic, without a word about FD.
TEST(FdVelcan, DumpIsQuietlyClassicOnAnInterfaceWithoutFd) {
  ClassicVcan vcan9;
  ASSERT_EQ(vcan9.status, 0);
  const auto [status, output] =
      dumpWhileSending("dump -n 1 VIRTUAL_DEVICE_5_CH2", "cansend vcan9 5A5#A5");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("5A5   [1]  A5"), std::string::npos) << output;
  EXPECT_EQ(output.find("FD"), std::string::npos) << output;
  std::string refused;
  EXPECT_NE(run(velcan("send VIRTUAL_DEVICE_5_CH2 123##1AA"), &refused), 0) << refused;
  EXPECT_NE(refused.find("CAN_NOT_SUPPORTED"), std::string::npos) << refused;
}

TEST(FdVelcan, SendsFdFramesCandumpLogsAndLogsThemAsCandumpDoes) {
  Candump dump("vcan0");
  FdChannel marker(kVcan0);
  ASSERT_EQ(marker.status, Pub::CAN_SUCCESS);
  ASSERT_TRUE(startDump(dump, marker.channel));
  std::string output;
  // cansend's padding: nine bytes go as twelve.
  ASSERT_EQ(run(velcan("send VIRTUAL_DEVICE_1_CH1 123##1DEADBEEF 1ABCDEF0##211 7FF##0"
                       "112233445566778899 456#01"),
                &output),
            0)
      << output;
  EXPECT_EQ(dumpedUntilEnd(dump, marker.channel),
            (std::vector<std::string>{"123##1DEADBEEF", "1ABCDEF0##011",
                                      "7FF##0112233445566778899000000", "456#01"}))
      << "ESI does not leave";

  const auto [status, logged] = dumpWhileSending("dump -L -n 2 VIRTUAL_DEVICE_1_CH2",
                                                 "cansend vcan1 5A5##3A5 && cansend vcan1 5A6##0");
  ASSERT_EQ(status, 0) << logged;
  EXPECT_NE(logged.find(" 5A5##3A5\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find(" 5A6##0\n"), std::string::npos) << logged;
}
#endif

}  // namespace
}  // namespace Vel::SocketCanGuest
