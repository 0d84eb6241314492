#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bus_layout.h"

// Where the bus lives: a POSIX shared-memory object per user and instance,
// "/velsim-<uid>-<instance>", created owner-only by the first process that opens it. There is
// no daemon; the object stays until it is removed (shm_unlink, or rm /dev/shm/velsim-...).
namespace Vel::Sim {

inline constexpr size_t kMaxInstanceLength = 64;
inline constexpr const char* kDefaultInstance = "default";

// The object name for an instance; nothing for a name that is empty, too long or holds '/'.
std::optional<std::string> busNameFor(std::string_view instance);

struct Attachment {
  BusMemory* bus = nullptr;
  bool created = false;
};

// Opens the bus of that name, creating it if need be; pacing applies only to a bus created
// here. CAN_NO_SHARED_MEMORY when the object cannot be made or opened, belongs to someone
// else, is open to others, or was laid out by an incompatible simulator.
int32_t attachBus(const std::string& name, bool pacing, Attachment& attachment);

}  // namespace Vel::Sim
