#include "export_calls.h"

#include "handles/handle_call.h"
#include "segment/segment.h"

namespace Vel::Sim::Calls {

BusMemory* bus() {
  BusMemory* attached = nullptr;
  return processBus(attached) == CAN_SUCCESS ? attached : nullptr;
}

HandleSlot& slotOf(void* handle) { return bus()->slots[decodeHandle(handle).slotPlusOne - 1]; }

std::string expect(const char* what, int32_t status, int32_t expected) {
  if (status == expected) {
    return "";
  }
  return std::string(what) + ": status " + std::to_string(status) + ", expected " +
         std::to_string(expected) + "; ";
}

}  // namespace Vel::Sim::Calls
