#pragma once

#include <cstdint>

#include "bus_layout.h"

namespace Vel::Sim {

// Holds the bus lock for a scope. A process that died holding it leaves it to the next
// locker, which repairs what the dead one may have left half done before going
// on. Only a lock that cannot be recovered at all makes status() CAN_GET_MUTEX_FAILED.
class BusLock {
 public:
  explicit BusLock(BusMemory& bus);
  ~BusLock();
  BusLock(const BusLock&) = delete;
  BusLock& operator=(const BusLock&) = delete;

  int32_t status() const { return status_; }
  // For waiting: give the bus up and take it again.
  void unlock();
  int32_t relock();

 private:
  BusMemory& bus_;
  bool held_ = false;
  int32_t status_ = 0;
};

}  // namespace Vel::Sim
