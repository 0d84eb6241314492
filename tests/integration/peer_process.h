#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace Vel::SimTest {

struct PeerOptions {
  // A program and its arguments that run the peer, as `unshare -p -f` does; none: run directly.
  std::vector<std::string> launcher = {};
  // Pipe the peer's standard error back too (errorOutput); otherwise it shares this process's.
  bool captureErrors = false;
};

// The test peer (vel_sim_peer) run as a process of its own, its standard output piped back.
// It inherits this process's environment, so it works on the same bus unless told otherwise.
class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& arguments,
              const std::vector<std::pair<std::string, std::string>>& environment = {},
              const PeerOptions& options = {});
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The next line the peer wrote, without its newline; empty after the time-out or its end.
  std::string readLine(int timeoutMs = 10'000);
  void kill(int signal);
  // The exit code, or -1 when it did not exit normally.
  int wait();
  // Everything the peer wrote to its standard error, when captured; call after wait.
  std::string errorOutput();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string buffered_;
};

}  // namespace Vel::SimTest
