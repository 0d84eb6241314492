#pragma once

#include <vel/Enumerations.h>

// Our drivers answer with the public statuses, by their public names (CAN_SUCCESS,
// CAN_INVALID_HANDLE, ...) in every namespace of Vel: the numbers are stated once, in
// <vel/Enumerations.h>, and the library passes them through unchanged.
namespace Vel {

using enum VelAPI_Interface::VelAPI_InterfaceTypes::eErrorCodesCanChannel;

}  // namespace Vel
