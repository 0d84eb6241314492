// The driver on the kernel's CAN stack, against peers we did not write: cansend, candump and
// cangen of the Linux CAN utilities. Needs vcan0 to vcan3 up and the utilities on PATH; the
// default map puts VIRTUAL_DEVICE_1_CH1 on vcan0, VIRTUAL_DEVICE_1_CH2 on vcan1,
// VIRTUAL_DEVICE_2_CH1 on vcan2 and VIRTUAL_DEVICE_2_CH2 on vcan3.
#include <gtest/gtest.h>
#include <vel/VelAPI_Interface.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/exports.h"
#include "kit/instructions.h"
#include "kit/status.h"
#include "peer_tools.h"

namespace Vel::SocketCanGuest {
namespace {

using namespace std::chrono_literals;
using Vel::VelAPI_Interface::CCanChannel;
namespace Pub = Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

constexpr int32_t kVcan0 = Pub::VIRTUAL_DEVICE_1_CH1;
constexpr int32_t kVcan1 = Pub::VIRTUAL_DEVICE_1_CH2;
constexpr int32_t kVcan2 = Pub::VIRTUAL_DEVICE_2_CH1;
constexpr int32_t kVcan3 = Pub::VIRTUAL_DEVICE_2_CH2;
// An emulated machine is slow: waits are long, and end as soon as what they wait for is there.
constexpr int32_t kLongMs = 10'000;
constexpr auto kCandumpWait = 20s;

// A handle of the driver, closed at the end of the test.
class Open {
 public:
  explicit Open(int32_t net, int32_t echo = 0, int32_t rxTimeoutMs = kLongMs) {
    status = canOpen(net, 0, echo, kLongMs, rxTimeoutMs, "guest-test", "", "", &handle);
  }
  ~Open() {
    if (handle != nullptr) {
      canClose(handle);
    }
  }
  Open(const Open&) = delete;
  Open& operator=(const Open&) = delete;
  void* handle = nullptr;
  int32_t status = CAN_NOSUCCESS;
};

st_canmsg frame(uint32_t id, std::vector<uint8_t> data = {}, bool extended = false,
                bool remote = false, uint8_t remoteLength = 0) {
  st_canmsg f{};
  f.id = id;
  f.extended = extended ? 1 : 0;
  f.remote = remote ? 1 : 0;
  f.len = remote ? remoteLength : static_cast<uint8_t>(data.size());
  std::copy(data.begin(), data.end(), f.data);
  return f;
}

// The compact notation candump -L writes.
std::string notation(const st_canmsg& f) {
  char text[64];
  int at = std::snprintf(text, sizeof text, f.extended != 0 ? "%08X#" : "%03X#", f.id);
  if (f.remote != 0) {
    at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "R");
    if (f.len > 0) {
      std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "%u", f.len);
    }
    return text;
  }
  for (uint8_t i = 0; i < f.len; ++i) {
    at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "%02X", f.data[i]);
  }
  return text;
}

int32_t sendOne(void* handle, const st_canmsg& f) {
  int32_t count = 1;
  return canSend(handle, &f, &count);
}

// What a handle has received so far, after waiting for the first frame up to its time-out.
std::vector<st_canmsg> readAll(void* handle) {
  std::vector<st_canmsg> got;
  st_canmsg buffer[64];
  int32_t count = 64;
  if (canRead(handle, buffer, &count) != CAN_SUCCESS) {
    return got;
  }
  got.insert(got.end(), buffer, buffer + count);
  for (;;) {
    count = 64;
    if (canReadNoWait(handle, buffer, &count) != CAN_SUCCESS) {
      return got;
    }
    got.insert(got.end(), buffer, buffer + count);
  }
}

// Frames that mark the start and the end of what a test sends to candump: the marker is sent
// again until candump shows it, so candump is surely listening when the test's frames follow.
const st_canmsg kStart = frame(0x7FE, {0x53, 0x54, 0x41, 0x52, 0x54});
const st_canmsg kEnd = frame(0x7FD, {0x45, 0x4E, 0x44});

