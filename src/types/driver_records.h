#pragma once

// Everything the export list needs: the record layouts and the driver-side enumerations.
#include "T_DeviceList.h"
#include "driver_enums.h"
#include "stCanLevelHist.h"
#include "st_busload.h"
#include "st_can_status.h"
#include "st_canmsg.h"
#include "st_counterdata2.h"
#include "st_id_array.h"
