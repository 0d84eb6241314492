#include "stop_request.h"

#include <atomic>
#include <csignal>

namespace velcan {
namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onStopSignal(int /*signal*/) { g_stop.store(true); }

}  // namespace

void installStopHandlers() {
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
}

bool stopRequested() { return g_stop.load(); }

}  // namespace velcan
