#pragma once

#include <vel/VelAPI_Interface.h>

#include "frame.h"

namespace velcan {

using Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CCMSG;

// Between the tool's frames and the library's messages. All eight data bytes travel both ways,
// whatever the length says; the lost count comes only from the driver.
CCMSG toMessage(const Frame& frame);
Frame toFrame(const CCMSG& message);

}  // namespace velcan
