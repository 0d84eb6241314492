#pragma once

#include <cstdint>

#include "abi/st_counterdata2.h"

// A counter record holds the counters of two nets of one device, in two interleaved blocks
// after the shared timer word. Where each block keeps each counter is stated here once, for
// whoever reads a block (the library) and whoever fills one (a driver).
namespace Vel::Abi {

enum class CounterBlock : uint8_t { First, Second };

// The words of one block; the timer word is shared and not listed, the reserved word is no
// counter.
struct CounterBlockFields {
  uint32_t st_counterdata2::*rxFrameCtr;
  uint32_t st_counterdata2::*txFrameCtr;
  uint32_t st_counterdata2::*txRemFrameCtr;
  uint32_t st_counterdata2::*txDatabyteCtr;
  uint32_t st_counterdata2::*rxDatabyteCtr;
  uint32_t st_counterdata2::*canCtrlFlags;
  uint32_t st_counterdata2::*errCtr;
  uint32_t st_counterdata2::*rxRemFrameCtr;
  uint32_t st_counterdata2::*erxFrameCtr;
  uint32_t st_counterdata2::*etxFrameCtr;
  uint32_t st_counterdata2::*etxRemFrameCtr;
  uint32_t st_counterdata2::*erxRemFrameCtr;
};

inline constexpr CounterBlockFields kFirstCounterBlock{
    &st_counterdata2::rxFrameCtr1,     &st_counterdata2::txFrameCtr1,
    &st_counterdata2::txRemFrameCtr1,  &st_counterdata2::txDatabyteCtr1,
    &st_counterdata2::rxDatabyteCtr1,  &st_counterdata2::canCtrlFlags1,
    &st_counterdata2::errCtr1,         &st_counterdata2::rxRemFrameCtr1,
    &st_counterdata2::erxFrameCtr1,    &st_counterdata2::etxFrameCtr1,
    &st_counterdata2::etxRemFrameCtr1, &st_counterdata2::erxRemFrameCtr1,
};

inline constexpr CounterBlockFields kSecondCounterBlock{
    &st_counterdata2::rxFrameCtr2,     &st_counterdata2::txFrameCtr2,
    &st_counterdata2::txRemFrameCtr2,  &st_counterdata2::txDatabyteCtr2,
    &st_counterdata2::rxDatabyteCtr2,  &st_counterdata2::canCtrlFlags2,
    &st_counterdata2::errCtr2,         &st_counterdata2::rxRemFrameCtr2,
    &st_counterdata2::erxFrameCtr2,    &st_counterdata2::etxFrameCtr2,
    &st_counterdata2::etxRemFrameCtr2, &st_counterdata2::erxRemFrameCtr2,
};

constexpr const CounterBlockFields& counterBlockFields(CounterBlock block) {
  return block == CounterBlock::First ? kFirstCounterBlock : kSecondCounterBlock;
}

}  // namespace Vel::Abi
