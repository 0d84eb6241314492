#include "CCMSG.h"

#include <iterator>

#include "types/index_errors.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

uint8_t CCMSG::get_Data(uint16_t usNumber) const {
  if (usNumber >= std::size(m_abyData)) {
    Vel::Types::throwIndexOutOfBoundException();
  }
  return m_abyData[usNumber];
}

void CCMSG::set_Data(uint16_t usNumber, uint8_t ucDatabyte) {
  if (usNumber >= std::size(m_abyData)) {
    Vel::Types::throwIndexOutOfBound();
  }
  m_abyData[usNumber] = ucDatabyte;
}

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
