#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "types/st_canmsg.h"

namespace Vel::Channel {

// Room for one batch of messages, zero-filled so that no record the driver leaves unwritten is
// ever read as a message. Null when the memory cannot be had. The byte count is checked before
// it is formed, so a large count never wraps into a small buffer on a 32-bit host.
inline std::unique_ptr<st_canmsg[]> allocateRecords(std::size_t count) {
  if (count > SIZE_MAX / sizeof(st_canmsg)) {
    return nullptr;
  }
  return std::unique_ptr<st_canmsg[]>(new (std::nothrow) st_canmsg[count]());
}

}  // namespace Vel::Channel
