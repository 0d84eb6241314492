#pragma once

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

// Which of the 2048 standard identifiers are enabled: entry i stands for identifier i.
class VEL_API CIdArray {
 public:
  static constexpr uint32_t kSize = 2048;

  CIdArray() = default;

  // Indexes 0 to 2047; any other index throws std::out_of_range and changes nothing.
  bool get_IdentifierArray(uint32_t uiIndex) const;
  void set_IdentifierArray(uint32_t uiIndex, bool bValue);

 private:
  bool m_abIdentifierArray[kSize] = {};
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
