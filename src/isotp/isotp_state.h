#pragma once

// What a CIsoTpChannel holds: its CAN channel, its settings, and the receiver's state, which
// outlives one IsoTpReceive() call (a reception goes on across the report of a frame out of
// turn, and a first frame that ended another reception is answered at once).

#include <vel/CIsoTpChannel.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "isotp/frame_port.h"
#include "isotp/isotp_frames.h"

namespace Vel::VelAPI_Interface {

using IsoTp::Deadline;
using IsoTp::Frame;

struct CIsoTpChannel::State {
  // A result that an earlier call found and a later one reports, with its message for N_OK.
  struct Pending {
    eIsoTpResults result = VelAPI_InterfaceTypes::N_OK;
    std::vector<uint8_t> message;
  };

  struct Reception {
    bool active = false;
    uint32_t length = 0;  // FF_DL
    uint8_t rxDl = 8;     // the first frame's length, which every full CF has
    uint8_t nextSn = 1;
    uint32_t framesInBlock = 0;  // CFs since the last flow control
    Deadline crDeadline;
    std::vector<uint8_t> data;
  };

  CCanChannel can;
  IsoTp::FramePort port{can};
  bool open = false;

  uint32_t txId = 0;
  uint32_t rxId = 0;
  bool extendedIds = false;
  eIsoTpAddressing addressing = VelAPI_InterfaceTypes::ISOTP_NORMAL;
  uint8_t txAddress = 0;
  uint8_t rxAddress = 0;

  uint8_t blockSize = 0;
  uint8_t stMin = 0;
  uint32_t maxWaitFrames = 10;
  bool txPadding = false;
  uint8_t txPadByte = IsoTp::kDefaultFill;
  bool rxCheck = false;
  uint8_t rxPadByte = IsoTp::kDefaultFill;
  uint32_t nAs = 1000;
  uint32_t nBs = 1000;
  uint32_t nCr = 1000;
  uint32_t maxLength = IsoTp::kMaxShortLength;
  bool fd = false;
  uint8_t fdTxDl = 64;
  bool bitRateSwitch = false;
  uint32_t dataBitRate = 0;

  Reception rx;
  std::deque<Pending> pending;
  std::vector<Frame> txBatch;

  uint8_t addressBytes() const { return addressing == VelAPI_InterfaceTypes::ISOTP_NORMAL ? 0 : 1; }
  IsoTp::TxLayout layout() const {
    return {addressBytes(), txAddress, fd ? fdTxDl : uint8_t{8}, txPadding, txPadByte};
  }
  // Whether a received frame is addressed to this side: its identifier and kind, and with an
  // address byte that byte.
  bool isForUs(const Frame& frame) const;
  // The refusal of the receive padding check, for a frame whose content ends at used bytes.
  bool failsPaddingCheck(const Frame& frame, std::size_t used) const;
  // A frame of this side's transmit identifier.
  Frame outgoing(const IsoTp::FrameBytes& bytes, std::size_t length) const;

  // Opens the CAN channel (at baud, or at the net's rate for none) and filters it.
  eErrorCodesCanChannel openOn(eNetNumbers net, const eBaudrates* baud, uint32_t newTxId,
                               uint32_t newRxId, bool newExtendedIds);
  // Drops every frame read ahead or put aside, the reception and the pending reports.
  void forget();
  // Switches the open CAN channel's FD mode to this channel's setting.
  eErrorCodesCanChannel applyFdMode();

  eIsoTpResults send(std::span<const uint8_t> message);
  eIsoTpResults receive(std::vector<uint8_t>& message, uint32_t timeoutMs);

 private:
  eIsoTpResults sendFrames(std::span<const Frame> frames);
  eIsoTpResults awaitFlowControl(uint8_t* blockSize, uint8_t* stMin);
  eIsoTpResults sendFlowControl(IsoTp::FlowStatus status);
  // Handles one received frame; N_OK with the message is done only when *done is set.
  eIsoTpResults onFrame(const Frame& frame, std::vector<uint8_t>& message, bool* done);
  eIsoTpResults startReception(const Frame& frame, const IsoTp::ParsedFrame& first);
  void endReception() { rx = Reception{}; }
};

}  // namespace Vel::VelAPI_Interface
