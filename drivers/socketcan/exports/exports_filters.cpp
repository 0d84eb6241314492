// Reception filters of a handle: the kit's engine, and the kernel's filters where they say
// the same (filters/kernel_filters.h).
#include "filters/kernel_filters.h"
#include "handles/handle_call.h"
#include "kit/arguments.h"
#include "kit/exports.h"
#include "kit/filters.h"
#include "load/load_tap.h"

using namespace Vel;
using namespace Vel::SocketCan;

namespace {

// Runs a change of the filters and, if it was taken, hands the result to the socket.
template <typename Change>
int32_t changeFilters(void* value, Change change) {
  return withHandle(value, [&](Handle& handle) -> int32_t {
    const int32_t status = change(handle.filters);
    if (status != CAN_SUCCESS) {
      return status;
    }
    const KernelFilter kernel = kernelFilterFor(handle.filters);
    if (!handle.socket.setFilter(kernel)) {
      // The kernel refused the list: it takes every frame and the kit alone decides.
      KernelFilter everything;
      everything.list.push_back({0, 0});
      handle.socket.setFilter(everything);
    }
    handle.softwareFilter =
        handle.filters.mode != e_FILTER_MODE_NOFILTER || handle.filters.hwExtended == 0;
    if (handle.filteredLoadMode != e_FILTERED_BUSLOAD_OFF) {
      updateFilteredLoad(handle.netIndex, &handle, handle.filters);
    }
    return CAN_SUCCESS;
  });
}

template <typename Read>
int32_t readFilters(void* value, Read read) {
  return withHandle(value, [&](Handle& handle) -> int32_t {
    read(handle.filters);
    return CAN_SUCCESS;
  });
}

}  // namespace

extern "C" {

int32_t VEL_STDCALL canSetFilterMode(void* handle, e_FilterMode mode) {
  return changeFilters(handle, [&](Kit::FilterState& f) { return Kit::setFilterMode(f, mode); });
}

int32_t VEL_STDCALL canGetFilterMode(void* handle, e_FilterMode* mode) {
  if (const int32_t status = Kit::Arguments::canGetFilterMode(mode); status != CAN_SUCCESS) {
    return status;
  }
  return readFilters(handle,
                     [&](const Kit::FilterState& f) { *mode = static_cast<e_FilterMode>(f.mode); });
}

int32_t VEL_STDCALL canSetFilterJ2534(void* handle, e_J2534Mode mode, uint32_t startId,
                                      uint32_t endId) {
  return changeFilters(handle,
                       [&](Kit::FilterState& f) { return Kit::addRange(f, mode, startId, endId); });
}

int32_t VEL_STDCALL canDeleteFilterJ2534(void* handle) {
  return changeFilters(handle, [](Kit::FilterState& f) {
    f.rangeCount = 0;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canSetFilterJ2534_2(void* handle, e_J2534Mode mode, uint32_t maskId,
                                        uint64_t maskData, uint32_t patternId,
                                        uint64_t patternData) {
  return changeFilters(handle, [&](Kit::FilterState& f) {
    return Kit::addPattern(f, mode, maskId, maskData, patternId, patternData);
  });
}

int32_t VEL_STDCALL canDeleteFilterJ2534_2(void* handle) {
  return changeFilters(handle, [](Kit::FilterState& f) {
    f.patternCount = 0;
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canIdAdd(void* handle, int32_t id) {
  return changeFilters(handle, [&](Kit::FilterState& f) { return Kit::addId(f, id); });
}

int32_t VEL_STDCALL canIdDelete(void* handle, int32_t id) {
  return changeFilters(handle, [&](Kit::FilterState& f) { return Kit::deleteId(f, id); });
}

int32_t VEL_STDCALL canIdAddArray(void* handle, const uint8_t* idFlags) {
  if (const int32_t status = Kit::Arguments::canIdAddArray(idFlags); status != CAN_SUCCESS) {
    return status;
  }
  return changeFilters(handle, [&](Kit::FilterState& f) { return Kit::addIdArray(f, idFlags); });
}

int32_t VEL_STDCALL canIdDeleteArray(void* handle) {
  return changeFilters(handle, [](Kit::FilterState& f) {
    Kit::deleteIdArray(f);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canEnableAllIds(void* handle, uint8_t enable) {
  return changeFilters(handle, [&](Kit::FilterState& f) {
    Kit::enableAllIds(f, enable != 0);
    return CAN_SUCCESS;
  });
}

int32_t VEL_STDCALL canAreAllIdsEnabled(void* handle, uint8_t* enabled) {
  if (const int32_t status = Kit::Arguments::canAreAllIdsEnabled(enabled); status != CAN_SUCCESS) {
    return status;
  }
  return readFilters(handle,
                     [&](const Kit::FilterState& f) { *enabled = Kit::allIdsEnabled(f) ? 1 : 0; });
}

int32_t VEL_STDCALL canIDStatus(void* handle, st_id_array* ids) {
  if (const int32_t status = Kit::Arguments::canIDStatus(ids); status != CAN_SUCCESS) {
    return status;
  }
  return readFilters(handle, [&](const Kit::FilterState& f) { Kit::idStatus(f, *ids); });
}

int32_t VEL_STDCALL canSetIdOffset(void* handle, uint32_t offset) {
  return changeFilters(handle, [&](Kit::FilterState& f) { return Kit::setIdOffset(f, offset); });
}

int32_t VEL_STDCALL canGetIdOffset(void* handle, uint32_t* offset) {
  if (const int32_t status = Kit::Arguments::canGetIdOffset(offset); status != CAN_SUCCESS) {
    return status;
  }
  return readFilters(handle, [&](const Kit::FilterState& f) { *offset = f.idOffset; });
}

int32_t VEL_STDCALL canEnableHWExtendedId(void* handle, uint8_t enable) {
  return changeFilters(handle, [&](Kit::FilterState& f) {
    f.hwExtended = enable != 0 ? 1 : 0;
    return CAN_SUCCESS;
  });
}

}  // extern "C"
