#pragma once

#include <cstddef>
#include <cstdint>

// One CAN message as the driver exchanges it: 20 bytes, host byte order, arrays back to back.
struct st_canmsg {
  uint32_t id;
  uint8_t len;
  uint8_t msgLost;
  uint8_t extended;
  uint8_t remote;  // K-Line frames carry their flag byte here
  uint8_t data[8];
  uint32_t tstamp;
};

static_assert(sizeof(st_canmsg) == 20);
static_assert(offsetof(st_canmsg, id) == 0);
static_assert(offsetof(st_canmsg, len) == 4);
static_assert(offsetof(st_canmsg, msgLost) == 5);
static_assert(offsetof(st_canmsg, extended) == 6);
static_assert(offsetof(st_canmsg, remote) == 7);
static_assert(offsetof(st_canmsg, data) == 8);
static_assert(offsetof(st_canmsg, tstamp) == 16);