bool startDump(Candump& dump, void* sender) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (sendOne(sender, kStart) != CAN_SUCCESS) {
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

// The frames candump showed up to the end marker, starting markers left out.
std::vector<std::string> dumpedUntilEnd(Candump& dump, void* sender) {
  EXPECT_EQ(sendOne(sender, kEnd), CAN_SUCCESS);
  bool found = false;
  std::vector<std::string> frames;
  for (const std::string& line : dump.linesUntil(notation(kEnd), found, kCandumpWait)) {
    if (frameOf(line) != notation(kStart)) {
      frames.push_back(frameOf(line));
    }
  }
  EXPECT_TRUE(found) << "candump never showed the end marker";
  return frames;
}

// Frames of every kind and length.
std::vector<st_canmsg> everyKind() {
  return {frame(0x000),
          frame(0x123, {0xDE}),
          frame(0x7FF, {1, 2, 3, 4, 5, 6, 7, 8}),
          frame(0x1ABCDEF0, {0xCA, 0xFE}, true),
          frame(0x00000001, {}, true),
          frame(0x1FFFFFFF, {9, 8, 7, 6, 5, 4, 3}, true),
          frame(0x456, {}, false, true, 0),
          frame(0x456, {}, false, true, 4),
          frame(0x12345678, {}, true, true, 8),
          frame(0x321, {0, 0xFF, 0x10, 0x20})};
}

TEST(Peers, CansendReachesAChannel) {
  CCanChannel channel;
  ASSERT_EQ(channel.CanOpen(static_cast<Pub::eNetNumbers>(kVcan0), Pub::KBITS500, Pub::ECHO_OFF,
                            kLongMs, kLongMs, "guest-test"),
            Pub::CAN_SUCCESS);
  for (const st_canmsg& sent : everyKind()) {
    ASSERT_EQ(run("cansend vcan0 " + notation(sent)), 0) << notation(sent);
    Pub::CCMSG got;
    ASSERT_EQ(channel.CanRead(got), Pub::CAN_SUCCESS) << notation(sent);
    EXPECT_EQ(got.get_Id(), sent.id) << notation(sent);
    EXPECT_EQ(got.get_Extended(), sent.extended != 0) << notation(sent);
    EXPECT_EQ(got.get_Remote(), sent.remote != 0) << notation(sent);
    EXPECT_EQ(got.get_Len(), sent.len) << notation(sent);
    for (uint16_t i = 0; i < 8; ++i) {
      EXPECT_EQ(got.get_Data(i), sent.data[i]) << notation(sent) << " byte " << i;
    }
  }
}

TEST(Peers, ChannelFramesReadBackByCandumpByteForByte) {
  Candump dump("vcan0");
  Open sender(kVcan0);
  ASSERT_EQ(sender.status, CAN_SUCCESS);
  ASSERT_TRUE(startDump(dump, sender.handle));
  CCanChannel channel;
  ASSERT_EQ(channel.CanOpen(static_cast<Pub::eNetNumbers>(kVcan0), Pub::KBITS500, Pub::ECHO_OFF,
                            kLongMs, kLongMs, "guest-test"),
            Pub::CAN_SUCCESS);
  std::vector<Pub::CCMSG> messages;
  std::vector<std::string> expected;
  for (const st_canmsg& f : everyKind()) {
    Pub::CCMSG m;
    m.set_Id(f.id);
    m.set_Extended(f.extended != 0);
    m.set_Remote(f.remote != 0);
    m.set_Len(f.len);
    for (uint16_t i = 0; i < 8; ++i) {
      m.set_Data(i, f.data[i]);
    }
    messages.push_back(m);
    expected.push_back(notation(f));
  }
  ASSERT_EQ(channel.CanSend(messages.front()), Pub::CAN_SUCCESS) << "one frame";
  uint32_t count = static_cast<uint32_t>(messages.size() - 1);
  ASSERT_EQ(channel.CanSend(std::span<const Pub::CCMSG>(messages).subspan(1), count),
            Pub::CAN_SUCCESS)
      << "a batch";
  EXPECT_EQ(count, messages.size() - 1);
  EXPECT_EQ(dumpedUntilEnd(dump, sender.handle), expected);
}

TEST(Peers, EchoOnlyWhereItIsOn) {
  Open echoing(kVcan1, 1);
  Open quiet(kVcan1, 0);
  ASSERT_EQ(echoing.status, CAN_SUCCESS);
  ASSERT_EQ(quiet.status, CAN_SUCCESS);
  ASSERT_EQ(sendOne(echoing.handle, frame(0x101, {1})), CAN_SUCCESS);
  ASSERT_EQ(sendOne(quiet.handle, frame(0x102, {2})), CAN_SUCCESS);
  // A last frame from outside: once it is there, everything before it is there too.
  ASSERT_EQ(run("cansend vcan1 103#03"), 0);
  std::vector<uint32_t> ofEchoing;
  std::vector<uint32_t> ofQuiet;
  for (auto [handle, ids] : {std::pair{echoing.handle, &ofEchoing}, {quiet.handle, &ofQuiet}}) {
    while (ids->empty() || ids->back() != 0x103) {
      st_canmsg got{};
      int32_t count = 1;
      ASSERT_EQ(canRead(handle, &got, &count), CAN_SUCCESS);
      ids->push_back(got.id);
    }
  }
  EXPECT_EQ(ofEchoing, (std::vector<uint32_t>{0x101, 0x102, 0x103})) << "its own frame too";
  EXPECT_EQ(ofQuiet, (std::vector<uint32_t>{0x101, 0x103})) << "not its own frame";
}

TEST(Peers, TwoHandlesAndCandumpOnOneInterface) {
  Candump dump("vcan0");
  Open first(kVcan0);
  Open second(kVcan0);
  ASSERT_EQ(first.status, CAN_SUCCESS);
  ASSERT_EQ(second.status, CAN_SUCCESS);
  ASSERT_TRUE(startDump(dump, first.handle));
  canClearBuffer(second.handle);
  ASSERT_EQ(sendOne(first.handle, frame(0x201, {0xA1})), CAN_SUCCESS);
  ASSERT_EQ(sendOne(second.handle, frame(0x202, {0xB2})), CAN_SUCCESS);
  EXPECT_EQ(dumpedUntilEnd(dump, first.handle), (std::vector<std::string>{"201#A1", "202#B2"}));
  std::vector<uint32_t> ofSecond;
  for (const st_canmsg& got : readAll(second.handle)) {
    ofSecond.push_back(got.id);
  }
  EXPECT_EQ(ofSecond, (std::vector<uint32_t>{0x201, 0x7FD}));
  std::vector<uint32_t> ofFirst;
  for (const st_canmsg& got : readAll(first.handle)) {
    ofFirst.push_back(got.id);
  }
  EXPECT_EQ(ofFirst, (std::vector<uint32_t>{0x202}));
}

struct FilterCase {
  const char* name;
  const char* candumpFilter;  // what candump takes for the same set
  void (*setUp)(void* handle);
};

// A case shows by its name in the test's output.
void PrintTo(const FilterCase& filterCase, std::ostream* out) { *out << filterCase.name; }

class Filters : public testing::TestWithParam<FilterCase> {};

// The channel and candump, each with its own notation of one set of identifiers, see the same
// frames of a sweep over them.
TEST_P(Filters, PassWhatCandumpPasses) {
  Candump dump(std::string("vcan2,") + GetParam().candumpFilter);
  Open sender(kVcan2);
  Open receiver(kVcan2, 0, 2000);
  ASSERT_EQ(sender.status, CAN_SUCCESS);
  ASSERT_EQ(receiver.status, CAN_SUCCESS);
  GetParam().setUp(receiver.handle);
  std::vector<st_canmsg> sweep;
  for (uint32_t id = 0x0F0; id < 0x140; ++id) {
    sweep.push_back(frame(id, {static_cast<uint8_t>(id)}));
  }
  // The markers pass both filters: they lie in the set.
  const st_canmsg start = frame(0x120, {0x53});
  const st_canmsg end = frame(0x121, {0x45});
  bool listening = false;
  for (int attempt = 0; attempt < 50 && !listening; ++attempt) {
    ASSERT_EQ(sendOne(sender.handle, start), CAN_SUCCESS);
    dump.linesUntil(notation(start), listening, 400ms);
  }
  ASSERT_TRUE(listening);
  canClearBuffer(receiver.handle);
  int32_t count = static_cast<int32_t>(sweep.size());
  ASSERT_EQ(canSend(sender.handle, sweep.data(), &count), CAN_SUCCESS);
  ASSERT_EQ(sendOne(sender.handle, end), CAN_SUCCESS);
  bool found = false;
  std::vector<std::string> dumped;
  for (const std::string& line : dump.linesUntil(notation(end), found, kCandumpWait)) {
    dumped.push_back(frameOf(line));
  }
  ASSERT_TRUE(found) << "candump showed " << dumped.size() << " frames, the last "
                     << (dumped.empty() ? std::string("none") : dumped.back());
  std::vector<std::string> received;
  for (;;) {
    st_canmsg got{};
    int32_t one = 1;
    ASSERT_EQ(canRead(receiver.handle, &got, &one), CAN_SUCCESS);
    if (got.id == end.id && got.data[0] == end.data[0]) {
      break;
    }
    received.push_back(notation(got));
  }
  EXPECT_EQ(received, dumped);
  EXPECT_FALSE(received.empty());
  EXPECT_LT(received.size(), sweep.size());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Filters,
    testing::Values(
        FilterCase{"pattern", "120:7F0",
                   [](void* h) {
                     ASSERT_EQ(canSetFilterMode(h, e_FILTER_MODE_J2534_2), CAN_SUCCESS);
                     ASSERT_EQ(canSetFilterJ2534_2(h, e_J2534_MODE_INCL, 0x7F0, 0, 0x120, 0),
                               CAN_SUCCESS);
                   }},
        FilterCase{"range", "100:7E0,120:7F0",
                   [](void* h) {
                     ASSERT_EQ(canSetFilterMode(h, e_FILTER_MODE_J2534), CAN_SUCCESS);
                     ASSERT_EQ(canSetFilterJ2534(h, e_J2534_MODE_INCL, 0x100, 0x12F), CAN_SUCCESS);
                   }},
        FilterCase{"table", "105:7FF,110:7FF,120:7FF,121:7FF,13F:7FF",
                   [](void* h) {
                     ASSERT_EQ(canSetFilterMode(h, e_FILTER_MODE_STANDARD), CAN_SUCCESS);
                     for (const int32_t id : {0x105, 0x110, 0x120, 0x121, 0x13F}) {
                       ASSERT_EQ(canIdAdd(h, id), CAN_SUCCESS);
                     }
                   }},
        FilterCase{"data pattern, the kit alone", "120:7F0",
                   [](void* h) {
                     // Byte 7 is 0 in every frame of the sweep: the set is the pattern case's, but
                     // a data mask leaves the kernel out and the kit decides alone.
                     ASSERT_EQ(canSetFilterMode(h, e_FILTER_MODE_J2534_2), CAN_SUCCESS);
                     ASSERT_EQ(canSetFilterJ2534_2(h, e_J2534_MODE_INCL, 0x7F0, 0xFF, 0x120, 0),
                               CAN_SUCCESS);
                   }}),
    [](const testing::TestParamInfo<FilterCase>& param) {
      std::string name;
      for (const char c : std::string(param.param.name)) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
      }
      return name;
    });

