// ISO-TP against the Linux kernel's own (can-isotp) on vcan0: can-utils' isotpsend into velcan
// isotp recv and velcan isotp send into isotprecv, across a table of lengths, block sizes, STmin
// values, padding and addressing, with every frame on the bus watched through the library, so
// that each side's flow control is seen kept, from the frames' time stamps.
#include <vel/VelAPI_Interface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "guest_peers.h"

namespace {

using guest::ChildProcess;
using Vel::VelAPI_Interface::CCanChannel;
using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;
using Bytes = std::vector<uint8_t>;

constexpr const char* kInterface = "vcan0";
constexpr const char* kNet = "VIRTUAL_DEVICE_1_CH1";

struct Case {
  std::size_t length;
  uint8_t blockSize = 0;
  uint8_t stMin = 0;          // as ISO writes it
  bool padding = false;       // frames padded with 0xAA, and checked on receipt
  bool extendedAddr = false;  // extended addressing: 0xF1 one way, 0x10 the other
  bool extendedIds = false;   // 29-bit identifiers
  uint8_t txDl = 8;           // above 8: CAN FD frames of this length
};

std::string describe(const Case& c) {
  std::ostringstream text;
  text << c.length << " bytes, BS " << int{c.blockSize} << ", STmin 0x" << std::hex << int{c.stMin}
       << (c.padding ? ", padded" : "") << (c.extendedAddr ? ", ext addr" : "")
       << (c.extendedIds ? ", 29-bit" : "") << (c.txDl > 8 ? ", CAN FD TX_DL " : "")
       << (c.txDl > 8 ? std::to_string(c.txDl) : "");
  return text.str();
}

const std::vector<Case>& table() {
  static const std::vector<Case> cases = {
      {1},
      {7},
      {8},
      {62},
      {63},
      {100},
      {4095},
      {100, 1},
      {4095, 8},
      {100, 0, 0x01},
      {100, 0, 0xF5},
      {300, 8, 0xF5},
      {7, 0, 0, true},
      {100, 0, 0, true},
      {6, 0, 0, false, true},
      {100, 8, 0, false, true},
      {100, 0, 0, true, true, true},
      {1, 0, 0, false, false, false, 64},
      {8, 0, 0, false, false, false, 64},
      {62, 0, 0, false, false, false, 64},
      {63, 0, 0, false, false, false, 64},
      {100, 1, 0, false, false, false, 64},
      {4095, 0, 0, false, false, false, 64},
      {4095, 8, 0xF5, false, false, false, 64},
      {200, 0, 0, false, true, true, 64},
  };
  return cases;
}

// The sender's and receiver's identifiers: the sender sends on the first.
uint32_t senderId(const Case& c) { return c.extendedIds ? 0x18DA10F1 : 0x7E0; }
uint32_t receiverId(const Case& c) { return c.extendedIds ? 0x18DAF110 : 0x7E8; }

std::string hexId(uint32_t id, bool extended) {
  char text[16];
  std::snprintf(text, sizeof text, extended ? "%08X" : "%03X", id);
  return text;
}

Bytes pattern(std::size_t n) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + n);
  return bytes;
}

std::string asInput(const Bytes& bytes) {
  std::string text;
  char pair[4];
  for (const uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x ", b);
    text += pair;
  }
  return text + "\n";
}

std::string asPrinted(const Bytes& bytes) {
  std::string text;
  char pair[4];
  for (const uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X ", b);
    text += pair;
  }
  return text;
}

std::string hex2(uint8_t b) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

// The options of one side in can-utils' forms, which velcan takes too: sending on `tx`,
// receiving on `rx`; flow control only for a receiver.
std::string options(const Case& c, bool sender, bool withFlowControl) {
  const uint32_t tx = sender ? senderId(c) : receiverId(c);
  const uint32_t rx = sender ? receiverId(c) : senderId(c);
  std::string text = " -s " + hexId(tx, c.extendedIds) + " -d " + hexId(rx, c.extendedIds);
  if (c.extendedAddr) text += sender ? " -x F1:10" : " -x 10:F1";
  if (c.padding) text += " -p AA:AA";
  if (withFlowControl) text += " -b " + hex2(c.blockSize) + " -m " + hex2(c.stMin);
  if (c.txDl > 8) text += " -L 72:" + std::to_string(c.txDl) + ":0";
  return text;
}

std::string velcan(const std::string& arguments) {
  return std::string(VEL_VELCAN_PATH) + " --driver socketcan " + arguments;
}

int run(const std::string& command) { return std::system(command.c_str()); }

