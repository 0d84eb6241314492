#pragma once

/// \file
/// CCanLevelHist, the signal-level statistics of a net.

#include <cstdint>

#include "VelAPI_Export.h"

namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes {

/// \brief The signal-level statistics of a channel's net: two histograms of 50 bins and, for
/// the low and the high level in the recessive and the dominant bus state, a count, an average
/// and a variance.
///
/// Filled by CCanChannel::CanGetCanLevelHist() on the nets that have histograms, every value
/// copied from the driver unchanged: bin widths and units are the driver's. The simulator,
/// which has no analogue signal, makes its samples up from a healthy bus: bins of 0.1 V from
/// 0 V, averages in volts. In the names, Rez is the recessive and Dom the dominant state.
class VEL_API CCanLevelHist {
 public:
  /// The number of bins of each histogram.
  static constexpr uint16_t kBins = 50;

  /// Every bin and value 0.
  CCanLevelHist() = default;

  /// \param usNumber the bin, 0 to 49
  /// \return the count of the low level's histogram in that bin
  /// \throws char* "IndexOutOfBoundException" for a bin of 50 or more
  uint32_t get_LevelLow(uint16_t usNumber) const;
  /// \param usNumber the bin, 0 to 49
  /// \param ulData the count to store in that bin of the low level's histogram
  /// \throws char* "IndexOutOfBoundException" for a bin of 50 or more; no bin changes
  void set_LevelLow(uint16_t usNumber, uint32_t ulData);
  /// \param usNumber the bin, 0 to 49
  /// \return the count of the high level's histogram in that bin
  /// \throws char* "IndexOutOfBoundException" for a bin of 50 or more
  uint32_t get_LevelHigh(uint16_t usNumber) const;
  /// \param usNumber the bin, 0 to 49
  /// \param ulData the count to store in that bin of the high level's histogram
  /// \throws char* "IndexOutOfBoundException" for a bin of 50 or more; no bin changes
  void set_LevelHigh(uint16_t usNumber, uint32_t ulData);

  /// \return the number of all measurements
  uint32_t get_MeasureCountAll() const { return m_ulMeasureCountAll; }
  /// \param ulMeasureCountAll the value for get_MeasureCountAll() to return; stored as it is
  void set_MeasureCountAll(uint32_t ulMeasureCountAll) { m_ulMeasureCountAll = ulMeasureCountAll; }
  /// \return the measurements of the low level (CAN_L on the simulator) in the recessive state
  uint32_t get_MeasureCountLowRez() const { return m_ulMeasureCountLowRez; }
  /// \param ulMeasureCountLowRez the value for get_MeasureCountLowRez() to return; stored as it is
  void set_MeasureCountLowRez(uint32_t ulMeasureCountLowRez) {
    m_ulMeasureCountLowRez = ulMeasureCountLowRez;
  }
  /// \return the average of those measurements (volts on the simulator)
  double get_AvgLevelLowRez() const { return m_dAvgLevelLowRez; }
  /// \param dAvgLevelLowRez the value for get_AvgLevelLowRez() to return; stored as it is
  void set_AvgLevelLowRez(double dAvgLevelLowRez) { m_dAvgLevelLowRez = dAvgLevelLowRez; }
  /// \return the variance of those measurements (square volts on the simulator)
  double get_VariLevelLowRez() const { return m_dVariLevelLowRez; }
  /// \param dVariLevelLowRez the value for get_VariLevelLowRez() to return; stored as it is
  void set_VariLevelLowRez(double dVariLevelLowRez) { m_dVariLevelLowRez = dVariLevelLowRez; }
  /// \return the measurements of the high level (CAN_H on the simulator) in the recessive state
  uint32_t get_MeasureCountHighRez() const { return m_ulMeasureCountHighRez; }
  /// \param ulMeasureCountHighRez the value for get_MeasureCountHighRez() to return; stored as it
  /// is
  void set_MeasureCountHighRez(uint32_t ulMeasureCountHighRez) {
    m_ulMeasureCountHighRez = ulMeasureCountHighRez;
  }
  /// \return the average of those measurements (volts on the simulator)
  double get_AvgLevelHighRez() const { return m_dAvgLevelHighRez; }
  /// \param dAvgLevelHighRez the value for get_AvgLevelHighRez() to return; stored as it is
  void set_AvgLevelHighRez(double dAvgLevelHighRez) { m_dAvgLevelHighRez = dAvgLevelHighRez; }
  /// \return the variance of those measurements (square volts on the simulator)
  double get_VariLevelHighRez() const { return m_dVariLevelHighRez; }
  /// \param dVariLevelHighRez the value for get_VariLevelHighRez() to return; stored as it is
  void set_VariLevelHighRez(double dVariLevelHighRez) { m_dVariLevelHighRez = dVariLevelHighRez; }
  /// \return the measurements of the low level (CAN_L on the simulator) in the dominant state
  uint32_t get_MeasureCountLowDom() const { return m_ulMeasureCountLowDom; }
  /// \param ulMeasureCountLowDom the value for get_MeasureCountLowDom() to return; stored as it is
  void set_MeasureCountLowDom(uint32_t ulMeasureCountLowDom) {
    m_ulMeasureCountLowDom = ulMeasureCountLowDom;
  }
  /// \return the average of those measurements (volts on the simulator)
  double get_AvgLevelLowDom() const { return m_dAvgLevelLowDom; }
  /// \param dAvgLevelLowDom the value for get_AvgLevelLowDom() to return; stored as it is
  void set_AvgLevelLowDom(double dAvgLevelLowDom) { m_dAvgLevelLowDom = dAvgLevelLowDom; }
  /// \return the variance of those measurements (square volts on the simulator)
  double get_VariLevelLowDom() const { return m_dVariLevelLowDom; }
  /// \param dVariLevelLowDom the value for get_VariLevelLowDom() to return; stored as it is
  void set_VariLevelLowDom(double dVariLevelLowDom) { m_dVariLevelLowDom = dVariLevelLowDom; }
  /// \return the measurements of the high level (CAN_H on the simulator) in the dominant state
  uint32_t get_MeasureCountHighDom() const { return m_ulMeasureCountHighDom; }
  /// \param ulMeasureCountHighDom the value for get_MeasureCountHighDom() to return; stored as it
  /// is
  void set_MeasureCountHighDom(uint32_t ulMeasureCountHighDom) {
    m_ulMeasureCountHighDom = ulMeasureCountHighDom;
  }
  /// \return the average of those measurements (volts on the simulator)
  double get_AvgLevelHighDom() const { return m_dAvgLevelHighDom; }
  /// \param dAvgLevelHighDom the value for get_AvgLevelHighDom() to return; stored as it is
  void set_AvgLevelHighDom(double dAvgLevelHighDom) { m_dAvgLevelHighDom = dAvgLevelHighDom; }
  /// \return the variance of those measurements (square volts on the simulator)
  double get_VariLevelHighDom() const { return m_dVariLevelHighDom; }
  /// \param dVariLevelHighDom the value for get_VariLevelHighDom() to return; stored as it is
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
