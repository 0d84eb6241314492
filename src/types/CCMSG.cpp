/*
 * Throws the message's data index errors; the getter's text ends in "Exception", the setter's does
 * not.
 */
#include <vel/CCMSG.h>

#include "types/index_errors.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

void CCMSG::throwGetDataIndex() { Vel::Types::throwIndexOutOfBoundException(); }

void CCMSG::throwSetDataIndex() { Vel::Types::throwIndexOutOfBound(); }

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
