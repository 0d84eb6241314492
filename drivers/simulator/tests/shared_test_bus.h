#pragma once

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "segment/segment.h"

namespace Vel::Sim {

// A bus in anonymous shared memory: forked children work on the same bus as their parent,
// just as processes that open the named one do.
class SharedTestBus {
 public:
  SharedTestBus() {
    void* memory =
        mmap(nullptr, sizeof(BusMemory), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      std::abort();
    }
    bus_ = static_cast<BusMemory*>(memory);
    if (!initializeBus(*bus_, false)) {
      std::abort();
    }
  }
  ~SharedTestBus() { munmap(bus_, sizeof(BusMemory)); }
  SharedTestBus(const SharedTestBus&) = delete;
  SharedTestBus& operator=(const SharedTestBus&) = delete;

  BusMemory& bus() { return *bus_; }

 private:
  BusMemory* bus_;
};

// Runs `child` in a forked process and returns its exit status (-1 when it did not exit).
inline int runInChild(const std::function<int()>& child) {
  const pid_t pid = fork();
  if (pid == 0) {
    _exit(child());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace Vel::Sim
