/*
 * Gives applications a copy of the failure reason the driver loader keeps.
 */
#include "driver/load_error.h"
#include <vel/LoadError.h>

namespace Vel::VelAPI_Interface {

std::string LastLoadError() { return Driver::loadError(); }

}  // namespace Vel::VelAPI_Interface
