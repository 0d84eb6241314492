#include "load_channel.h"

#include <string>

#include "errors.h"

namespace velcan {

std::unique_ptr<Vel::VelAPI_Interface::CCanChannel> loadChannel() {
  try {
    return std::make_unique<Vel::VelAPI_Interface::CCanChannel>();
  } catch (const char* reason) {
    throw OperationFailure(std::string("loading the driver VELDRV32.dll (") + reason + ")",
                           Vel::VelAPI_Interface::VelAPI_InterfaceTypes::CAN_CANT_LOAD_VELDRV32DLL);
  }
}

}  // namespace velcan
