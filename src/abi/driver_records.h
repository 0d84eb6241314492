#pragma once

// Everything the export list needs: the record layouts and the driver-side enumerations.
#include "abi/T_DeviceList.h"
#include "abi/driver_enums.h"
#include "abi/stCanLevelHist.h"
#include "abi/st_busload.h"
#include "abi/st_can_status.h"
#include "abi/st_canmsg.h"
#include "abi/st_canmsgfd.h"
#include "abi/st_counterdata2.h"
#include "abi/st_id_array.h"
