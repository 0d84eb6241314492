#pragma once

#include <vel/VelAPI_Interface.h>

#include "frame.h"

namespace velcan {

using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCMSG;
using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCMSGFD;

// Between the tool's frames and the library's messages. All eight data bytes travel both ways,
// whatever the length says; the lost count comes only from the driver. An FD frame has no
// CCMSG: toMessage refuses it (ArgumentError).
CCMSG toMessage(const Frame& frame);
Frame toFrame(const CCMSG& message);

// The same with FD messages, which carry classic frames too: all 64 data bytes travel.
CCMSGFD toFdMessage(const Frame& frame);
Frame toFrame(const CCMSGFD& message);

}  // namespace velcan
