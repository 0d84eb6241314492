#pragma once

#include <cstdint>

#include "abi/stCanLevelHist.h"

// A synthetic level histogram: the simulator has no analogue signal, so for every frame a net
// carries it takes one sample of each wire in each bus state from a model of a healthy bus
// (recessive: both wires at 2.5 V; dominant: CAN_H at 3.5 V, CAN_L at 1.5 V) plus a
// deterministic triangular noise of at most 0.1 V. CAN_L samples fill the low histogram and
// CAN_H samples the high one, in bins of 0.1 V from 0 V; averages and variances are in volts.
namespace Vel::Sim {

struct LevelStats {
  uint32_t measureCount;
  uint32_t low[kLevelHistBins];
  uint32_t high[kLevelHistBins];
  uint32_t count[4];  // low recessive, high recessive, low dominant, high dominant
  double sum[4];
  double sumSquares[4];
  uint32_t noiseState;  // samples taken since the bus began: the noise is drawn from it
};

void sampleFrame(LevelStats& stats);
void fillLevelHistogram(const LevelStats& stats, stCanLevelHist& record);
// Clears the samples; the noise goes on where it was.
void resetLevels(LevelStats& stats);

}  // namespace Vel::Sim
