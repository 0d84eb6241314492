// The receiver: single frames, and first frames with their consecutive frames, answered with
// this side's flow control; every frame that breaks the protocol is reported by its N_Result.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "isotp/isotp_state.h"

namespace Vel::VelAPI_Interface {

using namespace VelAPI_InterfaceTypes;
using IsoTp::FlowStatus;
using IsoTp::FrameType;
using IsoTp::ParsedFrame;
using IsoTp::ParseFault;

namespace {

// A message's buffer grows as its frames come, so a first frame that announces gigabytes
// claims no more memory than its frames bring.
constexpr std::size_t kLargestReserve = 1U << 20;

}  // namespace

bool CIsoTpChannel::State::isForUs(const Frame& frame) const {
  if (frame.id != rxId || frame.extended != extendedIds || frame.remote) return false;
  return addressBytes() == 0 || (frame.length >= 1 && frame.data[0] == rxAddress);
}

bool CIsoTpChannel::State::failsPaddingCheck(const Frame& frame, std::size_t used) const {
  if (!rxCheck) return false;
  if (frame.length < 8) return true;
  return std::any_of(
      frame.data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(used, frame.length)),
      frame.data.begin() + frame.length, [this](uint8_t byte) { return byte != rxPadByte; });
}

eIsoTpResults CIsoTpChannel::State::startReception(const Frame& frame, const ParsedFrame& first) {
  if (first.messageLength > maxLength) {
    const auto sent = sendFlowControl(FlowStatus::Overflow);
    return sent == N_OK ? N_BUFFER_OVFLW : sent;
  }
  rx.active = true;
  rx.length = first.messageLength;
  rx.rxDl = frame.length;
  rx.nextSn = 1;
  rx.framesInBlock = 0;
  rx.data.reserve(std::min<std::size_t>(first.messageLength, kLargestReserve));
  const auto payload = frame.bytes().subspan(first.payloadOffset, first.payloadSize);
  rx.data.assign(payload.begin(), payload.end());
  const auto sent = sendFlowControl(FlowStatus::ContinueToSend);
  if (sent != N_OK) {
    endReception();
    return sent;
  }
  rx.crDeadline = Deadline::in(nCr);
  return N_OK;
}

eIsoTpResults CIsoTpChannel::State::onFrame(const Frame& frame, std::vector<uint8_t>& message,
                                            bool* done) {
  const auto parsed = IsoTp::parseFrame(frame.bytes(), addressBytes());
  const ParsedFrame& f = parsed.frame;
  switch (parsed.fault) {
    case ParseFault::None:
      break;
    case ParseFault::NoPci:
      return N_ERROR;
    case ParseFault::UnknownType:
      return N_UNEXP_PDU;
    case ParseFault::BadLength:
      if (f.type == FrameType::Consecutive && !rx.active) return N_OK;  // belongs to nothing
      if (f.type == FrameType::Consecutive) endReception();
      return N_ERROR;
  }

  switch (f.type) {
    case FrameType::Single: {
      if (failsPaddingCheck(frame, f.payloadOffset + f.payloadSize)) return N_ERROR;
      const auto payload = frame.bytes().subspan(f.payloadOffset, f.payloadSize);
      if (rx.active) {
        // A new message ends the one being received: report that, and keep the new one.
        endReception();
        pending.push_back({N_OK, {payload.begin(), payload.end()}});
        return N_UNEXP_PDU;
      }
      message.assign(payload.begin(), payload.end());
      *done = true;
      return N_OK;
    }
    case FrameType::First: {
      const bool interrupted = rx.active;
      endReception();
      const auto started = startReception(frame, f);
      if (!interrupted) return started;
      if (started != N_OK) pending.push_back({started, {}});
      return N_UNEXP_PDU;
    }
    case FrameType::Consecutive: {
      if (!rx.active) return N_OK;  // a frame of a message this side is not receiving
      if (frame.lost || f.sequence != rx.nextSn) {
        endReception();
        return N_WRONG_SN;
      }
      const std::size_t missing = rx.length - rx.data.size();
      // Every consecutive frame but the last is as long as the first frame; the last no longer.
      if (frame.length > rx.rxDl || (f.payloadSize < missing && frame.length != rx.rxDl)) {
        endReception();
        return N_ERROR;
      }
      const std::size_t taken = std::min<std::size_t>(f.payloadSize, missing);
      if (failsPaddingCheck(frame, f.payloadOffset + taken)) {
        endReception();
        return N_ERROR;
      }
      const auto payload = frame.bytes().subspan(f.payloadOffset, taken);
      rx.data.insert(rx.data.end(), payload.begin(), payload.end());
      rx.nextSn = static_cast<uint8_t>((rx.nextSn + 1) & 0x0F);
      if (rx.data.size() == rx.length) {
        message = std::move(rx.data);
        endReception();
        *done = true;
        return N_OK;
      }
      if (blockSize != 0 && ++rx.framesInBlock == blockSize) {
        rx.framesInBlock = 0;
        const auto sent = sendFlowControl(FlowStatus::ContinueToSend);
        if (sent != N_OK) {
          endReception();
          return sent;
        }
      }
      rx.crDeadline = Deadline::in(nCr);
      return N_OK;
    }
    case FrameType::FlowControl:
      return N_UNEXP_PDU;  // no send of this side waits for it
  }
  return N_ERROR;
}

eIsoTpResults CIsoTpChannel::State::receive(std::vector<uint8_t>& message, uint32_t timeoutMs) {
  message.clear();
  if (!open) return static_cast<eIsoTpResults>(CAN_INVALID_HANDLE);
  if (!pending.empty()) {
    Pending report = std::move(pending.front());
    pending.pop_front();
    message = std::move(report.message);
    return report.result;
  }
  const Deadline start =
      timeoutMs == CIsoTpChannel::WAIT_FOREVER ? Deadline::never() : Deadline::in(timeoutMs);
  for (;;) {
    const Deadline& deadline = rx.active ? rx.crDeadline : start;
    Frame frame;
    const auto status = port.next(deadline, true, frame);
    if (status == CAN_RX_TIMEOUT && rx.active) {
      endReception();
      return N_TIMEOUT_CR;
    }
    if (status != CAN_SUCCESS) return static_cast<eIsoTpResults>(status);
    if (!isForUs(frame)) continue;
    bool done = false;
    const auto result = onFrame(frame, message, &done);
    if (done || result != N_OK) return result;
  }
}

}  // namespace Vel::VelAPI_Interface
