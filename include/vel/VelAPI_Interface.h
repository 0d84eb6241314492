#pragma once

/// \file
/// The whole public interface of the library: an application includes this one header.

/// \namespace Vel
/// \brief Everything of VelAPI.

/// \namespace Vel::VelAPI_Interface
/// \brief CCanChannel, CIsoTpChannel, LastLoadError() and the name functions of Names.h.

/// \namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
/// \brief The data classes and the enumerations that the channel's operations take and give.

#include "CBusload.h"
#include "CCMSG.h"
#include "CCMSGFD.h"
#include "CCanChannel.h"
#include "CCanLevelHist.h"
#include "CCounterData.h"
#include "CDevice.h"
#include "CDeviceList.h"
#include "CIdArray.h"
#include "CIsoTpChannel.h"
#include "CStatusData.h"
#include "Enumerations.h"
#include "LoadError.h"
#include "Names.h"
