#include "types/conversions.h"

namespace Vel::Types {

// Serves the plain and the filtered bus load alike. The object time is the driver's own value:
// no time base is applied to it.
void fromRecord(const st_busload& record, CBusload& busload) {
  busload.set_Intervall(record.intervall);
  busload.set_StandardFrameCounter(record.standardFrameCounter);
  busload.set_StandardFrameByteCoutner(record.standardFrameByteCounter);
  busload.set_ExtendedFrameCounter(record.extendedFrameCounter);
  busload.set_ExtendedFrameByteCounter(record.extendedFrameByteCounter);
  busload.set_ObjectTime(record.objectTime);
  busload.set_Load(record.load);
}

}  // namespace Vel::Types
