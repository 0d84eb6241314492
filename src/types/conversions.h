#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include <vel/CBusload.h>
#include <vel/CCMSG.h>
#include <vel/CCMSGFD.h>
#include <vel/CCanLevelHist.h>
#include <vel/CCounterData.h>
#include <vel/CDevice.h>
#include <vel/CIdArray.h>
#include <vel/CStatusData.h>
#include "abi/counter_blocks.h"
#include "abi/driver_records.h"

// One conversion routine per record and direction, between the public data classes and the
// driver's byte images. Each sets every value of its target through the accessors.
namespace Vel::Types {

using namespace Vel::VelAPI_Interface::VelAPI_InterfaceTypes;

// The message conversions run once per frame in every batch, so they are inline: each then
// compiles to a handful of moves in the loop that calls it.

// Message to record, written in place: id, len, extended, remote and all eight data bytes;
// msgLost and tstamp are the driver's to fill and are set to 0. Every byte of the record is
// written, so the target needs no clearing first. The record is filled in three stores, not
// built aside and copied: a record stored piecemeal and read back whole stalls the copy, and
// a batch is bound by its stores.
inline void toRecord(const CCMSG& message, st_canmsg& record) {
  if constexpr (std::endian::native == std::endian::little) {
    // id, len, msgLost (0), extended and remote are the record's first eight bytes, in this
    // order; composed in a register they take one store.
    const uint64_t head = uint64_t{message.get_Id()} | uint64_t{message.get_Len()} << 32 |
                          uint64_t{message.get_Extended()} << 48 |
                          uint64_t{message.get_Remote()} << 56;
    std::memcpy(&record, &head, sizeof head);
  } else {
    record.id = message.get_Id();
    record.len = message.get_Len();
    record.msgLost = 0;
    record.extended = message.get_Extended();
    record.remote = message.get_Remote();
  }
  // All eight data bytes travel, whatever the length says. Gathered first, they are copied as
  // one word instead of byte by byte.
  uint8_t data[std::size(st_canmsg{}.data)];
  for (uint16_t k = 0; k < std::size(data); ++k) {
    data[k] = message.get_Data(k);
  }
  std::memcpy(record.data, data, sizeof data);
  record.tstamp = 0;
}

inline st_canmsg toRecord(const CCMSG& message) {
  st_canmsg record;
  toRecord(message, record);
  return record;
}

// Record to message: everything but Tstamp, which keeps the value the message had.
inline void fromRecord(const st_canmsg& record, CCMSG& message) {
  message.set_Id(record.id);
  message.set_Extended(record.extended);
  message.set_Len(record.len);
  message.set_Remote(record.remote);
  message.set_MsgLost(record.msgLost);
  for (uint16_t k = 0; k < std::size(record.data); ++k) {
    message.set_Data(k, record.data[k]);
  }
}

// FD message to record, every byte written: the flags from Extended, Remote, Fd and Brs, all
// 64 data bytes whatever the length says; Esi, msgLost and tstamp are the receiver's and go as 0.
inline void toRecord(const CCMSGFD& message, st_canmsgfd& record) {
  record.id = message.get_Id();
  record.len = message.get_Len();
  record.flags = static_cast<uint8_t>((message.get_Extended() != 0 ? e_CANFD_EXTENDED : 0) |
                                      (message.get_Remote() != 0 ? e_CANFD_REMOTE : 0) |
                                      (message.get_Fd() != 0 ? e_CANFD_FD : 0) |
                                      (message.get_Brs() != 0 ? e_CANFD_BRS : 0));
  record.msgLost = 0;
  record.reserved = 0;
  uint8_t data[std::size(st_canmsgfd{}.data)];
  for (uint16_t k = 0; k < std::size(data); ++k) {
    data[k] = message.get_Data(k);
  }
  std::memcpy(record.data, data, sizeof data);
  record.tstamp = 0;
}

// Record to FD message: every value, the driver's time stamp included.
inline void fromRecord(const st_canmsgfd& record, CCMSGFD& message) {
  message.set_Id(record.id);
  message.set_Len(record.len);
  message.set_Extended((record.flags & e_CANFD_EXTENDED) != 0 ? 1 : 0);
  message.set_Remote((record.flags & e_CANFD_REMOTE) != 0 ? 1 : 0);
  message.set_Fd((record.flags & e_CANFD_FD) != 0 ? 1 : 0);
  message.set_Brs((record.flags & e_CANFD_BRS) != 0 ? 1 : 0);
  message.set_Esi((record.flags & e_CANFD_ESI) != 0 ? 1 : 0);
  message.set_MsgLost(record.msgLost);
  for (uint16_t k = 0; k < std::size(record.data); ++k) {
    message.set_Data(k, record.data[k]);
  }
  message.set_Tstamp(record.tstamp);
}

void fromRecord(const st_can_status& record, CStatusData& status);
void fromRecord(const st_busload& record, CBusload& busload);

// The two nets of a device share one counter record; each reads its own block.
using Abi::CounterBlock;
void fromRecord(const st_counterdata2& record, CounterBlock block, CCounterData& counters);

void fromRecord(const stCanLevelHist& record, CCanLevelHist& histogram);

// Byte i is 1 for an enabled identifier, 0 otherwise; read back, only 1 means enabled.
void toRecord(const CIdArray& ids, st_id_array& record);
void fromRecord(const st_id_array& record, CIdArray& ids);

// A new device from one record; the name ends at the first zero byte or after 20 bytes.
std::shared_ptr<CDevice> fromRecord(const T_DeviceList& record);

}  // namespace Vel::Types