// How many receive registrations of the interface's kernel lists are for the identifier: an
// ISO-TP socket registers its receive identifier once it is bound.
int registrationsOf(const std::string& interface, uint32_t id) {
  int found = 0;
  for (const char* list :
       {"/proc/net/can/rcvlist_sff", "/proc/net/can/rcvlist_eff", "/proc/net/can/rcvlist_fil"}) {
    std::ifstream file(list);
    std::string line;
    while (std::getline(file, line)) {
      std::istringstream words(line);
      std::string device;
      std::string canId;
      if (!(words >> device >> canId) || device != interface) continue;
      char* end = nullptr;
      const unsigned long value = std::strtoul(canId.c_str(), &end, 16);
      if (end != nullptr && *end == '\0' && (value & 0x1FFFFFFFUL) == id) ++found;
    }
  }
  return found;
}

// Waits until a new registration for the identifier shows, or fails the test.
void awaitIsoTpReceiver(const std::string& interface, uint32_t id, int before) {
  for (int waited = 0; waited < guest::kReadTimeoutMs; waited += 10) {
    if (registrationsOf(interface, id) > before) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "no receiver bound to " << std::hex << id << " on " << interface;
}

// Every frame of the net as the driver stamps it, through a channel of the library.
struct SeenFrame {
  uint32_t id;
  Bytes data;
  uint32_t stamp;  // µs
  bool fd;
};

// The kernel's default receive buffer of a CAN socket holds a few hundred frames, fewer than a
// burst of a 4095-byte message; the watcher's socket gets a larger one.
class LargerSocketBuffers {
 public:
  LargerSocketBuffers() {
    std::ifstream("/proc/sys/net/core/rmem_default") >> saved_;
    std::ofstream("/proc/sys/net/core/rmem_default") << kBytes;
  }
  ~LargerSocketBuffers() {
    if (!saved_.empty()) std::ofstream("/proc/sys/net/core/rmem_default") << saved_;
  }
  LargerSocketBuffers(const LargerSocketBuffers&) = delete;
  LargerSocketBuffers& operator=(const LargerSocketBuffers&) = delete;

 private:
  static constexpr int kBytes = 8 << 20;
  std::string saved_;
};

// Reads on a thread of its own for as long as it lives, so that no frame of a long transfer
// overflows the socket while the test waits for the peers. A frame lost all the same fails the
// test by what it says of the loss, not by a count that comes out wrong.
class Watcher {
 public:
  Watcher() {
    {
      const LargerSocketBuffers larger;
      EXPECT_EQ(can_.CanOpen(VIRTUAL_DEVICE_1_CH1, ECHO_OFF, 1000, 50, "watcher"), CAN_SUCCESS);
    }
    EXPECT_EQ(can_.CanSetFdMode(true, 0), CAN_SUCCESS) << "the watcher sees FD frames too";
    EXPECT_EQ(can_.CanSetDriverTimestamps(true), CAN_SUCCESS);
    reader_ = std::thread([this] { read(); });
  }
  ~Watcher() { stop(); }
  // Every frame seen until now, once the reader has taken what was waiting.
  std::vector<SeenFrame> frames() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop();
    EXPECT_EQ(lost_, 0U) << "the watcher lost frames; what it saw tells nothing";
    return frames_;
  }

 private:
  void read() {
    std::vector<CCMSGFD> batch(64);
    while (!stopping_) {
      uint32_t count = static_cast<uint32_t>(batch.size());
      if (can_.CanReadFd(batch, &count) != CAN_SUCCESS) continue;
      for (uint32_t i = 0; i < count; ++i) {
        lost_ += batch[i].get_MsgLost();
        SeenFrame f{batch[i].get_Id(), {}, batch[i].get_Tstamp(), batch[i].get_Fd() != 0};
        for (uint16_t b = 0; b < batch[i].get_Len(); ++b) f.data.push_back(batch[i].get_Data(b));
        frames_.push_back(f);
      }
    }
  }
  void stop() {
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
  }

  CCanChannel can_;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
  std::vector<SeenFrame> frames_;
  unsigned lost_ = 0;
};

uint32_t stMinMicros(uint8_t stMin) {
  return stMin <= 0x7F ? stMin * 1000U : (stMin - 0xF0U) * 100U;
}

