/*
 * Looks up a device by its position in the list and refuses positions past the end.
 */
#include <vel/CDeviceList.h>

#include <stdexcept>
#include <string>

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

std::shared_ptr<CDevice> CDeviceList::get_GetDevice(uint16_t usIndex) const {
  // With three devices 0 to 2 pass and 3 throws; an empty list refuses every position.
  if (usIndex >= m_arrDatasets.size()) {
    throw std::out_of_range("CDeviceList: position " + std::to_string(usIndex) +
                            " is out of range (count " + std::to_string(m_arrDatasets.size()) +
                            ")");
  }
  return m_arrDatasets[usIndex];
}

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
