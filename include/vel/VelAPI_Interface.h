#pragma once

// The whole public interface of the library.
#include "CBusload.h"
#include "CCMSG.h"
#include "CCanChannel.h"
#include "CCanLevelHist.h"
#include "CCounterData.h"
#include "CDevice.h"
#include "CDeviceList.h"
#include "CIdArray.h"
#include "CStatusData.h"
#include "Enumerations.h"
#include "Names.h"