TEST(Losses, AReceiverThatFallsBehindIsToldExactlyHowManyFramesItLost) {
  Open receiver(kVcan3, 0, 2000);
  ASSERT_EQ(receiver.status, CAN_SUCCESS);
  constexpr int kSent = 20000;
  ASSERT_EQ(run("cangen vcan3 -g 0 -I 123 -L 8 -D i -n " + std::to_string(kSent)), 0);
  uint64_t received = 0;
  for (const st_canmsg& got : readAll(receiver.handle)) {
    ++received;
    EXPECT_EQ(got.msgLost, 0) << "the queue filled up with the first frames, the rest was lost";
  }
  // The first frame after the loss carries it.
  ASSERT_EQ(run("cansend vcan3 124#01"), 0);
  const std::vector<st_canmsg> after = readAll(receiver.handle);
  ASSERT_EQ(after.size(), 1U);
  EXPECT_EQ(after[0].msgLost, 255) << "capped";
  ++received;
  uint32_t low = Kit::kInstructionLostFramesLow;
  uint32_t high = Kit::kInstructionLostFramesHigh;
  ASSERT_EQ(canInstruction(receiver.handle, &low), CAN_SUCCESS);
  ASSERT_EQ(canInstruction(receiver.handle, &high), CAN_SUCCESS);
  const uint64_t lost = uint64_t{high} << 32U | low;
  EXPECT_GT(lost, 0U) << "the socket's queue holds far fewer than " << kSent;
  EXPECT_EQ(received + lost, static_cast<uint64_t>(kSent) + 1) << "every frame received or counted";
}

