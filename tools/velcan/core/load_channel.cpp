#include "load_channel.h"

#include <string>

#include "errors.h"

namespace velcan {

std::unique_ptr<Vel::VelAPI_Interface::CCanChannel> loadChannel() {
  try {
    return std::make_unique<Vel::VelAPI_Interface::CCanChannel>();
  } catch (const char* thrown) {
    // The thrown text only says that the load failed; the library keeps why.
    const std::string reason = Vel::VelAPI_Interface::LastLoadError();
    throw OperationFailure("loading the driver (" + (reason.empty() ? thrown : reason) + ")",
                           Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CAN_CANT_LOAD_VELDRV32DLL);
  }
}

}  // namespace velcan
