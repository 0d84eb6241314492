/*
 * Holds one hook and one lock patience per process, as atomics, so one thread can set them while
 * others read.
 */
#include "segment/test_points.h"

#include <atomic>

namespace Vel::Sim {

namespace {
std::atomic<TestHook> installed{nullptr};
std::atomic<uint64_t> patience{Platform::kLockPatienceUs};
}  // namespace

void setTestHook(TestHook hook) { installed.store(hook, std::memory_order_release); }

void setBusLockPatience(uint64_t patienceUs) {
  patience.store(patienceUs, std::memory_order_relaxed);
}

uint64_t busLockPatience() { return patience.load(std::memory_order_relaxed); }

void testPoint(TestPoint point) {
  // A single load serves both check and call, so clearing the hook in between cannot cause a null
  // call.
  if (TestHook hook = installed.load(std::memory_order_acquire); hook != nullptr) {
    hook(point);
  }
}

}  // namespace Vel::Sim
