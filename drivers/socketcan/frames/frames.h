#pragma once

#include <cstdint>

#include "abi/st_canmsg.h"
#include "abi/st_canmsgfd.h"

// Sending and receiving, as the exports ask for them; each takes the handle value and checks it.
namespace Vel::SocketCan {

enum class Transmission {
  Queued,     // canSend, canWrite: the kernel has the frames
  Confirmed,  // canConfirmedTransmit: the kernel has echoed every frame, so it is on the bus
};

// Sends count frames in order, all or none as far as the checks go: a frame that no controller
// could send (more than 8 data bytes, an identifier too wide for its kind) fails the call with
// nothing sent. A full transmit queue is waited out up to the transmit time-out
// (CAN_TX_TIMEOUT, or CAN_CONTR_BUSOFF when the controller is off the bus). Frames are spaced by
// the handle's transmit delay. A confirmed transmission then waits up to the transmit time-out
// for the kernel's echo of each frame. count is set to the number of frames sent (confirmed).
int32_t transmitFrames(const void* handle, const st_canmsg* frames, int32_t* count,
                       Transmission kind);
// The same for classic and FD frames in FD records. Refused whole as well: an FD frame while the
// handle's FD mode is off, a length that is no FD length, a remote FD frame, BRS on a classic
// frame, a flag bit the record does not name.
int32_t transmitFdFrames(const void* handle, const st_canmsgfd* frames, int32_t* count,
                         Transmission kind);

// Delivers up to count frames that the handle receives, oldest first. With mayWait, waits up to
// the handle's receive time-out for the first one unless a break ends the wait. None:
// CAN_RX_TIMEOUT and count 0. The first frame after a loss carries the number of frames lost.
// The classic form refuses to read while FD mode is on (CAN_INVALID_PARAMETER): a classic record
// cannot hold an FD frame.
int32_t receiveFrames(const void* handle, st_canmsg* frames, int32_t* count, bool mayWait);
int32_t receiveFdFrames(const void* handle, st_canmsgfd* frames, int32_t* count, bool mayWait);

// Switches the handle's FD mode and, with a rate other than 0, sets the net's data bit rate;
// reads both back.
int32_t setFdMode(const void* handle, bool on, uint32_t dataBitRate);
int32_t getFdMode(const void* handle, uint8_t* on, uint32_t* dataBitRate);

// Ends the handle's waiting reads at once; with none waiting, its next waiting read does not
// wait.
int32_t breakReception(const void* handle);

// Drops every frame the handle has not read yet.
int32_t clearReception(const void* handle);

}  // namespace Vel::SocketCan
