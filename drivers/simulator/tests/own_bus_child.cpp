/*
 * Forks test bodies into child processes and turns the way each child ended into a value the test
 * can check. runOnOwnBus joins parent and child by two pipes, one for the body's returned text and
 * one for standard error, and collects the exit status after reading both to their end. runChild
 * hands back a bare number instead.
 */
#include "own_bus_child.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "shared_test_bus.h"

namespace Vel::Sim {

namespace {

// Everything the pipe holds until its writer has closed it.
std::string drain(int fd) {
  std::string text;
  char chunk[512];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) {
      return text;
    }
    text.append(chunk, static_cast<size_t>(got));
  }
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) {
      return;
    }
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace

// Text on standard error does not spoil an "ok"; it is only added to a failure. Exit code 0 with
// the failure "no frame" gives "exited with 0: no frame".
std::string ChildEnd::verdict() const {
  if (exited && code == 0 && failure.empty()) {
    return "ok";
  }
  std::string what = exited              ? "exited with " + std::to_string(code)
                     : signal == SIGALRM ? std::string("hung")
                                         : "killed by signal " + std::to_string(signal);
  if (!failure.empty()) {
    what += ": " + failure;
  }
  if (!errors.empty()) {
    what += " (stderr: " + errors + ")";
  }
  return what;
}

ChildEnd runOnOwnBus(const std::function<std::string()>& body, unsigned timeLimitSeconds) {
  int report[2];
  int errors[2];
  if (pipe(report) != 0 || pipe(errors) != 0) {
    return {false, -1, 0, "no pipe", ""};
  }
  // The bus and all it leaves go with the directory, however the child ends.
  const TestObjectDirectory directory;
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    close(errors[0]);
    dup2(errors[1], STDERR_FILENO);
    close(errors[1]);
    alarm(timeLimitSeconds);
    setenv("VELSIM_DIR", directory.path().c_str(), 1);
    setenv("VELSIM_INSTANCE", "unit", 1);
    const std::string failure = body();
    writeAll(report[1], failure);
    close(report[1]);
    // _exit runs no destructors, so the child's copy of `directory` leaves the removal to the
    // parent.
    _exit(0);
  }
  // The parent's write ends must go first: drain sees the end of a pipe only once no process holds
  // it open for writing.
  close(report[1]);
  close(errors[1]);
  ChildEnd end;
  end.failure = drain(report[0]);
  end.errors = drain(errors[0]);
  close(report[0]);
  close(errors[0]);
  int status = 0;
  waitpid(child, &status, 0);
  end.exited = WIFEXITED(status);
  end.code = end.exited ? WEXITSTATUS(status) : -1;
  end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return end;
}

int runChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A signal comes back negated: a child killed by SIGKILL gives -9, which no exit status from 0
  // to 255 can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace Vel::Sim
