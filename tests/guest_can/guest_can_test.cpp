// The CAN machinery that the socketcan tests rely on, checked with nothing of ours in between:
// a raw CAN socket on a virtual interface, the kernel's echo of a frame, and the Linux CAN
// utilities writing and reading frames on the same bus. When these fail, the machine (or the
// guest the socketcan leg boots) is at fault, not the driver.
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Long enough for a slow emulated machine; a frame that is on its way arrives at once.
constexpr int kReadTimeoutMs = 10'000;
constexpr auto kBindTimeout = std::chrono::seconds(10);

struct FrameCase {
  const char* label;
  const char* text;  // can-utils' compact notation
  canid_t id;        // with the kernel's extended and remote flags
  std::uint8_t len;
  std::array<std::uint8_t, CAN_MAX_DLEN> data;
};

// The kinds of frame the utilities' notation tells apart.
const FrameCase kFrames[] = {
    {"standard", "123#DEADBEEF", 0x123, 4, {0xDE, 0xAD, 0xBE, 0xEF}},
    {"extended", "1ABCDEF0#0102", 0x1ABCDEF0 | CAN_EFF_FLAG, 2, {0x01, 0x02}},
    {"remote", "7FF#R", 0x7FF | CAN_RTR_FLAG, 0, {}},
    {"no_data", "000#", 0x000, 0, {}},
    {"eight_bytes",
     "456#0011223344556677",
     0x456,
     8,
     {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
};

// Failures show a case by its notation.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.text; }

can_frame FrameOf(const FrameCase& c) {
  can_frame frame{};
  frame.can_id = c.id;
  frame.len = c.len;
  std::memcpy(frame.data, c.data.data(), c.len);
  return frame;
}

void ExpectSameFrame(const can_frame& actual, const FrameCase& expected) {
  EXPECT_EQ(actual.can_id, expected.id);
  ASSERT_EQ(actual.len, expected.len);
  for (std::size_t i = 0; i < expected.len; ++i) EXPECT_EQ(actual.data[i], expected.data[i]) << i;
}

// A raw CAN socket bound to one interface.
class RawSocket {
 public:
  explicit RawSocket(const char* interface) : fd_(socket(PF_CAN, SOCK_RAW, CAN_RAW)) {
    if (fd_ < 0) {
      error_ = std::string("socket(PF_CAN): ") + std::strerror(errno);
      return;
    }
    sockaddr_can address{};
    address.can_family = AF_CAN;
    address.can_ifindex = static_cast<int>(if_nametoindex(interface));
    if (address.can_ifindex == 0) {
      error_ = std::string("no interface ") + interface;
    } else if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      error_ = std::string("bind to ") + interface + ": " + std::strerror(errno);
    }
  }
  ~RawSocket() {
    if (fd_ >= 0) close(fd_);
  }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  // Empty when the socket is open and bound.
  const std::string& error() const { return error_; }

  void ReceiveOwnFrames() {
    int on = 1;
    ASSERT_EQ(setsockopt(fd_, SOL_CAN_RAW, CAN_RAW_RECV_OWN_MSGS, &on, sizeof on), 0)
        << std::strerror(errno);
  }

  void Write(const can_frame& frame) {
    ASSERT_EQ(write(fd_, &frame, sizeof frame), static_cast<ssize_t>(sizeof frame))
        << std::strerror(errno);
  }

  // One frame and the flags recvmsg gave it; fails the test when none comes in time.
  void Read(can_frame& frame, int& flags) {
    pollfd ready{fd_, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, kReadTimeoutMs), 1) << "no frame within " << kReadTimeoutMs << " ms";
    iovec part{&frame, sizeof frame};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ASSERT_EQ(recvmsg(fd_, &message, 0), static_cast<ssize_t>(sizeof frame))
        << std::strerror(errno);
    flags = message.msg_flags;
  }

 private:
  int fd_;
  std::string error_;
};

