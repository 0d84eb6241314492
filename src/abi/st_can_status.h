#pragma once

#include <cstddef>
#include <cstdint>

struct st_can_status {
  uint16_t hwRev;
  uint16_t fwRev;
  uint16_t driverRevision;
  uint16_t dllRevision;
  uint32_t boardStatus;
  uint8_t boardId;
  uint8_t reserved13;
  uint16_t busOffCounter;
  uint16_t errorFlag;
  uint16_t errorFrameCounter;
  uint16_t netCounter;
  uint8_t reserved22[2];
  int32_t baud;
  uint32_t epldRev;
};

static_assert(sizeof(st_can_status) == 32);
static_assert(offsetof(st_can_status, hwRev) == 0);
static_assert(offsetof(st_can_status, fwRev) == 2);
static_assert(offsetof(st_can_status, driverRevision) == 4);
static_assert(offsetof(st_can_status, dllRevision) == 6);
static_assert(offsetof(st_can_status, boardStatus) == 8);
static_assert(offsetof(st_can_status, boardId) == 12);
static_assert(offsetof(st_can_status, reserved13) == 13);
static_assert(offsetof(st_can_status, busOffCounter) == 14);
static_assert(offsetof(st_can_status, errorFlag) == 16);
static_assert(offsetof(st_can_status, errorFrameCounter) == 18);
static_assert(offsetof(st_can_status, netCounter) == 20);
static_assert(offsetof(st_can_status, reserved22) == 22);
static_assert(offsetof(st_can_status, baud) == 24);
static_assert(offsetof(st_can_status, epldRev) == 28);
