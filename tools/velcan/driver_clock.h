#pragma once

#include "channel.h"
#include "core/arrival_clock.h"

namespace velcan {

// Reads the driver's clock (CanGetSystemTime) together with the host's wall and steady clocks,
// a few times, and keeps the reading taken in the shortest time, the one that ties the clocks
// together most closely. Throws OperationFailure when the driver cannot tell its time.
ClockSync syncWithDriver(Channel& channel);

}  // namespace velcan
