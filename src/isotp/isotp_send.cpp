// The sender: a single frame, or a first frame and consecutive frames paced by the receiver's
// flow control.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "isotp/isotp_state.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;
using IsoTp::Clock;
using IsoTp::FlowStatus;
using IsoTp::FrameBytes;
using IsoTp::FrameType;
using IsoTp::ParseFault;

namespace {

// Consecutive frames without a gap go to the driver in batches of this many.
constexpr std::size_t kBatchFrames = 32;

eIsoTpResults asResult(eErrorCodesCanChannel status) {
  if (status == CAN_SUCCESS) return N_OK;
  if (status == CAN_TX_TIMEOUT) return N_TIMEOUT_A;
  return static_cast<eIsoTpResults>(status);
}

}  // namespace

Frame CIsoTpChannel::State::outgoing(const FrameBytes& bytes, std::size_t length) const {
  Frame frame;
  frame.id = txId;
  frame.extended = extendedIds;
  // In FD mode every frame is an FD frame, the short ones too, as a peer in FD mode expects.
  frame.fd = fd;
  frame.brs = fd && bitRateSwitch;
  frame.length = static_cast<uint8_t>(length);
  std::copy_n(bytes.begin(), length, frame.data.begin());
  return frame;
}

eIsoTpResults CIsoTpChannel::State::sendFrames(std::span<const Frame> frames) {
  return asResult(port.send(frames));
}

eIsoTpResults CIsoTpChannel::State::sendFlowControl(FlowStatus status) {
  FrameBytes bytes{};
  const std::size_t length = IsoTp::buildFlowControl(layout(), status, blockSize, stMin, bytes);
  const Frame frame = outgoing(bytes, length);
  return sendFrames({&frame, 1});
}

eIsoTpResults CIsoTpChannel::State::awaitFlowControl(uint8_t* receiverBlockSize,
                                                     uint8_t* receiverStMin) {
  uint32_t waits = 0;
  Deadline deadline = Deadline::in(nBs);
  for (;;) {
    Frame frame;
    const auto status = port.next(deadline, false, frame);
    if (status == CAN_RX_TIMEOUT) return N_TIMEOUT_BS;
    if (status != CAN_SUCCESS) return static_cast<eIsoTpResults>(status);
    if (!isForUs(frame)) continue;
    const auto parsed = IsoTp::parseFrame(frame.bytes(), addressBytes());
    const bool flowControl =
        (parsed.fault == ParseFault::None || parsed.fault == ParseFault::BadLength) &&
        parsed.frame.type == FrameType::FlowControl;
    if (!flowControl) {
      port.defer(frame);  // the start of a message to this side, for the next receive
      continue;
    }
    if (parsed.fault != ParseFault::None || failsPaddingCheck(frame, addressBytes() + 3U)) {
      return N_ERROR;
    }
    switch (parsed.frame.flowStatus) {
      case static_cast<uint8_t>(FlowStatus::ContinueToSend):
        *receiverBlockSize = parsed.frame.blockSize;
        *receiverStMin = parsed.frame.stMin;
        return N_OK;
      case static_cast<uint8_t>(FlowStatus::Wait):
        if (++waits > maxWaitFrames) return N_WFT_OVRN;
        deadline = Deadline::in(nBs);
        continue;
      case static_cast<uint8_t>(FlowStatus::Overflow):
        return N_BUFFER_OVFLW;
      default:
        return N_INVALID_FS;
    }
  }
}

eIsoTpResults CIsoTpChannel::State::send(std::span<const uint8_t> message) {
  if (!open) return static_cast<eIsoTpResults>(CAN_INVALID_HANDLE);
  if (message.empty() || message.size() > UINT32_MAX) {
    return static_cast<eIsoTpResults>(CAN_INVALID_PARAMETER);
  }
  const IsoTp::TxLayout txLayout = layout();
  FrameBytes bytes{};
  if (message.size() <= IsoTp::singleFrameCapacity(txLayout)) {
    const Frame frame = outgoing(bytes, IsoTp::buildSingle(txLayout, message, bytes));
    return sendFrames({&frame, 1});
  }

  // Flow control that came before this message answers none of its frames.
  for (;;) {
    Frame frame;
    if (port.next(Deadline::in(0), false, frame) != CAN_SUCCESS) break;
    const auto parsed = IsoTp::parseFrame(frame.bytes(), addressBytes());
    if (isForUs(frame) && parsed.frame.type != FrameType::FlowControl) port.defer(frame);
  }

  std::size_t position = 0;
  {
    const Frame first = outgoing(bytes, IsoTp::buildFirst(txLayout, message, &position, bytes));
    const auto result = sendFrames({&first, 1});
    if (result != N_OK) return result;
  }
  uint8_t sn = 1;
  std::vector<Frame>& batch = txBatch;
  bool anySent = false;
  Clock::time_point lastSent{};
  while (position < message.size()) {
    uint8_t receiverBlockSize = 0;
    uint8_t receiverStMin = 0;
    const auto result = awaitFlowControl(&receiverBlockSize, &receiverStMin);
    if (result != N_OK) return result;
    const auto gap = std::chrono::microseconds(IsoTp::stMinMicros(receiverStMin));
    uint32_t sentInBlock = 0;
    while (position < message.size() &&
           (receiverBlockSize == 0 || sentInBlock < receiverBlockSize)) {
      std::size_t wanted = gap.count() == 0 ? kBatchFrames : 1;
      if (receiverBlockSize != 0) {
        wanted = std::min<std::size_t>(wanted, receiverBlockSize - sentInBlock);
      }
      batch.clear();
      while (batch.size() < wanted && position < message.size()) {
        std::size_t carried = 0;
        const std::size_t length =
            IsoTp::buildConsecutive(txLayout, sn, message.subspan(position), &carried, bytes);
        batch.push_back(outgoing(bytes, length));
        position += carried;
        sn = static_cast<uint8_t>((sn + 1) & 0x0F);
      }
      // STmin runs from the previous frame's hand-over to the driver to this one's, so the
      // gap on the bus is never shorter; it holds across a block's end too, however fast the
      // flow control came.
      if (anySent) IsoTp::waitUntil(lastSent + gap);
      const auto sent = sendFrames(batch);
      if (sent != N_OK) return sent;
      lastSent = Clock::now();
      anySent = true;
      sentInBlock += static_cast<uint32_t>(batch.size());
    }
  }
  return N_OK;
}

}  // namespace Vel::VelAPI_Interface
