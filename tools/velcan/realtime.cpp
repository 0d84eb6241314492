#include "realtime.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace velcan {

std::string requestRealtimeScheduling() {
#ifdef _WIN32
  if (SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) == 0) {
    return "SetThreadPriority failed with error " + std::to_string(GetLastError());
  }
  return {};
#else
  sched_param parameter{};
  parameter.sched_priority = sched_get_priority_min(SCHED_FIFO);
  if (sched_setscheduler(0, SCHED_FIFO, &parameter) != 0) {
    return std::strerror(errno);
  }
  return {};
#endif
}

}  // namespace velcan
