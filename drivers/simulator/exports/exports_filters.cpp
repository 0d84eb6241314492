// Reception filters of a handle.
#include "handles/handle_call.h"
#include "kit/arguments.h"
#include "kit/exports.h"
#include "kit/filters.h"

using namespace Vel;
using namespace Vel::Sim;

extern "C" {

int32_t VEL_STDCALL canSetFilterMode(void* handle, e_FilterMode mode) {
  return withHandle(handle,
                    [&](HandleCall& call) { return Kit::setFilterMode(call.slot.filters, mode); });
}

int32_t VEL_STDCALL canGetFilterMode(void* handle, e_FilterMode* mode) {
  if (const int32_t status = Kit::Arguments::canGetFilterMode(mode); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    *mode = static_cast<e_FilterMode>(call.slot.filters.mode);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canSetFilterJ2534(void* handle, e_J2534Mode mode, uint32_t startId,
                                      uint32_t endId) {
  return withHandle(handle, [&](HandleCall& call) {
    return Kit::addRange(call.slot.filters, mode, startId, endId);
  });
}

int32_t VEL_STDCALL canDeleteFilterJ2534(void* handle) {
  return withHandle(handle, [](HandleCall& call) {
    call.slot.filters.rangeCount = 0;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canSetFilterJ2534_2(void* handle, e_J2534Mode mode, uint32_t maskId,
                                        uint64_t maskData, uint32_t patternId,
                                        uint64_t patternData) {
  return withHandle(handle, [&](HandleCall& call) {
    return Kit::addPattern(call.slot.filters, mode, maskId, maskData, patternId, patternData);
  });
}

int32_t VEL_STDCALL canDeleteFilterJ2534_2(void* handle) {
  return withHandle(handle, [](HandleCall& call) {
    call.slot.filters.patternCount = 0;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canIdAdd(void* handle, int32_t id) {
  return withHandle(handle, [&](HandleCall& call) { return Kit::addId(call.slot.filters, id); });
}

int32_t VEL_STDCALL canIdDelete(void* handle, int32_t id) {
  return withHandle(handle, [&](HandleCall& call) { return Kit::deleteId(call.slot.filters, id); });
}

int32_t VEL_STDCALL canIdAddArray(void* handle, const uint8_t* idFlags) {
  if (const int32_t status = Kit::Arguments::canIdAddArray(idFlags); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle,
                    [&](HandleCall& call) { return Kit::addIdArray(call.slot.filters, idFlags); });
}

int32_t VEL_STDCALL canIdDeleteArray(void* handle) {
  return withHandle(handle, [](HandleCall& call) {
    Kit::deleteIdArray(call.slot.filters);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canEnableAllIds(void* handle, uint8_t enable) {
  return withHandle(handle, [&](HandleCall& call) {
    Kit::enableAllIds(call.slot.filters, enable != 0);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canAreAllIdsEnabled(void* handle, uint8_t* enabled) {
  if (const int32_t status = Kit::Arguments::canAreAllIdsEnabled(enabled); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    *enabled = Kit::allIdsEnabled(call.slot.filters) ? 1 : 0;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canIDStatus(void* handle, st_id_array* ids) {
  if (const int32_t status = Kit::Arguments::canIDStatus(ids); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    Kit::idStatus(call.slot.filters, *ids);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canSetIdOffset(void* handle, uint32_t offset) {
  return withHandle(handle,
                    [&](HandleCall& call) { return Kit::setIdOffset(call.slot.filters, offset); });
}

int32_t VEL_STDCALL canGetIdOffset(void* handle, uint32_t* offset) {
  if (const int32_t status = Kit::Arguments::canGetIdOffset(offset); status != CAN_SUCCESS) {
    return status;
  }
  return withHandle(handle, [&](HandleCall& call) {
    *offset = call.slot.filters.idOffset;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canEnableHWExtendedId(void* handle, uint8_t enable) {
  return withHandle(handle, [&](HandleCall& call) {
    call.slot.filters.hwExtended = enable != 0 ? 1 : 0;
    return CAN_SUCCESS;
  });
}

}  // extern "C"