TEST(Interfaces, OneTakenDownWhileReadingEndsTheRead) {
  Open reader(kVcan1, 0, kLongMs);
  ASSERT_EQ(reader.status, CAN_SUCCESS);
  auto read = std::async(std::launch::async, [&] {
    st_canmsg got{};
    int32_t count = 1;
    return canRead(reader.handle, &got, &count);
  });
  std::this_thread::sleep_for(200ms);  // down before or during the read: the same answer
  ASSERT_EQ(run("ip link set vcan1 down"), 0);
  const auto start = std::chrono::steady_clock::now();
  const int32_t status = read.get();
  const auto waited = std::chrono::steady_clock::now() - start;
  void* another = nullptr;
  const int32_t openWhileDown = canOpen(kVcan1, 0, 0, 10, 10, "guest-test", "", "", &another);
  ASSERT_EQ(run("ip link set vcan1 up"), 0);
  EXPECT_EQ(status, CAN_NET_NOT_AVAILABLE);
  EXPECT_LT(waited, std::chrono::milliseconds(kLongMs / 2)) << "not the time-out";
  EXPECT_EQ(openWhileDown, CAN_NET_NOT_AVAILABLE);
  // Up again, the handle works again.
  ASSERT_EQ(run("cansend vcan1 3AA#01"), 0);
  st_canmsg got{};
  int32_t count = 1;
  EXPECT_EQ(canRead(reader.handle, &got, &count), CAN_SUCCESS);
  EXPECT_EQ(got.id, 0x3AAU);
}