// What the frames of one transfer show: the receiver's flow control as asked, the sender
// keeping it (blocks of BS frames, at least STmin apart), and padding where asked. Our sender
// keeps STmin across a block's end too; the kernel's starts a block as soon as flow control
// comes, which ISO allows, so for it the gaps count within blocks.
void expectFlowKept(const Case& c, const std::vector<SeenFrame>& frames, double stMinShare,
                    bool acrossBlocks) {
  const std::size_t a = c.extendedAddr ? 1 : 0;
  std::size_t consecutive = 0;
  std::size_t inBlock = 0;
  bool blockOpen = false;
  uint32_t lastStamp = 0;
  bool anyConsecutive = false;
  for (const SeenFrame& f : frames) {
    ASSERT_GT(f.data.size(), a) << describe(c);
    if (c.padding) {
      EXPECT_EQ(f.data.size(), 8U) << describe(c) << ": a frame not padded";
    }
    EXPECT_EQ(f.fd, c.txDl > 8) << describe(c) << ": a frame of the other kind";
    const uint8_t type = f.data[a] >> 4;
    if (f.id == receiverId(c)) {
      ASSERT_EQ(type, 3) << describe(c) << ": the receiver sent other than flow control";
      EXPECT_EQ(f.data[a + 1], c.blockSize) << describe(c);
      EXPECT_EQ(f.data[a + 2], c.stMin) << describe(c);
      if (blockOpen && c.blockSize != 0) {
        EXPECT_EQ(inBlock, c.blockSize) << describe(c) << ": a block of another size";
      }
      blockOpen = true;
      inBlock = 0;
      continue;
    }
    if (type != 2) continue;
    ++consecutive;
    ++inBlock;
    EXPECT_TRUE(blockOpen) << describe(c) << ": a consecutive frame before flow control";
    if (c.blockSize != 0) {
      EXPECT_LE(inBlock, c.blockSize) << describe(c);
    }
    if (anyConsecutive && c.stMin != 0 && (acrossBlocks || inBlock > 1)) {
      const uint32_t gap = f.stamp - lastStamp;
      EXPECT_GE(gap, static_cast<uint32_t>(stMinMicros(c.stMin) * stMinShare))
          << describe(c) << ": consecutive frame " << consecutive << " after " << gap << " us";
    }
    anyConsecutive = true;
    lastStamp = f.stamp;
  }
  const std::size_t full = std::max<std::size_t>(c.txDl, 8);
  const std::size_t singleCapacity = c.txDl > 8 ? full - 2 - a : 7 - a;
  const std::size_t consecutivePayload = full - 1 - a;
  const std::size_t firstPayload = c.length <= singleCapacity ? c.length : full - 2 - a;
  const std::size_t expected =
      (c.length - firstPayload + consecutivePayload - 1) / consecutivePayload;
  EXPECT_EQ(consecutive, expected) << describe(c);
}

constexpr const char* kMessageFile = "/tmp/isotp-guest-message.txt";

std::string writeMessage(const Bytes& message) {
  std::string path = kMessageFile;
  std::ofstream(path) << asInput(message);
  return path;
}

TEST(IsoTpAgainstKernel, IsotpsendIntoVelcanRecv) {
  for (const Case& c : table()) {
    Watcher watcher;
    const Bytes message = pattern(c.length);
    const std::string input = writeMessage(message);
    ChildProcess recv({"sh", "-c", velcan("isotp recv" + options(c, false, true) + " " + kNet)});
    ASSERT_EQ(recv.error(), "");
    std::string line;
    recv.ReadLine(ChildProcess::Stream::kErr, line);
    ASSERT_NE(line.find("listening on"), std::string::npos) << line;
    ASSERT_EQ(run("isotpsend" + options(c, true, false) + " " + kInterface + " < " + input), 0)
        << describe(c);
    recv.ReadLine(ChildProcess::Stream::kOut, line);
    EXPECT_EQ(line, asPrinted(message)) << describe(c);
    EXPECT_EQ(recv.Wait(), 0) << describe(c);
    // The kernel's timer may fire a little early; what counts is that it took our STmin.
    expectFlowKept(c, watcher.frames(), 0.9, false);
  }
}

TEST(IsoTpAgainstKernel, VelcanSendIntoIsotprecv) {
  for (const Case& c : table()) {
    Watcher watcher;
    const Bytes message = pattern(c.length);
    const std::string input = writeMessage(message);
    const int before = registrationsOf(kInterface, senderId(c));
    ChildProcess recv({"sh", "-c", "exec isotprecv" + options(c, false, true) + " " + kInterface});
    ASSERT_EQ(recv.error(), "");
    // isotprecv tells nothing when it has bound; its socket shows in the kernel's lists.
    awaitIsoTpReceiver(kInterface, senderId(c), before);
    ASSERT_EQ(run(velcan("isotp send" + options(c, true, false) + " " + kNet + " @" + input)), 0)
        << describe(c);
    std::string line;
    recv.ReadLine(ChildProcess::Stream::kOut, line);
    EXPECT_EQ(line, asPrinted(message)) << describe(c);
    EXPECT_EQ(recv.Wait(), 0) << describe(c);
    // Our sender must keep the kernel's STmin to the microsecond.
    expectFlowKept(c, watcher.frames(), 1.0, true);
  }
}

}  // namespace
