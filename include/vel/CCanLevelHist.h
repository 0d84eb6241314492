#pragma once

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

// Signal-level statistics of a channel: two 50-bin histograms and, for low and high level in
// the recessive and dominant state, a count, an average and a variance. Values are the driver's.
class VEL_API CCanLevelHist {
 public:
  static constexpr uint16_t kBins = 50;

  CCanLevelHist() = default;

  // Bins 0 to 49; any other bin throws char* "IndexOutOfBoundException" and changes nothing.
  uint32_t get_LevelLow(uint16_t usNumber) const;
  void set_LevelLow(uint16_t usNumber, uint32_t ulData);
  uint32_t get_LevelHigh(uint16_t usNumber) const;
  void set_LevelHigh(uint16_t usNumber, uint32_t ulData);

  uint32_t get_MeasureCountAll() const { return m_ulMeasureCountAll; }
  void set_MeasureCountAll(uint32_t ulMeasureCountAll) { m_ulMeasureCountAll = ulMeasureCountAll; }
  uint32_t get_MeasureCountLowRez() const { return m_ulMeasureCountLowRez; }
  void set_MeasureCountLowRez(uint32_t ulMeasureCountLowRez) {
    m_ulMeasureCountLowRez = ulMeasureCountLowRez;
  }
  double get_AvgLevelLowRez() const { return m_dAvgLevelLowRez; }
  void set_AvgLevelLowRez(double dAvgLevelLowRez) { m_dAvgLevelLowRez = dAvgLevelLowRez; }
  double get_VariLevelLowRez() const { return m_dVariLevelLowRez; }
  void set_VariLevelLowRez(double dVariLevelLowRez) { m_dVariLevelLowRez = dVariLevelLowRez; }
  uint32_t get_MeasureCountHighRez() const { return m_ulMeasureCountHighRez; }
  void set_MeasureCountHighRez(uint32_t ulMeasureCountHighRez) {
    m_ulMeasureCountHighRez = ulMeasureCountHighRez;
  }
  double get_AvgLevelHighRez() const { return m_dAvgLevelHighRez; }
  void set_AvgLevelHighRez(double dAvgLevelHighRez) { m_dAvgLevelHighRez = dAvgLevelHighRez; }
  double get_VariLevelHighRez() const { return m_dVariLevelHighRez; }
  void set_VariLevelHighRez(double dVariLevelHighRez) { m_dVariLevelHighRez = dVariLevelHighRez; }
  uint32_t get_MeasureCountLowDom() const { return m_ulMeasureCountLowDom; }
  void set_MeasureCountLowDom(uint32_t ulMeasureCountLowDom) {
    m_ulMeasureCountLowDom = ulMeasureCountLowDom;
  }
  double get_AvgLevelLowDom() const { return m_dAvgLevelLowDom; }
  void set_AvgLevelLowDom(double dAvgLevelLowDom) { m_dAvgLevelLowDom = dAvgLevelLowDom; }
  double get_VariLevelLowDom() const { return m_dVariLevelLowDom; }
  void set_VariLevelLowDom(double dVariLevelLowDom) { m_dVariLevelLowDom = dVariLevelLowDom; }
  uint32_t get_MeasureCountHighDom() const { return m_ulMeasureCountHighDom; }
  void set_MeasureCountHighDom(uint32_t ulMeasureCountHighDom) {
    m_ulMeasureCountHighDom = ulMeasureCountHighDom;
  }
  double get_AvgLevelHighDom() const { return m_dAvgLevelHighDom; }
  void set_AvgLevelHighDom(double dAvgLevelHighDom) { m_dAvgLevelHighDom = dAvgLevelHighDom; }
  double get_VariLevelHighDom() const { return m_dVariLevelHighDom; }
  void set_VariLevelHighDom(double dVariLevelHighDom) { m_dVariLevelHighDom = dVariLevelHighDom; }

 private:
  uint32_t m_ulMeasureCountAll = 0;
  uint32_t m_aulLevelLow[kBins] = {};
  uint32_t m_aulLevelHigh[kBins] = {};
  uint32_t m_ulMeasureCountLowRez = 0;
  double m_dAvgLevelLowRez = 0;
  double m_dVariLevelLowRez = 0;
  uint32_t m_ulMeasureCountHighRez = 0;
  double m_dAvgLevelHighRez = 0;
  double m_dVariLevelHighRez = 0;
  uint32_t m_ulMeasureCountLowDom = 0;
  double m_dAvgLevelLowDom = 0;
  double m_dVariLevelLowDom = 0;
  uint32_t m_ulMeasureCountHighDom = 0;
  double m_dAvgLevelHighDom = 0;
  double m_dVariLevelHighDom = 0;
};

}  // namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes
