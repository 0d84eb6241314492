#pragma once

#include <cstdint>
#include <cstring>

#include "kit/status.h"

// What createCustomSharedMemory takes, the same for every driver: a name of 1 to 64 characters
// without '/', 1 byte to 64 MiB (the high and low words of one 64-bit size), and the protection
// 0 (read-write), PAGE_READONLY or PAGE_READWRITE.
namespace Vel::Kit {

inline constexpr size_t kMaxCustomNameLength = 64;
inline constexpr uint64_t kMaxCustomMemoryBytes = uint64_t{64} << 20;
// The page-protection values applications of these drivers pass.
inline constexpr uint32_t kPageReadOnly = 0x02;
inline constexpr uint32_t kPageReadWrite = 0x04;

inline uint64_t customMemorySize(uint32_t sizeHigh, uint32_t sizeLow) {
  return uint64_t{sizeHigh} << 32U | sizeLow;
}

// CAN_INVALID_PARAMETER for anything outside the above, else CAN_SUCCESS.
inline int32_t checkCustomMemoryArguments(const char* name, uint32_t sizeHigh, uint32_t sizeLow,
                                          uint32_t protect) {
  if (name == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  const size_t length = std::strlen(name);
  const uint64_t size = customMemorySize(sizeHigh, sizeLow);
  const bool valid = length > 0 && length <= kMaxCustomNameLength &&
                     std::strchr(name, '/') == nullptr && size > 0 &&
                     size <= kMaxCustomMemoryBytes &&
                     (protect == 0 || protect == kPageReadOnly || protect == kPageReadWrite);
  return valid ? CAN_SUCCESS : CAN_INVALID_PARAMETER;
}

}  // namespace Vel::Kit
