#include "kit/counters.h"

#include "kit/frame_bits.h"

namespace Vel::Kit {

namespace {

uint32_t& kindCounter(uint32_t& data, uint32_t& remote, uint32_t& extended,
                      uint32_t& extendedRemote, const st_canmsg& frame) {
  if (frame.extended != 0) {
    return frame.remote != 0 ? extendedRemote : extended;
  }
  return frame.remote != 0 ? remote : data;
}

}  // namespace

void countSent(NetCounters& counters, const st_canmsg& frame) {
  ++kindCounter(counters.txFrames, counters.txRemote, counters.txExtended,
                counters.txExtendedRemote, frame);
  counters.txBytes += dataBytesOf(frame);
}

void countArrived(NetCounters& counters, const st_canmsg& frame) {
  ++kindCounter(counters.rxFrames, counters.rxRemote, counters.rxExtended,
                counters.rxExtendedRemote, frame);
  counters.rxBytes += dataBytesOf(frame);
}

void fillCounterBlock(st_counterdata2& record, Abi::CounterBlock block,
                      const NetCounters& counters) {
  const Abi::CounterBlockFields& fields = Abi::counterBlockFields(block);
  record.*fields.rxFrameCtr = counters.rxFrames;
  record.*fields.txFrameCtr = counters.txFrames;
  record.*fields.txRemFrameCtr = counters.txRemote;
  record.*fields.txDatabyteCtr = counters.txBytes;
  record.*fields.rxDatabyteCtr = counters.rxBytes;
  record.*fields.canCtrlFlags = 0;
  record.*fields.errCtr = counters.errorFrames;
  record.*fields.rxRemFrameCtr = counters.rxRemote;
  record.*fields.erxFrameCtr = counters.rxExtended;
  record.*fields.etxFrameCtr = counters.txExtended;
  record.*fields.etxRemFrameCtr = counters.txExtendedRemote;
  record.*fields.erxRemFrameCtr = counters.rxExtendedRemote;
}

}  // namespace Vel::Kit
