#pragma once

#include <cstdint>

#include "bus_layout.h"

namespace Vel::Sim {

// Whether a send or receive call was given something to work on: a count, not below zero, and
// a buffer whenever the count is above zero. Checked before the bus is touched.
inline bool validFrameRequest(const st_canmsg* frames, const int32_t* count) {
  return count != nullptr && *count >= 0 && (*count == 0 || frames != nullptr);
}

}  // namespace Vel::Sim