// One candump run with its standard output on a pipe; ended if still running when dropped, so a
// failed test leaves no process behind.
class Candump {
 public:
  explicit Candump(std::vector<std::string> arguments) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
      error_ = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    arguments.insert(arguments.begin(), "candump");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int failed = posix_spawnp(&pid_, "candump", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    output_ = pipe_ends[0];
    if (failed != 0) {
      pid_ = -1;
      error_ = std::string("cannot start candump: ") + std::strerror(failed);
    }
  }
  ~Candump() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Wait();
    }
    if (output_ >= 0) close(output_);
  }
  Candump(const Candump&) = delete;
  Candump& operator=(const Candump&) = delete;

  const std::string& error() const { return error_; }

  // Its next line, without the line end; fails the test when none comes in time.
  void ReadLine(std::string& line) {
    line.clear();
    for (char c = 0; c != '\n';) {
      pollfd ready{output_, POLLIN, 0};
      ASSERT_EQ(poll(&ready, 1, kReadTimeoutMs), 1) << "candump printed no line; so far: " << line;
      ASSERT_EQ(read(output_, &c, 1), 1) << "candump ended; so far: " << line;
      if (c != '\n') line += c;
    }
  }

  // Its exit status, -1 when it did not exit normally.
  int Wait() {
    int status = 0;
    const pid_t reaped = waitpid(pid_, &status, 0);
    pid_ = -1;
    return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string error_;
};

// How many sockets take every frame of an interface: each raw socket without filters is one
// line of the kernel's receive list. A new line is how another process shows it has bound.
int OpenReceivers(const std::string& interface) {
  std::ifstream list("/proc/net/can/rcvlist_all");
  int count = 0;
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::string first;
    if (words >> first && first == interface) ++count;
  }
  return count;
}

// Waits for a condition that another process brings about; fails the test after kBindTimeout.
template <typename Condition>
void AwaitCondition(Condition condition, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + kBindTimeout;
  while (!condition()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The frame of a candump -L line, "(1700000000.123456) vcan0 123#DEADBEEF".
std::string LoggedFrame(const std::string& line, const std::string& interface) {
  const std::string marker = ") " + interface + " ";
  const auto at = line.find(marker);
  if (at == std::string::npos) return "unexpected line: " + line;
  return line.substr(at + marker.size());
}

TEST(GuestCan, OwnFrameComesBackAsTheKernelsEcho) {
  RawSocket sender("vcan0");
  ASSERT_EQ(sender.error(), "");
  RawSocket listener("vcan0");
  ASSERT_EQ(listener.error(), "");
  ASSERT_NO_FATAL_FAILURE(sender.ReceiveOwnFrames());
  const FrameCase& sent = kFrames[0];
  ASSERT_NO_FATAL_FAILURE(sender.Write(FrameOf(sent)));

  can_frame echo{};
  int flags = 0;
  ASSERT_NO_FATAL_FAILURE(sender.Read(echo, flags));
  ExpectSameFrame(echo, sent);
  EXPECT_NE(flags & MSG_CONFIRM, 0) << "the sender's copy is marked as its own";

  can_frame seen{};
  ASSERT_NO_FATAL_FAILURE(listener.Read(seen, flags));
  ExpectSameFrame(seen, sent);
  EXPECT_EQ(flags & MSG_CONFIRM, 0) << "another socket's copy is not";
}

class GuestCanUtils : public testing::TestWithParam<FrameCase> {};

TEST_P(GuestCanUtils, CansendFrameReachesARawSocket) {
  RawSocket receiver("vcan1");
  ASSERT_EQ(receiver.error(), "");
  const std::string command = std::string("cansend vcan1 ") + GetParam().text;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  can_frame frame{};
  int flags = 0;
  ASSERT_NO_FATAL_FAILURE(receiver.Read(frame, flags));
  ExpectSameFrame(frame, GetParam());
}

TEST_P(GuestCanUtils, CandumpShowsTheFrameARawSocketWrites) {
  RawSocket sender("vcan2");
  ASSERT_EQ(sender.error(), "");
  const int before = OpenReceivers("vcan2");
  Candump candump({"-L", "-n", "1", "vcan2"});
  ASSERT_EQ(candump.error(), "");
  // Only a frame written after candump has bound reaches it.
  ASSERT_NO_FATAL_FAILURE(
      AwaitCondition([&] { return OpenReceivers("vcan2") > before; }, "candump never bound"));
  ASSERT_NO_FATAL_FAILURE(sender.Write(FrameOf(GetParam())));

  std::string line;
  ASSERT_NO_FATAL_FAILURE(candump.ReadLine(line));
  EXPECT_EQ(LoggedFrame(line, "vcan2"), GetParam().text);
  EXPECT_EQ(candump.Wait(), 0) << "candump -n 1 ends after one frame";
}

INSTANTIATE_TEST_SUITE_P(Frames, GuestCanUtils, testing::ValuesIn(kFrames),
                         [](const testing::TestParamInfo<FrameCase>& frame) {
                           return std::string(frame.param.label);
                         });

}  // namespace
