#pragma once

/// \file
/// CIdArray, a table of the 2048 standard identifiers.

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

/// \brief Which of 2048 identifiers are enabled: entry i stands for identifier i.
///
/// Handed to CCanChannel::CanIdAddArray() to enable a whole set at once, and filled by
/// CCanChannel::CanIdStatus(). The 2048 entries cover the 11-bit identifiers; the simulator
/// moves the window by the identifier offset (CCanChannel::CanSetIdOffset()), so that entry i
/// stands for offset + i.
class VEL_API CIdArray {
 public:
  /// The number of entries.
  static constexpr uint32_t kSize = 2048;

  /// Every entry false.
  CIdArray() = default;

  /// \param uiIndex the entry, 0 to 2047
  /// \return true when the identifier is enabled
  /// \throws std::out_of_range for an index of 2048 or more
  bool get_IdentifierArray(uint32_t uiIndex) const;
  /// \param uiIndex the entry, 0 to 2047
  /// \param bValue true to enable the identifier
  /// \throws std::out_of_range for an index of 2048 or more; no entry changes
  void set_IdentifierArray(uint32_t uiIndex, bool bValue);

 private:
  bool m_abIdentifierArray[kSize] = {};
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
