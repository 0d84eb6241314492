#pragma once

#include <functional>
#include <string>

// A test body run in a forked child on a bus of its own, in a directory of its own that goes
// when the child has ended. A body that crashes or hangs ends the child alone, and the test
// sees how it ended.
namespace Vel::Sim {

struct ChildEnd {
  bool exited = false;
  int code = -1;        // when exited
  int signal = 0;       // when killed; SIGALRM after the time limit
  std::string failure;  // what the body reported; empty when all went well
  std::string errors;   // what the child wrote to standard error

  // "ok", or how the child failed.
  std::string verdict() const;
};

// The body returns what went wrong, or nothing. It must not have attached the bus before:
// the child attaches its own.
ChildEnd runOnOwnBus(const std::function<std::string()>& body, unsigned timeLimitSeconds = 10);

// Runs `body` in a child process (the same bus as the caller's) and waits for it.
int runChild(const std::function<int()>& body);

}  // namespace Vel::Sim
