#pragma once

#include <memory>

#include "CBusload.h"
#include "CCMSG.h"
#include "CCanLevelHist.h"
#include "CCounterData.h"
#include "CDevice.h"
#include "CIdArray.h"
#include "CStatusData.h"
#include "types/driver_records.h"

// One conversion routine per record and direction, between the public data classes and the
// driver's byte images. Each sets every value of its target through the accessors.
namespace Vel::Types {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// Message to record: a zeroed record with id, len, extended, remote and all eight data bytes;
// msgLost and tstamp stay 0.
st_canmsg toRecord(const CCMSG& message);
// Record to message: everything but Tstamp, which keeps the value the message had.
void fromRecord(const st_canmsg& record, CCMSG& message);

void fromRecord(const st_can_status& record, CStatusData& status);
void fromRecord(const st_busload& record, CBusload& busload);

// The two nets of a device share one counter record; each reads its own block.
enum class CounterBlock { First, Second };
void fromRecord(const st_counterdata2& record, CounterBlock block, CCounterData& counters);

void fromRecord(const stCanLevelHist& record, CCanLevelHist& histogram);

// Byte i is 1 for an enabled identifier, 0 otherwise; read back, only 1 means enabled.
void toRecord(const CIdArray& ids, st_id_array& record);
void fromRecord(const st_id_array& record, CIdArray& ids);

// A new device from one record; the name ends at the first zero byte or after 20 bytes.
std::shared_ptr<CDevice> fromRecord(const T_DeviceList& record);

}  // namespace Vel::Types