TEST(Time, ReceiveStampsAreOnTheClockOfTheSystemTime) {
  Open reader(kVcan3);
  ASSERT_EQ(reader.status, CAN_SUCCESS);
  uint64_t before = 0;
  uint64_t start = 0;
  ASSERT_EQ(canGetSystemTime(&before, &start), CAN_SUCCESS);
  ASSERT_EQ(run("cansend vcan3 222#02"), 0);
  st_canmsg got{};
  int32_t count = 1;
  ASSERT_EQ(canRead(reader.handle, &got, &count), CAN_SUCCESS);
  uint64_t after = 0;
  ASSERT_EQ(canGetSystemTime(&after, &start), CAN_SUCCESS);
  EXPECT_GE(got.tstamp, static_cast<uint32_t>(before - start));
  EXPECT_LE(got.tstamp, static_cast<uint32_t>(after - start));
  int32_t since = -1;
  ASSERT_EQ(canGetDiffTimeLastFrame(reader.handle, &since), CAN_SUCCESS);
  EXPECT_LE(static_cast<uint64_t>(since), after - before + 1'000'000);
}

TEST(Diagnostics, AVcanRunsAt500KbitsUntilARateIsSet) {
  Open measured(kVcan0);
  ASSERT_EQ(measured.status, CAN_SUCCESS);
  st_can_status status{};
  ASSERT_EQ(canStatus(measured.handle, &status), CAN_SUCCESS);
  EXPECT_EQ(status.baud, Pub::KBITS500);
}

