#pragma once

#include <cstdint>

#include "bus_layout.h"

namespace Vel::Sim {

// Delivers up to count frames that the handle receives (its rate, its echo setting, its
// filters), oldest first. With mayWait, waits up to the handle's receive time-out for the
// first one, unless a break ends the wait; without, it never waits. None: CAN_RX_TIMEOUT and
// count 0. The first frame after a loss carries the number of frames lost.
int32_t receiveFrames(BusMemory& bus, const void* handle, st_canmsg* frames, int32_t* count,
                      bool mayWait);

// Ends the waiting receptions of the handle at once; with none waiting, the handle's next
// waiting reception does not wait.
int32_t breakReception(BusMemory& bus, const void* handle);

// Drops every frame the handle has not read yet.
int32_t clearReception(BusMemory& bus, const void* handle);

}  // namespace Vel::Sim
