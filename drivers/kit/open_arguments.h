#pragma once

#include <cstdint>

#include "kit/status.h"

namespace Vel::Kit {

// What every driver refuses in canOpen before it looks at the net, so that bad input gets the
// same answer from each: no place for the handle, a missing text, an echo other than 0 or 1.
// Clears the handle whenever there is one, so a refused open never leaves a stale value.
inline int32_t checkOpenArguments(int32_t echo, const char* applicationName, const char* text2,
                                  const char* text3, void** handle) {
  if (handle == nullptr) {
    return CAN_INVALID_PARAMETER;
  }
  *handle = nullptr;
  if (applicationName == nullptr || text2 == nullptr || text3 == nullptr ||
      (echo != 0 && echo != 1)) {
    return CAN_INVALID_PARAMETER;
  }
  return CAN_SUCCESS;
}

}  // namespace Vel::Kit