TEST(Devices, TheMappedInterfacesThatExist) {
  int32_t count = 0;
  ASSERT_EQ(canGetNumberOfConnectedDevices(&count), CAN_SUCCESS);
  EXPECT_EQ(count, 2) << "vcan0 to vcan3: the two nets of two virtual devices";
  std::vector<T_DeviceList> devices(static_cast<size_t>(count));
  ASSERT_EQ(canGetDeviceList(devices.data()), CAN_SUCCESS);
  EXPECT_EQ(devices[0].netNumber, static_cast<uint32_t>(Pub::VIRTUAL_DEVICE_1_CH1));
  EXPECT_STREQ(devices[0].name, "VIRTUAL_DEVICE_1");
  EXPECT_EQ(devices[1].netNumber, static_cast<uint32_t>(Pub::VIRTUAL_DEVICE_2_CH1));
}

// Run with VEL_SOCKETCAN_NETS=DUSKO_1_CH1=vcan3.
TEST(MappedNets, OnlyTheNetsOfTheMapOpen) {
  Open mapped(Pub::DUSKO_1_CH1);
  EXPECT_EQ(mapped.status, CAN_SUCCESS);
  void* unmapped = nullptr;
  EXPECT_EQ(canOpen(kVcan0, 0, 0, 10, 10, "guest-test", "", "", &unmapped), CAN_NET_NOT_AVAILABLE)
      << "with a map, only its nets";
}

#ifdef VEL_VELCAN_PATH
// velcan's commands on this driver, picked with --driver.
std::string velcan(const std::string& arguments) {
  return std::string(VEL_VELCAN_PATH) + " --driver socketcan " + arguments;
}

TEST(Velcan, ListsTheDevicesOfTheMappedInterfaces) {
  std::string output;
  ASSERT_EQ(run(velcan("list"), &output), 0) << output;
  EXPECT_NE(output.find("VIRTUAL_DEVICE_1_CH1"), std::string::npos) << output;
  EXPECT_NE(output.find("2 devices"), std::string::npos) << output;
}

TEST(Velcan, SendsWhatCandumpShows) {
  Candump dump("vcan0");
  Open marker(kVcan0);
  ASSERT_EQ(marker.status, CAN_SUCCESS);
  ASSERT_TRUE(startDump(dump, marker.handle));
  std::string output;
  ASSERT_EQ(run(velcan("send VIRTUAL_DEVICE_1_CH1 123#DEADBEEF 1ABCDEF0#01 7FF#R2"), &output), 0)
      << output;
  EXPECT_EQ(dumpedUntilEnd(dump, marker.handle),
            (std::vector<std::string>{"123#DEADBEEF", "1ABCDEF0#01", "7FF#R2"}));
}

TEST(Velcan, DumpsWhatCansendSends) {
  auto dumped = std::async(std::launch::async, [] {
    std::string output;
    const int status = run(velcan("dump -n 1 VIRTUAL_DEVICE_1_CH2"), &output);
    return std::pair{status, output};
  });
  // Again until the dump, which starts in its own time, has taken one and ended.
  for (int attempt = 0; attempt < 100; ++attempt) {
    ASSERT_EQ(run("cansend vcan1 5A5#A5"), 0);
    if (dumped.wait_for(200ms) == std::future_status::ready) {
      break;
    }
  }
  ASSERT_EQ(dumped.wait_for(kCandumpWait), std::future_status::ready);
  const auto [status, output] = dumped.get();
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("5A5   [1]  A5"), std::string::npos) << output;
}

