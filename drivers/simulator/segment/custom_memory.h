#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Named shared memory for applications. The object is "<bus name>.<name>" beside the bus, so it
// belongs to the same user and instance as the bus (and no bus name holds a '.'), created
// owner-only and kept until it is removed; an existing one of the name is reused, grown to the
// size if it is smaller, its memory reserved. It ends with the protection of the latest call:
// read-only for PAGE_READONLY, else read-write.
namespace Vel::Sim {

inline constexpr size_t kMaxCustomNameLength = 64;
inline constexpr uint64_t kMaxCustomMemoryBytes = uint64_t{64} << 20;
// The page-protection values applications of this driver pass.
inline constexpr uint32_t kPageReadOnly = 0x02;
inline constexpr uint32_t kPageReadWrite = 0x04;

// CAN_INVALID_PARAMETER for a name that is missing, empty, too long or holds '/', a size of 0
// or above 64 MiB, or another protection than 0 (read-write), PAGE_READONLY or
// PAGE_READWRITE; CAN_NOTABLE_TOCREATE_SHAREDMEMORY when the system refuses or has no room.
int32_t createCustomMemory(const Platform::ObjectDirectory& directory, const std::string& busName,
                           const char* name, uint32_t sizeHigh, uint32_t sizeLow, uint32_t protect);

}  // namespace Vel::Sim
