/*
 * Copies the driver's level histogram record into the public class: first both histograms bin by
 * bin, then the summary values.
 */
#include <cstdint>

#include "types/conversions.h"

namespace Vel::Types {

// The loop below runs to the class's bin count but also indexes the record's arrays; a larger
// class would read past them, a smaller one would drop bins, so a mismatch stops the build.
static_assert(CCanLevelHist::kBins == kLevelHistBins);

void fromRecord(const stCanLevelHist& record, CCanLevelHist& histogram) {
  for (uint16_t bin = 0; bin < CCanLevelHist::kBins; ++bin) {
    histogram.set_LevelHigh(bin, record.levelHigh[bin]);
    histogram.set_LevelLow(bin, record.levelLow[bin]);
  }
  // Taken from the record as they stand; nothing is recomputed from the bins.
  histogram.set_AvgLevelLowRez(record.avgLevelLowRez);
  histogram.set_VariLevelLowRez(record.variLevelLowRez);
  histogram.set_AvgLevelHighRez(record.avgLevelHighRez);
  histogram.set_VariLevelHighRez(record.variLevelHighRez);
  histogram.set_AvgLevelLowDom(record.avgLevelLowDom);
  histogram.set_VariLevelLowDom(record.variLevelLowDom);
  histogram.set_AvgLevelHighDom(record.avgLevelHighDom);
  histogram.set_VariLevelHighDom(record.variLevelHighDom);
  histogram.set_MeasureCountAll(record.measureCountAll);
  histogram.set_MeasureCountLowRez(record.measureCountLowRez);
  histogram.set_MeasureCountHighRez(record.measureCountHighRez);
  histogram.set_MeasureCountLowDom(record.measureCountLowDom);
  histogram.set_MeasureCountHighDom(record.measureCountHighDom);
}

}  // namespace Vel::Types
