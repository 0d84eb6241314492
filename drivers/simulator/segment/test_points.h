#pragma once

#include <cstdint>

#include "platform/platform.h"

// Points inside the bus lock where a test build can stop a process, to show that whatever it
// leaves half done is repaired. Builds without VELSIM_TEST_HOOKS (the simulator itself) have
// none: testPoint() is empty and costs nothing.
namespace Vel::Sim {

enum class TestPoint {
  kLockTaken,       // the lock is taken and any repair is done
  kRegroupingNets,  // one net's set of joined nets is written, others may not be yet
  kFrameWritten,    // a frame is written onto a ring, not yet committed
  kFrameCommitted,  // a frame is committed on one net of its bus, not yet on all
  kHandleOpening,   // a slot is being filled
  kHandleClosing,   // a slot is freed, its net's tallies not yet updated
  kRepairing,       // halfway through a repair
};

#if defined(VELSIM_TEST_HOOKS)
using TestHook = void (*)(TestPoint);
// The hook every test point calls from now on in this process; null for none.
void setTestHook(TestHook hook);
void testPoint(TestPoint point);
// How long a bus lock waits for a holder that does not let go; a test shortens it.
void setBusLockPatience(uint64_t patienceUs);
uint64_t busLockPatience();
#else
inline void testPoint(TestPoint) {}
inline uint64_t busLockPatience() { return Platform::kLockPatienceUs; }
#endif

}  // namespace Vel::Sim
