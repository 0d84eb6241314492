#pragma once

#include <cstdint>

#include "bus_layout.h"

namespace Vel::Sim {

enum class Transmission {
  Queued,     // canSend, canWrite: on the bus whether anyone listens or not
  Confirmed,  // canConfirmedTransmit: needs another handle at the sender's rate to acknowledge
};

// Puts count frames on the bus, in order, all or none: a frame that no controller could send
// (more than 8 data bytes, an identifier too wide for its kind) fails the call with nothing
// sent. Frames are spaced by the handle's transmit delay; with pacing on, the call returns
// once its last frame has fully gone out. A confirmed transmission waits up to the transmit
// time-out for a listener and fails with CAN_TX_TIMEOUT when none comes. count is set to the
// number of frames sent.
int32_t transmitFrames(BusMemory& bus, const void* handle, const st_canmsg* frames, int32_t* count,
                       Transmission kind);

}  // namespace Vel::Sim
