#pragma once

#include <vel/VelAPI_Interface.h>

#include <memory>

namespace velcan {

// A new CCanChannel, which loads the driver on first use. The library's char* exception for a
// driver it cannot load becomes an OperationFailure with CAN_CANT_LOAD_VELDRV32DLL that carries
// the library's reason (LastLoadError), so that the programs report it like any other failed
// operation and say why.
std::unique_ptr<Vel::VelAPI_Interface::CCanChannel> loadChannel();

}  // namespace velcan
