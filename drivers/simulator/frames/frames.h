#pragma once

#include <cstdint>

#include "abi/st_canmsg.h"
#include "abi/st_canmsgfd.h"
#include "segment/bus_layout.h"

// The frame path: a handle's frames go onto the ring of every net of its bus, and each handle
// reads them from its own net's ring (ring.h). These calls take the bus lock themselves.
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

// The same for FD records, classic and FD frames alike, on a CAN net (CAN_NOT_SUPPORTED on
// K-Line). All or none: an FD frame from a handle without FD mode, a length that is no FD
// length, a remote FD frame, BRS on a classic frame or an identifier too wide fails the call
// with CAN_INVALID_PARAMETER and nothing sent. An FD frame with BRS takes its data phase at
// the net's data bit rate.
int32_t transmitFdFrames(BusMemory& bus, const void* handle, const st_canmsgfd* frames,
                         int32_t* count, Transmission kind);

// Delivers up to count frames that the handle receives (its rate, its echo setting, its
// filters), oldest first. With mayWait, waits up to the handle's receive time-out for the
// first one, unless a break ends the wait; without, it never waits. None: CAN_RX_TIMEOUT and
// count 0. The first frame after a loss carries the number of frames lost.
int32_t receiveFrames(BusMemory& bus, const void* handle, st_canmsg* frames, int32_t* count,
                      bool mayWait);

// The same into FD records: classic frames, and FD frames while the handle is in FD mode.
// receiveFrames of a handle in FD mode is CAN_INVALID_PARAMETER with nothing taken, for a
// classic record cannot hold an FD frame; this one on a K-Line net is CAN_NOT_SUPPORTED.
int32_t receiveFdFrames(BusMemory& bus, const void* handle, st_canmsgfd* frames, int32_t* count,
                        bool mayWait);

// Ends the waiting receptions of the handle at once; with none waiting, the handle's next
// waiting reception does not wait.
int32_t breakReception(BusMemory& bus, const void* handle);

// Drops every frame the handle has not read yet.
int32_t clearReception(BusMemory& bus, const void* handle);

}  // namespace Vel::Sim
