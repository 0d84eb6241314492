#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// The Linux CAN utilities as peers of the driver: a command run to its end, and a candump that
// runs beside a test and is read line by line.
namespace Vel::SocketCanGuest {

// Runs a shell command; its exit status, its standard output in `output` if given.
int run(const std::string& command, std::string* output = nullptr);

class Candump {
 public:
  // candump -L with the given arguments ("vcan0", "vcan2,120:7F0"); with logLines false, candump
  // in its console layout.
  explicit Candump(const std::string& arguments, bool logLines = true);
  ~Candump();
  Candump(const Candump&) = delete;
  Candump& operator=(const Candump&) = delete;

  // Waits up to `limit` for a line that contains `text`; the lines before it, in order, or
  // nothing with `found` false.
  std::vector<std::string> linesUntil(const std::string& text, bool& found,
                                      std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string pending_;
};

// The frame part of a candump -L line: "(1.000000) vcan0 123#DEADBEEF" gives "123#DEADBEEF".
std::string frameOf(const std::string& line);

}  // namespace Vel::SocketCanGuest
