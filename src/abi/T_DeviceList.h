#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kDeviceNameBytes = 20;

struct T_DeviceList {
  uint32_t netNumber;
  char name[kDeviceNameBytes];  // zero-terminated unless all 20 bytes are used
  uint32_t status;
  uint32_t features;
  int32_t reserved[18];
};

static_assert(sizeof(T_DeviceList) == 104);
static_assert(offsetof(T_DeviceList, netNumber) == 0);
static_assert(offsetof(T_DeviceList, name) == 4);
static_assert(offsetof(T_DeviceList, status) == 24);
static_assert(offsetof(T_DeviceList, features) == 28);
static_assert(offsetof(T_DeviceList, reserved) == 32);
