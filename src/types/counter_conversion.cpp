#include <cstdint>

#include "types/conversions.h"

namespace Vel::Types {

namespace {
// Where one block keeps its counters; the timer word is shared and not listed.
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

constexpr CounterBlockFields kFirstBlock{
    &st_counterdata2::rxFrameCtr1,     &st_counterdata2::txFrameCtr1,
    &st_counterdata2::txRemFrameCtr1,  &st_counterdata2::txDatabyteCtr1,
    &st_counterdata2::rxDatabyteCtr1,  &st_counterdata2::canCtrlFlags1,
    &st_counterdata2::errCtr1,         &st_counterdata2::rxRemFrameCtr1,
    &st_counterdata2::erxFrameCtr1,    &st_counterdata2::etxFrameCtr1,
    &st_counterdata2::etxRemFrameCtr1, &st_counterdata2::erxRemFrameCtr1,
};

constexpr CounterBlockFields kSecondBlock{
    &st_counterdata2::rxFrameCtr2,     &st_counterdata2::txFrameCtr2,
    &st_counterdata2::txRemFrameCtr2,  &st_counterdata2::txDatabyteCtr2,
    &st_counterdata2::rxDatabyteCtr2,  &st_counterdata2::canCtrlFlags2,
    &st_counterdata2::errCtr2,         &st_counterdata2::rxRemFrameCtr2,
    &st_counterdata2::erxFrameCtr2,    &st_counterdata2::etxFrameCtr2,
    &st_counterdata2::etxRemFrameCtr2, &st_counterdata2::erxRemFrameCtr2,
};
}  // namespace

void fromRecord(const st_counterdata2& record, CounterBlock block, CCounterData& counters) {
  const CounterBlockFields& fields = block == CounterBlock::First ? kFirstBlock : kSecondBlock;
  counters.set_Timer(record.timer);
  counters.set_RxFrameCtr(record.*fields.rxFrameCtr);
  counters.set_TxFrameCtr(record.*fields.txFrameCtr);
  counters.set_TxRemFrameCtr(record.*fields.txRemFrameCtr);
  counters.set_TxDatabyteCtr(record.*fields.txDatabyteCtr);
  counters.set_RxDatabyteCtr(record.*fields.rxDatabyteCtr);
  counters.set_CANCtrlFlags(record.*fields.canCtrlFlags);
  counters.set_ErrCtr(record.*fields.errCtr);
  counters.set_RxRemFrameCtr(record.*fields.rxRemFrameCtr);
  counters.set_ErxFrameCtr(record.*fields.erxFrameCtr);
  counters.set_EtxFrameCtr(record.*fields.etxFrameCtr);
  counters.set_EtxRemFrameCtr(record.*fields.etxRemFrameCtr);
  counters.set_ErxRemFrameCtr(record.*fields.erxRemFrameCtr);
}

}  // namespace Vel::Types
