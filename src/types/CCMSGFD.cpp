#include <vel/CCMSGFD.h>

#include "types/index_errors.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

void CCMSGFD::throwGetDataIndex() { Vel::Types::throwIndexOutOfBoundException(); }

void CCMSGFD::throwSetDataIndex() { Vel::Types::throwIndexOutOfBound(); }

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
