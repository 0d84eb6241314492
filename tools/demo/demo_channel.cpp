/*
 * Wraps one driver channel so that a demo step either works and prints its frames, or throws an
 * error naming the channel and net. A net has to be opened first; after that each transfer passes
 * its status to check before its frame is printed. m_open follows the handle, so that close and
 * the destructor release it once.
 */
#include "demo_channel.h"

#include <cstdio>
#include <vector>

#include "core/errors.h"
#include "core/frame_notation.h"
#include "core/load_channel.h"
#include "core/message_conversion.h"
#include "core/net_names.h"

namespace velcan {
namespace {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

constexpr uint32_t kTimeoutMs = 1000;

}  // namespace

// m_name copies m_letter because letter has been moved from by then; this needs m_letter declared
// first in the class.
DemoChannel::DemoChannel(std::string letter)
    : m_letter(std::move(letter)), m_name(m_letter), m_channel(loadChannel()) {}

DemoChannel::~DemoChannel() {
  if (m_open) {
    // The status is dropped here: an exception leaving a destructor would end the program.
    m_channel->CanClose();
  }
}

void DemoChannel::close() {
  if (m_open) {
    // Cleared before the check, so that a failed close that throws is not tried again by the
    // destructor.
    m_open = false;
    check(m_channel->CanClose(), "closing " + m_name);
  }
}

void DemoChannel::open(eNetNumbers net, eBaudrates baudrate, eEcho echo) {
  // Has to run while m_name still names the old net, which its error message uses.
  close();
  m_name = m_letter + " on " + netLabel(net);
  int32_t status = CAN_SUCCESS;
  try {
    status = m_channel->CanOpen(net, baudrate, echo, kTimeoutMs, kTimeoutMs, "vel-demo");
  } catch (const char* reason) {
    throw ToolError("opening " + m_name + ": the driver raised an exception (" + reason + ")");
  }
  m_open = true;  // a failed baud-rate step still leaves a handle to close
  check(status, "opening " + m_name);
}

void DemoChannel::send(std::span<const Frame> frames) {
  std::vector<CCMSG> messages;
  for (const Frame& frame : frames) {
    messages.push_back(toMessage(frame));
  }
  auto count = static_cast<uint32_t>(messages.size());
  check(m_channel->CanSend(messages, count), "sending on " + m_name);
  for (const Frame& frame : frames) {
    std::printf("  %s sent      %s\n", m_letter.c_str(), formatFrame(frame).c_str());
  }
}

void DemoChannel::confirmedSend(std::span<const Frame> frames) {
  for (const Frame& frame : frames) {
    check(m_channel->CanConfirmedTransmit(toMessage(frame)), "transmitting on " + m_name);
    std::printf("  %s sent      %s (confirmed: it is on the bus)\n", m_letter.c_str(),
                formatFrame(frame).c_str());
  }
}

void DemoChannel::receive(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    CCMSG message;
    check(m_channel->CanRead(message), "reading frame " + std::to_string(i + 1) + " of " +
                                           std::to_string(count) + " on " + m_name);
    std::printf("  %s received  %s\n", m_letter.c_str(), formatFrame(toFrame(message)).c_str());
  }
}

}  // namespace velcan
