#include "isotp/frame_port.h"

#include <algorithm>
#include <thread>

namespace Vel::IsoTp {

using namespace VelAPI_Interface::VelAPI_InterfaceTypes;

namespace {

// A wait without limit goes to the driver in slices: a driver need not know an endless wait.
constexpr uint32_t kLongestSliceMs = 1000;

void toFrame(const CCMSG& message, Frame& frame) {
  frame.id = message.get_Id();
  frame.extended = message.get_Extended() != 0;
  frame.remote = message.get_Remote() != 0;
  frame.lost = message.get_MsgLost() != 0;
  frame.length = std::min<uint8_t>(message.get_Len(), 8);
  for (uint16_t i = 0; i < frame.length; ++i) frame.data[i] = message.get_Data(i);
}

void toFrame(const CCMSGFD& message, Frame& frame) {
  frame.id = message.get_Id();
  frame.extended = message.get_Extended() != 0;
  frame.remote = message.get_Remote() != 0;
  frame.lost = message.get_MsgLost() != 0;
  frame.fd = message.get_Fd() != 0;
  frame.brs = message.get_Brs() != 0;
  frame.length = std::min<uint8_t>(message.get_Len(), frame.fd ? 64 : 8);
  for (uint16_t i = 0; i < frame.length; ++i) frame.data[i] = message.get_Data(i);
}

void toMessage(const Frame& frame, CCMSGFD& message) {
  message.set_Id(frame.id);
  message.set_Extended(frame.extended ? 1 : 0);
  message.set_Remote(0);
  message.set_Fd(frame.fd ? 1 : 0);
  message.set_Brs(frame.fd && frame.brs ? 1 : 0);
  message.set_Len(frame.length);
  for (uint16_t i = 0; i < frame.length; ++i) message.set_Data(i, frame.data[i]);
}

void toMessage(const Frame& frame, CCMSG& message) {
  message.set_Id(frame.id);
  message.set_Extended(frame.extended ? 1 : 0);
  message.set_Remote(0);
  message.set_Len(frame.length);
  for (uint16_t i = 0; i < 8; ++i) message.set_Data(i, i < frame.length ? frame.data[i] : 0);
}

}  // namespace

Deadline Deadline::in(uint32_t milliseconds) {
  return {Clock::now() + std::chrono::milliseconds(milliseconds), false};
}

void waitUntil(Clock::time_point t) {
  using namespace std::chrono;
  for (;;) {
    const auto now = Clock::now();
    if (now >= t) return;
    const auto left = t - now;
    if (left > milliseconds(2)) {
      std::this_thread::sleep_for(left - milliseconds(1));
    } else {
      std::this_thread::yield();
    }
  }
}

void FramePort::reset() {
  m_count = 0;
  m_index = 0;
  m_deferred.clear();
  m_rxTimeoutSet = 0;
}

eErrorCodesCanChannel FramePort::fill(const Deadline& deadline) {
  for (;;) {
    uint32_t count = static_cast<uint32_t>(m_batch.size());
    uint32_t sliceMs = kLongestSliceMs;
    if (!deadline.forever) {
      const auto left = deadline.at - Clock::now();
      if (left <= Clock::duration::zero()) {
        // What arrived by the deadline still counts.
        const auto status = read(false, count);
        if (status == CAN_SUCCESS && count != 0) return took(count);
        return status == CAN_SUCCESS ? CAN_RX_TIMEOUT : status;
      }
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      sliceMs = static_cast<uint32_t>(std::clamp<int64_t>(ms, 1, INT32_MAX));
    }
    if (sliceMs != m_rxTimeoutSet) {
      const auto status = m_can.CanSetTimeout(TIMEOUT_TYPE_RX, sliceMs);
      if (status != CAN_SUCCESS) return status;
      m_rxTimeoutSet = sliceMs;
    }
    const auto status = read(true, count);
    if (status == CAN_SUCCESS && count != 0) return took(count);
    // A read that ends early (a break, the driver's own rounding) waits again for what is left.
    if (status != CAN_SUCCESS && status != CAN_RX_TIMEOUT) return status;
  }
}

eErrorCodesCanChannel FramePort::read(bool wait, uint32_t& count) {
  if (m_fd) {
    return wait ? m_can.CanReadFd(m_batchFd, &count) : m_can.CanReadFdNoWait(m_batchFd, &count);
  }
  return wait ? m_can.CanRead(m_batch, count) : m_can.CanReadNoWait(m_batch, &count);
}

eErrorCodesCanChannel FramePort::took(uint32_t count) {
  m_count = count;
  m_index = 0;
  return CAN_SUCCESS;
}

eErrorCodesCanChannel FramePort::next(const Deadline& deadline, bool withDeferred, Frame& frame) {
  if (withDeferred && !m_deferred.empty()) {
    frame = m_deferred.front();
    m_deferred.pop_front();
    return CAN_SUCCESS;
  }
  if (m_index == m_count) {
    const auto status = fill(deadline);
    if (status != CAN_SUCCESS) return status;
  }
  if (m_fd) {
    toFrame(m_batchFd[m_index++], frame);
  } else {
    toFrame(m_batch[m_index++], frame);
  }
  return CAN_SUCCESS;
}

eErrorCodesCanChannel FramePort::send(std::span<const Frame> frames) {
  if (m_fd) {
    m_outgoingFd.resize(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) toMessage(frames[i], m_outgoingFd[i]);
    if (frames.size() == 1) return m_can.CanSendFd(m_outgoingFd[0]);
    uint32_t count = static_cast<uint32_t>(frames.size());
    return m_can.CanSendFd(std::span<const CCMSGFD>(m_outgoingFd), &count);
  }
  if (frames.size() == 1) {
    CCMSG message;
    toMessage(frames[0], message);
    return m_can.CanSend(message);
  }
  m_outgoing.resize(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) toMessage(frames[i], m_outgoing[i]);
  uint32_t count = static_cast<uint32_t>(frames.size());
  return m_can.CanSend(std::span<const CCMSG>(m_outgoing), count);
}

}  // namespace Vel::IsoTp
