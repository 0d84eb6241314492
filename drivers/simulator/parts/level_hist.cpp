#include "parts/level_hist.h"

#include <cstring>

namespace Vel::Sim {

namespace {

enum Group { kLowRecessive = 0, kHighRecessive = 1, kLowDominant = 2, kHighDominant = 3 };

// The nominal levels in bins of 0.1 V: the noise, below one bin either way, puts a sample in
// the bin of its level or in the one below.
constexpr uint32_t kRecessiveBin = 25;
constexpr uint32_t kDominantHighBin = 35;
constexpr uint32_t kDominantLowBin = 15;
static_assert(kDominantLowBin >= 1 && kDominantHighBin < kLevelHistBins);
constexpr double kBinVolts = 0.1;
constexpr uint32_t kSamplesPerFrame = 4;
constexpr unsigned kHalfBits = 16;
constexpr uint32_t kHalfMask = 0xFFFF;
constexpr int32_t kHalfMax = 0xFFFF;
constexpr double kNoiseScale = kBinVolts / 65536.0;  // noise volts per unit of the sum

// Every frame takes its samples, so the noise is drawn without a chain of steps: the n-th
// sample of the net hashes n (lowbias32), and the same n gives the same noise in every
// process. The two 16-bit halves of the hash, summed, make the triangular noise.
uint32_t hashOf(uint32_t n) {
  n ^= n >> 16;
  n *= 0x7FEB352DU;
  n ^= n >> 15;
  n *= 0x846CA68BU;
  n ^= n >> 16;
  return n;
}

// The noise of the n-th sample in units of kNoiseScale: -65535 to 65535.
int32_t noiseOf(uint32_t n) {
  const uint32_t bits = hashOf(n);
  return static_cast<int32_t>((bits >> kHalfBits) + (bits & kHalfMask)) - kHalfMax;
}

void addSample(LevelStats& stats, Group group, uint32_t nominalBin, uint32_t* bins, uint32_t n) {
  const int32_t noise = noiseOf(n);
  const double volts = nominalBin * kBinVolts + noise * kNoiseScale;
  ++stats.count[group];
  stats.sum[group] += volts;
  stats.sumSquares[group] += volts * volts;
  ++bins[noise < 0 ? nominalBin - 1 : nominalBin];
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
  const uint32_t n = stats.noiseState;
  stats.noiseState = n + kSamplesPerFrame;
  stats.measureCount += kSamplesPerFrame;
  addSample(stats, kLowRecessive, kRecessiveBin, stats.low, n);
  addSample(stats, kHighRecessive, kRecessiveBin, stats.high, n + 1);
  addSample(stats, kLowDominant, kDominantLowBin, stats.low, n + 2);
  addSample(stats, kHighDominant, kDominantHighBin, stats.high, n + 3);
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
