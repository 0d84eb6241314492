#pragma once

#include <cstdint>

#include "abi/counter_blocks.h"
#include "abi/st_canmsg.h"
#include "abi/st_canmsgfd.h"
#include "abi/st_counterdata2.h"

// Frame counters of one net. Frames fall into four kinds (standard or extended identifier,
// data or remote), counted apart for each direction; the byte counters take all data bytes.
namespace Vel::Kit {

struct NetCounters {
  uint32_t rxFrames;  // standard data frames
  uint32_t txFrames;
  uint32_t rxRemote;  // standard remote frames
  uint32_t txRemote;
  uint32_t rxExtended;  // extended data frames
  uint32_t txExtended;
  uint32_t rxExtendedRemote;
  uint32_t txExtendedRemote;
  uint32_t rxBytes;
  uint32_t txBytes;
  uint32_t errorFrames;
};

void countSent(NetCounters& counters, const st_canmsg& frame);
void countArrived(NetCounters& counters, const st_canmsg& frame);
// FD frames count as data frames of their kind, with their padded FD length of data bytes.
void countSent(NetCounters& counters, const st_canmsgfd& frame);
void countArrived(NetCounters& counters, const st_canmsgfd& frame);

// Writes one of the record's two blocks; the timer word is the caller's.
void fillCounterBlock(st_counterdata2& record, Abi::CounterBlock block,
                      const NetCounters& counters);

}  // namespace Vel::Kit
