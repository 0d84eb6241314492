/*
 * Forks and executes a program whose standard output, and standard error on request, come back
 * through pipes. A failed pipe leaves pid_ and both descriptors at -1, which the other methods
 * test before using them. readLine cuts lines out of buffered_, where bytes past a newline stay
 * for the next call. wait reaps the child and resets pid_, after which kill and the destructor
 * send no signal.
 */
#include "peer_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace Vel::SimTest {

PeerProcess::PeerProcess(const std::vector<std::string>& arguments,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         const PeerOptions& options) {
  int outputEnds[2] = {-1, -1};
  int errorEnds[2] = {-1, -1};
  if (pipe(outputEnds) != 0 || (options.captureErrors && pipe(errorEnds) != 0)) {
    return;
  }
  std::vector<std::string> words = options.launcher;
  words.push_back(VEL_SIM_PEER_PATH);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(outputEnds[1], STDOUT_FILENO);
    if (options.captureErrors) {
      dup2(errorEnds[1], STDERR_FILENO);
    }
    for (const int end : {outputEnds[0], outputEnds[1], errorEnds[0], errorEnds[1]}) {
      if (end >= 0) {
        close(end);
      }
    }
    for (const auto& [name, value] : environment) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and buffered output copied
    // from the parent, and wait then gives 127.
    _exit(127);
  }
  // With this write end still open here, read would never see the end of the child's output.
  close(outputEnds[1]);
  output_ = outputEnds[0];
  if (options.captureErrors) {
    close(errorEnds[1]);
    errors_ = errorEnds[0];
  }
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  for (const int end : {output_, errors_}) {
    if (end >= 0) {
      close(end);
    }
  }
}

std::string PeerProcess::readLine(int timeoutMs) {
  for (;;) {
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    pollfd ready{output_, POLLIN, 0};
    // The time-out counts for each poll, so a line that arrives in pieces can take longer in all.
    if (output_ < 0 || poll(&ready, 1, timeoutMs) <= 0) {
      return {};
    }
    char chunk[256];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) {
      return {};
    }
    buffered_.append(chunk, static_cast<size_t>(got));
  }
}

void PeerProcess::kill(int signal) {
  if (pid_ > 0) {
    ::kill(pid_, signal);
  }
}

int PeerProcess::wait() {
  if (pid_ <= 0) {
    return -1;
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PeerProcess::errorOutput() {
  std::string all;
  char chunk[256];
  ssize_t got = 0;
  while (errors_ >= 0 && (got = read(errors_, chunk, sizeof chunk)) > 0) {
    all.append(chunk, static_cast<size_t>(got));
  }
  return all;
}

}  // namespace Vel::SimTest
