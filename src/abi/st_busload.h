#pragma once

#include <cstddef>
#include <cstdint>

struct st_busload {
  uint32_t intervall;
  uint32_t standardFrameCounter;
  uint32_t standardFrameByteCounter;
  uint32_t extendedFrameCounter;
  uint32_t extendedFrameByteCounter;
  uint32_t reserved20;
  double objectTime;
  uint32_t load;
  uint32_t reserved36;
};

static_assert(sizeof(st_busload) == 40);
static_assert(offsetof(st_busload, intervall) == 0);
static_assert(offsetof(st_busload, standardFrameCounter) == 4);
static_assert(offsetof(st_busload, standardFrameByteCounter) == 8);
static_assert(offsetof(st_busload, extendedFrameCounter) == 12);
static_assert(offsetof(st_busload, extendedFrameByteCounter) == 16);
static_assert(offsetof(st_busload, reserved20) == 20);
static_assert(offsetof(st_busload, objectTime) == 24);
static_assert(offsetof(st_busload, load) == 32);
static_assert(offsetof(st_busload, reserved36) == 36);
