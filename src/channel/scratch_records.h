#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "abi/st_canmsg.h"

namespace Vel::Channel {

// Checked before the byte count is formed, so a large count never wraps into a small buffer on
// a 32-bit host.
inline bool recordsFit(std::size_t count) { return count <= SIZE_MAX / sizeof(st_canmsg); }

// Room for one batch of received messages, zero-filled so that no record the driver leaves
// unwritten is ever read as a message. Null when the memory cannot be had.
inline std::unique_ptr<st_canmsg[]> allocateRecords(std::size_t count) {
  if (!recordsFit(count)) {
    return nullptr;
  }
  return std::unique_ptr<st_canmsg[]>(new (std::nothrow) st_canmsg[count]());
}

// Room for one batch of messages to send: not cleared, since the conversion writes every byte
// of every record before the driver sees it. Null when the memory cannot be had.
inline std::unique_ptr<st_canmsg[]> allocateRecordsToFill(std::size_t count) {
  if (!recordsFit(count)) {
    return nullptr;
  }
  return std::unique_ptr<st_canmsg[]>(new (std::nothrow) st_canmsg[count]);
}

}  // namespace Vel::Channel
