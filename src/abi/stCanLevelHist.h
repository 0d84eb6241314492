#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kLevelHistBins = 50;

struct stCanLevelHist {
  uint32_t measureCountAll;
  uint32_t levelLow[kLevelHistBins];
  uint32_t levelHigh[kLevelHistBins];
  uint32_t measureCountLowRez;
  double avgLevelLowRez;
  double variLevelLowRez;
  uint32_t measureCountHighRez;
  uint32_t reserved428;
  double avgLevelHighRez;
  double variLevelHighRez;
  uint32_t measureCountLowDom;
  uint32_t reserved452;
  double avgLevelLowDom;
  double variLevelLowDom;
  uint32_t measureCountHighDom;
  uint32_t reserved476;
  double avgLevelHighDom;
  double variLevelHighDom;
};

static_assert(sizeof(stCanLevelHist) == 496);
static_assert(offsetof(stCanLevelHist, measureCountAll) == 0);
static_assert(offsetof(stCanLevelHist, levelLow) == 4);
static_assert(offsetof(stCanLevelHist, levelHigh) == 204);
static_assert(offsetof(stCanLevelHist, measureCountLowRez) == 404);
static_assert(offsetof(stCanLevelHist, avgLevelLowRez) == 408);
static_assert(offsetof(stCanLevelHist, variLevelLowRez) == 416);
static_assert(offsetof(stCanLevelHist, measureCountHighRez) == 424);
static_assert(offsetof(stCanLevelHist, reserved428) == 428);
static_assert(offsetof(stCanLevelHist, avgLevelHighRez) == 432);
static_assert(offsetof(stCanLevelHist, variLevelHighRez) == 440);
static_assert(offsetof(stCanLevelHist, measureCountLowDom) == 448);
static_assert(offsetof(stCanLevelHist, reserved452) == 452);
static_assert(offsetof(stCanLevelHist, avgLevelLowDom) == 456);
static_assert(offsetof(stCanLevelHist, variLevelLowDom) == 464);
static_assert(offsetof(stCanLevelHist, measureCountHighDom) == 472);
static_assert(offsetof(stCanLevelHist, reserved476) == 476);
static_assert(offsetof(stCanLevelHist, avgLevelHighDom) == 480);
static_assert(offsetof(stCanLevelHist, variLevelHighDom) == 488);
