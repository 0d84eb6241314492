#include <vel/CCanLevelHist.h>

#include "types/index_errors.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

namespace {
// Getters and setters of both histograms report a bad bin with the same text.
void checkBin(uint16_t usNumber) {
  if (usNumber >= CCanLevelHist::kBins) {
    Vel::Types::throwIndexOutOfBoundException();
  }
}
}  // namespace

uint32_t CCanLevelHist::get_LevelLow(uint16_t usNumber) const {
  checkBin(usNumber);
  return m_aulLevelLow[usNumber];
}

void CCanLevelHist::set_LevelLow(uint16_t usNumber, uint32_t ulData) {
  checkBin(usNumber);
  m_aulLevelLow[usNumber] = ulData;
}

uint32_t CCanLevelHist::get_LevelHigh(uint16_t usNumber) const {
  checkBin(usNumber);
  return m_aulLevelHigh[usNumber];
}

void CCanLevelHist::set_LevelHigh(uint16_t usNumber, uint32_t ulData) {
  checkBin(usNumber);
  m_aulLevelHigh[usNumber] = ulData;
}

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
