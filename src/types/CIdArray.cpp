/*
 * Reads and writes single identifier flags; both accessors check the index first, so a bad one
 * throws before the array is touched.
 */
#include <vel/CIdArray.h>

#include <stdexcept>
#include <string>

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

namespace {
void checkIndex(uint32_t uiIndex) {
  // The index is unsigned, so a -1 passed by a caller arrives as 4294967295 and is refused too.
  if (uiIndex >= CIdArray::kSize) {
    throw std::out_of_range("CIdArray: identifier index " + std::to_string(uiIndex) +
                            " is out of range (0 to " + std::to_string(CIdArray::kSize - 1) + ")");
  }
}
}  // namespace

bool CIdArray::get_IdentifierArray(uint32_t uiIndex) const {
  checkIndex(uiIndex);
  return m_abIdentifierArray[uiIndex];
}

void CIdArray::set_IdentifierArray(uint32_t uiIndex, bool bValue) {
  checkIndex(uiIndex);
  m_abIdentifierArray[uiIndex] = bValue;
}

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
