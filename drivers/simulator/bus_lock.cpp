#include "bus_lock.h"

#include <cerrno>

#include "handles.h"
#include "kit/status.h"

namespace Vel::Sim {

BusLock::BusLock(BusMemory& bus) : bus_(bus) { status_ = relock(); }

BusLock::~BusLock() { unlock(); }

void BusLock::unlock() {
  if (held_) {
    held_ = false;
    pthread_mutex_unlock(&bus_.header.mutex);
  }
}

int32_t BusLock::relock() {
  if (held_) {
    return Status::kSuccess;
  }
  const int result = pthread_mutex_lock(&bus_.header.mutex);
  if (result == EOWNERDEAD) {
    repairAfterOwnerDeath(bus_);
    pthread_mutex_consistent(&bus_.header.mutex);
  } else if (result != 0) {
    status_ = Status::kGetMutexFailed;
    return status_;
  }
  held_ = true;
  status_ = Status::kSuccess;
  return status_;
}

}  // namespace Vel::Sim
