/*
 * Copies one net's counters out of the record that both nets share. The block selects a set of
 * member pointers, so a single list of assignments serves either net.
 */
#include "abi/counter_blocks.h"
#include "types/conversions.h"

namespace Vel::Types {

void fromRecord(const st_counterdata2& record, CounterBlock block, CCounterData& counters) {
  const Abi::CounterBlockFields& fields = Abi::counterBlockFields(block);
  // The timer is read directly, not through the block's fields, so both nets report the same
  // value.
  counters.set_Timer(record.timer);
  // Each field is a pointer to member applied to this record; which net's counter it reaches is
  // decided in the field table alone.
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
