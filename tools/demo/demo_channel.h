#pragma once

#include <vel/VelAPI_Interface.h>

#include <memory>
#include <span>
#include <string>

#include "core/frame.h"

namespace velcan {

// One of the demo's two channels: opens, sends and receives, prints each frame, and turns every
// status other than CAN_SUCCESS into an OperationFailure that names it.
class DemoChannel {
 public:
  using CCanChannel = Vel::VelAPI_Interface::CCanChannel;
  using eBaudrates = Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eBaudrates;
  using eEcho = Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eEcho;
  using eNetNumbers = Vel::VelAPI_Interface::VelAPI_InterfaceTypes::eNetNumbers;

  explicit DemoChannel(std::string letter);
  ~DemoChannel();
  DemoChannel(const DemoChannel&) = delete;
  DemoChannel& operator=(const DemoChannel&) = delete;

  // Closes the net it holds first, so one channel can move from net to net.
  void open(eNetNumbers net, eBaudrates baudrate, eEcho echo);
  void send(std::span<const Frame> frames);
  void confirmedSend(std::span<const Frame> frames);
  // Waits for count frames, each within the receive time-out.
  void receive(std::size_t count);

  CCanChannel* operator->() { return m_channel.get(); }
  // "A on VIRTUAL_DEVICE_1_CH1", for messages.
  const std::string& name() const { return m_name; }

 private:
  void close();

  std::string m_letter;
  std::string m_name;
  std::unique_ptr<CCanChannel> m_channel;
  bool m_open = false;
};

}  // namespace velcan
