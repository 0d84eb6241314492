/*
 * Runs each role in a forked child and tracks it by pid until waitpid has reaped it. While the
 * storm runs, an ended or killed child is replaced at once through start(); finish() then collects
 * the children without replacing them, and the destructor kills whatever is left.
 */
#include "crew.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace Vel::Sim {

Crew::~Crew() {
  for (Role& role : roles_) {
    // finish() leaves -1 here, and kill(-1) would signal every process the user may reach.
    if (role.pid > 0) {
      ::kill(role.pid, SIGKILL);
      waitpid(role.pid, nullptr, 0);
    }
  }
}

int Crew::add(std::string name, Body body) {
  roles_.push_back({std::move(name), std::move(body)});
  start(roles_.back());
  return static_cast<int>(roles_.size()) - 1;
}

void Crew::start(Role& role) {
  ++role.incarnation;
  const int incarnation = role.incarnation;
  role.pid = fork();
  if (role.pid == 0) {
    // _exit keeps the child from returning into the parent's code or flushing stdio buffers copied
    // by fork.
    _exit(role.body(incarnation));
  }
}

std::string Crew::howItEnded(int status) {
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status) == 0 ? "" : "exited with " + std::to_string(WEXITSTATUS(status));
  }
  return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "stopped";
}

bool Crew::kill(int roleIndex, Death& died) {
  Role& role = roles_[static_cast<size_t>(roleIndex)];
  int status = 0;
  // With WNOHANG, 0 means still running; the pid means it ended and is now reaped.
  if (waitpid(role.pid, &status, WNOHANG) == role.pid) {
    died = {roleIndex, WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, howItEnded(status)};
    start(role);
    return false;
  }
  ::kill(role.pid, SIGKILL);
  waitpid(role.pid, &status, 0);
  start(role);
  return true;
}

std::vector<Crew::Death> Crew::reapAndRestart() {
  std::vector<Death> deaths;
  for (size_t i = 0; i < roles_.size(); ++i) {
    int status = 0;
    if (waitpid(roles_[i].pid, &status, WNOHANG) == roles_[i].pid) {
      deaths.push_back({static_cast<int>(i), WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
                        howItEnded(status)});
      start(roles_[i]);
    }
  }
  return deaths;
}

std::vector<Crew::Death> Crew::finish(int timeLimitMs) {
  std::vector<Death> failures;
  // One deadline for all roles: of 2000 ms, a first role taking 1500 leaves 500 for the rest.
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
  for (size_t i = 0; i < roles_.size(); ++i) {
    Role& role = roles_[i];
    int status = 0;
    while (waitpid(role.pid, &status, WNOHANG) != role.pid) {
      if (std::chrono::steady_clock::now() >= giveUpAt) {
        ::kill(role.pid, SIGKILL);
        waitpid(role.pid, &status, 0);
        failures.push_back({static_cast<int>(i), false, "did not end in time"});
        // The failure is already recorded; 0 makes howItEnded() return empty, so it is not
        // reported twice.
        status = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    role.pid = -1;
    if (const std::string how = howItEnded(status); !how.empty()) {
      failures.push_back(
          {static_cast<int>(i), WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, how});
    }
  }
  return failures;
}

}  // namespace Vel::Sim
