#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Vel::TestSupport {

// Another program run as a process of its own for a test or a benchmark, with its standard input
// and output on pipes to this process. It inherits this process's environment, so it works on the
// same simulator bus unless the variables given here say otherwise.
class PeerProcess {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;
  static constexpr int kNoTimeout = -1;

  // Throws std::runtime_error when the pipes or the process cannot be made or the program cannot
  // be run.
  PeerProcess(const std::string& program, const std::vector<std::string>& arguments,
              const Environment& environment = {});
  // Closes the peer's input, which asks a peer that reads it to end, and kills the peer if it has
  // not ended a second later.
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // All the bytes to the peer's input; false when the peer no longer reads it.
  bool write(const void* data, std::size_t size);
  bool write(char byte) { return write(&byte, 1); }
  // Exactly size bytes of the peer's output; false when it ends or the time-out passes first.
  bool readExactly(void* into, std::size_t size, int timeoutMs = kNoTimeout);
  bool read(char& byte, int timeoutMs = kNoTimeout) { return readExactly(&byte, 1, timeoutMs); }
  // The next line of the peer's output without its line end (LF or CR LF); empty when the output
  // ends or the time-out passes first.
  std::string readLine(int timeoutMs = 10'000);

  // A peer that reads its input sees it end.
  void closeInput();
  // Ends the peer at once, wherever it is, as a crash would (SIGKILL; on Windows
  // TerminateProcess): it cleans nothing up.
  void killNow();
  // Waits for the peer to end: its exit code, or -1 when a signal or killNow ended it.
  int wait();

 private:
  // Appends what the peer wrote next to buffered_; false at the end of its output or after the
  // deadline, a time of nowMs (or kNoTimeout).
  bool fill(long long deadlineMs);
  static long long nowMs();
  static long long deadlineAfter(int timeoutMs);

  int exitCode_ = -1;
  std::string buffered_;
#ifdef _WIN32
  void* process_ = nullptr;  // HANDLEs, without <windows.h> in every test
  void* input_ = nullptr;
  void* output_ = nullptr;
  void* outputReady_ = nullptr;  // the event of a read of output_, which is overlapped
  bool killed_ = false;
#else
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
#endif
};

}  // namespace Vel::TestSupport
