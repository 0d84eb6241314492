#pragma once

// What the tests that need CAN use to work beside other programs on a virtual CAN interface:
// a program started beside a test and read line by line, and the kernel's sign that such a
// program has bound its socket.
#include <sys/types.h>

#include <string>
#include <vector>

namespace guest {

// Long enough for a slow emulated machine; a line or frame that is on its way comes at once.
constexpr int kReadTimeoutMs = 10'000;

// A program started beside a test with its standard output and error on pipes of their own;
// ended if it still runs when dropped, so a failed test leaves no process behind.
class ChildProcess {
 public:
  enum class Stream { kOut, kErr };

  // arguments[0] is looked up on PATH unless it holds a slash.
  explicit ChildProcess(std::vector<std::string> arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Empty when the program was started.
  const std::string& error() const { return error_; }

  // Its next line on the stream, without the line end; fails the test when none comes in time.
  void ReadLine(Stream stream, std::string& line);
  // Everything it writes to the stream until it closes it; fails the test when it stalls.
  void ReadToEnd(Stream stream, std::string& text);
  // Its exit status, -1 when it did not exit normally.
  int Wait();

 private:
  enum class Read { kByte, kEnd, kTimedOut };
  Read ReadByte(Stream stream, char& byte);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string error_;
};

// How many sockets take every frame of an interface: each raw socket without filters is one
// line of the kernel's receive list.
int OpenReceivers(const std::string& interface);

// Waits until the interface has more than `before` such sockets: how a program started beside
// the test shows that it has bound, so that every frame written from then on reaches it. Fails
// the test when that does not happen within kReadTimeoutMs.
void AwaitNewReceiver(const std::string& interface, int before);

// The frame of a candump -L line: "(1700000000.123456) vcan0 123#DEADBEEF" gives "123#DEADBEEF".
std::string LoggedFrame(const std::string& line, const std::string& interface);

}  // namespace guest
