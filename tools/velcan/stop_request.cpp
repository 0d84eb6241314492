#include "stop_request.h"

#include <atomic>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velcan {
namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32

// How long the handler of a closing window holds the process up: longer than the few seconds
// Windows grants before it ends the process itself.
constexpr DWORD kCloseHoldMs = 10'000;

// The console calls this on a thread of its own. Ctrl-C, Ctrl-Break and the console window
// closing all ask the stop that Ctrl-C asks on POSIX; the command's loop sees it within its
// poll interval. For a closing window, Windows ends the process as soon as the handler
// returns, so the handler waits instead: the command writes its summary and its log and ends
// the process, or Windows does when its grace runs out.
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_stop.store(true);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      g_stop.store(true);
      Sleep(kCloseHoldMs);
      return TRUE;
    default:
      return FALSE;  // logoff and shutdown: the default, which ends the process
  }
}

#else

extern "C" void onStopSignal(int /*signal*/) { g_stop.store(true); }

#endif

}  // namespace

void installStopHandlers() {
#ifdef _WIN32
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);
#endif
}

bool stopRequested() { return g_stop.load(); }

}  // namespace velcan
