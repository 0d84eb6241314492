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

void fillCounterBlock(st_counterdata2& record, bool secondBlock, const NetCounters& counters) {
  if (secondBlock) {
    record.rxFrameCtr2 = counters.rxFrames;
    record.txFrameCtr2 = counters.txFrames;
    record.txRemFrameCtr2 = counters.txRemote;
    record.txDatabyteCtr2 = counters.txBytes;
    record.rxDatabyteCtr2 = counters.rxBytes;
    record.canCtrlFlags2 = 0;
    record.errCtr2 = counters.errorFrames;
    record.rxRemFrameCtr2 = counters.rxRemote;
    record.erxFrameCtr2 = counters.rxExtended;
    record.etxFrameCtr2 = counters.txExtended;
    record.etxRemFrameCtr2 = counters.txExtendedRemote;
    record.erxRemFrameCtr2 = counters.rxExtendedRemote;
  } else {
    record.rxFrameCtr1 = counters.rxFrames;
    record.txFrameCtr1 = counters.txFrames;
    record.txRemFrameCtr1 = counters.txRemote;
    record.txDatabyteCtr1 = counters.txBytes;
    record.rxDatabyteCtr1 = counters.rxBytes;
    record.canCtrlFlags1 = 0;
    record.errCtr1 = counters.errorFrames;
    record.rxRemFrameCtr1 = counters.rxRemote;
    record.erxFrameCtr1 = counters.rxExtended;
    record.etxFrameCtr1 = counters.txExtended;
    record.etxRemFrameCtr1 = counters.txExtendedRemote;
    record.erxRemFrameCtr1 = counters.rxExtendedRemote;
  }
}

}  // namespace Vel::Kit
