#include "bus_lock.h"

#include "handles.h"
#include "kit/status.h"

namespace Vel::Sim {

BusLock::BusLock(BusMemory& bus) : bus_(bus) { status_ = relock(); }

BusLock::~BusLock() { unlock(); }

void BusLock::unlock() {
  if (held_) {
    held_ = false;
    Platform::unlock(bus_.header.lock);
  }
}

int32_t BusLock::relock() {
  if (held_) {
    return CAN_SUCCESS;
  }
  const Platform::LockResult result = Platform::lock(bus_.header.lock);
  if (result == Platform::LockResult::kOwnerDied) {
    repairAfterOwnerDeath(bus_);
    Platform::markConsistent(bus_.header.lock);
  } else if (result != Platform::LockResult::kLocked) {
    status_ = CAN_GET_MUTEX_FAILED;
    return status_;
  }
  held_ = true;
  status_ = CAN_SUCCESS;
  return status_;
}

}  // namespace Vel::Sim