TEST(Velcan, GeneratesFramesAChannelReceives) {
  Open reader(kVcan2, 0, kLongMs);
  ASSERT_EQ(reader.status, CAN_SUCCESS);
  std::string output;
  ASSERT_EQ(run(velcan("gen -n 20 -r 0 -I 321 -L 2 -D i VIRTUAL_DEVICE_2_CH1"), &output), 0)
      << output;
  std::vector<st_canmsg> got;
  while (got.size() < 20) {
    st_canmsg frame{};
    int32_t count = 1;
    ASSERT_EQ(canRead(reader.handle, &frame, &count), CAN_SUCCESS) << got.size();
    got.push_back(frame);
  }
  for (const st_canmsg& frame : got) {
    EXPECT_EQ(frame.id, 0x321U);
    EXPECT_EQ(frame.len, 2);
  }
}

// The log lines in a command's output, its messages left out.
std::vector<std::string> logLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    const std::string line = output.substr(start, end == std::string::npos ? end : end - start);
    if (!line.empty() && line.front() == '(') {
      lines.push_back(line);
    }
    start = end == std::string::npos ? output.size() : end + 1;
  }
  return lines;
}

TEST(Velcan, ItsLogReplaysThroughCanplayer) {
  // A log of velcan dump, whose channel is the net's short log name.
  auto dumped = std::async(std::launch::async, [] {
    std::string output;
    const int status = run(velcan("dump -L -n 3 VIRTUAL_DEVICE_1_CH1"), &output);
    return std::pair{status, output};
  });
  for (int attempt = 0; attempt < 100; ++attempt) {
    ASSERT_EQ(run("cansend vcan0 123#DEADBEEF && cansend vcan0 1ABCDEF0#01 && "
                  "cansend vcan0 7FF#R2"),
              0);
    if (dumped.wait_for(200ms) == std::future_status::ready) {
      break;
    }
  }
  ASSERT_EQ(dumped.wait_for(kCandumpWait), std::future_status::ready);
  const auto [status, output] = dumped.get();
  ASSERT_EQ(status, 0) << output;
  const std::vector<std::string> logged = logLines(output);
  ASSERT_EQ(logged.size(), 3U) << output;
  const std::string channel(Vel::VelAPI_Interface::NetLogName(Pub::VIRTUAL_DEVICE_1_CH1));
  std::vector<std::string> frames;
  for (const std::string& line : logged) {
    EXPECT_NE(line.find(") " + channel + " "), std::string::npos) << line;
    frames.push_back(frameOf(line));
  }
  const std::string log = "/tmp/velcan-canplayer.log";
  FILE* file = std::fopen(log.c_str(), "w");
  ASSERT_NE(file, nullptr);
  for (const std::string& line : logged) {
    std::fprintf(file, "%s\n", line.c_str());
  }
  std::fclose(file);

  // canplayer takes its channel for an interface name and sends its frames on the one assigned.
  Candump dump("vcan1");
  Open marker(kVcan1);
  ASSERT_EQ(marker.status, CAN_SUCCESS);
  ASSERT_TRUE(startDump(dump, marker.handle));
  std::string played;
  EXPECT_EQ(run("canplayer -I " + log + " vcan1=" + channel, &played), 0) << played;
  EXPECT_EQ(dumpedUntilEnd(dump, marker.handle), frames);

  // The enumerator's name, 20 characters, is more than an interface name may have.
  file = std::fopen(log.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "(1734876000.000000) VIRTUAL_DEVICE_1_CH1 123#11\n");
  std::fclose(file);
  std::string refused;
  run("canplayer -I " + log + " vcan1=VIRTUAL_DEVICE_1_CH1", &refused);
  EXPECT_NE(refused.find("too long"), std::string::npos) << refused;
}

TEST(Velcan, ReportsStatistics) {
  std::string output;
  ASSERT_EQ(run(velcan("stats -i 200 VIRTUAL_DEVICE_2_CH2"), &output), 0) << output;
  EXPECT_NE(output.find("bus load"), std::string::npos) << output;
}
#endif

}  // namespace
}  // namespace Vel::SocketCanGuest
