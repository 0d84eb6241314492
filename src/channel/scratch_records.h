#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "abi/st_canmsg.h"

namespace Vel::Channel {

// Checked before the byte count is formed, so a large count never wraps into a small buffer on
// a 32-bit host.
template <typename Record = st_canmsg>
bool recordsFit(std::size_t count) {
  return count <= SIZE_MAX / sizeof(Record);
}

// Room for one batch of received messages, zero-filled so that no record the driver leaves
// unwritten is ever read as a message. Null when the memory cannot be had.
template <typename Record = st_canmsg>
std::unique_ptr<Record[]> allocateRecords(std::size_t count) {
  if (!recordsFit<Record>(count)) {
    return nullptr;
  }
  return std::unique_ptr<Record[]>(new (std::nothrow) Record[count]());
}

// Room for one batch of messages to send: not cleared, since the conversion writes every byte
// of every record before the driver sees it. Null when the memory cannot be had.
template <typename Record = st_canmsg>
std::unique_ptr<Record[]> allocateRecordsToFill(std::size_t count) {
  if (!recordsFit<Record>(count)) {
    return nullptr;
  }
  return std::unique_ptr<Record[]>(new (std::nothrow) Record[count]);
}

}  // namespace Vel::Channel
