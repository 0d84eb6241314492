#include <cstdint>

#include "types/conversions.h"

namespace Vel::Types {

static_assert(CIdArray::kSize == kIdentifierCount);

void toRecord(const CIdArray& ids, st_id_array& record) {
  for (uint32_t i = 0; i < kIdentifierCount; ++i) {
    record.identifierArray[i] = ids.get_IdentifierArray(i) ? 1 : 0;
  }
}

void fromRecord(const st_id_array& record, CIdArray& ids) {
  // Only 1 means enabled; the driver may leave other values in entries it does not enable.
  for (uint32_t i = 0; i < kIdentifierCount; ++i) {
    ids.set_IdentifierArray(i, record.identifierArray[i] == 1);
  }
}

}  // namespace Vel::Types
