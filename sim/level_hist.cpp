#include "level_hist.h"

#include <cstring>

namespace Vel::Sim {

namespace {

enum Group { kLowRecessive = 0, kHighRecessive = 1, kLowDominant = 2, kHighDominant = 3 };

constexpr double kRecessive = 2.5;
constexpr double kDominantHigh = 3.5;
constexpr double kDominantLow = 1.5;
constexpr double kNoiseVolts = 0.1;
constexpr double kBinVolts = 0.1;
constexpr uint32_t kNoiseSeed = 0x9E3779B9;
constexpr double kUnitScale = 1.0 / 4294967296.0;

// xorshift32: cheap, and the same sequence in every process.
double unitNoise(uint32_t& state) {
  if (state == 0) {
    state = kNoiseSeed;
  }
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return static_cast<double>(state) * kUnitScale;
}

double triangularNoise(uint32_t& state) {
  return (unitNoise(state) + unitNoise(state) - 1.0) * kNoiseVolts;
}

uint32_t binOf(double volts) {
  const double bin = volts / kBinVolts;
  if (bin <= 0.0) {
    return 0;
  }
  return bin >= kLevelHistBins - 1 ? kLevelHistBins - 1 : static_cast<uint32_t>(bin);
}

void addSample(LevelStats& stats, Group group, double nominal, uint32_t* bins) {
  const double volts = nominal + triangularNoise(stats.noiseState);
  ++stats.measureCount;
  ++stats.count[group];
  stats.sum[group] += volts;
  stats.sumSquares[group] += volts * volts;
  ++bins[binOf(volts)];
}

void groupMoments(const LevelStats& stats, Group group, double& average, double& variance) {
  const uint32_t n = stats.count[group];
  if (n == 0) {
    average = 0.0;
    variance = 0.0;
    return;
  }
  average = stats.sum[group] / n;
  const double spread = stats.sumSquares[group] / n - average * average;
  variance = spread > 0.0 ? spread : 0.0;
}

}  // namespace

void sampleFrame(LevelStats& stats) {
  addSample(stats, kLowRecessive, kRecessive, stats.low);
  addSample(stats, kHighRecessive, kRecessive, stats.high);
  addSample(stats, kLowDominant, kDominantLow, stats.low);
  addSample(stats, kHighDominant, kDominantHigh, stats.high);
}

void fillLevelHistogram(const LevelStats& stats, stCanLevelHist& record) {
  std::memset(&record, 0, sizeof record);
  record.measureCountAll = stats.measureCount;
  std::memcpy(record.levelLow, stats.low, sizeof record.levelLow);
  std::memcpy(record.levelHigh, stats.high, sizeof record.levelHigh);
  record.measureCountLowRez = stats.count[kLowRecessive];
  groupMoments(stats, kLowRecessive, record.avgLevelLowRez, record.variLevelLowRez);
  record.measureCountHighRez = stats.count[kHighRecessive];
  groupMoments(stats, kHighRecessive, record.avgLevelHighRez, record.variLevelHighRez);
  record.measureCountLowDom = stats.count[kLowDominant];
  groupMoments(stats, kLowDominant, record.avgLevelLowDom, record.variLevelLowDom);
  record.measureCountHighDom = stats.count[kHighDominant];
  groupMoments(stats, kHighDominant, record.avgLevelHighDom, record.variLevelHighDom);
}

void resetLevels(LevelStats& stats) {
  const uint32_t noise = stats.noiseState;
  std::memset(&stats, 0, sizeof stats);
  stats.noiseState = noise;
}

}  // namespace Vel::Sim
