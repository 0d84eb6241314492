/*
 * Starts programs with their output on pipes, reads those pipes with a time limit, and watches the
 * kernel's receive list to learn when such a program has bound its socket. A test takes
 * OpenReceivers first, starts the program, then calls AwaitNewReceiver with that count before it
 * writes frames. Output is read one byte at a time, so nothing beyond the requested line is
 * consumed.
 */
#include "guest_peers.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace guest {

ChildProcess::ChildProcess(std::vector<std::string> arguments) {
  int out[2];
  int err[2];
  if (pipe(out) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  if (pipe(err) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  // Once duplicated onto standard output and error, the child needs none of the original pipe
  // ends.
  for (int end : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, end);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // posix_spawnp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or reading would never meet the end of the stream after
  // the child exits.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (failed != 0) {
    pid_ = -1;
    error_ = "cannot start " + arguments[0] + ": " + std::strerror(failed);
  }
}

ChildProcess::~ChildProcess() {
  // The check matters: kill with -1 would signal every process it may reach. Wait then reaps the
  // child so that no zombie stays.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    Wait();
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

ChildProcess::Read ChildProcess::ReadByte(Stream stream, char& byte) {
  const int fd = stream == Stream::kOut ? out_ : err_;
  pollfd ready{fd, POLLIN, 0};
  // The limit applies to each byte, not to a whole line. A closed pipe also wakes poll, and read
  // then returns 0, which becomes kEnd.
  if (poll(&ready, 1, kReadTimeoutMs) != 1) return Read::kTimedOut;
  return read(fd, &byte, 1) == 1 ? Read::kByte : Read::kEnd;
}

void ChildProcess::ReadLine(Stream stream, std::string& line) {
  line.clear();
  for (char byte = 0;;) {
    const Read read = ReadByte(stream, byte);
    ASSERT_NE(read, Read::kTimedOut) << "no line within " << kReadTimeoutMs << " ms: " << line;
    ASSERT_NE(read, Read::kEnd) << "the stream ended: " << line;
    if (byte == '\n') return;
    line += byte;
  }
}

void ChildProcess::ReadToEnd(Stream stream, std::string& text) {
  text.clear();
  for (char byte = 0;;) {
    const Read read = ReadByte(stream, byte);
    ASSERT_NE(read, Read::kTimedOut) << "stalled for " << kReadTimeoutMs << " ms: " << text;
    if (read == Read::kEnd) return;
    text += byte;
  }
}

int ChildProcess::Wait() {
  int status = 0;
  const pid_t reaped = waitpid(pid_, &status, 0);
  // Marks the child as reaped, so the destructor does not signal a process number that may have
  // been reused.
  pid_ = -1;
  return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int OpenReceivers(const std::string& interface) {
  std::ifstream list("/proc/net/can/rcvlist_all");
  int count = 0;
  for (std::string line; std::getline(list, line);) {
    std::istringstream words(line);
    std::string first;
    // Compares the whole first word, so vcan1 does not count a line for vcan10. If the list cannot
    // be opened, the count stays 0.
    if (words >> first && first == interface) ++count;
  }
  return count;
}

void AwaitNewReceiver(const std::string& interface, int before) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  while (OpenReceivers(interface) <= before) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "no new socket bound to " << interface << " within " << kReadTimeoutMs << " ms";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string LoggedFrame(const std::string& line, const std::string& interface) {
  const std::string marker = ") " + interface + " ";
  const auto at = line.find(marker);
  // Returned as text rather than failing here, so the caller's comparison shows the offending
  // line.
  if (at == std::string::npos) return "unexpected line: " + line;
  return line.substr(at + marker.size());
}

}  // namespace guest
