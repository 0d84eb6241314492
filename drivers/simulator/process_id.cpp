#include "process_id.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace Vel::Sim {

namespace {

std::atomic<int32_t> cachedPid{0};

void forgetPid() { cachedPid.store(0, std::memory_order_relaxed); }

}  // namespace

int32_t currentPid() {
  int32_t pid = cachedPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    static const bool registered = [] {
      return pthread_atfork(nullptr, nullptr, forgetPid) == 0;
    }();
    static_cast<void>(registered);
    pid = static_cast<int32_t>(getpid());
    cachedPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

}  // namespace Vel::Sim
