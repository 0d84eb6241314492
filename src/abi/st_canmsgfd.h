#pragma once

#include <cstddef>
#include <cstdint>

// One CAN or CAN FD frame as the FD entry points exchange it: 76 bytes, host byte order, the
// same layout on 32- and 64-bit hosts. Classic frames travel in it too, so that one read returns
// both kinds in the order the bus carried them.
struct st_canmsgfd {
  uint32_t id;
  uint8_t len;       // data bytes: 0-8, 12, 16, 20, 24, 32, 48 or 64 for an FD frame, 0-8 else
  uint8_t flags;     // st_canmsgfd_flags; bits not named there are 0
  uint8_t msgLost;   // as in st_canmsg
  uint8_t reserved;  // 0 both ways
  uint8_t data[64];
  uint32_t tstamp;  // µs, as st_canmsg's
};

// The bits of st_canmsgfd::flags.
enum st_canmsgfd_flags : uint8_t {
  e_CANFD_EXTENDED = 0x01,  // 29-bit identifier
  e_CANFD_REMOTE = 0x02,    // remote frame (classic frames only)
  e_CANFD_FD = 0x04,        // FD frame (FDF bit recessive)
  e_CANFD_BRS = 0x08,       // data phase at the data bit rate (FD frames only)
  e_CANFD_ESI = 0x10,       // error state indicator, set by the receiving driver only
};

// Every bit a driver may find set; one beyond these makes the record invalid.
inline constexpr uint8_t kCanFdKnownFlags =
    e_CANFD_EXTENDED | e_CANFD_REMOTE | e_CANFD_FD | e_CANFD_BRS | e_CANFD_ESI;

static_assert(sizeof(st_canmsgfd) == 76);
static_assert(alignof(st_canmsgfd) == 4);
static_assert(offsetof(st_canmsgfd, id) == 0);
static_assert(offsetof(st_canmsgfd, len) == 4);
static_assert(offsetof(st_canmsgfd, flags) == 5);
static_assert(offsetof(st_canmsgfd, msgLost) == 6);
static_assert(offsetof(st_canmsgfd, reserved) == 7);
static_assert(offsetof(st_canmsgfd, data) == 8);
static_assert(offsetof(st_canmsgfd, tstamp) == 72);
