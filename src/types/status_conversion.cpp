/*
 * Copies each field of a status record into the public status object through its setters, without
 * converting or checking any value, so a new record field reaches callers only once it is copied
 * here too.
 */
#include "types/conversions.h"

namespace Vel::Types {

void fromRecord(const st_can_status& record, CStatusData& status) {
  status.set_HwRev(record.hwRev);
  status.set_FwRev(record.fwRev);
  status.set_DriverRevision(record.driverRevision);
  status.set_DllRevision(record.dllRevision);
  status.set_BoardStatus(record.boardStatus);
  status.set_BoardId(record.boardId);
  status.set_BusOffCounter(record.busOffCounter);
  status.set_ErrorFlag(record.errorFlag);
  status.set_ErrorFrameCounter(record.errorFrameCounter);
  status.set_NetCounter(record.netCounter);
  status.set_Baud(record.baud);
  status.set_EpldRev(record.epldRev);
}

}  // namespace Vel::Types
