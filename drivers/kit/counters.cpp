#include "kit/counters.h"

#include "kit/fd_frame_bits.h"
#include "kit/frame_bits.h"

namespace Vel::Kit {

namespace {

uint32_t& kindCounter(uint32_t& data, uint32_t& remote, uint32_t& extended,
                      uint32_t& extendedRemote, bool isExtended, bool isRemote) {
  if (isExtended) {
    return isRemote ? extendedRemote : extended;
  }
  return isRemote ? remote : data;
}

struct Kind {
  bool extended;
  bool remote;
  uint32_t bytes;
};

Kind kindOf(const st_canmsg& frame) {
  return {frame.extended != 0, frame.remote != 0, dataBytesOf(frame)};
}

Kind kindOf(const st_canmsgfd& frame) {
  return {(frame.flags & e_CANFD_EXTENDED) != 0, (frame.flags & e_CANFD_REMOTE) != 0,
          fdDataBytesOf(frame)};
}

void sent(NetCounters& counters, const Kind& kind) {
  ++kindCounter(counters.txFrames, counters.txRemote, counters.txExtended,
                counters.txExtendedRemote, kind.extended, kind.remote);
  counters.txBytes += kind.bytes;
}

void arrived(NetCounters& counters, const Kind& kind) {
  ++kindCounter(counters.rxFrames, counters.rxRemote, counters.rxExtended,
                counters.rxExtendedRemote, kind.extended, kind.remote);
  counters.rxBytes += kind.bytes;
}

}  // namespace

void countSent(NetCounters& counters, const st_canmsg& frame) { sent(counters, kindOf(frame)); }

void countArrived(NetCounters& counters, const st_canmsg& frame) {
  arrived(counters, kindOf(frame));
}

void countSent(NetCounters& counters, const st_canmsgfd& frame) { sent(counters, kindOf(frame)); }

void countArrived(NetCounters& counters, const st_canmsgfd& frame) {
  arrived(counters, kindOf(frame));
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
