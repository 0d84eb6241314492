#include "peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace Vel::TestSupport {

namespace {

constexpr int kGraceMs = 1000;

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// The environment the peer starts with: this process's, with the given variables set on top.
// Made before the fork, as the child may call nothing that allocates before it execs.
std::vector<std::string> peerEnvironment(const PeerProcess::Environment& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool overridden = false;
    for (const auto& [name, value] : overrides) {
      overridden = overridden || (text.size() > name.size() && text.starts_with(name) &&
                                  text[name.size()] == '=');
    }
    if (!overridden) {
      entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : overrides) {
    entries.push_back(name);
    entries.back().append("=").append(value);
  }
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// A write to a peer that has ended must fail as a write, not end this process by SIGPIPE; the
// programs that start peers have no other use for the signal. The peer gets the default back, as
// an ignored signal would stay ignored across exec.
void ignoreBrokenPipes() {
  static const bool ignored = [] {
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
}

// fd as the standard descriptor target, open across exec. A pipe end may already be that
// descriptor when this process has it closed, and dup2 onto itself would keep close-on-exec.
bool becomeStandard(int fd, int target) {
  return fd == target ? fcntl(fd, F_SETFD, 0) == 0 : dup2(fd, target) == target;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void runPeer(int input, int output, int execError, char* const* argv,
                          char* const* envp) {
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &defaultAction, nullptr);
  if (becomeStandard(input, STDIN_FILENO) && becomeStandard(output, STDOUT_FILENO)) {
    execve(argv[0], argv, envp);
  }
  const int error = errno;
  [[maybe_unused]] const ssize_t reported = ::write(execError, &error, sizeof error);
  _exit(127);
}

}  // namespace

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const Environment& environment) {
  ignoreBrokenPipes();
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envStrings = peerEnvironment(environment);
  const std::vector<char*> argv = pointersTo(argvStrings);
  const std::vector<char*> envp = pointersTo(envStrings);

  int toPeer[2] = {-1, -1};
  int fromPeer[2] = {-1, -1};
  int execError[2] = {-1, -1};
  if (pipe2(toPeer, O_CLOEXEC) != 0 || pipe2(fromPeer, O_CLOEXEC) != 0 ||
      pipe2(execError, O_CLOEXEC) != 0) {
    const int error = errno;
    for (const int fd : {toPeer[0], toPeer[1], fromPeer[0], fromPeer[1]}) {
      if (fd >= 0) close(fd);
    }
    fail("pipe2", error);
  }
  pid_ = fork();
  if (pid_ == 0) {
    runPeer(toPeer[0], fromPeer[1], execError[1], argv.data(), envp.data());
  }
  const int forkError = errno;
  close(toPeer[0]);
  close(fromPeer[1]);
  close(execError[1]);
  input_ = toPeer[1];
  output_ = fromPeer[0];
  if (pid_ < 0) {
    close(execError[0]);
    closeInput();
    close(output_);
    fail("fork", forkError);
  }
  // Only a failed exec writes here; a successful one closes the pipe.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(execError[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(execError[0]);
  if (got == sizeof error) {
    wait();
    closeInput();
    close(output_);
    fail("cannot run " + program, error);
  }
}

PeerProcess::~PeerProcess() {
  closeInput();
  if (pid_ > 0) {
    const long long deadline = nowMs() + kGraceMs;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && nowMs() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ended == 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (output_ >= 0) {
    close(output_);
  }
}

bool PeerProcess::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (input_ < 0) {
      return false;
    }
    const ssize_t put = ::write(input_, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool PeerProcess::fill(long long deadlineMs) {
  if (output_ < 0) {
    return false;
  }
  // Without a time-out the read alone waits: a poll first would add a system call to every
  // answer, which the benchmarks would count.
  if (deadlineMs != kNoTimeout) {
    pollfd ready{output_, POLLIN, 0};
    int polled = 0;
    do {
      const long long left = deadlineMs - nowMs();
      polled = left > 0 ? poll(&ready, 1, static_cast<int>(left)) : 0;
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0) {
      return false;
    }
  }
  char chunk[256];
  ssize_t got = 0;
  do {
    got = ::read(output_, chunk, sizeof chunk);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    return false;
  }
  buffered_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

void PeerProcess::closeInput() {
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
}

void PeerProcess::killNow() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
  }
}

int PeerProcess::wait() {
  if (pid_ > 0) {
    int status = 0;
    pid_t waited = 0;
    do {
      waited = waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    pid_ = -1;
    exitCode_ = waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return exitCode_;
}

}  // namespace Vel::TestSupport
