#pragma once

#include <cstdint>
#include <string>

#include "kit/custom_memory.h"
#include "platform/platform.h"

// Named shared memory for applications. The object is "<bus name>.<name>" beside the bus, so it
// belongs to the same user and instance as the bus (and no bus name holds a '.'), created
// owner-only and kept until it is removed; an existing one of the name is reused, grown to the
// size if it is smaller, its memory reserved. It ends with the protection of the latest call:
// read-only for PAGE_READONLY, else read-write.
namespace Vel::Sim {

using Kit::kMaxCustomMemoryBytes;
using Kit::kMaxCustomNameLength;
using Kit::kPageReadOnly;
using Kit::kPageReadWrite;

// CAN_INVALID_PARAMETER for what the kit's checkCustomMemoryArguments refuses;
// CAN_NOTABLE_TOCREATE_SHAREDMEMORY when the system refuses or has no room.
int32_t createCustomMemory(const Platform::ObjectDirectory& directory, const std::string& busName,
                           const char* name, uint32_t sizeHigh, uint32_t sizeLow, uint32_t protect);

}  // namespace Vel::Sim
