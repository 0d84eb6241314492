#include "peer_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace VelBench::Peer {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::to_string(errno));
}

void keepAcrossExec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC); }

}  // namespace

PeerProcess::PeerProcess(const char* program) {
  int commands[2];
  int answers[2];
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
    fail("pipe2");
  }
  pid_ = fork();
  if (pid_ < 0) {
    fail("fork");
  }
  if (pid_ == 0) {
    // Exec the program again, so that the peer loads the library and the driver afresh
    // instead of inheriting the parent's state of them.
    keepAcrossExec(commands[0]);
    keepAcrossExec(answers[1]);
    const std::string commandFd = std::to_string(commands[0]);
    const std::string answerFd = std::to_string(answers[1]);
    execl("/proc/self/exe", program, kPeerFlag, commandFd.c_str(), answerFd.c_str(), nullptr);
    _exit(127);
  }
  close(commands[0]);
  close(answers[1]);
  commandFd_ = commands[1];
  answerFd_ = answers[0];
  char answer = 0;
  if (!read(answer) || answer != kReady) {
    throw std::runtime_error("the peer process could not open its channel");
  }
}

PeerProcess::~PeerProcess() {
  write(kQuit);
  close(commandFd_);
  close(answerFd_);
  int status = 0;
  waitpid(pid_, &status, 0);
}

bool PeerProcess::write(char byte) { return ::write(commandFd_, &byte, 1) == 1; }

bool PeerProcess::read(char& byte) { return readExactly(&byte, 1); }

bool PeerProcess::readExactly(void* into, std::size_t size) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = ::read(answerFd_, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace VelBench::Peer
