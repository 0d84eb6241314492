#pragma once

#include <cstdint>

#include "abi/fd_lengths.h"
#include "abi/st_canmsgfd.h"

// What makes an st_canmsgfd a frame that can be sent, stated once for the library, which
// refuses a batch before any of it reaches the driver, and for the drivers, which answer a
// caller of the export alike.
namespace Vel::Abi {

// An FD frame: an FD length, no remote flag, and a handle in FD mode. A classic frame: at most
// 8 data bytes and no bit-rate switch. ESI is the receiver's to see and is ignored on sending;
// an unnamed flag bit makes the record no frame. The identifier's range is the driver's check.
constexpr bool fdRecordSendable(const st_canmsgfd& frame, bool fdMode) {
  if ((frame.flags & ~kCanFdKnownFlags) != 0) {
    return false;
  }
  if ((frame.flags & e_CANFD_FD) != 0) {
    return fdMode && (frame.flags & e_CANFD_REMOTE) == 0 && isFdLength(frame.len);
  }
  return (frame.flags & e_CANFD_BRS) == 0 && frame.len <= kClassicMaxLength;
}

}  // namespace Vel::Abi
